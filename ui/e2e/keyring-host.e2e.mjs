// The real host against a real Secret Service under Xvfb: a key stored with
// remember through the page's bridge is still there after a restart, shown
// by its label only; no answer or event carries the key itself.
// tools/test.sh runs this inside a private session bus with an unlocked
// throwaway keyring and hands its address in QB_TEST_SESSION_BUS.
// Usage: node keyring-host.e2e.mjs <quillabrandt binary> <output dir>
import { CheckList, invoke, withHostSession } from './host-session.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('keyring host e2e');
const key = 'sk-or-v1-e2eRememberedKey000QRST';
const label = 'sk-or-v1-\u2026QRST';

function expectAnswer(answer, predicate, what) {
  if (answer[0] !== 'ok' || !predicate(answer[1])) throw new Error(`${what}: ${JSON.stringify(answer)}`);
}

function expectNoKey(what, value) {
  if (JSON.stringify(value).includes(key)) throw new Error(`${what} carries the key`);
}

// The page's copy of every credential and store event, in arrival order.
async function recordEvents(session) {
  await session.execute(`window.__qbEvents = [];
    for (const name of ['desktop:credential-status', 'desktop:vault-status']) {
      window.__QUILLABRANDT__.listen(name, ({ payload }) => window.__qbEvents.push([name, payload]));
    }
    return true;`);
}

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('a private session bus', new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh'));
  checks.finish();
}

await withHostSession(binary, checks, async (session) => {
  await recordEvents(session);

  await checks.check('the keyring answers and a remembered key is kept in it', async () => {
    expectAnswer(await invoke(session, 'credential_status', { input: { provider: 'openrouter' } }),
      (v) => v.configured === false && v.vault.backend === 'secret-service' && v.vault.state === 'available'
        && v.vault.persistent === true, 'credential_status before');
    const stored = await invoke(session, 'credential_set',
      { input: { provider: 'openrouter', secret: key, remember: true } });
    expectAnswer(stored, (v) => v.ok === true && v.value.storage === 'vault' && v.value.label === label
      && typeof v.value.updatedAt === 'string' && !('staleVaultRecord' in v.value), 'credential_set remember');
    expectNoKey('the answer', stored);
    const events = await session.waitFor('both status events', 'return window.__qbEvents.length >= 2 && window.__qbEvents');
    if (events[0][0] !== 'desktop:credential-status' || events[0][1].storage !== 'vault'
      || events[1][0] !== 'desktop:vault-status' || events[1][1].state !== 'available') {
      throw new Error(`events ${JSON.stringify(events)}`);
    }
    expectNoKey('an event', events);
  });
});

await withHostSession(binary, checks, async (session) => {
  await recordEvents(session);

  await checks.check('after a restart the stored key is shown by its label', async () => {
    const status = await invoke(session, 'credential_status', { input: { provider: 'openrouter' } });
    expectAnswer(status, (v) => v.configured === true && v.storage === 'vault' && v.label === label
      && v.vault.state === 'available', 'credential_status after the restart');
    expectNoKey('the answer', status);
  });

  await checks.check('removing the key takes it out of the keyring', async () => {
    const removed = await invoke(session, 'credential_remove', { input: { provider: 'openrouter' } });
    expectAnswer(removed, (v) => v.ok === true && v.value.configured === false && v.value.storage === 'none'
      && !('staleVaultRecord' in v.value), 'credential_remove');
    expectAnswer(await invoke(session, 'credential_status', { input: { provider: 'openrouter' } }),
      (v) => v.configured === false, 'credential_status after remove');
    expectNoKey('an event', await session.execute('return window.__qbEvents'));
  });
});

checks.finish();
