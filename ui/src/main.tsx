import './styles/main.css';
import { bootApp } from './app';
import { PlannerRoot, requestImportedKeyChoice } from './shell';
import { createDesktopWorkspaceCodec } from './workspace';

void bootApp(PlannerRoot, ({ bridge, ai, checks }) =>
  createDesktopWorkspaceCodec(bridge, { chooseKey: (request) => requestImportedKeyChoice(request), readCredentialStatus: () => ai.refresh(), checks }),
);
