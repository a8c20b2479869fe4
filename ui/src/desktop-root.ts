// The app and what the start-up wires into it over the host: the workspace
// codec and the cloud port. Loaded as its own chunk beside the start-up
// (main.tsx); the harness pages take the same parts.
import { App } from './app';
import { bootCloudPort } from './cloud';
import { requestImportedKeyChoice, type DesktopRoot } from './shell';
import { createDesktopWorkspaceCodec } from './workspace';
import { checkInWorker, createChecksWorker } from './workers';

export const desktopRoot: DesktopRoot = {
  Root: App,
  makeCodec: ({ bridge, ai, checks, engine }) =>
    createDesktopWorkspaceCodec(bridge, {
      chooseKey: (request) => requestImportedKeyChoice(request),
      readCredentialStatus: () => ai.refresh(),
      checks,
      // A large file's plan checks would hold the page's thread while it opens.
      checksAhead: (subjects) =>
        engine().then(
          (loaded) => checkInWorker(loaded.engine, loaded.module, subjects, createChecksWorker),
          () => undefined,
        ),
    }),
  bootCloud: (bridge) => bootCloudPort(bridge),
};
