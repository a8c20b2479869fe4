import './styles/main.css';
import { bootApp } from './app';
import { bootCloudPort } from './cloud';
import { PlannerApp } from './planner';
import { requestImportedKeyChoice } from './shell';
import { createDesktopWorkspaceCodec } from './workspace';
import { checkInWorker, createChecksWorker } from './workers';

void bootApp(
  PlannerApp,
  ({ bridge, ai, checks, engine }) =>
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
  (bridge) => bootCloudPort(bridge),
);
