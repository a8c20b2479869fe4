// End-to-end checks of the host's entry: the page's confirm and alert, links
// that would open a new window, and the bridge's refusals, driven on the
// real page through WebKitWebDriver.
// Usage: node host-entry.e2e.mjs <quillabrandt binary> <output dir>
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';

const [binary] = process.argv.slice(2);
const checks = new CheckList('host entry e2e');

// The text of the open dialog, or null when none is open.
const dialogText = (session) => session.call('GET', '/alert/text').catch(() => null);
const dialogOpen = (session) => waitUntil('the dialog', async () => (await dialogText(session)) ?? false);
const dialogGone = (session) => waitUntil('the dialog to close', async () => (await dialogText(session)) === null);

async function elementId(session, selector) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  return Object.values(found)[0];
}

// Runs an async script in the page; `done` is its callback.
// A plan row and a button that deletes it only when confirm says yes.
const guardedDelete = `
  document.querySelectorAll('#qb-doomed, #qb-delete').forEach((node) => node.remove());
  const row = document.createElement('div');
  row.id = 'qb-doomed';
  row.textContent = 'Plan row';
  const button = document.createElement('button');
  button.id = 'qb-delete';
  button.textContent = 'Delete';
  button.addEventListener('click', () => {
    if (confirm('Delete the plan?')) row.remove();
  });
  document.body.append(row, button);
  return true;`;

await withHostSession(binary, checks, async (session) => {
  // The page settles first: a shell that renders under the pointer while a
  // check clicks would move the check's button away.
  await session.waitFor(
    'the settled shell',
    `const w = document.querySelector('[data-testid="engine-worker"]');
     return w !== null && w.dataset.state !== 'loading';`,
  );

  await checks.check('confirm answered false leaves the action undone', async () => {
    await session.execute(guardedDelete);
    await session.call('POST', `/element/${await elementId(session, '#qb-delete')}/click`, {});
    const text = await dialogOpen(session);
    if (text !== 'Delete the plan?') throw new Error(`dialog text ${JSON.stringify(text)}`);
    await session.call('POST', '/alert/dismiss', {});
    await dialogGone(session);
    // The click handler has run to its end once the page answers a script again.
    const kept = await session.execute(`return document.getElementById('qb-doomed') !== null`);
    if (!kept) throw new Error('the row was deleted although confirm answered false');
  });

  await checks.check('confirm answered true carries the action out', async () => {
    await session.execute(guardedDelete);
    await session.call('POST', `/element/${await elementId(session, '#qb-delete')}/click`, {});
    await dialogOpen(session);
    await session.call('POST', '/alert/accept', {});
    await session.waitFor('the row to go', `return document.getElementById('qb-doomed') === null`);
  });

  await checks.check('alert holds the script until it is dismissed', async () => {
    await session.execute(`window.__qbLog = []; setTimeout(() => {
      window.__qbLog.push('before'); alert('Saved'); window.__qbLog.push('after');
    }, 0); return true;`);
    const text = await dialogOpen(session);
    if (text !== 'Saved') throw new Error(`alert text ${JSON.stringify(text)}`);
    await session.call('POST', '/alert/accept', {});
    const log = await session.waitFor('the script to go on', 'return window.__qbLog.length === 2 && window.__qbLog');
    if (JSON.stringify(log) !== '["before","after"]') throw new Error(`log ${JSON.stringify(log)}`);
  });

  await checks.check('a _blank https link opens nothing and the page stays', async () => {
    const before = await session.call('GET', '/window/handles');
    await session.execute(`
      const link = document.createElement('a');
      link.id = 'qb-outside';
      link.href = 'https://example.com/';
      link.target = '_blank';
      link.textContent = 'Outside';
      document.body.append(link);
      window.__qbClick = null;
      window.addEventListener('click', (event) => { window.__qbClick = event.defaultPrevented; });
      return true;`);
    await session.call('POST', `/element/${await elementId(session, '#qb-outside')}/click`, {});
    await session.waitFor('the click', 'return window.__qbClick !== null');
    // A round trip through the host after the click: a window the click asked
    // for would have been decided before the answer.
    const answer = await invoke(session, 'bridge_version');
    if (answer[0] !== 'ok') throw new Error(`bridge_version ${JSON.stringify(answer)}`);
    const after = await session.call('GET', '/window/handles');
    const url = await session.call('GET', '/url');
    if (after.length !== before.length) throw new Error(`windows ${before.length} → ${after.length}`);
    if (!url.startsWith('quillabrandt://localhost/')) throw new Error(`page is now ${url}`);
    const cancelled = await session.execute('return window.__qbClick');
    if (cancelled !== true) throw new Error('the link handler did not take the click');
  });

  await checks.check('a command without the key is refused at once', async () => {
    const outcome = await runAsync(
      session,
      `Promise.all([
        fetch('quillabrandt://localhost/__bridge/file_save', { method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'X-Quillabrandt-Call': '1' } }),
        fetch('quillabrandt://localhost/__bridge/file_save', { method: 'POST', body: '{}',
          headers: { 'Content-Type': 'application/json', 'X-Quillabrandt-Call': '1',
                     'X-Quillabrandt-Key': '00000000000000000000' } }),
      ]).then((answers) => Promise.all(answers.map(async (r) => [r.status, await r.text()])))
        .then(done, (error) => done(String(error)));`,
    );
    const expected = JSON.stringify([
      [403, 'invoke key missing or invalid'],
      [403, 'invoke key missing or invalid'],
    ]);
    if (JSON.stringify(outcome) !== expected) throw new Error(JSON.stringify(outcome));
  });

  await checks.check('the page script reaches the host only with granted names', async () => {
    const outcome = await runAsync(
      session,
      `const bridge = window.__QUILLABRANDT__;
       const settle = (p) => p.then((v) => ['ok', v], (e) => ['refused', e.message]);
       Promise.all([
         settle(bridge.invoke('plugin:window|close')),
         settle(bridge.invoke('File_save', {})),
         settle(bridge.invoke('plugin:event|emit', { event: 'x' })),
         settle(bridge.invoke('plugin:event|listen', { event: 'x' })),
       ]).then((all) => done({ all, frozen: Object.isFrozen(bridge), os: bridge.os, keys: Object.keys(bridge) }));`,
    );
    const expected = {
      all: [
        ['refused', 'Command plugin:window|close not allowed by ACL'],
        ['refused', 'Command File_save not allowed by ACL'],
        ['refused', 'Command plugin:event|emit not allowed by ACL'],
        ['ok', null],
      ],
      frozen: true,
      os: 'linux',
      keys: ['invoke', 'listen', 'unlisten', 'os', 'scheme'],
    };
    for (const name of Object.keys(expected)) {
      if (JSON.stringify(outcome[name]) !== JSON.stringify(expected[name])) {
        throw new Error(`${name}: ${JSON.stringify(outcome[name])}`);
      }
    }
    const stillHere = await session.call('GET', '/window/handles');
    if (stillHere.length !== 1) throw new Error('the window went away');
  });

  await checks.check('a granted command reaches the host and is answered', async () => {
    const outcome = await runAsync(
      session,
      `window.__QUILLABRANDT__.invoke('file_save', {}).then((v) => done(['ok', v]), (e) => done(['refused', e.message]));`,
    );
    // Whatever the command answers, it was admitted: no access refusal.
    if (!Array.isArray(outcome) || String(outcome[1]).includes('not allowed by ACL')) {
      throw new Error(JSON.stringify(outcome));
    }
  });
});
checks.finish();
