import './styles/main.css';
import { bootApp } from './app';
import { PlannerRoot } from './shell';
import { createLocalWorkspaceCodec } from './workspace';

void bootApp(PlannerRoot, ({ checks }) => createLocalWorkspaceCodec(checks));
