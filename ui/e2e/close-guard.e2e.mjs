// End-to-end checks of the close guard on the real host: the host is the
// program of the main build relinked with a test page (close-guard-harness/)
// in place of the product page, so everything but the page is the shipped
// host. The page shakes hands like the product and holds the shell's guard
// over a workspace whose unsaved flag and save the test sets.
// Usage: node close-guard.e2e.mjs <quillabrandt binary> <output dir>
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { harnessProgram } from './close-guard-harness/program.mjs';
import { CheckList, invoke, runAsync, withHostSession } from './host-session.mjs';
import { closeWindows, exitCode, exitRecordingWrapper } from './host-window.mjs';

const [binaryArgument, outputDir] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const checks = new CheckList('close guard e2e');

// Two frames drawn: whatever the page did on the last event is on screen,
// and its effects have run.
const painted = (session) => runAsync(session, 'requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');

const { program, work: hostWork } = await harnessProgram(binaryArgument, path.join(here, 'close-guard-harness'));
const { wrapper, work } = exitRecordingWrapper(program, 'qb-guard-');

const recordCloseRequests = `window.__qbClose = [];
  window.__QUILLABRANDT__.listen('desktop:close-requested', ({ payload }) => window.__qbClose.push(JSON.stringify(payload)));
  return true;`;

async function closeRequests(session, count) {
  const seen = await session
    .waitFor(`close request ${count}`, `return window.__qbClose.length >= ${count} && window.__qbClose`)
    .catch(() => session.execute('return window.__qbClose'));
  return seen.map((text) => JSON.parse(text));
}

const answers = async (session) => (await session.execute('return window.__closeGuard.answers')).map((text) => JSON.parse(text));

async function click(session, selector) {
  const found = await session.call('POST', '/element', { using: 'css selector', value: selector });
  await session.call('POST', `/element/${Object.values(found)[0]}/click`, {});
}

// A question keeps its title as the dialog's name but has no header bar and
// no close button, and a click on the backdrop (a viewport corner, outside
// its box) leaves it open; `sent` is the page's list of answers, which must
// stay empty. Two frames after the click, whatever it set off has been
// rendered and sent.
async function expectHeaderlessAndHeldOnClickOutside(session, selector, title, sent) {
  const shape = await session.execute(`const dialog = document.querySelector('${selector}')?.closest('dialog');
    return dialog && {
      header: dialog.querySelector('header, .modal__close') !== null,
      name: document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent ?? null,
      role: dialog.getAttribute('role'),
    };`);
  if (!shape || shape.header || shape.name !== title || shape.role !== 'alertdialog') throw new Error(`dialog ${JSON.stringify(shape)}`);
  await session.call('POST', '/actions', {
    actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
    }],
  });
  await session.call('DELETE', '/actions');
  const after = await session.call('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done({ open: document.querySelector('${selector}') !== null, sent: ${sent} })));`,
    args: [],
  });
  if (!after.open || after.sent.length !== 0) throw new Error(`after a click outside ${JSON.stringify(after)}`);
}

async function sessionWithExitFile(name, body) {
  const file = path.join(work, `${name}.exit`);
  process.env.QB_EXIT_FILE = file;
  await withHostSession(wrapper, checks, async (session) => {
    await session.waitFor('the guarded page', 'return document.querySelector(\'[data-testid="harness"]\') !== null');
    await session.execute(recordCloseRequests);
    await body(session, file);
  });
}

// The program ended: its session has nothing left to close.
function forget(session) {
  session.close = async () => {};
}

await sessionWithExitFile('clean', async (session, file) => {
  await checks.check('with nothing unsaved a close is answered "discard" at once and the program exits with 0', async () => {
    closeWindows();
    const [request] = await closeRequests(session, 1);
    const sent = await session.waitFor('the answer', 'return window.__closeGuard.answers.length > 0 && window.__closeGuard.answers');
    if (sent.length !== 1 || sent[0] !== JSON.stringify({ requestId: request?.requestId, decision: 'discard' })) throw new Error(`answers ${JSON.stringify(sent)}`);
    if (await session.execute('return document.querySelector(\'[data-testid="close-guard"]\') !== null')) throw new Error('a question was shown');
    // The program may end before the script returns.
    await session.execute('window.__closeGuard.release(); return true;').catch(() => {});
    const code = await exitCode(file);
    forget(session);
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});

await sessionWithExitFile('unsaved', async (session, file) => {
  await session.execute('window.__closeGuard.setDirty(true); return true;');
  await session.waitFor('the unsaved flag', 'return document.querySelector(\'[data-dirty="true"]\') !== null');
  const dialog = '[data-testid="close-guard"]';
  let request;

  await checks.check('the imported-key question has no header, stays open on a click outside it, and Escape answers nothing', async () => {
    await session.execute('window.__closeGuard.askKey(); return true;');
    const key = '[data-testid="imported-key"]';
    await session.waitFor('the key question', `return document.querySelector('${key}') !== null`);
    await expectHeaderlessAndHeldOnClickOutside(session, key, 'The file contains an OpenRouter key', 'window.__closeGuard.keyChoices');
    await session.call('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
    });
    const choices = await session.waitFor('the answer', 'return window.__closeGuard.keyChoices.length > 0 && window.__closeGuard.keyChoices');
    if (JSON.stringify(choices) !== '["null"]') throw new Error(`choices ${JSON.stringify(choices)}`);
    await session.waitFor('the key question to go', `return document.querySelector('${key}') === null`);
  });

  await checks.check('with unsaved work a close asks and sends nothing yet', async () => {
    closeWindows();
    [request] = await closeRequests(session, 1);
    if (!request || request.reason !== 'window') throw new Error(`request ${JSON.stringify(request)}`);
    await session.waitFor('the question', `return document.querySelector('${dialog}[data-reason="close"]') !== null`);
    const focused = await session.execute('return document.activeElement?.className ?? null');
    if (focused !== 'guard-dialog__primary') throw new Error(`focus on ${focused}`);
    if ((await answers(session)).length !== 0) throw new Error('an answer was sent');
  });

  await checks.check('the close question has no header and stays open on a click outside it, sending nothing', async () => {
    await expectHeaderlessAndHeldOnClickOutside(session, dialog, 'Close Quillabrandt?', 'window.__closeGuard.answers');
  });

  await checks.check('Escape answers "cancel", keeps the window, and the next close asks again with a new id', async () => {
    await session.call('POST', '/actions', {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }],
    });
    const sent = await session.waitFor('the answer', 'return window.__closeGuard.answers.length > 0 && window.__closeGuard.answers');
    if (sent.length !== 1 || sent[0] !== JSON.stringify({ requestId: request.requestId, decision: 'cancel' })) throw new Error(`answers ${JSON.stringify(sent)}`);
    await session.waitFor('the question to go', `return document.querySelector('${dialog}') === null`);
    await session.execute('window.__closeGuard.release(); return true;');
    // A round trip through the host after the released answer: had the host
    // taken it for leave to close, it would be on its way out by now, and the
    // close below would find no page to ask.
    const answer = await invoke(session, 'bridge_version');
    if (answer[0] !== 'ok') throw new Error(`bridge_version ${JSON.stringify(answer)}`);
    closeWindows();
    const seen = await closeRequests(session, 2);
    if (existsSync(file)) throw new Error('the program ended');
    if (seen.length !== 2 || seen[1].requestId === request.requestId) throw new Error(`requests ${JSON.stringify(seen)}`);
    request = seen[1];
    await session.waitFor('the question again', `return document.querySelector('${dialog}[data-reason="close"]') !== null`);
    await session.execute('window.__closeGuard.answers.length = 0; return true;');
  });

  await checks.check('clicking close again while the question is open sends no second answer', async () => {
    closeWindows();
    const seen = await closeRequests(session, 3);
    if (seen.length !== 3 || seen[2].requestId !== request.requestId) throw new Error(`requests ${JSON.stringify(seen)}`);
    await painted(session);
    if ((await answers(session)).length !== 0) throw new Error(`answers ${JSON.stringify(await answers(session))}`);
    if (existsSync(file)) throw new Error('the program ended');
  });

  await checks.check('a cancelled save says so and keeps the window', async () => {
    await click(session, `${dialog} .guard-dialog__primary`);
    await session.waitFor('the save', 'return window.__closeGuard.saves === 1');
    await session.execute('window.__closeGuard.finishSave({ status: "cancelled" }); return true;');
    await session.waitFor('the note', `return document.querySelector('${dialog} [role="alert"]')?.textContent.startsWith('Saving was cancelled.')`);
    await session.waitFor('the focus back on Save', 'return document.activeElement?.className === "guard-dialog__primary"');
    if (outputDir) {
      await painted(session);
      mkdirSync(outputDir, { recursive: true });
      writeFileSync(path.join(outputDir, 'close-guard-question.png'), await session.screenshot());
    }
    if ((await answers(session)).length !== 0) throw new Error('an answer was sent');
    if (existsSync(file)) throw new Error('the program ended');
  });

  await checks.check('a save that succeeds answers "save" with the original id, once, and the program exits with 0', async () => {
    await click(session, `${dialog} .guard-dialog__primary`);
    await session.waitFor('the second save', 'return window.__closeGuard.saves === 2');
    await session.execute('window.__closeGuard.finishSave({ status: "ok", delivery: "durable" }); return true;');
    const sent = await session.waitFor('the answer', 'return window.__closeGuard.answers.length > 0 && window.__closeGuard.answers');
    const parsed = sent.map((text) => JSON.parse(text));
    if (JSON.stringify(parsed) !== JSON.stringify([{ requestId: request.requestId, decision: 'save' }])) {
      throw new Error(`answers ${JSON.stringify(parsed)}`);
    }
    await session.execute('window.__closeGuard.release(); return true;').catch(() => {});
    const code = await exitCode(file);
    forget(session);
    if (code !== 0) throw new Error(`exit code ${code}`);
  });
});

rmSync(hostWork, { recursive: true, force: true });
checks.finish();
