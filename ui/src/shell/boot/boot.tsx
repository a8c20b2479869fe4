// The start-up: handshake, host ports, language, then the app.
import { StrictMode, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { releaseChannel } from '../../bridge';
import { initLocale, setLocale, translate } from '../../i18n';
import { loadPlanningEngine, type LoadedEngine } from '../../engine';
import { AppErrorBoundary, FatalScreen } from './FatalScreen';
import {
  buildShellPorts,
  createCredentialPort,
  createUpdatesPort,
  getNativePorts,
  installDesktopPlatform,
  type CloudPortFactory,
  type ShellPorts,
  type WorkspaceCodecFactory,
} from '../host';

/** The component the start-up shows once the host ports are ready: the app. */
export type AppRoot = ComponentType<{ shell: ShellPorts; engine: Promise<LoadedEngine> }>;

/** What the start-up wires over the host: the app, its workspace codec and its cloud port. */
export interface DesktopRoot {
  readonly Root: AppRoot;
  readonly makeCodec: WorkspaceCodecFactory;
  readonly bootCloud: CloudPortFactory;
}

let booted: Promise<void> | null = null;

const nextTask = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

// The main module hands in the app's parts, or a loader of them, so
// start-up needs nothing of the areas above it. A loader is asked one task
// later (below), and its chunk runs while the host answers and the engine compiles.
export function bootApp(
  root: DesktopRoot | (() => Promise<DesktopRoot>),
  element: HTMLElement | null = document.getElementById('root'),
): Promise<void> {
  booted ??= run(root, element);
  return booted;
}

async function run(parts: DesktopRoot | (() => Promise<DesktopRoot>), element: HTMLElement | null): Promise<void> {
  if (!element) return;
  performance.mark('start:boot');
  // The engine loads on its own while the handshake runs; the planner
  // awaits it before it validates any stored project.
  const engine: Promise<LoadedEngine> = loadPlanningEngine(translate);
  engine.then(() => performance.mark('start:engine'), () => {});
  // A loader is asked one task later. The app's chunk, preloaded by the
  // page, is evaluated as soon as it is asked for, in one long stretch of
  // the page's thread; the task between lets the engine's response (asked
  // for by the entry's first module) and the handshake's first request
  // through first, so the compile and the host work while the chunk runs.
  const loading: Promise<DesktopRoot> = typeof parts === 'function' ? nextTask().then(parts) : Promise.resolve(parts);
  loading.then(() => performance.mark('start:root'), () => {});
  let root: Root | null = null;
  try {
    const capabilities = await installDesktopPlatform();
    performance.mark('start:handshake');
    const ports = getNativePorts();
    if (!ports) throw new Error('Desktop host ports were not installed.');
    // Independent ports, each over its own commands and events: asked together.
    const [desktop, cloud, ai, updates] = await Promise.all([
      loading,
      loading.then((loaded) => loaded.bootCloud(ports.bridge)),
      createCredentialPort(ports.bridge),
      createUpdatesPort(ports.bridge, capabilities),
    ]);
    const shell = buildShellPorts(
      ports.bridge,
      ports.version,
      capabilities,
      cloud,
      ai,
      updates,
      releaseChannel(ports.version.app),
      ports.version.platform === 'macos' ? 'adhoc' : 'unsigned',
      desktop.makeCodec({ bridge: ports.bridge, ai, checks: () => engine.then((loaded) => loaded.engine), engine: () => engine }),
    );
    performance.mark('start:ports');
    try {
      await initLocale();
    } catch {
      await setLocale('en', false);
    }
    performance.mark('start:locale');
    root = createRoot(element);
    root.render(
      <StrictMode>
        <AppErrorBoundary>
          <desktop.Root shell={shell} engine={engine} />
        </AppErrorBoundary>
      </StrictMode>,
    );
  } catch {
    root?.unmount();
    element.replaceChildren();
    createRoot(element).render(<FatalScreen />);
  }
}
