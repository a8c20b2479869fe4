// Test page for workspace-ports.e2e.mjs, embedded in the real host in place
// of the product page: the interface's workspace file and recovery ports over
// the shipped bridge and the host's own commands.
import '../../src/shell/host/schema-mode';
import { getNativePorts, installDesktopPlatform } from '../../src/shell';
import {
  commitRecoveryRecord,
  newWorkspaceTarget,
  openWorkspaceFile,
  readRecoveryRecord,
  saveWorkspaceFile,
  type RecoveryRecordDraft,
  type WorkspaceFileBinding,
} from '../../src/workspace';

type Thrown = { thrown: { name: string; code?: string; message: string }; cause: string };

// Errors travel to the test as their contract: name, code and message.
async function settle<T>(work: () => Promise<T>): Promise<T | Thrown> {
  try {
    return await work();
  } catch (error) {
    const { name, message, code, cause } = error as { name: string; message: string; code?: string; cause?: unknown };
    // The cause stays apart from the contract, for the test's own report.
    return { thrown: { name, message, ...(code === undefined ? {} : { code }) }, cause: JSON.stringify(cause ?? null) };
  }
}

const root = document.getElementById('root')!;

async function main(): Promise<void> {
  try {
    await installDesktopPlatform();
    const ports = getNativePorts();
    const api = {
      saveNew: (name: string, text: string) => settle(() => saveWorkspaceFile(newWorkspaceTarget(name), text, ports)),
      save: (binding: WorkspaceFileBinding, text: string) => settle(() => saveWorkspaceFile(binding, text, ports)),
      open: () => settle(() => openWorkspaceFile(ports)),
      commit: (record: RecoveryRecordDraft, expected: number | null) => settle(() => commitRecoveryRecord(record, expected, ports)),
      read: () => settle(() => readRecoveryRecord(ports)),
    };
    (window as unknown as { __ports: typeof api }).__ports = api;
    root.dataset.state = 'ready';
  } catch (error) {
    root.dataset.state = 'failed';
    root.textContent = String(error);
  }
}
void main();
