// The app and what the start-up wires into it over the host: the workspace
// codec and the cloud port. Loaded as its own chunk beside the start-up
// (main.tsx); the harness pages take the same parts.
import { App } from './app';
import { bootCloudPort } from './cloud';
import { requestImportedKeyChoice, type DesktopRoot } from './shell';
import { createDesktopWorkspaceCodec } from './workspace';

export const desktopRoot: DesktopRoot = {
  Root: App,
  makeCodec: ({ bridge, ai, checks }) =>
    createDesktopWorkspaceCodec(bridge, { chooseKey: (request) => requestImportedKeyChoice(request), readCredentialStatus: () => ai.refresh(), checks }),
  bootCloud: (bridge) => bootCloudPort(bridge),
};
