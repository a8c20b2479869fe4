// The bridge contract as the interface sees it. contract.json is the one
// definition: this module, the bridge, the scripted host of the browser
// tests and the host's build (its commands and error codes) all read it.
import contract from './contract.json';

export type CommandArgument = 'none' | 'input' | 'frame';
export type CommandAnswer = 'bare' | 'envelope' | 'framed-envelope' | 'framed-bare';

type Contract = {
  contract: string;
  hostGlobal: string;
  deliverFunction: string;
  maxFrameHeaderBytes: number;
  commands: Record<string, { argument: string; answer: string }>;
  errors: string[];
  events: Record<string, string>;
};
const table = contract as Contract;

export const REQUIRED_CONTRACT = table.contract;
export const HOST_GLOBAL = table.hostGlobal;
export const MAX_FRAME_HEADER_BYTES = table.maxFrameHeaderBytes;

export type CommandName = keyof typeof contract.commands;
export const commandNames = Object.freeze(Object.keys(table.commands)) as readonly CommandName[];

export function commandShape(name: string): { argument: CommandArgument; answer: CommandAnswer } | undefined {
  if (!Object.hasOwn(table.commands, name)) return undefined;
  return table.commands[name] as { argument: CommandArgument; answer: CommandAnswer };
}

/** The codes a failed command may carry, in their fixed order (the host stores a code as its index). */
export const hostErrorCodes: readonly string[] = Object.freeze([...table.errors]);

export const desktopEventNames = Object.freeze({ ...contract.events });
export type DesktopEventKey = keyof typeof desktopEventNames;
export type DesktopEventName = (typeof desktopEventNames)[DesktopEventKey];

// What the host's page script installs on the window of app-origin top
// frames: a numbered call per command (JSON argument or raw frame) and a
// listener registry fed by the host's event calls.
export type HostEventMessage = { event: string; payload: unknown };
export interface HostPageApi {
  invoke(command: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown>;
  listen(event: string, handler: (message: HostEventMessage) => void): number;
  unlisten(event: string, id: number): void;
}
