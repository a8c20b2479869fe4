// An encrypted workspace file carrying an AI key, opened in the real program
// under Xvfb against a private keyring (tools/test.sh starts it and hands
// its address in QB_TEST_SESSION_BUS): the file is named on the command
// line, its password typed, "Remember in the system's secure storage"
// chosen; the toast then says what became of the key, with the keyring
// unlocked and with it locked.
// Usage: node imported-key-host.e2e.mjs <quillabrandt binary> <output dir>
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CheckList, invoke, withHostSession } from './host-session.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('imported key notice in the real program');
const here = path.dirname(fileURLToPath(import.meta.url));
const golden = (name) => readFileSync(path.join(here, '..', 'src', 'workspace', 'envelope-golden', name), 'utf8');
const { password } = JSON.parse(golden('secrets.json'));

if (!process.env.QB_TEST_SESSION_BUS) {
  checks.fail('a private session bus', new Error('QB_TEST_SESSION_BUS is not set: run this through tools/test.sh'));
  checks.finish();
}

const folder = mkdtempSync(path.join(os.tmpdir(), 'qb-keyed-'));
const file = path.join(folder, 'Keyed.quillabrandt');
writeFileSync(file, golden('host-encrypted-key.json'));

/** The Secret Service's own Lock call on the default collection of the test's keyring. */
function lockKeyring() {
  const bus = ['--address', process.env.QB_TEST_SESSION_BUS, '--dest', 'org.freedesktop.secrets', '--object-path', '/org/freedesktop/secrets'];
  const alias = execFileSync('gdbus', ['call', ...bus, '--method', 'org.freedesktop.Secret.Service.ReadAlias', 'default'], { encoding: 'utf8' });
  const collection = /'([^']+)'/.exec(alias)?.[1];
  if (!collection || collection === '/') throw new Error(`no default collection: ${alias}`);
  execFileSync('gdbus', ['call', ...bus, '--method', 'org.freedesktop.Secret.Service.Lock', `['${collection}']`]);
}

/** Types the file's password, then remembers the key in the credential store; answers the toast. */
async function openWithKeyRemembered(session) {
  const field = await session.waitForElement('form[data-view="unlock"] input[type="password"]');
  await session.pointerClick(field);
  await session.sendKeys(field, password);
  await session.pointerClick(await session.element('form[data-view="unlock"] button[type="submit"]'));
  const remember = '[data-testid="imported-key"] .guard-dialog__buttons button:nth-child(2)';
  await session.waitFor('the key question with "Remember" enabled', `return document.querySelector('${remember}')?.disabled === false`);
  await session.pointerClick(await session.element(remember));
  return session.waitFor('the toast', `return document.querySelector('[data-testid="toast"]')?.textContent || null`);
}

const CASES = [
  {
    name: 'an unlocked keyring: the key is saved there, and the toast says so',
    prepare: () => {},
    toast: "Workspace opened. The key from the file was saved in the system's secure storage.",
    storage: 'vault',
  },
  {
    name: 'a locked keyring: the key is not saved, and the toast says why and what is unchanged',
    prepare: lockKeyring,
    toast: "Workspace opened. The key from the file was not saved: the system's storage is locked. Unlock it and open the file again. The stored key is unchanged.",
    storage: 'none',
  },
];

for (const [index, { name, prepare, toast, storage }] of CASES.entries()) {
  prepare();
  await withHostSession(
    binary,
    checks,
    async (session) => {
      await checks.check(name, async () => {
        const shown = await openWithKeyRemembered(session);
        writeFileSync(path.join(outDir, `imported-key-${index + 1}.png`), await session.screenshot());
        if (shown !== toast) throw new Error(`the toast reads ${JSON.stringify(shown)}`);
        const [how, status] = await invoke(session, 'credential_status', { input: { provider: 'openrouter' } });
        if (how !== 'ok' || status.storage !== storage) throw new Error(`credential_status ${JSON.stringify([how, status])}`);
      });
    },
    [file],
  );
}

checks.finish();
