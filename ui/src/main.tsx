// The program's entry holds only the start-up: the handshake, the engine's
// compile and the app's own chunk all begin the moment it runs.
import './styles/main.css';
import { bootApp } from './shell';

void bootApp(() => import('./desktop-root').then((loaded) => loaded.desktopRoot));
