// The secret commands on the real host under Xvfb, with an unlocked keyring
// of the test's own (QB_TEST_SESSION_BUS, started by tools/test.sh): a key
// set for the session is sealed into a file after the host's own question,
// answered with real key presses; the file is staged for the credential
// store and committed; no answer or event ever carries the key.
// Usage: node secret-host.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';
import { waitUntil, windowIds } from './host-window.mjs';

const [binary] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const golden = (name) => readFileSync(path.join(here, '..', 'src', 'workspace', 'envelope-golden', name), 'utf8');
const { password } = JSON.parse(golden('secrets.json'));
const snapshot = JSON.parse(golden('snapshot.json'));
const KEY = 'sk-or-v1-e2eSessionKey_0123456789abcdefABCDEF';
const checks = new CheckList('secret commands on the real host');

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('keyring', new Error('QB_TEST_SESSION_BUS names no session bus with an unlocked keyring'));
  checks.finish();
}

const press = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);

// Every answer this suite got, to look for the key in afterwards.
const answers = [];
async function host(session, command, input) {
  const [how, value] = await invoke(session, command, { input });
  answers.push(JSON.stringify(value));
  if (how !== 'ok') throw new Error(`${command} refused: ${value}`);
  return value;
}

// Starts secret_encode in the page without waiting; its envelope lands in window.__sealed.
const startEncode = (session) =>
  runAsync(
    session,
    `window.__sealed = null;
     window.__QUILLABRANDT__.invoke('secret_encode', { input: JSON.parse(${JSON.stringify(JSON.stringify({ snapshot, password }))}) })
       .then((value) => { window.__sealed = JSON.stringify(value); }, (error) => { window.__sealed = JSON.stringify({ refused: String(error) }); });
     done(true);`,
  );
const sealed = (session) => session.waitFor('the secret_encode answer', 'return window.__sealed').then((text) => JSON.parse(text));

// The host's question: a second window of the program's name, shown over the main one.
async function answerQuestion(main, keys) {
  const dialog = await waitUntil('the key question', () => windowIds(true).find((id) => id !== main));
  execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
  press(keys);
  await waitUntil('the question to close', () => !windowIds(true).includes(dialog));
}

await withHostSession(binary, checks, async (session) => {
  await runAsync(
    session,
    `window.__events = [];
     for (const name of ['desktop:credential-status', 'desktop:vault-status']) {
       window.__QUILLABRANDT__.listen(name, ({ payload }) => window.__events.push(name + ' ' + JSON.stringify(payload)));
     }
     done(true);`,
  );
  const [main] = windowIds(true);

  await checks.check('a key set for the session only', async () => {
    const set = await host(session, 'credential_set', { provider: 'openrouter', secret: KEY, remember: false });
    if (set.value?.storage !== 'session') throw new Error(JSON.stringify(set));
  });

  let envelope = null;
  await checks.check('sealing asks first; a declined question seals nothing', async () => {
    await startEncode(session);
    await answerQuestion(main, 'alt+c');
    const declined = await sealed(session);
    answers.push(JSON.stringify(declined));
    if (JSON.stringify(declined) !== JSON.stringify({ ok: false, cancelled: true })) throw new Error(JSON.stringify(declined));
  });

  await checks.check('an accepted question seals the host key, and the password is not asked about again', async () => {
    await startEncode(session);
    await answerQuestion(main, 'alt+o');
    const first = await sealed(session);
    answers.push(JSON.stringify(first));
    if (first.value?.includesSecrets !== true) throw new Error(JSON.stringify(first).slice(0, 300));
    envelope = first.value.envelope;
    await startEncode(session);
    const again = await sealed(session);
    if (again.value?.includesSecrets !== true) throw new Error(JSON.stringify(again).slice(0, 300));
    if (windowIds(true).some((id) => id !== main)) throw new Error('asked again for the same password');
  });

  await checks.check('the file is staged for the credential store and committed there', async () => {
    if (!envelope) throw new Error('no envelope');
    const staged = await host(session, 'secret_stage', { envelope, password, rememberKey: 'vault' });
    const { stageId, snapshot: opened, keyLabel } = staged.value ?? {};
    if (!stageId || opened?.personalAI?.settings?.apiKey !== '' || keyLabel !== `sk-or-v1-\u2026${KEY.slice(-4)}`) {
      throw new Error(JSON.stringify(staged).slice(0, 300));
    }
    const committed = await host(session, 'secret_commit', { stageId });
    if (committed.value?.credential?.storage !== 'vault') throw new Error(JSON.stringify(committed));
    const status = await host(session, 'credential_status', { provider: 'openrouter' });
    if (status.storage !== 'vault') throw new Error(JSON.stringify(status));
    const events = await session.waitFor(
      'the status events',
      `return window.__events.some((e) => e.startsWith('desktop:vault-status')) && window.__events`,
    );
    if (!events.some((e) => e.startsWith('desktop:credential-status') && e.includes('"storage":"vault"'))) throw new Error(JSON.stringify(events));
    answers.push(...events);
  });

  await checks.check('no answer or event carries the key', async () => {
    const leaked = answers.filter((text) => text.includes(KEY));
    if (leaked.length) throw new Error(`${leaked.length} answers or events hold the key`);
  });
});

checks.finish();
