#pragma once
// The script the host places in the main window's page before the page's
// own scripts run (top frames of the app origin only). It carries the
// invoke key and gives the page, as window.__QUILLABRANDT__ (frozen):
//
//   invoke(command, args = {}) -> Promise
//       POSTs to <origin>/__bridge/<command> with the key and a call number in
//       headers (and a same-origin Referer, which names the sending page to
//       the host); a Uint8Array or ArrayBuffer travels as raw bytes
//       (application/octet-stream), anything else as JSON. Resolves with the
//       parsed JSON or a Uint8Array; rejects with an Error holding the
//       host's refusal text.
//   listen(event, handler) -> id      handler({ event, payload })
//   unlisten(event, id)
//   os ("linux"), scheme ("quillabrandt")
//
// The host delivers an event by calling
// window.__QUILLABRANDT_DELIVER__(event, payloadJsonText) with both values
// passed as arguments. The script also holds the opener's link handler: a
// main-button click on a link to an http, https, mailto or tel address that
// would open a new window (target "_blank", or Ctrl or Shift held) is
// cancelled and handed to the opener, which the access list does not grant,
// so nothing opens and the page stays.
#include <string>
#include <string_view>

namespace qb::bridge {

inline constexpr std::string_view kBridgePath = "/__bridge/";
inline constexpr std::string_view kKeyHeader = "X-Quillabrandt-Key";
inline constexpr std::string_view kCallHeader = "X-Quillabrandt-Call";
inline constexpr std::string_view kDeliverFunction = "__QUILLABRANDT_DELIVER__";
inline constexpr std::string_view kOpenerCommand = "plugin:opener|open_url";

std::string pageScript(std::string_view invoke_key, std::string_view app_origin, std::string_view os_name,
                       std::string_view scheme);

// The body of the script call that delivers one event; it takes the
// arguments `event` and `payload` (JSON text).
std::string deliverCallBody();

}  // namespace qb::bridge
