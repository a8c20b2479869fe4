// End-to-end: the real page in the real window boots against the real
// host: it shakes hands, builds its ports and shows the shell, and the
// documents named on the command line, which the host releases when the
// page asks for its capabilities, reach the page's first listener in order.
// Usage: node startup-host.e2e.mjs <quillabrandt binary> <output dir>
import { mkdtempSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { projectVersion } from '../tools/versions.mjs';
import { CheckList, withHostSession } from './host-session.mjs';
import { plainWorkspaceFile } from './harness/fake-host.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('startup with the real host e2e');

const folder = mkdtempSync(path.join(os.tmpdir(), 'qb-startup-'));
const documents = ['First.quillabrandt', 'Second.QUILLABRANDT'].map((name) => {
  const file = path.join(folder, name);
  writeFileSync(file, plainWorkspaceFile(`Project of ${name}`));
  return file;
});

await withHostSession(
  binary,
  checks,
  async (session) => {
    await checks.check('the page boots, shakes hands and shows the shell', async () => {
      const shell = await session.waitFor(
        'the shell',
        `const shell = document.querySelector('[data-testid="app-shell"]');
         if (document.querySelector('.fatal')) return 'fatal';
         return shell ? [shell.dataset.platform, document.querySelector('.app-shell__version').textContent] : null;`,
      );
      if (JSON.stringify(shell) !== JSON.stringify(['linux', projectVersion()])) throw new Error(JSON.stringify(shell));
    });

    await checks.check('documents from the command line reach the page in order: the first one opens', async () => {
      // The second arrives while the first is being opened and is refused as busy.
      const name = await session.waitFor(
        'the opened document',
        `const name = document.querySelector('[data-testid="project-name"]')?.textContent;
         return name && name.startsWith('Project of') ? name : null;`,
      );
      if (name !== 'Project of First.quillabrandt') throw new Error(name);
    });

    await checks.check('the planner is ready on its engine', async () => {
      const state = await session.waitFor(
        'the planner',
        `const p = document.querySelector('[data-testid="planner"]');
         return p && p.dataset.state !== 'loading' ? p.dataset.state : null;`,
      );
      if (state !== 'ready') throw new Error(state);
    });
  },
  documents,
);
checks.finish();
