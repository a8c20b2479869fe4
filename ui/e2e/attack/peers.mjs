// Hostile peers on the fake services, met by the real program through its
// bridge: cookies a client must not take, answers the transport must refuse
// (a redirect to http, a gzip body, a body without end, a body that trickles
// past the time-out), handshakes with the wrong certificate or an old TLS,
// and a model service that quotes the key back. Every case names the code
// or the state it expects, then proves the program still answers
// `bridge_version` and the peer, sound again, is served as before.
import { randomBytes, randomUUID } from 'node:crypto';

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const SIGN_IN = { email: 'ada@example.test', password: 'correct horse' };

// A chat body inside the host's closed set of rules.
const CHAT_BODY = {
  model: 'fake/model-a',
  messages: [{ role: 'user', content: 'Plan one pallet.' }],
  max_tokens: 16,
  provider: { sort: 'price', allow_fallbacks: false, require_parameters: true, max_price: { prompt: 1, completion: 1, request: 0 } },
  response_format: { type: 'json_schema', json_schema: { name: 'reply', strict: true, schema: { type: 'object' } } },
};

function expect(condition, what, answer) {
  if (!condition) throw new Error(`${what}: ${JSON.stringify(answer)}`);
}

// The fake's control endpoint; a refused switch fails the case at once.
async function control(peer, route, params) {
  const response = await fetch(`${peer.control}${route}?${new URLSearchParams(params)}`, { method: 'POST' });
  if (!response.ok) throw new Error(`the fake refused ${route} ${JSON.stringify(params)}: ${response.status}`);
}

async function epoch(peer) {
  const [kind, session] = await peer.invoke('cloud_session');
  expect(kind === 'ok' && Number.isInteger(session.epoch), 'cloud_session', session);
  return session.epoch;
}

// One cloud_request at the host's current epoch: the result envelope.
async function cloud(peer, method, path, extra = {}) {
  const input = { requestId: randomUUID(), epoch: await epoch(peer), method, path, protocol: '2', ...extra };
  const [kind, value] = await peer.invoke('cloud_request', { input });
  expect(kind === 'ok', `${method} ${path} through the bridge`, value);
  return value;
}

const failedWith = (code) => (answer) => answer.ok === false && answer.error?.code === code;

// A cookie that must not be taken leaves no session behind. Without it the
// jar stays empty, so the host signs out and refuses the answer's user as
// `actor_mismatch`; a header that breaks the answer's form has the whole
// answer refused. Either way nothing is kept, and the next request
// carries no cookie the service knows.
async function refusedCookie(peer, mode, code) {
  await control(peer, '/hostile', { method: 'POST', path: '/session', mode });
  const answer = await cloud(peer, 'POST', '/session', { remember: false, body: SIGN_IN });
  expect(failedWith(code)(answer), `sign-in with ${mode}`, answer);
  const [, session] = await peer.invoke('cloud_session');
  expect(session.state === 'signedOut' && session.storage === 'none' && session.jarExpiresAt === null,
    'the session afterwards', session);
  const me = await cloud(peer, 'GET', '/session');
  expect(me.ok === true && me.value.body.user === null, 'GET /session afterwards', me);
}

async function signOut(peer) {
  const answer = await cloud(peer, 'DELETE', '/session');
  expect(answer.ok === true && answer.value.session.state === 'signedOut', 'sign-out', answer);
}

// 500 Set-Cookie headers, the live pair last: the jar keeps two cookies and
// sends only those (the fake names any other cookie as a violation).
async function cookieFlood(peer) {
  await control(peer, '/hostile', { method: 'POST', path: '/session', mode: 'cookie-flood' });
  const answer = await cloud(peer, 'POST', '/session', { remember: false, body: SIGN_IN });
  expect(answer.ok === true && answer.value.session.state === 'signedIn' && answer.value.session.storage === 'memory',
    'sign-in with 500 cookies', answer);
  const me = await cloud(peer, 'GET', '/session', { expectedActor: USER });
  expect(me.ok === true && me.value.body.user?.id === USER, 'GET /session with the kept pair', me);
  await signOut(peer);
}

async function transportRefusal(peer, mode, code, extra = {}) {
  await control(peer, '/hostile', { method: 'GET', path: '/config', mode });
  const started = Date.now();
  const answer = await cloud(peer, 'GET', '/config', extra);
  expect(failedWith(code)(answer), `GET /config against ${mode}`, answer);
  return Date.now() - started;
}

async function handshake(peer, service, mode) {
  await control(peer, '/hostile-tls', { service, mode });
  try {
    const answer = service === 'cloud'
      ? await cloud(peer, 'GET', '/config')
      : (await peer.invoke('ai_models', { input: { provider: 'openrouter', requestId: randomUUID() } }))[1];
    expect(failedWith('network')(answer), `${service} over ${mode}`, answer);
  } finally {
    await control(peer, '/hostile-tls', { service, mode: 'off' });
  }
}

// The model service quotes the key in a message, a member and a member
// name; the page sees "[redacted]" in each place and the key nowhere.
async function echoedKey(peer) {
  const key = `sk-or-v1-${randomBytes(24).toString('hex')}`;
  const set = await peer.invoke('credential_set', { input: { provider: 'openrouter', secret: key, remember: false } });
  expect(set[0] === 'ok' && set[1].ok === true, 'credential_set', set);
  await control(peer, '/echo-key', { on: '1' });
  try {
    const [kind, answer] = await peer.invoke('ai_chat',
      { input: { provider: 'openrouter', requestId: randomUUID(), kind: 'dialogue', body: CHAT_BODY } });
    const text = JSON.stringify(answer);
    if (text.includes(key) || text.includes(key.slice(9))) throw new Error('the answer carries the key');
    expect(kind === 'ok' && answer.ok === true && answer.value.status === 401
      && answer.value.body.error?.message === 'Key [redacted] is not valid'
      && answer.value.body.error?.key === '[redacted]'
      && answer.value.body.echo?.['[redacted]'] === '[redacted]', 'ai_chat against an echoing service', answer);
  } finally {
    await control(peer, '/echo-key', { on: '0' });
    await peer.invoke('credential_remove', { input: { provider: 'openrouter' } });
  }
}

// One row per case: its name and what it does against the program.
const CASES = [
  ['Set-Cookie with a CR inside the value is not taken: actor_mismatch',
    (peer) => refusedCookie(peer, 'cookie-cr', 'actor_mismatch')],
  // The LF ends the header early and leaves a line without a colon.
  ['Set-Cookie with an LF inside the value: the answer is refused as network',
    (peer) => refusedCookie(peer, 'cookie-lf', 'network')],
  ['Set-Cookie with a Domain is not taken: actor_mismatch', (peer) => refusedCookie(peer, 'cookie-domain', 'actor_mismatch')],
  ['Set-Cookie of 9,000 bytes is not taken: actor_mismatch', (peer) => refusedCookie(peer, 'cookie-huge', 'actor_mismatch')],
  ['500 Set-Cookie headers leave only the session pair in the jar', cookieFlood],
  ['a 302 to http is redirect_refused', (peer) => transportRefusal(peer, 'redirect-to-http', 'redirect_refused')],
  ['a gzip-encoded body is never decoded: malformed_response', (peer) => transportRefusal(peer, 'gzip', 'malformed_response')],
  ['an endless chunked body is cut at the cap: response_too_large',
    (peer) => transportRefusal(peer, 'endless-chunks', 'response_too_large')],
  ['a body trickling past the time-out is timeout', async (peer) => {
    const took = await transportRefusal(peer, 'trickle', 'timeout', { timeoutMs: 1000 });
    // Trickled out in full it would take 100 s; the time-out ends it.
    if (took > 20000) throw new Error(`answered after ${took} ms`);
  }],
  ['the cloud with a certificate for another name is network', (peer) => handshake(peer, 'cloud', 'wrong-name')],
  ['the cloud over TLS 1.1 only is network', (peer) => handshake(peer, 'cloud', 'tls11')],
  ['the model service with a certificate for another name is network', (peer) => handshake(peer, 'model', 'wrong-name')],
  ['the model service over TLS 1.1 only is network', (peer) => handshake(peer, 'model', 'tls11')],
  ['a model service that echoes the key is answered "[redacted]"', echoedKey],
];

async function stillServing(peer) {
  await peer.bridgeVersion();
  const config = await cloud(peer, 'GET', '/config');
  expect(config.ok === true && config.value.body.enabled === true, 'GET /config from the sound peer', config);
}

export async function run(ctx) {
  const host = await ctx.startHost({ name: 'peers' });
  // What every case works with: the program's bridge and the fakes' control.
  const peer = {
    invoke: (command, args) => host.invoke(command, args),
    control: ctx.services.cloudControl,
    bridgeVersion: () => ctx.bridgeVersion(host),
  };
  await ctx.check('peer: the sound peers are served before the attack', () => stillServing(peer));
  for (const [name, attack] of CASES) {
    await ctx.check(`peer: ${name}`, async () => {
      await attack(peer);
      await stillServing(peer);
    });
  }
  await ctx.check('peer: the fake cloud saw nothing it refuses', async () => {
    const violations = await (await fetch(`${peer.control}/violations`)).json();
    expect(violations.length === 0, 'violations', violations);
  });
  await host.stop();
}
