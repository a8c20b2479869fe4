// The program's entry holds only the start-up: the handshake, the engine's
// compile and the app's own chunk all begin the moment it runs; the
// engine's compile is asked for first of all (start-engine.ts).
import './start-engine';
import './styles/main.css';
import { bootApp } from './shell';

void bootApp(() => import('./desktop-root').then((loaded) => loaded.desktopRoot));
