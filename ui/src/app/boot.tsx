// The start-up: handshake, host ports, language, then the planner root.
import { StrictMode, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { releaseChannel } from '../bridge';
import { initLocale, setLocale, translate } from '../i18n';
import { loadPlanningEngine, type LoadedEngine } from '../engine';
import { AppErrorBoundary, FatalScreen } from './FatalScreen';
import { getNativePorts, installDesktopPlatform } from './platform';
import { createCredentialPort, type CloudPortFactory } from './services';
import { buildShellPorts, type ShellPorts, type WorkspaceCodecFactory } from './shell-ports';
import { createUpdatesPort } from './updates';

/** The component the start-up shows once the host ports are ready: the planner root. */
export type AppRoot = ComponentType<{ shell: ShellPorts; engine: Promise<LoadedEngine> }>;

let booted: Promise<void> | null = null;

// The main module hands in the planner root, the codec and the cloud port,
// so start-up needs nothing of the areas above it.
export function bootApp(
  Root: AppRoot,
  makeCodec: WorkspaceCodecFactory,
  bootCloud: CloudPortFactory,
  element: HTMLElement | null = document.getElementById('root'),
): Promise<void> {
  booted ??= run(Root, makeCodec, bootCloud, element);
  return booted;
}

async function run(Root: AppRoot, makeCodec: WorkspaceCodecFactory, bootCloud: CloudPortFactory, element: HTMLElement | null): Promise<void> {
  if (!element) return;
  performance.mark('start:boot');
  // The engine loads on its own while the handshake runs; the planner
  // awaits it before it validates any stored project.
  const engine: Promise<LoadedEngine> = loadPlanningEngine(translate);
  engine.then(() => performance.mark('start:engine'), () => {});
  let root: Root | null = null;
  try {
    const capabilities = await installDesktopPlatform();
    performance.mark('start:handshake');
    const ports = getNativePorts();
    if (!ports) throw new Error('Desktop host ports were not installed.');
    // Independent ports, each over its own commands and events: asked together.
    const [cloud, ai, updates] = await Promise.all([
      bootCloud(ports.bridge),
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
      makeCodec({ bridge: ports.bridge, ai, checks: () => engine.then((loaded) => loaded.engine), engine: () => engine }),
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
          <Root shell={shell} engine={engine} />
        </AppErrorBoundary>
      </StrictMode>,
    );
  } catch {
    root?.unmount();
    element.replaceChildren();
    createRoot(element).render(<FatalScreen />);
  }
}
