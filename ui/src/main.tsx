import './app/schema-mode';
import './styles/main.css';
import { bootApp } from './app/boot';

void bootApp();
