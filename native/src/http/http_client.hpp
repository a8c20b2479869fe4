#pragma once
// The host's one HTTP client, over libcurl, and how the setup step gets it:
// https only; a redirect answer is refused unread, never followed; TLS 1.2
// or later; server certificates always verified, against the system's
// certificate store. When the client cannot be built, a failing transport
// takes its place, so the rest of the program still starts.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/services.hpp"
#include "http/http_transport.hpp"

namespace qb::http {

struct HttpClientSettings {
  std::string user_agent;  // the default "user-agent" header
  std::chrono::milliseconds connect_timeout{config::kHttpConnectTimeout};
  // For tests against local fake services only; the release program never
  // sets them. Certificates are verified either way: a bundle replaces the
  // system store, it does not switch the check off.
  std::string ca_bundle_pem;            // trusted instead of the system store
  std::vector<std::string> resolve;     // "host:port:address" entries
  bool no_proxy = false;                // ignore proxies from the environment
};

// A value a header may carry: no control character other than tab.
bool isHeaderValue(std::string_view text);

// The client, or why it could not be built.
using HttpClientBuild = std::variant<std::shared_ptr<HttpTransport>, std::string>;
using HttpClientBuilder = std::function<HttpClientBuild(const HttpClientSettings&)>;

// The libcurl client. Fails when the user agent is not a header value or
// libcurl cannot give a client with these settings (no TLS, no https, no
// TLS 1.2). Building it sends nothing.
HttpClientBuild buildCurlClient(const HttpClientSettings& settings);

// The client `build` gives (the libcurl one when empty), or a
// FailingTransport that keeps the build error in its place.
std::shared_ptr<HttpTransport> buildHttpTransport(const HttpClientSettings& settings,
                                                  const HttpClientBuilder& build = {});

}  // namespace qb::http
