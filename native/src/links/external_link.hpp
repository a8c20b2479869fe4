#pragma once
// External links: the page may open only HTTPS links without user
// information on one of three compiled host names, and the opener gets the
// normalised form of exactly what was checked, so the check and the
// browser can never read one text two ways.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "runtime/result.hpp"

namespace qb::links {

inline constexpr std::size_t kMaxLinkBytes = 2048;

// The allowed host names, compiled in from the list the interface shares.
const std::vector<std::string>& allowedHosts();

// The link as a URL parser following the WHATWG rules for https would
// serialise it (scheme and host lower-cased, default port dropped, dot
// segments resolved, path, query and fragment percent-encoded), when it is
// at most kMaxLinkBytes, https, without user information, on one of
// `hosts` exactly; nullopt otherwise. Text those rules would read leniently
// is refused: backslashes, control characters, spaces, any number of
// slashes after the scheme but two, "%" or non-ASCII in the host, a
// trailing dot, bracketed hosts.
std::optional<std::string> checkExternalLink(std::string_view link, std::span<const std::string> hosts);

using Opener = std::function<runtime::Result<void>(const std::string& url)>;

// host_open_external: route_not_allowed for a refused link (the opener is
// not called), internal when the opener fails, ok otherwise.
void installLinkCommands(bridge::Dispatcher& dispatcher, Opener opener,
                         std::vector<std::string> hosts = allowedHosts());

}  // namespace qb::links
