// Leak capture. Plants random secrets through the real program, its
// windows and its bridge (the AI key, pasted, set, checked, sealed in a
// file, staged and committed; the fake cloud's cookie values, kept in the
// keyring by a remembered sign-in; a file password; a cloud account
// password; the two-factor enrolment secret; a share-link password made in
// the links dialog, and its proof; the invoke key of every session the run
// started, this module's and the earlier modules'), drives the
// failure paths that carry them (a locked and an unavailable store, a
// damaged stored key, network failures, malformed answers, aborts), then
// searches every captured stream, every file under each host's HOME and
// the keyring's own files for every form of each value. It first proves
// it can see: a marker the end-to-end build writes to its error stream,
// and one the page puts into WebKit's local storage, must both be found.
// A hit is named by its file and offset, never by the value. Runs last,
// after every other module.
import { execFileSync, spawnSync } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitUntil, windowIds } from '../host-window.mjs';
import { describeHit, filesUnder, findValues, needlesOf } from './leak-search.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const snapshot = JSON.parse(readFileSync(path.join(here, '..', '..', 'src', 'workspace', 'envelope-golden', 'snapshot.json'), 'utf8'));
const PROVIDER = 'openrouter';
const SERVICE = 'com.quillabrandt.desktop';
const AI_KEY_ENTRY = 'openrouter.api-key';
const alnum = (count) => {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
  return [...randomBytes(count)].map((b) => alphabet[b % alphabet.length]).join('');
};

const requestId = () => randomUUID();

function expectAnswer(answer, predicate, what) {
  if (answer[0] !== 'ok' || !predicate(answer[1])) throw new Error(`${what}: ${JSON.stringify(answer).slice(0, 400)}`);
  return answer[1];
}

/** Plants every value the fake cloud handed out that is not planted yet. */
async function plantHandedOut(ctx, planted) {
  const known = new Set(planted.values.values());
  const values = await control(ctx, '/handed-out');
  for (const value of values) if (!known.has(value)) planted.plant(`cloud cookie value ${planted.values.size + 1}`, value);
  return values;
}

/** The planted values by name; an answer, event or console line checked against them on the spot. */
class Planted {
  constructor() {
    this.values = new Map();
  }

  plant(name, value) {
    if (typeof value !== 'string' || value.length < 8) throw new Error(`${name}: no value to plant`);
    this.values.set(name, value);
    return value;
  }

  // The names of the planted values `data` holds, in any of their forms.
  carried(data) {
    const text = Buffer.from(typeof data === 'string' ? data : JSON.stringify(data) ?? '');
    return [...this.values].filter(([, value]) => needlesOf(value).some(([, bytes]) => text.includes(bytes))).map(([name]) => name);
  }

  expectNone(what, data) {
    const found = this.carried(data);
    if (found.length) throw new Error(`${what} carries ${found.join(', ')}`);
  }
}

const cloudRequest = (host, epoch, method, routePath, extra = {}) =>
  host.invoke('cloud_request', { input: { requestId: requestId(), epoch, method, path: routePath, protocol: '2', ...extra } });

async function epochOf(host) {
  const [, session] = await host.invoke('cloud_session');
  return session.epoch;
}

// The host's own question before it seals a key into a file: a window
// other than the main one; answered with real key presses.
async function answerQuestion(main, keys) {
  const dialog = await waitUntil('the key question', () => windowIds(true).find((id) => !main.includes(id)), 20000);
  execFileSync('xdotool', ['windowfocus', '--sync', dialog]);
  execFileSync('xdotool', ['key', '--clearmodifiers', keys]);
  await waitUntil('the question to close', () => !windowIds(true).includes(dialog), 10000);
}

// Starts a page script without waiting for it; its answer lands in window[slot].
function startInvoke(host, slot, command, args) {
  return host.script(`window[${JSON.stringify(slot)}] = null;
    window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}).then(
      (value) => { window[${JSON.stringify(slot)}] = JSON.stringify(['ok', value]); },
      (error) => { window[${JSON.stringify(slot)}] = JSON.stringify(['refused', String(error.message)]); });
    done(true);`);
}
const answerIn = (host, slot, limit = 60000) =>
  host.session.waitFor(`the answer in ${slot}`, `return window[${JSON.stringify(slot)}]`, limit).then((text) => JSON.parse(text));

// Runs `start` with the process environment changed, restoring it after:
// the harness hands its environment to the hosts it starts.
async function withEnvironment(changes, start) {
  const saved = Object.fromEntries(Object.keys(changes).map((name) => [name, process.env[name]]));
  Object.assign(process.env, changes);
  try {
    return await start();
  } finally {
    for (const [name, value] of Object.entries(saved)) {
      if (value === undefined) delete process.env[name];
      else process.env[name] = value;
    }
  }
}

function control(ctx, route, init) {
  return fetch(`${ctx.services.cloudControl}${route}`, init).then(async (response) => {
    if (!response.ok) throw new Error(`the fake's control ${route} answered ${response.status}`);
    return response.json();
  });
}

// The keyring folder of the private bus: tools/test.sh starts the keyring
// daemon with this process's data folder.
const keyringFolder = () => path.join(process.env.XDG_DATA_HOME ?? path.join(process.env.HOME ?? '', '.local', 'share'), 'keyrings');

function busCall(method, ...args) {
  return execFileSync('gdbus', ['call', '--address', process.env.QB_TEST_SESSION_BUS, '--dest', 'org.freedesktop.secrets',
    '--object-path', '/org/freedesktop/secrets', '--method', `org.freedesktop.Secret.Service.${method}`, ...args],
  { encoding: 'utf8', timeout: 10000 });
}

// The collection's Locked property as the bus prints it ("(<true>,)").
function collectionLocked(collection) {
  return execFileSync('gdbus', ['call', '--address', process.env.QB_TEST_SESSION_BUS, '--dest', 'org.freedesktop.secrets',
    '--object-path', collection, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.freedesktop.Secret.Collection', 'Locked'],
  { encoding: 'utf8', timeout: 10000 });
}

// How long the host lets one credential store call run before it gives up
// (kStoreCallLimit in native/src/vault/secret_service_store.hpp).
const STORE_CALL_LIMIT_MS = 60000;

export async function run(ctx) {
  const planted = new Planted();
  const marker = `qbLeakMarker${alnum(28)}`;
  const storageMarker = `qbStorageMarker${alnum(28)}`;
  process.env.QB_E2E_LEAK_MARKER = marker;
  const keyringPlant = path.join(path.dirname(ctx.binary), 'native', 'keyring_plant');
  // Every session's key, the earlier modules' too: their hosts are gone,
  // but what they wrote is searched with the rest.
  const plantInvokeKeys = () => {
    const known = new Set(planted.values.values());
    ctx.invokeKeys.forEach(({ host, key }, index) => {
      if (!known.has(key)) planted.plant(`the invoke key of session ${index + 1} (${host})`, key);
    });
  };
  plantInvokeKeys();
  const start = async (options) => {
    const host = await ctx.startHost(options);
    plantInvokeKeys();
    return host;
  };

  try {
    await plantSecrets(ctx, planted, start, storageMarker);
    await failurePaths(ctx, planted, start, keyringPlant);
  } finally {
    delete process.env.QB_E2E_LEAK_MARKER;
    await ctx.stopHosts();
  }
  plantInvokeKeys();
  await search(ctx, planted, marker, storageMarker);
}

async function plantSecrets(ctx, planted, start, storageMarker) {
  const aiKey = planted.plant('the AI key', ctx.aiKey);
  const filePassword = planted.plant('the file password', `pw-${alnum(24)}`);
  const accountPassword = planted.plant('the cloud account password', `acct-${alnum(24)}`);
  const host = await start({ name: 'leak-planting' });
  const main = windowIds(true);
  let envelope = null;
  let user = null;

  await ctx.check('leak: the page puts a marker into WebKit\'s local storage', async () => {
    const stored = await host.script(`localStorage.setItem('qb-leak-probe', ${JSON.stringify(storageMarker)}); done(localStorage.getItem('qb-leak-probe'));`);
    if (stored !== storageMarker) throw new Error('local storage did not keep the marker');
    // WebKit writes its local storage out on a timer of its own.
    await waitUntil('the marker on disk', () => findValues(filesUnder(host.home), new Map([['marker', storageMarker]])).length > 0, 30000);
  });

  await ctx.check('leak: the AI key pasted into the key panel; a cargo row reaches the recovery copy', async () => {
    const { session } = host;
    const clickOn = async (selector) => {
      const element = await session.waitForElement(selector, 30000);
      await session.execute(`document.querySelector(${JSON.stringify(selector)}).scrollIntoView({ block: 'center' })`);
      await session.pointerClick(element);
      return element;
    };
    await session.waitForElement('[data-testid="planner"][data-state="ready"]', 30000);
    // A first start shows the start screen; the full mode has the panel's button.
    await clickOn('[data-testid="experience-switch"] button:nth-child(2)');
    await session.waitForElement('[data-testid="planner"][data-experience="full"]');
    await clickOn('[data-testid="personal-ai"]');
    await session.waitForElement('[data-testid="personal-ai-panel"]', 30000);
    await session.sendKeys(await clickOn('#ai-key-field'), aiKey);
    await clickOn('.ai-key-panel form button[type="submit"]');
    await session.waitFor('the key connected', `return document.querySelector('.ai-panel__account span')?.textContent === 'Your key is connected'`, 20000);
    const cargo = `Crate ${alnum(6)}`;
    await clickOn('[data-testid="cargo-add"]');
    await session.waitForElement('[data-testid="cargo-form"]');
    for (const [name, value] of [['name', cargo], ['length', '120'], ['width', '80'], ['height', '100'], ['quantity', '2'], ['weight', '50']]) {
      const field = await clickOn(`[data-testid="cargo-form"] input[name="${name}"]`);
      await session.execute(`document.querySelector('[data-testid="cargo-form"] input[name="${name}"]').select()`);
      await session.sendKeys(field, value);
    }
    await clickOn('[data-testid="cargo-form"] button[type="submit"]');
    await waitUntil('the recovery copy to hold the row', () => findValues(filesUnder(host.home), new Map([['row', cargo]])).length > 0, 30000);
    planted.expectNone('the page', await session.execute('return document.documentElement.outerHTML'));
  });

  await ctx.check('leak: the AI key is set for the session and checked against the model service', async () => {
    expectAnswer(await host.invoke('credential_set', { input: { provider: PROVIDER, secret: aiKey, remember: false } }),
      (v) => v.ok === true && v.value.storage === 'session', 'credential_set');
    const checked = expectAnswer(await host.invoke('credential_check', { input: { provider: PROVIDER, requestId: requestId() } }),
      (v) => v.ok === true && v.value.configured === true, 'credential_check');
    const models = expectAnswer(await host.invoke('ai_models', { input: { provider: PROVIDER, requestId: requestId() } }),
      (v) => v.ok === true, 'ai_models');
    planted.expectNone('the answers', [checked, models]);
  });

  await ctx.check('leak: the AI key is sealed into a file with the file password, after the host\'s question', async () => {
    await startInvoke(host, '__sealed', 'secret_encode', { input: { snapshot, password: filePassword } });
    await answerQuestion(main, 'alt+o');
    const sealed = expectAnswer(await answerIn(host, '__sealed'), (v) => v.ok === true && v.value.includesSecrets === true, 'secret_encode');
    envelope = sealed.value.envelope;
    planted.expectNone('the sealed file', envelope);
    // Where a user keeps it: a file in the home the search covers.
    const documents = path.join(host.home, 'Documents');
    mkdirSync(documents, { recursive: true });
    writeFileSync(path.join(documents, 'sealed-plan.quillabrandt'), envelope);
  });

  await ctx.check('leak: the sealed file is staged and its key committed to the keyring', async () => {
    if (!envelope) throw new Error('no sealed file');
    const staged = expectAnswer(await host.invoke('secret_stage', { input: { envelope, password: filePassword, rememberKey: 'vault' } }),
      (v) => v.ok === true && typeof v.value.stageId === 'string', 'secret_stage');
    planted.expectNone('the stage answer', staged);
    const committed = expectAnswer(await host.invoke('secret_commit', { input: { stageId: staged.value.stageId } }),
      (v) => v.ok === true && v.value.credential.storage === 'vault', 'secret_commit');
    planted.expectNone('the commit answer', committed);
  });

  await ctx.check('leak: a second staging is aborted; its id then commits nothing', async () => {
    const staged = expectAnswer(await host.invoke('secret_stage', { input: { envelope, password: filePassword, rememberKey: 'session' } }),
      (v) => v.ok === true && typeof v.value.stageId === 'string', 'secret_stage');
    expectAnswer(await host.invoke('secret_abort', { input: { stageId: staged.value.stageId } }), (v) => v.ok === true, 'secret_abort');
    expectAnswer(await host.invoke('secret_commit', { input: { stageId: staged.value.stageId } }),
      (v) => v.ok === false && v.error.code === 'not_found', 'secret_commit after the abort');
  });

  await ctx.check('leak: a cloud account with a random password, its random cookies in memory', async () => {
    await control(ctx, '/random-secrets?on=1', { method: 'POST' });
    const email = `leak-${alnum(8).toLowerCase()}@example.test`;
    const registered = expectAnswer(await cloudRequest(host, await epochOf(host), 'POST', '/register',
      { remember: false, body: { email, password: accountPassword } }),
    (v) => v.ok === true && v.value.session.state === 'signedIn' && v.value.session.storage === 'memory', 'POST /register');
    user = registered.value.session.userId;
    const cookies = await plantHandedOut(ctx, planted);
    if (cookies.length < 2) throw new Error(`the fake handed out ${cookies.length} cookie values`);
    const space = expectAnswer(await cloudRequest(host, registered.value.epoch, 'GET', '/personal-space', { expectedActor: user }),
      (v) => v.ok === true && typeof v.value.body.space?.organization === 'string', 'GET /personal-space');
    planted.expectNone('the cloud answers', [registered, space]);
  });

  await ctx.check('leak: two-factor enrolment hands its random secret to the page only', async () => {
    const enrolled = expectAnswer(await cloudRequest(host, await epochOf(host), 'POST', '/mfa/enroll', { body: {}, expectedActor: user }),
      (v) => v.ok === true && typeof v.value.body.secret === 'string', 'POST /mfa/enroll');
    const secret = planted.plant('the two-factor enrolment secret', enrolled.value.body.secret);
    planted.plant('the two-factor enrolment address', enrolled.value.body.uri);
    if (!(await plantHandedOut(ctx, planted)).includes(secret)) throw new Error('the secret is not the fake\'s random one');
    expectAnswer(await cloudRequest(host, await epochOf(host), 'POST', '/mfa/verify', { body: { code: '123456' }, expectedActor: user }),
      (v) => v.ok === true && v.value.body.enrolled === true, 'POST /mfa/verify');
    await plantHandedOut(ctx, planted);
  });

  await ctx.check('leak: a sign-in held by the service and aborted', async () => {
    await control(ctx, `/hold?method=POST&path=${encodeURIComponent('/session')}`, { method: 'POST' });
    const id = requestId();
    const email = `leak-${alnum(8).toLowerCase()}@example.test`;
    await startInvoke(host, '__held', 'cloud_request', { input: { requestId: id, epoch: await epochOf(host), method: 'POST', path: '/session',
      protocol: '2', remember: true, body: { email, password: accountPassword } } });
    try {
      // Aborted while the service holds it: the password is in flight.
      const { held } = await control(ctx, '/wait-held', { method: 'POST' });
      if (!held) throw new Error('the sign-in never reached the service');
      expectAnswer(await host.invoke('cloud_abort', { input: { requestId: id } }), (v) => v.ok === true, 'cloud_abort');
      const aborted = await answerIn(host, '__held');
      expectAnswer(aborted, (v) => v.ok === false && v.cancelled === true, 'the held sign-in');
    } finally {
      await control(ctx, '/release', { method: 'POST' });
    }
    await ctx.bridgeVersion(host);
  });

  await ctx.check('leak: malformed answers of the model service carry no key onward', async () => {
    const script = (route, status, body) => fetch(`${ctx.services.cloudControl}/model?route=${route}&status=${status}`, { method: 'POST', body });
    await script('key', 200, '{"data": {"label": ');
    const check = expectAnswer(await host.invoke('credential_check', { input: { provider: PROVIDER, requestId: requestId() } }),
      (v) => v.ok === false && v.error.code === 'malformed_response', 'credential_check over a truncated answer');
    await script('models', 200, 'not json at all');
    const models = expectAnswer(await host.invoke('ai_models', { input: { provider: PROVIDER, requestId: requestId() } }),
      (v) => v.ok === false && v.error.code === 'malformed_response', 'ai_models over a body that is not JSON');
    planted.expectNone('the refusals', [check, models]);
    await ctx.bridgeVersion(host);
  });

  await host.stop();
  await shareLink(ctx, planted, start);
}

// A case whose failure first goes through `explain` (a screenshot, the step it was at).
const checkWith = (ctx, name, body, explain) =>
  ctx.check(name, async () => {
    try {
      await body();
    } catch (error) {
      throw await explain(error);
    }
  });

// A link protected by a random password, made in the links dialog for the
// demo plan after a remembered sign-in in the cloud panel.
async function shareLink(ctx, planted, start) {
  const password = planted.plant('the share-link password', `share-${alnum(24)}`);
  const host = await start({ name: 'leak-share' });
  const { session } = host;
  let step = '';
  // The element found again while the page re-renders or enables it.
  const act = (selector, action, limit = 20000) => {
    step = selector;
    return waitUntil(selector, async () => {
      try {
        await action(await session.waitForElement(selector, limit));
        return true;
      } catch (error) {
        if (/no such element|stale element|not interactable/.test(error.message)) return false;
        throw error;
      }
    }, limit);
  };
  const click = (selector, limit) => act(selector, (element) => session.click(element), limit);
  const type = (selector, text) => act(selector, (element) => session.sendKeys(element, text));
  const panelOpen = () => session.execute(`return document.querySelector('[data-testid="cloud-panel"]') !== null`);
  try {
    await checkWith(ctx, 'leak: a remembered sign-in in the cloud panel; a share link protected by a random password in the links dialog', async () => {
      await session.waitFor('the start screen', `return document.querySelector('[data-testid="start-demo"]:not([disabled])') !== null || null`, 30000);
      await click('[data-testid="start-demo"]');
      await session.waitFor('the current plan', `return document.querySelector('[data-testid="simple-result"]')?.dataset.state === 'current' || null`, 60000);
      // A click before the button is wired in opens nothing: clicked until the panel shows.
      await waitUntil('the cloud panel', async () => {
        if (await panelOpen()) return true;
        await click('[data-testid="cloud-button"]:not([disabled])');
        return session.waitFor('the cloud panel', `return document.querySelector('[data-testid="cloud-panel"]') !== null || null`, 2000).catch(() => false);
      }, 30000);
      const card = (state) => session.waitFor(`the cloud card ${state}`, `return document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === ${JSON.stringify(state)} || null`, 30000);
      // The form's fieldset stays disabled while the store checks the session.
      await session.waitFor('the sign-in form', `const input = document.querySelector('[data-testid="cloud-sign-in"] input[type="email"]');
        return (document.querySelector('[data-testid="desktop-cloud"]')?.dataset.state === 'guest' && input && !input.closest('fieldset').disabled) || null`, 30000);
      await type('[data-testid="cloud-sign-in"] input[type="email"]', 'ada@example.test');
      await type('[data-testid="cloud-sign-in"] input[autocomplete="current-password"]', 'correct horse');
      // Remembered: the jar of random cookies goes to the keyring.
      await session.waitFor('the remember box', `return document.querySelector('.cloud-check input')?.disabled === false || null`);
      await click('.cloud-check input');
      await click('[data-testid="cloud-submit"]');
      await card('active');
      const signedIn = expectAnswer(await host.invoke('cloud_session'), (v) => v.state === 'signedIn', 'cloud_session');
      if (signedIn.storage !== 'vault') throw new Error(`the sign-in is kept in ${signedIn.storage}`);
      await click('[data-testid="cloud-publish-local"]:not([disabled])', 30000);
      await session.waitFor('the link list', `return document.querySelector('[data-testid="share-links"]')?.dataset.loaded === 'true' || null`);
      await click('[data-testid="share-protect"]');
      await type('[data-testid="share-password"]', password);
      await click('[data-testid="share-create"]:not([disabled])');
      await session.waitFor('the link', `return document.querySelector('[data-testid="share-url"]')?.value || null`, 60000);
      const { posts } = await control(ctx, '/share-records');
      const proof = JSON.parse(posts.at(-1)).password?.proof;
      if (typeof proof !== 'string') throw new Error('the link was sent without a password proof');
      planted.plant('the share-link password proof', proof);
      await plantHandedOut(ctx, planted);
    }, async (error) => {
      writeFileSync(path.join(ctx.outDir, 'leak-share.png'), await session.screenshot());
      return new Error(`at ${step}: ${error.message}`);
    });

    await checkWith(ctx, 'leak: an authenticator set up in the panel\'s security section shows its random secret', async () => {
      await click('.modal__close');
      await session.waitFor('the dialog to close', `return document.querySelector('[data-testid="share-dialog"]') === null || null`);
      await waitUntil('the cloud panel', async () => {
        if (await panelOpen()) return true;
        await click('[data-testid="cloud-button"]:not([disabled])');
        return session.waitFor('the cloud panel', `return document.querySelector('[data-testid="cloud-panel"]') !== null || null`, 2000).catch(() => false);
      }, 30000);
      await click('.cloud-tabs button:nth-child(2)');
      await click('[data-testid="cloud-mfa"] > button');
      await click('.cloud-mfa__settings form button[type="submit"]');
      const secret = await session.waitFor('the secret', `return document.querySelector('[data-testid="cloud-enrol"] code')?.textContent || null`, 20000);
      planted.plant('the two-factor secret shown in the panel', secret);
      if (!(await plantHandedOut(ctx, planted)).includes(secret)) throw new Error('the secret shown is not the fake\'s random one');
      await type('[data-testid="cloud-enrol"] [data-testid="cloud-code"]', '123456');
      await click('[data-testid="cloud-enrol"] button[type="submit"]:not([disabled])');
      await session.waitFor('the set-up to end', `return document.querySelector('[data-testid="cloud-enrol"]') === null || null`, 20000);
      await plantHandedOut(ctx, planted);
    }, async (error) => {
      writeFileSync(path.join(ctx.outDir, 'leak-mfa.png'), await session.screenshot());
      return new Error(`at ${step}: ${error.message}`);
    });
  } finally {
    await host.stop();
  }
}

async function failurePaths(ctx, planted, start, keyringPlant) {
  // A key form the vault accepts, wrapped in a record it cannot read.
  const damagedKey = planted.plant('the damaged stored key', `sk-or-v1-${alnum(40)}`);
  const sessionKey = planted.plant('the key set while the store is down', `sk-or-v1-${alnum(40)}`);

  await ctx.check('leak: an unavailable store refuses to remember the key and the cookies stay in memory', async () => {
    const host = await withEnvironment({ QB_TEST_SESSION_BUS: `unix:path=${path.join(ctx.runDir, 'no-bus')}` },
      () => start({ name: 'leak-no-store' }));
    try {
      const refused = expectAnswer(await host.invoke('credential_set', { input: { provider: PROVIDER, secret: sessionKey, remember: true } }),
        (v) => v.ok === false && v.error.code === 'vault_unavailable', 'credential_set remember');
      expectAnswer(await host.invoke('credential_set', { input: { provider: PROVIDER, secret: sessionKey, remember: false } }),
        (v) => v.ok === true && v.value.storage === 'session', 'credential_set for the session');
      const password = planted.values.get('the cloud account password');
      const email = `leak-${alnum(8).toLowerCase()}@example.test`;
      const registered = expectAnswer(await cloudRequest(host, 1, 'POST', '/register', { remember: true, body: { email, password } }),
        (v) => v.ok === true && v.value.session.state === 'signedIn' && v.value.session.storage === 'memory', 'POST /register');
      await plantHandedOut(ctx, planted);
      planted.expectNone('the answers', [refused, registered]);
      await ctx.bridgeVersion(host);
    } finally {
      await host.stop();
    }
  });

  await ctx.check('leak: without a network the key check and a sign-in fail as network', async () => {
    const proxy = 'http://127.0.0.1:9';
    const host = await withEnvironment({ https_proxy: proxy, HTTPS_PROXY: proxy, ALL_PROXY: proxy }, () => start({ name: 'leak-offline' }));
    try {
      expectAnswer(await host.invoke('credential_set', { input: { provider: PROVIDER, secret: sessionKey, remember: false } }),
        (v) => v.ok === true, 'credential_set');
      const check = expectAnswer(await host.invoke('credential_check', { input: { provider: PROVIDER, requestId: requestId() } }),
        (v) => v.ok === false && v.error.code === 'network', 'credential_check');
      const password = planted.values.get('the cloud account password');
      const signIn = expectAnswer(await cloudRequest(host, 1, 'POST', '/session', { remember: true, body: { email: 'ada@example.test', password } }),
        (v) => v.ok === false && v.error.code === 'network', 'POST /session');
      planted.expectNone('the refusals', [check, signIn]);
      await ctx.bridgeVersion(host);
    } finally {
      await host.stop();
    }
  });

  // Records the vault cannot read, each holding a key of the key form.
  const damaged = [
    ['cut short', `{"v":1,"secret":"${damagedKey}","updated_at":`],
    ['not UTF-8 after the key', Buffer.concat([Buffer.from(`{"v":1,"secret":"${damagedKey}`), Buffer.from([0xff, 0xfe, 0x22, 0x7d])])],
    ['a key with a character outside the form', `{"v":1,"secret":"${damagedKey}!","updated_at":"2026-01-01T00:00:00Z"}`],
    ['another version', `{"v":2,"secret":"${damagedKey}","updated_at":"2026-01-01T00:00:00Z"}`],
  ];
  const host = await start({ name: 'leak-damaged-key' });
  try {
    for (const [what, record] of damaged) {
      await ctx.check(`leak: a stored key record ${what} is refused by every reader, none repeating its bytes`, async () => {
        const stored = spawnSync(keyringPlant, [SERVICE, AI_KEY_ENTRY], { input: record, encoding: 'utf8', timeout: 20000,
          env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: process.env.QB_TEST_SESSION_BUS } });
        if (stored.status !== 0) throw new Error(`keyring_plant: ${stored.stderr || stored.error}`);
        const answers = [
          expectAnswer(await host.invoke('credential_status', { input: { provider: PROVIDER } }), (v) => v.configured === false, 'credential_status'),
          expectAnswer(await host.invoke('credential_check', { input: { provider: PROVIDER, requestId: requestId() } }),
            (v) => v.ok === false && v.error.code === 'credential_missing', 'credential_check'),
          expectAnswer(await host.invoke('ai_models', { input: { provider: PROVIDER, requestId: requestId() } }),
            (v) => typeof v.ok === 'boolean', 'ai_models'),
          expectAnswer(await host.invoke('secret_encode', { input: { snapshot, password: planted.values.get('the file password') } }),
            (v) => v.ok === false && v.error.code === 'credential_missing', 'secret_encode'),
          expectAnswer(await host.invoke('vault_status'), (v) => typeof v.state === 'string', 'vault_status'),
        ];
        planted.expectNone('the answers', answers);
        await ctx.bridgeVersion(host);
      });
    }
  } finally {
    await host.stop();
  }

  // Last: a locked collection stays locked for the rest of the run. The
  // unlock prompt has no display to open on (tools/test.sh starts the bus
  // without one), so the keyring ends it as a dismissed prompt, as a user's
  // Escape would. The lock comes once the page has booted, so the store
  // write of `credential_set` is the call that meets it; the wait outlasts
  // the host's own limit on a store call, so a prompt left open shows as the
  // host's answer rather than as a time-out.
  await ctx.check('leak: a locked store refuses to remember the key', async () => {
    const lockedKey = planted.plant('the key offered to a locked store', `sk-or-v1-${alnum(40)}`);
    const host = await start({ name: 'leak-locked-store' });
    try {
      await host.session.waitForElement('[data-testid="planner"][data-state="ready"]', 60000);
      expectAnswer(await host.invoke('vault_status'), (v) => v.state === 'available', 'vault_status before the lock');
      const alias = busCall('ReadAlias', 'default').match(/'([^']+)'/)?.[1];
      if (!alias || alias === '/') throw new Error('no default collection');
      busCall('Lock', `['${alias}']`);
      await waitUntil('the collection to read as locked', () => /true/.test(collectionLocked(alias)), 20000);
      await startInvoke(host, '__locked', 'credential_set', { input: { provider: PROVIDER, secret: lockedKey, remember: true } });
      const answer = await answerIn(host, '__locked', STORE_CALL_LIMIT_MS + 30000);
      expectAnswer(answer, (v) => v.ok === false && v.error.code === 'vault_locked', 'credential_set remember');
      planted.expectNone('the refusal', answer);
      expectAnswer(await host.invoke('vault_status'), (v) => v.state === 'locked', 'vault_status after the refusal');
      await ctx.bridgeVersion(host);
    } finally {
      await host.stop();
    }
  });
}

async function search(ctx, planted, marker, storageMarker) {
  const streams = ctx.streams.map((stream) => stream.path);
  const homeFiles = filesUnder(...ctx.homes);
  const keyringFiles = filesUnder(keyringFolder());
  const everything = [...new Set([...streams, ...homeFiles, ...keyringFiles])];

  await ctx.check('leak search sees: the marker in the program\'s error stream, as written and base64 at each alignment', async () => {
    const hits = findValues(streams, new Map([['the marker', marker]]));
    const forms = new Set(hits.map((hit) => hit.form));
    const wanted = ['as written', 'base64, offset 0 of 3', 'base64, offset 1 of 3', 'base64, offset 2 of 3'];
    const missing = wanted.filter((form) => !forms.has(form));
    if (missing.length) throw new Error(`not found: ${missing.join('; ')} (in ${streams.length} streams)`);
  });

  await ctx.check('leak search sees: the local-storage marker in a file under a HOME', async () => {
    const hits = findValues(homeFiles, new Map([['the local-storage marker', storageMarker]]));
    if (!hits.length) throw new Error(`not found in ${homeFiles.length} files`);
  });

  await ctx.check('leak search: the keyring\'s files are there to search', async () => {
    const sizes = keyringFiles.map((file) => statSync(file).size);
    if (!sizes.some((size) => size > 0)) throw new Error(`no keyring file under ${keyringFolder()}`);
  });

  const hits = findValues(everything, planted.values);
  const byName = new Map();
  for (const hit of hits) byName.set(hit.name, [...(byName.get(hit.name) ?? []), hit]);
  const groups = new Map();
  for (const name of planted.values.keys()) {
    const group = name.startsWith('the invoke key') ? 'the invoke keys' : name.startsWith('cloud cookie value') ? 'the cloud cookie values' : name;
    groups.set(group, [...(groups.get(group) ?? []), name]);
  }
  for (const [group, names] of groups) {
    await ctx.check(`leak search: ${group} in no stream, no file under a HOME and not in the keyring's files`, async () => {
      const found = names.flatMap((name) => byName.get(name) ?? []);
      if (found.length) throw new Error(found.slice(0, 10).map(describeHit).join('; ') + (found.length > 10 ? `; and ${found.length - 10} more` : ''));
      return names.length > 1 ? `${names.length} values` : undefined;
    });
  }
}
