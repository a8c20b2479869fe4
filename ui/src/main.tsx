import './styles/main.css';
import { bootApp } from './app';
import { PlannerRoot } from './shell';

void bootApp(PlannerRoot);
