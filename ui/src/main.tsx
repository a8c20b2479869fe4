import './styles/main.css';
import { bootApp } from './app';
import { bootCloudPort } from './cloud';
import { PlannerApp } from './planner';
import { requestImportedKeyChoice } from './shell';
import { createDesktopWorkspaceCodec } from './workspace';

void bootApp(
  PlannerApp,
  ({ bridge, ai, checks }) =>
    createDesktopWorkspaceCodec(bridge, { chooseKey: (request) => requestImportedKeyChoice(request), readCredentialStatus: () => ai.refresh(), checks }),
  (bridge) => bootCloudPort(bridge),
);
