#include "bridge/page_script.hpp"

#include <map>

#include <nlohmann/json.hpp>

namespace qb::bridge {
namespace {

constexpr std::string_view kTemplate = R"JS((() => {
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
)JS";

std::string jsString(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// One pass over the template, so no substituted value is ever scanned for
// markers again (the key's alphabet holds '@').
std::string expand(std::string_view text, const std::map<std::string_view, std::string>& values) {
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('@', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const auto it = values.find(text.substr(open + 1, close - open - 1));
    if (it == values.end()) {
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(it->second);
    at = close + 1;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string pageScript(std::string_view invoke_key, std::string_view app_origin, std::string_view os_name,
                       std::string_view scheme) {
  return expand(kTemplate, {
                                {"KEY", jsString(invoke_key)},
                                {"ENDPOINT", jsString(std::string(app_origin) + std::string(kBridgePath))},
                                {"KEY_HEADER", jsString(kKeyHeader)},
                                {"CALL_HEADER", jsString(kCallHeader)},
                                {"OS", jsString(os_name)},
                                {"SCHEME", jsString(scheme)},
                                {"DELIVER", jsString(kDeliverFunction)},
                                {"OPENER", jsString(kOpenerCommand)},
                            });
}

std::string deliverCallBody() {
  return "const deliver = window[" + jsString(kDeliverFunction) +
         "]; if (typeof deliver === 'function') deliver(event, payload);";
}

}  // namespace qb::bridge
