import './styles/main.css';
import { bootApp, requestImportedKeyChoice } from './shell';
import { bootCloudPort } from './cloud';
import { App } from './app';
import { createDesktopWorkspaceCodec } from './workspace';

void bootApp(
  App,
  ({ bridge, ai, checks }) =>
    createDesktopWorkspaceCodec(bridge, { chooseKey: (request) => requestImportedKeyChoice(request), readCredentialStatus: () => ai.refresh(), checks }),
  (bridge) => bootCloudPort(bridge),
);
