// The personal AI panel in the real program under Xvfb, driven through
// WebKitWebDriver with real input. The end-to-end build against the fake
// model service on loopback: a key pasted into the key panel for the
// session, the model list, one message whose proposal the personal-AI worker
// computes, reviewed and applied as one undoable change, and back after a
// restart from the recovery copy. The release build
// with no service to reach: the model list says so and nothing hangs.
// Usage: node personal-ai-host.e2e.mjs <quillabrandt-e2e> <quillabrandt> <fake_services> <output dir>
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { alive, CheckList, programOf, runAsync, withHostSession } from './host-session.mjs';
import { waitUntil } from './host-window.mjs';

const [e2eBinary, releaseBinary, fakeServices, outDir] = process.argv.slice(2);
const checks = new CheckList('personal AI in the real host');
const key = 'sk-or-v1-e2ePersonalAiKey0000WXYZ';
const NETWORK = 'Could not reach OpenRouter. Check your connection. There is no automatic retry.';

const MODELS = {
  data: [
    {
      id: 'fake/model-a',
      name: 'Model A',
      context_length: 200000,
      supported_parameters: ['structured_outputs', 'temperature'],
      architecture: { output_modalities: ['text'] },
      pricing: { prompt: '0.000001', completion: '0.000002', request: '0' },
    },
  ],
};
const PROPOSAL = { kind: 'proposal', reply: 'Two vehicles leave room at the doors.', questions: [], actions: [{ type: 'fleet', count: 2 }], goal: 'none' };
const CHAT = { choices: [{ finish_reason: 'stop', message: { content: JSON.stringify(PROPOSAL) } }], usage: { cost: 0.0021 } };

/** Steps in the page shared by both programs. */
function pageSteps(session) {
  const clickOn = async (selector) => {
    const element = await session.waitForElement(selector);
    await session.execute(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`);
    await session.pointerClick(element);
    return element;
  };
  const text = (selector) => session.execute(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`);
  const waitForPlanner = () =>
    session.waitFor(
      'the planner',
      `if (document.querySelector('.fatal')) return 'fatal';
       return document.querySelector('[data-testid="planner"]')?.dataset.state === 'ready' ? 'ready' : null;`,
    );
  return { clickOn, text, waitForPlanner };
}

const work = mkdtempSync(path.join(os.tmpdir(), 'qb-personal-ai-e2e-'));
const servicesFile = path.join(work, 'services.json');
const fakes = spawn(fakeServices, [servicesFile, `--accept-key=${key}`], { stdio: ['pipe', 'inherit', 'inherit'] });
try {
  await waitUntil('the fake services to start', () => existsSync(servicesFile));
  const control = JSON.parse(readFileSync(servicesFile, 'utf8')).cloudControl;
  const script = (route, body) => fetch(`${control}/model?route=${route}`, { method: 'POST', body: JSON.stringify(body) });
  await script('models', MODELS);
  await script('chat', CHAT);

  let home;
  let first = null;
  await withHostSession(e2eBinary, checks, async (session, context) => {
    home = context.home;
    first = programOf(home, 'run');
    const { clickOn, text, waitForPlanner } = pageSteps(session);
    /** Shows the transport tab and waits until its vehicle count reads `count`. */
    const vehicles = async (count) => {
      await clickOn('#planner-tab-equipment');
      await session.waitFor(`${count} vehicle(s)`, `return document.querySelector('.equipment-field--count input')?.value === ${JSON.stringify(count)}`);
    };

    await checks.check('a planned load to talk about: one row, calculated', async () => {
      if ((await waitForPlanner()) !== 'ready') throw new Error('the planner did not start');
      // A first start shows the start screen; the full mode lays out the page this suite works on.
      await clickOn('[data-testid="experience-switch"] button:nth-child(2)');
      await session.waitForElement('[data-testid="planner"][data-experience="full"]');
      await clickOn('[data-testid="cargo-add"]');
      await session.waitForElement('[data-testid="cargo-form"]');
      for (const [name, value] of [['name', 'Crate'], ['length', '120'], ['width', '80'], ['height', '100'], ['quantity', '4'], ['weight', '50']]) {
        const field = await clickOn(`[data-testid="cargo-form"] input[name="${name}"]`);
        await session.execute(`document.querySelector('[data-testid="cargo-form"] input[name="${name}"]').select()`);
        await session.sendKeys(field, value);
      }
      await clickOn('[data-testid="cargo-form"] button[type="submit"]');
      await session.waitFor('the form to close', `return document.querySelector('[data-testid="cargo-form"]') === null`);
      await clickOn('[data-testid="calculate"]');
      await session.waitFor('the plan', `return document.querySelector('[data-testid="calculate"]')?.textContent === 'Recalculate'`, 60000);
      await vehicles('1');
    });

    await checks.check('"Personal AI" opens the panel; a key pasted for the session loads the models', async () => {
      await clickOn('[data-testid="personal-ai"]');
      await session.waitForElement('[data-testid="personal-ai-panel"]');
      const pressed = await session.execute(`return document.querySelector('[data-testid="personal-ai"]').getAttribute('aria-pressed')`);
      if (pressed !== 'true') throw new Error(`the button is not pressed: ${pressed}`);
      // Without a key the settings start open, with the key panel in them.
      const field = await clickOn('#ai-key-field');
      await session.sendKeys(field, key);
      await clickOn('.ai-key-panel form button[type="submit"]');
      await session.waitFor('the model bar', `return document.querySelector('.ai-panel__model-bar span')?.textContent === 'Model A'`);
      if ((await session.value(field).catch(() => '')) !== '') throw new Error('the key field kept its text');
      const account = await text('.ai-panel__account span');
      if (account !== 'Your key is connected') throw new Error(`account line ${JSON.stringify(account)}`);
      const html = await session.execute('return document.documentElement.outerHTML');
      if (html.includes(key)) throw new Error('the page holds the key');
    });

    await checks.check('a message brings the fake\'s proposal, computed and reviewed, applied as one undoable change', async () => {
      const composer = await clickOn('#ai-panel-message');
      await session.sendKeys(composer, 'Spread the load over two vehicles');
      await session.waitFor('the live estimate', `return document.querySelector('[data-testid="ai-check"]')?.textContent.includes('Estimated maximum') || null`);
      await clickOn('.ai-panel__send');
      await session.waitFor('the draft', `return document.querySelector('[data-testid="ai-draft"][data-current="true"]') !== null`, 60000);
      const reply = await text('.ai-panel__reply p');
      if (reply !== PROPOSAL.reply) throw new Error(`reply ${JSON.stringify(reply)}`);
      await clickOn('[data-testid="ai-draft"] button');
      await session.waitForElement('[data-testid="ai-review"] [data-testid="layout-preview"]');
      writeFileSync(path.join(outDir, 'personal-ai-host-review.png'), await session.screenshot());
      await clickOn('.ai-review__apply');
      // The calculation's toast may still be up: wait for the apply's own.
      await session.waitFor('the toast', `return document.querySelector('[data-testid="toast"]')?.textContent === 'Personal AI changes saved in history.'`);
      if ((await text('.ai-panel__mark')) !== 'Accepted into loading history') throw new Error('the turn is not marked applied');
      await vehicles('2');
      // One change: a single undo brings the one vehicle back.
      await clickOn('#planner-tab-cargo');
      await clickOn('[data-testid="cargo-undo"]');
      await vehicles('1');
    });

    await checks.check('the conversation reaches the recovery copy, its applied turn marked', async () => {
      await waitUntil(
        'the recovery copy to hold the applied turn',
        () =>
          runAsync(
            session,
            `window.__QUILLABRANDT__.invoke('recovery_read', {}).then((frame) => {
               const length = new DataView(frame.buffer, frame.byteOffset, 4).getUint32(0, true);
               const text = new TextDecoder().decode(frame.subarray(4 + length));
               done(text.includes(${JSON.stringify(PROPOSAL.reply)}) && text.includes('"applied":true'));
             }, () => done(false));`,
          ).then((held) => held === true),
      );
    });

    await checks.check('the fake saw nothing it refuses', async () => {
      const violations = await (await fetch(`${control}/violations`)).json();
      if (violations.length > 0) throw new Error(JSON.stringify(violations));
    });
  }, [`--test-services=${servicesFile}`]);

  // The same home again: the workspace comes back from the recovery copy, the conversation with it.
  // The first program holds the recovery folder until it has ended; its copy is
  // written (checked above), so it is ended outright rather than waited for.
  if (first === null) checks.fail('the first program', new Error('not found among the processes'));
  else if (alive(first)) {
    process.kill(first, 'SIGKILL');
    await waitUntil('the first program to end', () => !alive(first));
  }
  await withHostSession(e2eBinary, checks, async (session) => {
    const { clickOn, text, waitForPlanner } = pageSteps(session);
    await checks.check('after a restart the conversation is back from the recovery copy', async () => {
      const ready = await waitForPlanner().catch(async (error) => {
        writeFileSync(path.join(outDir, 'personal-ai-host-restart.png'), await session.screenshot());
        throw error;
      });
      if (ready !== 'ready') throw new Error('the planner did not start');
      await clickOn('[data-testid="personal-ai"]');
      await session.waitFor('the restored turn', `return document.querySelector('.ai-panel__turn .ai-panel__mark')?.textContent === 'Accepted into loading history'`);
      const command = await text('.ai-panel__command');
      if (command !== 'Spread the load over two vehicles') throw new Error(`command ${JSON.stringify(command)}`);
    });
  }, [`--test-services=${servicesFile}`], { home, runtime: 'run2' });
} finally {
  fakes.stdin.end();
  fakes.kill();
}

// The release program knows only the real service. A proxy that refuses
// every link stands for a machine without a network, whatever this one has.
process.env.https_proxy = 'http://127.0.0.1:9';
process.env.HTTPS_PROXY = 'http://127.0.0.1:9';
await withHostSession(releaseBinary, checks, async (session) => {
  const { clickOn, waitForPlanner } = pageSteps(session);
  await checks.check('without a reachable service the model list says so and nothing hangs', async () => {
    if ((await waitForPlanner()) !== 'ready') throw new Error('the planner did not start');
    // A first start: the full mode shows the toolbar with the panel's button.
    await clickOn('[data-testid="experience-switch"] button:nth-child(2)');
    const started = Date.now();
    await clickOn('[data-testid="personal-ai"]');
    const message = await session.waitFor(
      'the model list failure',
      `return document.querySelector('.ai-panel__settings .ai-panel__error')?.textContent || null`,
    );
    if (message !== NETWORK) throw new Error(`message ${JSON.stringify(message)}`);
    if (Date.now() - started > 20000) throw new Error(`answered after ${Date.now() - started} ms`);
    // The panel still answers: the refresh button is enabled again.
    const enabled = await session.waitFor('the refresh button', `return [...document.querySelectorAll('.ai-panel__prices button')].some((b) => !b.disabled) || null`);
    if (!enabled) throw new Error('the refresh button stays disabled');
  });
});

checks.finish();
