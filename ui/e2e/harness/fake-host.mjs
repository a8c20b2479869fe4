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
  bridge_version: { contract: contract.contract, app: projectVersion(), platform: 'linux', arch: 'x64', webview: '2.50.0', sandbox: 'on' },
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
function installFakeHost({ contract, answers, during, storage, endpoint, keyHeader, key, recovery, files }) {
  for (const [name, value] of Object.entries(storage ?? {})) localStorage.setItem(name, value);
  const calls = [];
  const encoder = new TextEncoder();
  // The recovery store of this page load: empty unless the scenario gives a record.
  const store = { record: recovery ?? null };
  const framed = (header, payload = new Uint8Array()) => {
    const head = encoder.encode(JSON.stringify(header));
    const out = new Uint8Array(4 + head.length + payload.length);
    new DataView(out.buffer).setUint32(0, head.length, true);
    out.set(head, 4);
    out.set(payload, 4 + head.length);
    return new Response(out, { headers: { 'Content-Type': 'application/octet-stream' } });
  };
  const unframe = (body) => {
    const length = new DataView(body.buffer, body.byteOffset, body.byteLength).getUint32(0, true);
    return { header: JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length))), payload: body.subarray(4 + length) };
  };
  const digestOf = async (bytes) =>
    [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  // The stateful commands: the recovery store and the files the scenario holds by ref.
  const own = {
    recovery_read() {
      const record = store.record;
      if (!record) return framed({ status: 'missing', record: null, previous: null, original: false });
      const { envelope, ...head } = record;
      return framed({ status: 'ready', record: head, previous: null, original: false }, encoder.encode(envelope));
    },
    recovery_commit(body) {
      const { header, payload } = unframe(body);
      const current = store.record?.revision ?? null;
      if ((header.expectedRevision ?? null) !== current) return json({ ok: false, error: { code: 'recovery_conflict', detail: { currentRevision: current } } });
      const revision = (current ?? 0) + 1;
      store.record = { revision, ...header.record, savedDigest: header.record.savedDigest ?? null, envelope: new TextDecoder().decode(payload) };
      return json({ ok: true, value: { revision } });
    },
    async file_read(_body, args) {
      const file = files?.[args.input.ref];
      if (!file) return framed({ ok: false, error: { code: 'not_found' } });
      const bytes = encoder.encode(file.text);
      const descriptor = { ref: args.input.ref, displayName: file.name, size: bytes.length, digest: await digestOf(bytes), modifiedAt: null, kind: 'quillabrandt' };
      return framed({ ok: true, value: { descriptor, encoding: 'utf-8' } }, bytes);
    },
  };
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
    if (!Object.hasOwn(answers, command) && Object.hasOwn(own, command)) return own[command](body, args);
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
// (localStorage entries set before the page's scripts run), recovery (the
// recovery record the store starts with: revision, fileName, savedDigest,
// savedAt, envelope; commits replace it), files (by ref: {name, text}, what
// file_read answers for a handle).
export async function installFakeHostInto(page, { answers = {}, during = {}, storage = {}, recovery = null, files = {} } = {}) {
  await page.addInitScript(installFakeHost, {
    contract,
    answers: { ...defaultAnswers, ...answers },
    during,
    storage,
    recovery,
    files,
    endpoint,
    keyHeader,
    key,
  });
  await page.addInitScript({ content: pageScript() });
}

// A plain workspace file (the codec's golden one) whose active project is named `projectName`.
const plainFile = JSON.parse(readFileSync(new URL('../../src/workspace/envelope-golden/plain.json', import.meta.url), 'utf8'));
export function plainWorkspaceFile(projectName) {
  const file = structuredClone(plainFile);
  const active = file.data.workspace.projects.find((p) => p.id === file.data.workspace.activeId);
  active.name = projectName;
  return JSON.stringify(file);
}

export function hostCalls(page) {
  return page.evaluate(() => window.__fakeHost.calls);
}

export { contract };
