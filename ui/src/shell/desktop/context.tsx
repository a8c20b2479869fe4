// The one interface context: the shell's runtime, capabilities, actions and
// ports, handed to every component by the app.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import type { PlatformCapabilities } from '../../bridge';
import type { ShellPorts } from '../host';

export interface UiCapabilities {
  pwaInstall: boolean;
  nativeFileDialogs: boolean;
  bundledManuals: boolean;
  externalAccountFlows: boolean;
}

export function uiCapabilities(host: PlatformCapabilities): UiCapabilities {
  return {
    pwaInstall: host.pwa,
    nativeFileDialogs: host.nativeFiles,
    bundledManuals: host.nativeFiles,
    externalAccountFlows: host.cloudBroker,
  };
}

export interface DesktopUiValue {
  runtime: ShellPorts['runtime'];
  capabilities: UiCapabilities;
  actions: ShellPorts['actions'];
  cloud: ShellPorts['cloud'];
  ai: ShellPorts['ai'];
  requestSignOut: () => void;
  /** Present only when the host guards closing; resolves true to go on. */
  confirmLeave?: () => Promise<boolean>;
}

export interface DesktopUiProviderProps {
  shell: ShellPorts;
  requestSignOut: () => void;
  confirmLeave?: (() => Promise<boolean>) | undefined;
  children?: ReactNode;
}

const DesktopUiContext = createContext<DesktopUiValue | null>(null);

export function desktopUiValue(shell: ShellPorts, requestSignOut: () => void, confirmLeave?: () => Promise<boolean>): DesktopUiValue {
  const value: DesktopUiValue = {
    runtime: shell.runtime,
    capabilities: uiCapabilities(shell.capabilities),
    actions: shell.actions,
    cloud: shell.cloud,
    ai: shell.ai,
    requestSignOut,
  };
  if (confirmLeave && shell.capabilities.hostClose) value.confirmLeave = confirmLeave;
  return value;
}

export function DesktopUiProvider({ shell, requestSignOut, confirmLeave, children }: DesktopUiProviderProps) {
  const value = useMemo(() => desktopUiValue(shell, requestSignOut, confirmLeave), [shell, requestSignOut, confirmLeave]);
  return <DesktopUiContext.Provider value={value}>{children}</DesktopUiContext.Provider>;
}

export function useDesktopUi(): DesktopUiValue {
  const value = useContext(DesktopUiContext);
  if (!value) throw new Error('useDesktopUi needs a DesktopUiProvider above it.');
  return value;
}
