// A scripted desktop host for browser tests. The page gets the host's own
// page script (native/src/bridge/page_script.js, the file the host embeds),
// so the global, invoke, listen and event delivery are the host's code; only
// the bridge's POSTs are answered here, in the page, from a scenario, with
// the command table read from the one contract definition the interface
// itself imports.
import { readFileSync } from 'node:fs';
import { projectVersion } from '../../tools/versions.mjs';

const contract = JSON.parse(readFileSync(new URL('../../src/bridge/contract.json', import.meta.url), 'utf8'));
const pageScriptTemplate = readFileSync(new URL('../../../native/src/bridge/page_script.js', import.meta.url), 'utf8');

// The bridge address of the scripted host: no server answers it, so a call
// that slipped past the fake would fail rather than reach the asset server.
const endpoint = 'http://fake-host.invalid/__bridge/';
const keyHeader = 'X-Fake-Host-Key';
const key = 'fake-host-key';

// The host's script with its markers filled in as the host fills them (each
// value a JSON string); a marker this list lacks stays and breaks the script.
function pageScript() {
  const values = {
    KEY: key,
    ENDPOINT: endpoint,
    KEY_HEADER: keyHeader,
    CALL_HEADER: 'X-Fake-Host-Call',
    OS: 'linux',
    SCHEME: 'quillabrandt',
    DELIVER: contract.deliverFunction,
    OPENER: 'plugin:opener|open_url',
  };
  return pageScriptTemplate.replace(/@([A-Z_]+)@/g, (marker, name) =>
    Object.hasOwn(values, name) ? JSON.stringify(values[name]) : marker,
  );
}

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

// Runs inside the page before the host's script (serialised by Playwright's
// addInitScript): answers the script's requests to the bridge address.
function installFakeHost({ contract, answers, during, storage, endpoint, keyHeader, key }) {
  for (const [name, value] of Object.entries(storage ?? {})) localStorage.setItem(name, value);
  const calls = [];
  // The bodies of framed commands, for suites that read what was sent.
  const frames = [];
  const emit = (event, payload) => window[contract.deliverFunction](event, JSON.stringify(payload));
  const refuse = (text) => new Response(text, { status: 400, headers: { 'Content-Type': 'text/plain' } });
  const json = (value) => new Response(JSON.stringify(value), { headers: { 'Content-Type': 'application/json' } });
  function answer(command, headers, body) {
    if (headers.get(keyHeader) !== key) return refuse('invoke key missing');
    const shape = Object.hasOwn(contract.commands, command) ? contract.commands[command] : null;
    if (!shape) return refuse(`Command ${command} not found`);
    const framed = body instanceof Uint8Array;
    if (framed !== (shape.argument === 'frame')) return refuse(`Command ${command}: wrong body`);
    const args = framed ? { frameBytes: body.length } : JSON.parse(body);
    if (!framed) {
      const keys = Object.keys(args);
      const expected = shape.argument === 'input' ? ['input'] : [];
      if (JSON.stringify(keys) !== JSON.stringify(expected)) return refuse(`Command ${command}: wrong argument`);
    }
    calls.push({ command, args });
    if (framed) frames.push({ command, body });
    // Events the host emits while it works on this command, before answering.
    for (const [event, payload] of during?.[command] ?? []) emit(event, payload);
    if (!Object.hasOwn(answers, command)) return json({ ok: false, error: { code: 'unsupported' } });
    const scripted = answers[command];
    if (scripted && scripted.reject) return refuse(scripted.reject);
    return json(scripted);
  }
  const fetchPage = window.fetch.bind(window);
  window.fetch = async (resource, init = {}) => {
    const url = resource instanceof Request ? resource.url : String(resource);
    if (!url.startsWith(endpoint)) return fetchPage(resource, init);
    return answer(decodeURIComponent(url.slice(endpoint.length)), new Headers(init.headers), init.body);
  };
  const fixed = { enumerable: false, writable: false, configurable: false };
  Object.defineProperty(window, '__fakeHost', { ...fixed, value: Object.freeze({ calls, frames, emit }) });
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
    endpoint,
    keyHeader,
    key,
  });
  await page.addInitScript({ content: pageScript() });
}

export function hostCalls(page) {
  return page.evaluate(() => window.__fakeHost.calls);
}

export { contract };
