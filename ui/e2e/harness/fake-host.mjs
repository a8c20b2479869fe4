// A scripted desktop host for browser tests: installed into the page before
// its scripts run, it speaks the bridge exactly as the host's page script
// does (same global, same call and listener shapes), with the command table
// read from the one contract definition the interface itself imports.
import { readFileSync } from 'node:fs';
import { projectVersion } from '../../tools/versions.mjs';

const contract = JSON.parse(readFileSync(new URL('../../src/bridge/contract.json', import.meta.url), 'utf8'));

// What the real host answers at start-up; a scenario overrides any of it.
export const defaultAnswers = {
  bridge_version: { contract: contract.contract, app: projectVersion(), platform: 'linux', arch: 'x64', webview: '2.50.0' },
  platform_capabilities: {
    kind: 'desktop',
    nativeFiles: true,
    nativeRecovery: true,
    cloudBroker: true,
    aiBroker: true,
    vault: 'none',
    hostClose: true,
    fileAssociation: true,
    singleInstance: true,
    pwa: false,
    updater: 'off',
    externalLinks: 'system-browser',
  },
  cloud_session: {
    epoch: 0,
    state: 'signedOut',
    userId: null,
    expectedUserId: null,
    remembered: false,
    storage: 'none',
    jarExpiresAt: null,
    busy: false,
  },
  credential_status: { ok: false, error: { code: 'unsupported' } },
  update_status: { state: 'disabled', version: null, error: null },
  host_menu_state: { ok: true },
  host_menu_labels: { ok: true },
  host_open_external: { ok: true },
};

// Runs inside the page (serialised by Playwright's addInitScript).
function installFakeHost({ contract, answers, during, storage }) {
  for (const [key, value] of Object.entries(storage ?? {})) localStorage.setItem(key, value);
  const listeners = new Map();
  let lastListener = 0;
  const calls = [];
  const deliver = (event, payloadText) => {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...forEvent.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const emit = (event, payload) => deliver(event, JSON.stringify(payload));
  async function invoke(command, args = {}) {
    const shape = Object.hasOwn(contract.commands, command) ? contract.commands[command] : null;
    if (!shape) throw new Error(`Command ${command} not found`);
    const framed = args instanceof Uint8Array;
    if (framed !== (shape.argument === 'frame')) throw new Error(`Command ${command}: wrong body`);
    if (!framed) {
      const keys = Object.keys(args);
      const expected = shape.argument === 'input' ? ['input'] : [];
      if (JSON.stringify(keys) !== JSON.stringify(expected)) throw new Error(`Command ${command}: wrong argument`);
    }
    calls.push({ command, args: framed ? { frameBytes: args.length } : args });
    // Events the host emits while it works on this command, before answering.
    for (const [event, payload] of during?.[command] ?? []) emit(event, payload);
    if (!Object.hasOwn(answers, command)) return { ok: false, error: { code: 'unsupported' } };
    const answer = answers[command];
    if (answer && answer.reject) throw new Error(answer.reject);
    return JSON.parse(JSON.stringify(answer));
  }
  const fixed = { enumerable: false, writable: false, configurable: false };
  Object.defineProperty(window, contract.hostGlobal, {
    ...fixed,
    value: Object.freeze({
      invoke,
      listen(event, handler) {
        if (typeof handler !== 'function') throw new TypeError('handler must be a function');
        const id = ++lastListener;
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        return id;
      },
      unlisten(event, id) {
        listeners.get(event)?.delete(id);
      },
      os: 'linux',
      scheme: 'quillabrandt',
    }),
  });
  Object.defineProperty(window, contract.deliverFunction, { ...fixed, value: deliver });
  Object.defineProperty(window, '__fakeHost', { ...fixed, value: Object.freeze({ calls, emit }) });
}

// Options: answers (per command; {reject: text} rejects the call), during
// (per command: [event, payload] pairs emitted before the answer), storage
// (localStorage entries set before the page's scripts run).
export async function installFakeHostInto(page, { answers = {}, during = {}, storage = {} } = {}) {
  await page.addInitScript(installFakeHost, {
    contract,
    answers: { ...defaultAnswers, ...answers },
    during,
    storage,
  });
}

export function hostCalls(page) {
  return page.evaluate(() => window.__fakeHost.calls);
}

export { contract };
