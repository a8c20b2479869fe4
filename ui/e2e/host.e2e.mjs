// End-to-end test of the real host: the window shows the embedded interface
// and the page's engine answers in the page and in a worker. A screenshot
// goes to the output folder.
// Usage: node host.e2e.mjs <quillabrandt binary> <output dir>
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { CheckList, runAsync, withHostSession } from './host-session.mjs';
import { inlineScriptProbe } from './probes.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('host e2e');

await withHostSession(binary, checks, async (session) => {
  await checks.check('the window loads the embedded interface', async () => {
    const url = await session.call('GET', '/url');
    if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`page is ${url}`);
  });

  await checks.check('the engine answers in the page and in a worker', async () => {
    const states = await session.waitFor(
      'both engine answers',
      `const p = document.querySelector('[data-testid="engine-page"]');
       const w = document.querySelector('[data-testid="engine-worker"]');
       if (!p || !w || p.dataset.state === 'loading' || w.dataset.state === 'loading') return null;
       return [p.dataset.state, p.textContent, w.dataset.state, w.textContent];`,
    );
    if (states[0] !== 'ok' || states[2] !== 'ok') throw new Error(JSON.stringify(states));
  });

  await checks.check('the page runs under the security policy', async () => {
    const outcome = await session.call('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1]; (${inlineScriptProbe.toString()})().then(done);`,
      args: [],
    });
    if (!String(outcome).startsWith('script-src')) throw new Error(`inline script: ${outcome}`);
  });

  await checks.check('navigation away from the app origin is refused', async () => {
    await session.execute(`window.location.href = 'https://example.invalid/'; return true;`);
    // A round trip through the host queued after the navigation: the host
    // decides the navigation first, and a page that left would not answer.
    const answer = await runAsync(session, `setTimeout(() => window.__QUILLABRANDT__.invoke('bridge_version').then(
      () => done('answered'), (error) => done(String(error))), 0);`);
    if (answer !== 'answered') throw new Error(`bridge_version after the navigation: ${answer}`);
    const url = await session.call('GET', '/url');
    if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`navigated to ${url}`);
  });

  const png = await session.screenshot();
  writeFileSync(path.join(outDir, 'host-window.png'), png);
  console.log(`screenshot: ${path.join(outDir, 'host-window.png')}`);
});
checks.finish();
