// The real program's cloud sign-in under Xvfb, through the page's bridge:
// the end-to-end build against the stateful fake cloud with a private,
// unlocked keyring (sign in with remember, a restart that restores it on
// the first request, a forget that outlasts the next restart), and the
// release build with no service to reach, which answers `network` promptly.
// No answer or event may carry a cookie value. tools/test.sh runs this
// inside a private session bus and hands its address in QB_TEST_SESSION_BUS.
// Usage: node cloud-host.e2e.mjs <quillabrandt-e2e> <quillabrandt> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, invoke, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';

const [e2eBinary, releaseBinary, fakeServices] = process.argv.slice(2);
const checks = new CheckList('cloud host e2e');
const user = '0f8fad5b-d9cb-469f-a165-70867728950e';
let next = 0;
const requestId = () => `5d0c7a1e-2b3f-4c5d-9e6f-${String(++next).padStart(12, '0')}`;

function expectAnswer(answer, predicate, what) {
  if (answer[0] !== 'ok' || !predicate(answer[1])) throw new Error(`${what}: ${JSON.stringify(answer)}`);
}

// The fake's cookie values all begin with "tok".
function expectNoCookie(what, value) {
  if (/tok\d/.test(JSON.stringify(value))) throw new Error(`${what} carries a cookie value`);
}

async function recordSessionEvents(session) {
  await session.execute(`window.__qbEvents = [];
    window.__QUILLABRANDT__.listen('desktop:cloud-session', ({ payload }) => window.__qbEvents.push(payload));
    return true;`);
}

function cloudRequest(session, epoch, method, routePath, extra = {}) {
  return invoke(session, 'cloud_request',
    { input: { requestId: requestId(), epoch, method, path: routePath, protocol: '2', ...extra } });
}

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('a private session bus', new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh'));
  checks.finish();
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-cloud-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const control = JSON.parse(readFileSync(servicesFile, 'utf8')).cloudControl;
  const args = [`--test-services=${servicesFile}`];
  let home;

  await withHostSession(e2eBinary, checks, async (session, context) => {
    home = context.home;
    await recordSessionEvents(session);
    await checks.check('signing in with remember signs in and keeps the jar in the keyring', async () => {
      const answer = await cloudRequest(session, 1, 'POST', '/session',
        { remember: true, body: { email: 'ada@example.test', password: 'correct horse' } });
      expectAnswer(answer, (v) => v.ok === true && v.value.status === 200 && v.value.session.state === 'signedIn'
        && v.value.session.userId === user && v.value.session.storage === 'vault' && v.value.session.remembered === true,
      'sign-in');
      const events = await session.waitFor('the sign-in announcement',
        'return window.__qbEvents.some((s) => s.state === "signedIn") && window.__qbEvents');
      expectNoCookie('the sign-in answer', answer);
      expectNoCookie('the announcements', events);
      const me = await cloudRequest(session, answer[1].value.epoch, 'GET', '/session', { expectedActor: user });
      expectAnswer(me, (v) => v.ok === true && v.value.body.user.id === user, 'GET /session');
      expectNoCookie('GET /session', me);
    });
  }, args);

  await withHostSession(e2eBinary, checks, async (session) => {
    await checks.check('after a restart the first cloud request restores the sign-in', async () => {
      expectAnswer(await invoke(session, 'cloud_session'), (v) => v.state === 'signedOut' && v.epoch === 1,
        'cloud_session at start');
      const config = await cloudRequest(session, 1, 'GET', '/config');
      expectAnswer(config, (v) => v.ok === true && v.value.body.enabled === true
        && v.value.session.state === 'signedIn' && v.value.session.storage === 'vault', 'GET /config');
      expectNoCookie('GET /config', config);
      expectAnswer(await invoke(session, 'cloud_session'), (v) => v.state === 'signedIn' && v.userId === user,
        'cloud_session after the restore');
    });
    await checks.check('cloud_forget signs out', async () => {
      expectAnswer(await invoke(session, 'cloud_forget', { input: { reason: 'user' } }),
        (v) => v.state === 'signedOut' && v.epoch === 2 && v.storage === 'none', 'cloud_forget');
    });
  // Runtime folders of their own: the program before may still be ending.
  }, args, { home, runtime: 'run2' });

  await withHostSession(e2eBinary, checks, async (session) => {
    await checks.check('after forgetting, a restart stays signed out', async () => {
      expectAnswer(await cloudRequest(session, 1, 'GET', '/config'),
        (v) => v.ok === true && v.value.session.state === 'signedOut' && v.value.session.storage === 'none',
        'GET /config');
    });
  }, args, { home, runtime: 'run3' });

  await checks.check('the fake saw nothing it refuses', async () => {
    const violations = await (await fetch(`${control}/violations`)).json();
    if (violations.length > 0) throw new Error(JSON.stringify(violations));
  });
} finally {
  fakes.stdin.end();
  fakes.kill();
}

// The release program knows only the real service. A proxy that refuses
// every link stands for a machine without a network, whatever this one has.
process.env.https_proxy = 'http://127.0.0.1:9';
process.env.HTTPS_PROXY = 'http://127.0.0.1:9';
await withHostSession(releaseBinary, checks, async (session) => {
  await checks.check('without a reachable service GET /config answers network promptly', async () => {
    const started = Date.now();
    expectAnswer(await cloudRequest(session, 1, 'GET', '/config'),
      (v) => v.ok === false && v.error.code === 'network', 'GET /config');
    if (Date.now() - started > 15000) throw new Error(`answered after ${Date.now() - started} ms`);
  });
});

checks.finish();
