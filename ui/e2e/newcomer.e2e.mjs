// The new user's scenario in the real program under Xvfb, driven through
// WebKitWebDriver with real input: each planner and file feature adds its
// step here. Step 1: the program starts into a ready planner.
// Usage: node newcomer.e2e.mjs <quillabrandt binary> <output dir>
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { CheckList, withHostSession } from './host-session.mjs';

const [binary, outDir] = process.argv.slice(2);
const checks = new CheckList('newcomer');

await withHostSession(binary, checks, async (session) => {
  await checks.check('step 1: the program starts into a ready planner, without the failure screen', async () => {
    const state = await session.waitFor(
      'the planner',
      `if (document.querySelector('.fatal')) return 'fatal';
       const planner = document.querySelector('[data-testid="planner"]');
       return planner && planner.dataset.state === 'ready' ? 'ready' : null;`,
      30000,
    );
    if (state !== 'ready') throw new Error(state);
    const name = await session.execute(`return document.querySelector('[data-testid="project-name"]').textContent`);
    if (name !== 'New upload') throw new Error(`the first project is named ${JSON.stringify(name)}`);
    // A first click answers: the transport tab opens.
    const tab = await session.waitForElement('#planner-tab-equipment');
    await session.pointerClick(tab);
    await session.waitFor('the transport tab', `return document.querySelector('#planner-tab-equipment').getAttribute('aria-selected') === 'true'`, 5000);
    writeFileSync(path.join(outDir, 'newcomer-1-start.png'), await session.screenshot());
  });
});
checks.finish();
