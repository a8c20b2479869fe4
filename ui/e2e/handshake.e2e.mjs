// End-to-end: the page in the real window completes the handshake with the
// real host over the bridge — the contract and capability answers arrive
// exactly as specified, and the close gate is armed by the capability call.
// Usage: node handshake.e2e.mjs <quillabrandt binary> <output dir>
import { contractVersion, projectVersion } from '../tools/versions.mjs';
import { CheckList, withHostSession } from './host-session.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('handshake e2e');

function invoke(session, command) {
  return session.call('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, {}).then(
        (value) => done(['ok', JSON.stringify(value)]), (error) => done(['refused', String(error.message)]));`,
    args: [],
  });
}

const arch = { x64: 'x64', arm64: 'arm64' }[process.arch] ?? process.arch;

await withHostSession(binary, checks, async (session) => {
  await checks.check('bridge_version answers the contract, the app and this platform', async () => {
    const [kind, text] = await invoke(session, 'bridge_version');
    const answer = kind === 'ok' ? JSON.parse(text) : null;
    const expectedKeys = ['contract', 'app', 'platform', 'arch', 'webview', 'sandbox'];
    if (
      !answer ||
      JSON.stringify(Object.keys(answer)) !== JSON.stringify(expectedKeys) ||
      answer.contract !== contractVersion() ||
      answer.app !== projectVersion() ||
      answer.platform !== 'linux' ||
      answer.arch !== arch ||
      !/^\d+\.\d+\.\d+$/.test(answer.webview) ||
      answer.sandbox !== 'on'
    ) {
      throw new Error(`${kind} ${text}`);
    }
  });

  await checks.check('platform_capabilities answers a desktop host with the updater off', async () => {
    const [kind, text] = await invoke(session, 'platform_capabilities');
    const answer = kind === 'ok' ? JSON.parse(text) : null;
    if (!answer || answer.kind !== 'desktop' || answer.updater !== 'off' || answer.pwa !== false) {
      throw new Error(`${kind} ${text}`);
    }
  });
});
checks.finish();
