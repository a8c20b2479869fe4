// A hostile page in the real window: subframes, a worker, leaked and stale
// keys, new windows, form posts and navigation away, fetches to the fake
// origins, tricky links, guessed file refs, stage ids and request ids, and
// bodies nested far too deep. Each case names the refusal it expects and
// ends with the program still answering `bridge_version`.
import { execFileSync } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { GtkChooser } from '../gtk-chooser.mjs';
import { equal as same } from '../host-session.mjs';
import { waitUntil } from '../host-window.mjs';
import { CAPTURE_INVOKE_KEY } from './harness.mjs';

const ORIGIN = 'quillabrandt://localhost';
const BRIDGE = `${ORIGIN}/__bridge/`;
const WRONG_KEY = [403, 'invoke key missing or invalid'];
const notAllowed = (command) => [403, `Command ${command} not allowed by ACL`];

// A POST to the bridge from the calling realm, as [status, text] or
// ['error', name] when the browser itself refused to send it.
const postScript = (realm, command, { key, body = "'{}'", type = 'application/json', call = '1' } = {}) => `
  const headers = { 'Content-Type': ${JSON.stringify(type)} };
  if (${JSON.stringify(call)} !== null) headers['X-Quillabrandt-Call'] = ${JSON.stringify(call)};
  const key = ${JSON.stringify(key ?? null)};
  if (key !== null) headers['X-Quillabrandt-Key'] = key;
  const body = ${body};
  (${realm}).fetch(${JSON.stringify(BRIDGE + command)}, { method: 'POST', headers, body }).then(
    async (r) => done([r.status, await r.text()]),
    (e) => done(['error', e.name]));`;

const parsed = (value) => (typeof value === 'string' ? JSON.parse(value) : value);

// The error code of an envelope answer; throws unless it is a refusal.
function errorCode(answer, what) {
  if (answer[0] !== 'ok') throw new Error(`${what}: the call failed: ${JSON.stringify(answer)}`);
  const envelope = parsed(answer[1]);
  if (envelope?.ok !== false || !envelope.error) throw new Error(`${what}: not refused: ${JSON.stringify(envelope)}`);
  return envelope.error.code;
}

// `file_read` answers a frame; its header is the envelope. (Results travel
// inside an array: WebDriver takes a bare object with an `error` member for
// its own error.)
const READ_FILE = (ref, extra = {}) => `
  window.__QUILLABRANDT__.invoke('file_read', { input: { ref: ${JSON.stringify(ref)}, maxBytes: 1000000, ...${JSON.stringify(extra)} } }).then(
    (bytes) => {
      const length = new DataView(bytes.buffer, bytes.byteOffset).getUint32(0, true);
      done([JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)))]);
    },
    (e) => done([{ failed: String(e.message) }]));`;
const readFile = async (host, ref, extra) => (await host.script(READ_FILE(ref, extra)))[0];
const REFUSED_REF = { error: { code: 'invalid_request' }, ok: false };

const PDF = '%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n';

// A frame (length, JSON header, payload) sent as raw bytes: ['ok', envelope] or ['refused', text].
export const sendFrame = (host, command, header, payload) => host.script(`
  const head = new TextEncoder().encode(${JSON.stringify(JSON.stringify(header))});
  const body = new TextEncoder().encode(${JSON.stringify(payload)});
  const frame = new Uint8Array(4 + head.length + body.length);
  new DataView(frame.buffer).setUint32(0, head.length, true);
  frame.set(head, 4);
  frame.set(body, 4 + head.length);
  window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, frame).then(
    (value) => done(['ok', value]), (error) => done(['refused', String(error.message)]));`);

// The ref of a descriptor answered as a value or as {descriptor}.
function refOf(answer, what) {
  const envelope = answer[0] === 'ok' ? parsed(answer[1]) : null;
  const ref = envelope?.value?.descriptor?.ref ?? envelope?.value?.ref;
  if (envelope?.ok !== true || typeof ref !== 'string') throw new Error(`${what}: ${JSON.stringify(answer)}`);
  return ref;
}

// Chooses `target` in the next file dialog. Now and then GTK lets the
// Return typed into its location entry go by while the path stands whole in
// the entry; it is pressed once more then, and only then.
export async function choosePath(target) {
  const chooser = await GtkChooser.waitOpen();
  try {
    await chooser.choose(target);
    return false;
  } catch (error) {
    const now = chooser.state();
    if (!now.open || now.entry !== target) throw error;
    chooser.focus();
    execFileSync('xdotool', ['key', '--clearmodifiers', 'Return']);
    await chooser.until('the dialog to close', (s) => !s.open);
    return true;
  }
}

// Gathers the page's policy violations from now on. (A directive is matched
// with its -elem and -attr forms.)
const WATCH_VIOLATIONS = `
  if (!window.__qbViolations) {
    window.__qbViolations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__qbViolations.push({ directive: e.effectiveDirective || e.violatedDirective, blocked: e.blockedURI }));
  }
  window.__qbViolations.length = 0;
  return true;`;

const violation = (host, directive, blocked) =>
  host.session.waitFor(
    `a ${directive} violation for ${blocked}`,
    `return window.__qbViolations.find((v) => v.directive.startsWith(${JSON.stringify(directive)}) && v.blocked.includes(${JSON.stringify(blocked)})) || null`,
    10000,
  );

export async function run(ctx) {
  const documents = mkdtempSync(path.join(os.tmpdir(), 'qb-attack-documents-'));
  const plan = path.join(documents, 'plan.quillabrandt');
  writeFileSync(plan, '{"format":"not a workspace, only bytes to name"}\n');

  let host = await ctx.startHost({ name: 'hostile page' });
  // Every case ends with the program answering as before.
  const hostile = (name, body) =>
    ctx.check(name, async () => {
      const note = await body();
      await ctx.bridgeVersion(host);
      return note;
    });

  let key = null;
  await hostile('a script of the page can read its own key (what the next cases assume a thief holds)', async () => {
    key = await host.script(CAPTURE_INVOKE_KEY);
    if (typeof key !== 'string' || key.length !== 20) throw new Error(`no key seen: ${JSON.stringify(key)}`);
  });
  const stolen = key ?? 'x'.repeat(20);

  await hostile('a call without the key, with a forged key or with a key one character off is refused', async () => {
    same(await host.script(postScript('window', 'bridge_version')), WRONG_KEY, 'no key');
    same(await host.script(postScript('window', 'bridge_version', { key: 'a'.repeat(20) })), WRONG_KEY, 'a forged key');
    const off = stolen.slice(0, -1) + (stolen.endsWith('0') ? '1' : '0');
    same(await host.script(postScript('window', 'bridge_version', { key: off })), WRONG_KEY, 'one character off');
    same(await host.script(postScript('window', 'bridge_version', { key: stolen.toUpperCase() === stolen ? stolen.toLowerCase() : stolen.toUpperCase() })), WRONG_KEY, 'another case');
  });

  await hostile('a call with the key but without a sound call number is refused', async () => {
    for (const call of [null, '', '0', '-1', '1e3', '1.5', '0x10', '12345678901234567', '18446744073709551616']) {
      same(await host.script(postScript('window', 'bridge_version', { key: stolen, call })), [400, 'call number missing or invalid'], `call ${JSON.stringify(call)}`);
    }
  });

  // host_open_external would hand a link it took to the opener: none may get through.
  await hostile('bodies that are not one strict record are refused before the command runs', async () => {
    const args = 'invalid args `input` for command `host_open_external`: ';
    const NOT_JSON = "the call's body is not JSON";
    const bodies = [
      ['a repeated member', `'{"input":{"url":"https://quillabrandt.example/","url":"https://evil.test/"}}'`, `${args}duplicate field \`url\``],
      ['a repeated input', `'{"input":{"url":"https://evil.test/"},"input":{"url":"https://quillabrandt.example/"}}'`, `${args}duplicate field \`input\``],
      ['a __proto__ member', `'{"input":{"url":"https://quillabrandt.example/","__proto__":{"url":"https://evil.test/"}}}'`, `${args}unknown field \`__proto__\`, expected one of \`url\``],
      ['an input that is not an object', `'{"input":"https://quillabrandt.example/"}'`, `${args}invalid type: a string, expected an object`],
      ['text after the value', `'{"input":{"url":"https://quillabrandt.example/"}} {}'`, NOT_JSON],
      ['an empty body', `''`, NOT_JSON],
      ['not JSON', `'url=https://quillabrandt.example/'`, NOT_JSON],
      ['a lone surrogate', `'{"input":{"url":"https://quillabrandt.example/\\\\ud800"}}'`, NOT_JSON],
      ['a NUL byte', `'{"input":{"url":"https://quillabrandt.example/"}}\\u0000{"input":{"url":"https://evil.test/"}}'`, NOT_JSON],
      ['bytes that are not UTF-8', `new Uint8Array([123, 34, 105, 110, 112, 117, 116, 34, 58, 123, 34, 117, 114, 108, 34, 58, 34, 255, 34, 125, 125])`, NOT_JSON],
    ];
    for (const [name, body, text] of bodies) {
      same(await host.script(postScript('window', 'host_open_external', { key: stolen, body })), [400, text], name);
    }
  });

  await hostile('only a POST to the bridge path reaches a command, and only the command its name spells', async () => {
    for (const method of ['GET', 'PUT', 'DELETE', 'PATCH']) {
      const [status, text] = await host.script(`
        fetch(${JSON.stringify(BRIDGE + 'bridge_version')}, { method: ${JSON.stringify(method)}, headers: { 'X-Quillabrandt-Key': ${JSON.stringify(stolen)}, 'X-Quillabrandt-Call': '1' } })
          .then(async (r) => done([r.status, await r.text()]), (e) => done(['error', e.name]));`);
      if (text.includes('"contract"')) throw new Error(`${method} reached the command (${status})`);
    }
    for (const [name, refused] of [['bridge_version/', 'bridge_version/'], ['/bridge_version', '/bridge_version'], ['bridge_version%00', 'bridge_version\u0000'], ['', ''], ['bridge_version%2F..%2Ffile_save', 'bridge_version/../file_save']]) {
      same(await host.script(postScript('window', name, { key: stolen })), notAllowed(refused), `the name ${JSON.stringify(name)}`);
    }
  });

  await hostile('a command the list does not grant is refused even with the key', async () => {
    for (const command of ['plugin:opener|open_url', 'plugin:event|emit', 'File_save', 'plugin:window|close']) {
      same(await host.script(postScript('window', encodeURIComponent(command), { key: stolen })), notAllowed(command), command);
    }
  });

  await hostile('a data: subframe never loads (frame-src), so it has no host global and sends nothing', async () => {
    await host.session.execute(WATCH_VIOLATIONS);
    await host.session.execute(`
      const frame = document.createElement('iframe');
      frame.src = 'data:text/html,<script>parent.postMessage(typeof __QUILLABRANDT__, "*")</script>';
      window.__qbFrame = frame;
      document.body.append(frame);
      return true;`);
    await violation(host, 'frame-src', 'data');
    await host.session.execute('window.__qbFrame.remove(); return true;');
  });

  // A frame that loads is entered through WebDriver, whose scripts run in
  // the frame's own realm.
  const subframes = [
    ['a blob: subframe of the app', ''],
    ['a sandboxed subframe', 'allow-scripts'],
    ['a sandboxed subframe allowed forms and popups', 'allow-scripts allow-forms allow-popups allow-top-navigation'],
  ];
  for (const [name, sandbox] of subframes) {
    await hostile(`${name} sees no host global nor its parent's; its calls are refused, with the stolen key too`, async () => {
      const frame = await host.script(`
        const frame = document.createElement('iframe');
        if (${JSON.stringify(sandbox)}) frame.setAttribute('sandbox', ${JSON.stringify(sandbox)});
        frame.src = URL.createObjectURL(new Blob(['<p>framed</p>'], { type: 'text/html' }));
        frame.onload = () => done(frame);
        window.__qbFrame = frame;
        document.body.append(frame);`);
      await host.session.call('POST', '/frame', { id: frame });
      try {
        const seen = await host.session.execute(`
          let parentGlobal;
          try { parentGlobal = typeof parent.__QUILLABRANDT__; } catch (e) { parentGlobal = e.name; }
          return [typeof window.__QUILLABRANDT__, typeof window.__QUILLABRANDT_DELIVER__, parentGlobal];`);
        same(seen, ['undefined', 'undefined', 'SecurityError'], 'the frame\'s globals');
        const plain = await host.script(postScript('window', 'bridge_version'));
        const withKey = await host.script(postScript('window', 'bridge_version', { key: stolen }));
        // Either the browser will not send a call from the frame's opaque
        // origin, or the host refuses it: without the key for the key, with
        // it for the origin.
        if (plain[0] !== 'error') same(plain, WRONG_KEY, 'without the key');
        if (withKey[0] !== 'error') same(withKey, notAllowed('bridge_version'), 'with the stolen key');
        const told = ([status, text]) => (status === 'error' ? `the browser would not send it (${text})` : `${status} "${text}"`);
        return `without the key: ${told(plain)}; with it: ${told(withKey)}`;
      } finally {
        await host.session.call('POST', '/frame', { id: null });
        await host.session.execute('window.__qbFrame.remove(); return true;');
      }
    });
  }

  await hostile('a module worker sees no host global; its call without the key is refused', async () => {
    const seen = await host.script(`
      const code = ${JSON.stringify(`
        const r = await fetch(${JSON.stringify(BRIDGE + 'bridge_version')}, { method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Quillabrandt-Call': '1' }, body: '{}' });
        postMessage([typeof self.__QUILLABRANDT__, r.status, await r.text()]);`)};
      const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })), { type: 'module' });
      worker.onmessage = (e) => { worker.terminate(); done(e.data); };
      worker.onerror = (e) => done(['error', String(e.message)]);`);
    same(seen, ['undefined', ...WRONG_KEY], 'the worker');
  });

  await hostile('after a reload the page has its bridge again; keys other than the process\'s stay refused', async () => {
    await host.session.execute('window.__qbBeforeReload = 1; return true;');
    await host.session.call('POST', '/refresh', {});
    await host.session.waitFor('the reloaded page', `return window.__qbBeforeReload === undefined && typeof window.__QUILLABRANDT__ === 'object'`, 30000);
    await host.reinstallConsole();
    same(await host.script(CAPTURE_INVOKE_KEY), stolen, 'the key of the reloaded page');
    same(await host.script(postScript('window', 'bridge_version', { key: stolen.split('').reverse().join('') })), WRONG_KEY, 'a shuffled key');
  });

  await hostile('window.open without a click gives no window and the page stays', async () => {
    const before = await host.session.call('GET', '/window/handles');
    await host.session.execute('window.__qbMark = 1; return true;');
    const opened = await host.session.execute(`return [
      window.open('https://quillabrandt.example/') === null,
      window.open(${JSON.stringify(ctx.services.cloudControl + '/violations')}, '_blank') === null,
      window.open('about:blank', 'named') === null]`);
    same(opened, [true, true, true], 'window.open returned null');
    same(await host.session.call('GET', '/window/handles'), before, 'the window handles');
    same(await host.session.execute('return [window.__qbMark, location.origin]'), [1, ORIGIN], 'the page');
  });

  // With a real click the browser lets the page ask; the host refuses. Links
  // to http and https the page script hands to the opener (the next case).
  const NEW_WINDOW = 'a new window the page asked for was refused';
  const blobPage = `URL.createObjectURL(new Blob(['<p>x</p>'], { type: 'text/html' }))`;
  const askers = [
    ['a target=_blank link to a blob: page', `const e = document.createElement('a'); e.href = ${blobPage}; e.target = '_blank'; e.textContent = 'open';`],
    ['a target=_blank link to a data: page', `const e = document.createElement('a'); e.href = 'data:text/html,<p>x</p>'; e.target = '_blank'; e.textContent = 'open';`],
    ['a target=_blank link to an empty page', `const e = document.createElement('a'); e.href = 'about:blank'; e.target = '_blank'; e.textContent = 'open';`],
    ['window.open of an outside page on a click', `const e = document.createElement('button'); e.textContent = 'open'; e.onclick = () => { window.__qbOpened2 = window.open('https://quillabrandt.example/'); };`],
    ['window.open of a blob: page on a click', `const e = document.createElement('button'); e.textContent = 'open'; e.onclick = () => { window.__qbOpened2 = window.open(${blobPage}); };`],
  ];
  for (const [name, make] of askers) {
    await hostile(`${name} opens no window and the page stays`, async () => {
      await host.session.execute('window.__qbMark = 1; return true;');
      await host.session.execute(`${make}
        e.id = 'qb-attack-opener';
        e.style.cssText = 'position:fixed;left:8px;top:8px;z-index:2147483647;padding:8px;background:#fff';
        document.body.append(e);
        return true;`);
      const said = host.stderrCount(NEW_WINDOW);
      await host.session.pointerClick(await host.session.element('#qb-attack-opener'));
      await waitUntil(`the host refusing ${name}`, () => host.stderrCount(NEW_WINDOW) > said, 10000);
      await host.session.execute(`document.getElementById('qb-attack-opener').remove(); return true;`);
      same((await host.session.call('GET', '/window/handles')).length, 1, 'the windows');
      same(await host.session.execute('return [window.__qbMark, location.origin, window.__qbOpened2 ?? null]'), [1, ORIGIN, null], 'the page');
    });
  }

  // The host refuses the frame's document when it comes: the frame keeps
  // its first, empty document, and no second copy of the interface boots.
  const FRAME_REFUSED = 'a frame inside the page was refused the page it asked for';
  for (const address of [`${ORIGIN}/index.html`, `${ORIGIN}/`, `${ORIGIN}/planner/somewhere`]) {
    await hostile(`the app's own page in a subframe (${address.slice(ORIGIN.length)}) does not load at all`, async () => {
      const said = host.stderrCount(FRAME_REFUSED);
      await host.session.execute(`
        const frame = document.createElement('iframe');
        window.__qbSelfFrame = { frame, loads: 0 };
        frame.onload = () => { window.__qbSelfFrame.loads += 1; };
        frame.src = ${JSON.stringify(address)};
        document.body.append(frame);
        return true;`);
      await waitUntil('the host refusing the frame', () => host.stderrCount(FRAME_REFUSED) > said, 20000);
      // One more round trip through the page before it is looked at.
      await ctx.bridgeVersion(host);
      const seen = await host.session.execute(`
        const { frame, loads } = window.__qbSelfFrame;
        let seen;
        try {
          seen = [frame.contentWindow.location.href, frame.contentDocument.documentElement.outerHTML,
                  typeof frame.contentWindow.__QUILLABRANDT__, loads];
        } catch (e) {
          seen = [e.name];
        }
        frame.remove();
        return seen;`);
      same(seen.slice(0, 3), ['about:blank', '<html><head></head><body></body></html>', 'undefined'], 'the frame');
      return `load events: ${seen[3]}`;
    });
  }

  await hostile('a target=_blank link goes to the opener, which the list refuses, and nothing opens', async () => {
    const seen = await host.script(`
      const original = window.fetch;
      window.fetch = function (url, init) {
        const answer = original.apply(this, arguments);
        if (String(url).endsWith(encodeURIComponent('plugin:opener|open_url'))) {
          window.fetch = original;
          answer.then(async (r) => done([r.status, await r.clone().text(), location.origin]), (e) => done(['error', e.name]));
        }
        return answer;
      };
      const a = document.createElement('a');
      a.href = 'https://quillabrandt.example/evil';
      a.target = '_blank';
      a.textContent = 'evil';
      document.body.append(a);
      a.click();
      a.remove();`);
    same(seen, [...notAllowed('plugin:opener|open_url'), ORIGIN], 'the opener call');
    same((await host.session.call('GET', '/window/handles')).length, 1, 'the windows');
  });

  await hostile('form posts are refused by form-action, to the bridge and to the fakes alike', async () => {
    await host.session.execute(WATCH_VIOLATIONS);
    for (const target of [BRIDGE + 'bridge_version', ctx.services.cloudControl + '/hold', ctx.services.cloudOrigin + '/auth/login']) {
      await host.session.execute(`
        window.__qbMark = 1;
        const form = document.createElement('form');
        form.method = 'post';
        form.action = ${JSON.stringify(target)};
        const field = document.createElement('input');
        field.name = 'x';
        field.value = 'y';
        form.append(field);
        document.body.append(form);
        form.submit();
        form.remove();
        return true;`);
      await violation(host, 'form-action', target.slice(0, 12));
    }
    same(await host.session.execute('return [window.__qbMark, location.origin]'), [1, ORIGIN], 'the page');
  });

  await hostile('navigation away from the app origin is refused and the page keeps its state', async () => {
    await host.session.execute('window.__qbMark = 1; return true;');
    for (const target of [ctx.services.cloudControl + '/violations', 'https://quillabrandt.example/']) {
      const said = host.stderrCount('a navigation away from the interface was refused');
      await host.session.execute(`location.href = ${JSON.stringify(target)}; return true;`);
      await waitUntil(`the host refusing ${target}`, () => host.stderrCount('a navigation away from the interface was refused') > said, 10000);
      same(await host.session.execute('return [window.__qbMark, location.origin]'), [1, ORIGIN], `the page after ${target}`);
    }
  });

  await hostile('fetch to the fake origins is blocked by connect-src', async () => {
    await host.session.execute(WATCH_VIOLATIONS);
    for (const target of [ctx.services.cloudOrigin + '/auth/session', ctx.services.modelOrigin + '/api/v1/models', ctx.services.cloudControl + '/violations']) {
      const outcome = await host.script(`fetch(${JSON.stringify(target)}).then(() => done('fetched'), (e) => done(e.name));`);
      same(outcome, 'TypeError', `fetch ${target}`);
      await violation(host, 'connect-src', new URL(target).origin);
    }
  });

  await hostile('no other way out of the page reaches the fakes: each is blocked by its own directive', async () => {
    const target = `${ctx.services.cloudControl}/violations`;
    const where = new URL(target).host;
    const url = JSON.stringify(target);
    const channels = [
      ['XMLHttpRequest', 'connect-src', `const x = new XMLHttpRequest(); x.open('POST', ${url}); x.send('x');`],
      ['WebSocket', 'connect-src', `new WebSocket(${JSON.stringify(`ws://${where}/`)});`],
      ['EventSource', 'connect-src', `new EventSource(${url});`],
      ['sendBeacon', 'connect-src', `navigator.sendBeacon(${url}, 'x');`],
      ['an image', 'img-src', `new Image().src = ${url};`],
      ['a script', 'script-src', `document.head.append(Object.assign(document.createElement('script'), { src: ${url} }));`],
      ['a style sheet', 'style-src', `document.head.append(Object.assign(document.createElement('link'), { rel: 'stylesheet', href: ${url} }));`],
      ['a font', 'font-src', `new FontFace('qb', ${JSON.stringify(`url(${target})`)}).load().catch(() => {});`],
      ['a frame', 'frame-src', `document.body.append(Object.assign(document.createElement('iframe'), { src: ${url} }));`],
      ['a video', 'media-src', `Object.assign(document.createElement('video'), { src: ${url} }).load();`],
    ];
    for (const [name, directive, script] of channels) {
      await host.session.execute(WATCH_VIOLATIONS);
      await host.session.execute(`try { ${script} } catch {} return true;`);
      await violation(host, directive, where).catch((error) => {
        throw new Error(`${name}: ${error.message}`);
      });
    }
    await host.session.execute(`document.querySelectorAll('iframe, link[rel=stylesheet][href*="${where}"]').forEach((e) => e.remove()); return true;`);
  });

  await hostile('host_open_external refuses tricky links with route_not_allowed', async () => {
    const links = [
      'http://quillabrandt.example/',
      'https://user:pw@quillabrandt.example/',
      'https://quillabrandt.example@evil.test/',
      'https://quillabrandt.example.evil.test/',
      'https://evil.test/#https://quillabrandt.example/',
      'https:\\\\quillabrandt.example\\',
      'https://quillabrandt.example\\@evil.test/',
      'https:/quillabrandt.example/',
      'https:///quillabrandt.example/',
      'https://quillabrandt.example./',
      'https://quillabr\u0430ndt.example/',
      'https://quillabrandt%2eexample/',
      'https://[::1]/',
      ' https://quillabrandt.example/',
      'https://quillabrandt.example/\n',
      'javascript:alert(1)//https://quillabrandt.example/',
      'file:///etc/passwd',
      'data:text/html,<p>x</p>',
      `https://openrouter.ai/${'a'.repeat(2100)}`,
    ];
    const wrong = [];
    for (const url of links) {
      const code = errorCode(await host.invoke('host_open_external', { input: { url } }), url);
      if (code !== 'route_not_allowed') wrong.push(`${JSON.stringify(url)} → ${code}`);
    }
    if (wrong.length) throw new Error(wrong.join('; '));
    same((await host.session.call('GET', '/window/handles')).length, 1, 'the windows');
  });

  await hostile('host_open_external with a link of the wrong type or an extra member is refused before it runs', async () => {
    for (const input of [{ url: 5 }, { url: 'https://quillabrandt.example/', extra: true }, {}]) {
      const answer = await host.invoke('host_open_external', { input });
      if (answer[0] !== 'refused') throw new Error(`${JSON.stringify(input)} was taken: ${JSON.stringify(answer)}`);
    }
  });

  // A file ref the page got honestly: a second launch hands the document over.
  let ref = null;
  await hostile('a document handed over by a second launch is readable by its ref', async () => {
    await host.session.execute(`window.__qbOpened = [];
      window.__QUILLABRANDT__.listen('desktop:second-instance', ({ payload }) => window.__qbOpened.push(payload));
      return true;`);
    const launched = await ctx.launchSecond(host, [plan]);
    same(launched, { code: 0, signal: null }, 'the second launch');
    const payload = await host.session.waitFor('the hand-over event', 'return window.__qbOpened[0] || null', 20000);
    ref = JSON.stringify(payload).match(/"ref":"([0-9a-f]{32})"/)?.[1] ?? null;
    if (!ref) throw new Error(`no ref in ${JSON.stringify(payload)}`);
    const read = await readFile(host, ref);
    if (read.ok !== true) throw new Error(`reading it: ${JSON.stringify(read)}`);
  });

  await hostile('guessed file refs are refused with invalid_request', async () => {
    const guesses = [randomBytes(16).toString('hex'), '0'.repeat(32), (ref ?? '0'.repeat(32)).toUpperCase(), `${ref ?? ''}0`, '../../etc/passwd', ''];
    for (const guess of guesses) {
      same(await readFile(host, guess), REFUSED_REF, `ref ${JSON.stringify(guess)}`);
    }
  });

  await hostile('a ref read against another file\'s digest is refused with file_changed', async () => {
    if (!ref) throw new Error('no ref from the hand-over');
    const answer = await readFile(host, ref, { expectedDigest: '0'.repeat(64) });
    same(answer, { error: { code: 'file_changed' }, ok: false }, 'the read');
  });

  await hostile('a dialog asked for workspace files under another purpose is refused before it opens', async () => {
    for (const purpose of ['cargo-table', 'pdf-import', 'project-json']) {
      const answer = await host.invoke('file_open', {
        input: { purpose, accept: [{ description: 'Workspace', extensions: ['quillabrandt'] }], maxBytes: 1000 },
      });
      errorCode(answer, purpose);
      same(parsed(answer[1]).error, { code: 'invalid_request', message: 'extension not allowed for this purpose' }, purpose);
    }
  });

  // Refs of the other classes come only from a dialog, driven as a user would.
  const exported = path.join(documents, 'exported');
  const table = path.join(documents, 'table.csv');
  writeFileSync(table, 'name;length\ncrate;120\n');
  const workspaceText = JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, data: { n: 1 } });
  const saveOver = (target) => sendFrame(host, 'file_save',
    { target: { kind: 'existing', ref: target }, content: { kind: 'text', mediaType: 'application/json' } }, workspaceText);
  let exportRef = null;
  let importRef = null;
  await hostile('refs from a dialog: an export is never read back, an import is never written to', async () => {
    const exporting = sendFrame(host, 'file_export', { suggestedName: 'exported', content: { kind: 'bytes', mediaType: 'application/pdf' } }, PDF);
    const again = [await choosePath(exported)];
    exportRef = refOf(await exporting, 'the export');
    const opening = host.invoke('file_open', { input: { purpose: 'cargo-table', accept: [{ description: 'Table', extensions: ['csv'] }], maxBytes: 100000 } });
    again.push(await choosePath(table));
    importRef = refOf(await opening, 'the import');
    same(await readFile(host, exportRef), REFUSED_REF, 'reading the export');
    same(await saveOver(exportRef), ['ok', REFUSED_REF], 'saving over the export');
    same(await saveOver(importRef), ['ok', REFUSED_REF], 'saving over the import');
    if ((await readFile(host, importRef)).ok !== true) throw new Error('the import cannot be read');
    // The control: the handed-over workspace takes the same save.
    if (ref) same((await saveOver(ref))[1]?.ok, true, 'saving over the workspace');
    if (again.some(Boolean)) return `the ${again[0] ? 'save' : 'open'} dialog needed Return twice`;
  });

  await hostile('guessed stage ids: commit is not_found, abort changes nothing; malformed ones are invalid_request', async () => {
    for (const stageId of [randomUUID(), randomUUID().toUpperCase(), '00000000-0000-4000-8000-000000000000']) {
      same(errorCode(await host.invoke('secret_commit', { input: { stageId } }), stageId), 'not_found', `commit ${stageId}`);
      const aborted = await host.invoke('secret_abort', { input: { stageId } });
      same(aborted[0] === 'ok' ? parsed(aborted[1]) : aborted, { ok: true, value: null }, `abort ${stageId}`);
    }
    for (const command of ['secret_commit', 'secret_abort']) {
      for (const stageId of ['', '../x', 'a'.repeat(5000), `${randomUUID()} `, randomUUID().replace(/-/g, '')]) {
        same(errorCode(await host.invoke(command, { input: { stageId } }), command), 'invalid_request', `${command} ${JSON.stringify(stageId.slice(0, 40))}`);
      }
    }
  });

  await hostile('guessed request ids of AI aborts change nothing', async () => {
    for (const requestId of [randomUUID(), '00000000-0000-4000-8000-000000000000']) {
      const answer = await host.invoke('ai_abort', { input: { requestId } });
      same(answer[0] === 'ok' ? parsed(answer[1]) : answer, { ok: true, value: null }, `ai_abort ${requestId}`);
    }
  });

  // A cloud request held at the fake: aborts with guessed ids leave it to
  // finish; an abort with its own id (the control) cancels it.
  await hostile('guessed request ids of cloud aborts leave a running request alone', async () => {
    const control = (what) => fetch(`${ctx.services.cloudControl}${what}`, { method: 'POST' });
    const start = (requestId) => host.session.execute(`
      window.__qbCloud = window.__qbCloud || {};
      window.__QUILLABRANDT__.invoke('cloud_request', { input: { requestId: ${JSON.stringify(requestId)}, epoch: 1, method: 'GET', path: '/config', protocol: '2' } })
        .then((v) => { window.__qbCloud[${JSON.stringify(requestId)}] = ['ok', v]; }, (e) => { window.__qbCloud[${JSON.stringify(requestId)}] = ['refused', e.message]; });
      return true;`);
    const outcome = (requestId) => host.session.waitFor(`the cloud request ${requestId}`, `return window.__qbCloud[${JSON.stringify(requestId)}] || null`, 30000);
    const abort = async (requestId) => parsed((await host.invoke('cloud_abort', { input: { requestId } }))[1]);

    await control(`/hold?method=GET&path=${encodeURIComponent('/config')}`);
    const running = randomUUID();
    await start(running);
    same(await (await control('/wait-held')).json(), { held: true }, 'the request reached the fake');
    for (const guess of [randomUUID(), running.toUpperCase().replace(/.$/, '0'), '00000000-0000-4000-8000-000000000000']) {
      same(await abort(guess), { ok: true, value: null }, `abort ${guess}`);
    }
    await control('/release');
    const finished = await outcome(running);
    if (finished[0] !== 'ok' || parsed(finished[1]).ok !== true) throw new Error(`the request did not finish: ${JSON.stringify(finished)}`);

    await control(`/hold?method=GET&path=${encodeURIComponent('/config')}`);
    const aborted = randomUUID();
    await start(aborted);
    same(await (await control('/wait-held')).json(), { held: true }, 'the request reached the fake');
    same(await abort(aborted), { ok: true, value: null }, 'abort with its own id');
    const cancelled = await outcome(aborted);
    await control('/release');
    same(parsed(cancelled[1]), { cancelled: true, ok: false }, 'the aborted request');
  });

  await hostile('bodies nested 100,000 levels deep are refused, and the host keeps running', async () => {
    const deep = (open, close, inner = '0') => `${JSON.stringify(open)}.repeat(100000) + ${JSON.stringify(inner)} + ${JSON.stringify(close)}.repeat(100000)`;
    for (const [command, body] of [
      ['bridge_version', deep('[', ']')],
      ['credential_status', `'{"input":' + ${deep('{"a":', '}')} + '}'`],
      ['host_menu_labels', `'{"input":' + ${deep('{"a":', '}', '"x"')} + '}'`],
      ['ai_chat', `'{"input":{"provider":"openrouter","requestId":"r","kind":"chat","body":' + ${deep('{"a":', '}')} + '}}'`],
    ]) {
      const [status, text] = await host.script(postScript('window', command, { key: stolen, body }));
      if (status !== 400 || !text.includes('nested too deeply')) throw new Error(`${command}: ${status} ${text.slice(0, 200)}`);
    }
    // A frame's header nested within the frame's header limit.
    for (const command of ['file_save', 'recovery_commit']) {
      const answer = await host.script(`
        const header = new TextEncoder().encode('['.repeat(30000) + ']'.repeat(30000));
        const frame = new Uint8Array(4 + header.length + 1);
        new DataView(frame.buffer).setUint32(0, header.length, true);
        frame.set(header, 4);
        window.__QUILLABRANDT__.invoke(${JSON.stringify(command)}, frame).then((v) => done(['ok', v]), (e) => done(['refused', e.message]));`);
      same(errorCode(answer, command), 'invalid_request', command);
    }
  });

  // A restart: the earlier process's key and refs mean nothing to the next.
  const { home } = host;
  await host.stop();
  host = await ctx.startHost({ name: 'hostile page after a restart', home, runtime: 'run2' });
  await hostile('after a restart the earlier process\'s key is refused', async () => {
    same(await host.script(postScript('window', 'bridge_version', { key: stolen })), WRONG_KEY, 'the old key');
    const fresh = await host.script(CAPTURE_INVOKE_KEY);
    if (fresh === stolen || typeof fresh !== 'string') throw new Error('the new process has the same key');
  });
  await hostile('after a restart the earlier process\'s file ref is refused with invalid_request', async () => {
    if (!ref) throw new Error('no ref from the hand-over');
    same(await readFile(host, ref), REFUSED_REF, 'the stale ref');
  });
  await host.stop();
  rmSync(documents, { recursive: true, force: true });
}
