// The real program's model-service commands under Xvfb, through the page's
// bridge: the end-to-end build against the fake services on loopback (model
// list, a session key and its check), and the release build with no service
// to reach, which answers `network` without hanging.
// Usage: node model-service-host.e2e.mjs <quillabrandt-e2e> <quillabrandt> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { CheckList, invoke, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';

const [e2eBinary, releaseBinary, fakeServices] = process.argv.slice(2);
const checks = new CheckList('model service host e2e');
const key = 'sk-or-v1-e2eModelServiceKey00LMNO';
const requestId = (n) => `9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a${String(n).padStart(2, '0')}`;

function expectAnswer(answer, predicate, what) {
  if (answer[0] !== 'ok' || !predicate(answer[1])) throw new Error(`${what}: ${JSON.stringify(answer)}`);
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-model-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile, `--accept-key=${key}`], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));

  await withHostSession(e2eBinary, checks, async (session) => {
    await session.execute(`window.__qbEvents = [];
      for (const name of ['desktop:credential-status', 'desktop:vault-status']) {
        window.__QUILLABRANDT__.listen(name, ({ payload }) => window.__qbEvents.push([name, payload]));
      }
      return true;`);

    await checks.check('ai_models lists the fake service\'s models', async () => {
      expectAnswer(await invoke(session, 'ai_models', { input: { provider: 'openrouter', requestId: requestId(1) } }),
        (v) => v.ok === true && v.value.status === 200 && v.value.body.data[0].id === 'fake/model-a'
          && v.value.cost === null, 'ai_models');
    });

    await checks.check('a session key passes the key check, announced without the key', async () => {
      expectAnswer(await invoke(session, 'credential_set', { input: { provider: 'openrouter', secret: key, remember: false } }),
        (v) => v.ok === true && v.value.storage === 'session', 'credential_set');
      const checked = await invoke(session, 'credential_check', { input: { provider: 'openrouter', requestId: requestId(2) } });
      expectAnswer(checked, (v) => v.ok === true && v.value.configured === true && v.value.storage === 'session',
        'credential_check');
      const events = await session.waitFor('the events of the set and the check',
        'return window.__qbEvents.length >= 4 && window.__qbEvents');
      if (events[2][0] !== 'desktop:credential-status' || events[3][0] !== 'desktop:vault-status') {
        throw new Error(`events ${JSON.stringify(events)}`);
      }
      if (JSON.stringify([checked, events]).includes(key)) throw new Error('an answer or event carries the key');
    });

    await checks.check('the key check of an unknown key is refused', async () => {
      expectAnswer(await invoke(session, 'credential_set',
        { input: { provider: 'openrouter', secret: 'sk-or-v1-notTheFakesKey0000', remember: false } }),
      (v) => v.ok === true, 'credential_set');
      expectAnswer(await invoke(session, 'credential_check', { input: { provider: 'openrouter', requestId: requestId(3) } }),
        (v) => v.ok === false && v.error.code === 'credential_invalid', 'credential_check');
    });
  }, [`--test-services=${servicesFile}`]);
} finally {
  fakes.stdin.end();
  fakes.kill();
}

// The release program knows only the real service. A proxy that refuses
// every link stands for a machine without a network, whatever this one has.
process.env.https_proxy = 'http://127.0.0.1:9';
process.env.HTTPS_PROXY = 'http://127.0.0.1:9';
await withHostSession(releaseBinary, checks, async (session) => {
  await checks.check('without a reachable service ai_models answers network and nothing hangs', async () => {
    const started = Date.now();
    expectAnswer(await invoke(session, 'ai_models', { input: { provider: 'openrouter', requestId: requestId(4) } }),
      (v) => v.ok === false && v.error.code === 'network', 'ai_models');
    if (Date.now() - started > 15000) throw new Error(`answered after ${Date.now() - started} ms`);
    expectAnswer(await invoke(session, 'bridge_version'), (v) => typeof v.contract === 'string', 'bridge_version');
  });
});

checks.finish();
