// A small W3C WebDriver client over fetch: enough to start a session, find
// elements, give them real input (clicks, keys, pointer actions), run
// scripts and take screenshots.
import { DEADLINE_MS } from './harness/wait.mjs';

export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriver {
  constructor(base, sessionId) {
    this.base = base;
    this.sessionId = sessionId;
  }

  static async request(base, method, path, body) {
    const response = await fetch(base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok || (json.value && json.value.error)) {
      throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    }
    return json.value;
  }

  static async connect(base, capabilities) {
    const value = await WebDriver.request(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } });
    return new WebDriver(base, value.sessionId);
  }

  call(method, path, body) {
    return WebDriver.request(this.base, method, `/session/${this.sessionId}${path}`, body);
  }

  execute(script, args = []) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  async waitFor(description, script, timeoutMs = DEADLINE_MS) {
    const start = Date.now();
    let last;
    while (Date.now() - start < timeoutMs) {
      try {
        last = await this.execute(script);
        if (last) return last;
      } catch (error) {
        last = error.message;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`timed out waiting for ${description} (last: ${JSON.stringify(last)})`);
  }

  // ---- elements and real input ------------------------------------------------------

  /** The first element matching the CSS selector; throws when there is none. */
  async element(selector) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return found[ELEMENT_KEY];
  }

  /** Waits until an element matches, then returns it. */
  async waitForElement(selector, timeoutMs = DEADLINE_MS) {
    await this.waitFor(selector, `return document.querySelector(${JSON.stringify(selector)}) !== null`, timeoutMs);
    return this.element(selector);
  }

  /** A real click: the driver scrolls the element into view and clicks its centre. */
  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  /** Types text into the element through the driver's key input. */
  sendKeys(element, text) {
    return this.call('POST', `/element/${element}/value`, { text });
  }

  /** The element's current `value` property. */
  value(element) {
    return this.call('GET', `/element/${element}/property/value`);
  }

  /** A W3C actions sequence (pointer and key input sources), then releases what it held. */
  async perform(actions) {
    await this.call('POST', '/actions', { actions });
    await this.call('DELETE', '/actions');
  }

  /** Presses keys in order with the keyboard input source (WebDriver key codes such as "\uE007" for Enter). */
  pressKeys(...keys) {
    const events = keys.flatMap((key) => [
      { type: 'keyDown', value: key },
      { type: 'keyUp', value: key },
    ]);
    return this.perform([{ type: 'key', id: 'keyboard', actions: events }]);
  }

  /** Moves the pointer to the element's centre and clicks with the mouse input source. */
  pointerClick(element) {
    return this.perform([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: { [ELEMENT_KEY]: element }, x: 0, y: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
  }

  async screenshot() {
    return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
  }

  async close() {
    await WebDriver.request(this.base, 'DELETE', `/session/${this.sessionId}`).catch(() => {});
  }
}
