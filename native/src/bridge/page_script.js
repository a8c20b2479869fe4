(() => {
  'use strict';
  const KEY = @KEY@;
  const ENDPOINT = @ENDPOINT@;
  let lastCall = 0;
  let lastListener = 0;
  const listeners = new Map();

  async function invoke(command, args = {}) {
    const bytes = args instanceof Uint8Array ? args : args instanceof ArrayBuffer ? new Uint8Array(args) : null;
    const response = await fetch(ENDPOINT + encodeURIComponent(String(command)), {
      method: 'POST',
      cache: 'no-store',
      referrerPolicy: 'same-origin',
      headers: {
        @KEY_HEADER@: KEY,
        @CALL_HEADER@: String(++lastCall),
        'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
      },
      body: bytes ? bytes : JSON.stringify(args === undefined ? {} : args),
    });
    if (!response.ok) throw new Error(await response.text());
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/octet-stream')) return new Uint8Array(await response.arrayBuffer());
    return JSON.parse(await response.text());
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    const id = ++lastListener;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return id;
  }

  function unlisten(event, id) {
    const forEvent = listeners.get(event);
    if (forEvent) forEvent.delete(id);
  }

  function deliver(event, payloadText) {
    const forEvent = listeners.get(event);
    if (!forEvent) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...forEvent.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const fixed = { enumerable: false, writable: false, configurable: false };
  Object.defineProperty(window, '__QUILLABRANDT__', {
    ...fixed,
    value: Object.freeze({ invoke, listen, unlisten, os: @OS@, scheme: @SCHEME@ }),
  });
  Object.defineProperty(window, @DELIVER@, { ...fixed, value: deliver });

  const OPENED_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const node = event.target;
    const start = node instanceof Element ? node : node && node.parentElement;
    const anchor = start ? start.closest('a') : null;
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href);
    } catch {
      return;
    }
    if (!OPENED_PROTOCOLS.includes(url.protocol)) return;
    event.preventDefault();
    invoke(@OPENER@, { url: url.href }).catch(() => {});
  });
})();
