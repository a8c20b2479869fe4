#pragma once
// The setup step: runs once on the main thread when the event loop starts,
// after window "main" exists and before the page's first command. It
// prepares the host's services in a fixed order and registers their state:
// route contract check, data folder, vault, user agent, cloud and AI
// brokers over one HTTP client, cloud session events, recovery store,
// menu with any early labels, and the documents of the command line.
// Nothing is sent, read or written here; the services act on first use.
// An error it returns ends start-up.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/handshake.hpp"
#include "cloud/route_table.hpp"
#include "config/services.hpp"
#include "http/http_client.hpp"
#include "runtime/result.hpp"
#include "vault/vault.hpp"

namespace qb::app {

class App;

inline constexpr std::string_view kRouteContractMismatch = "Desktop Cloud routes do not match the host contract";

// What the step builds its services from; the defaults are the real ones.
struct SetupServices {
  // The route table to check and hand to the cloud broker; must outlive
  // the process's services. None: the compiled-in table.
  const cloud::RouteContract* routes = nullptr;
  // Builds the shared HTTP client. None: the libcurl client.
  http::HttpClientBuilder http_client;
  // Opens the operating system's credential store on first use. None: the
  // vault answers as a store that cannot be reached.
  vault::PlatformStoreFactory platform_store;
  // The architecture the user agent names.
  std::string_view arch = bridge::kHostArch;
  // Where the two outside services are. Only the end-to-end test build
  // points them elsewhere (at fakes on loopback), with the CA that signed
  // the fakes' certificates and the names they answer to.
  std::string cloud_origin{config::kCloudServiceOrigin};
  std::string model_origin{config::kModelServiceOrigin};
  std::string ca_bundle_pem;
  std::vector<std::string> resolve;
};

// "Quillabrandt-Desktop/<version> (linux; <architecture>)".
std::string hostUserAgent(std::string_view version, std::string_view arch = bridge::kHostArch);

runtime::Result<void> setupApp(App& app, const SetupServices& services);
runtime::Result<void> setupApp(App& app);

}  // namespace qb::app
