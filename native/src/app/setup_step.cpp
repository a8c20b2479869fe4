#include "app/setup_step.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "access/access_list.hpp"
#include "ai/ai_broker.hpp"
#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/launch_documents.hpp"
#include "app/window_events.hpp"
#include "cloud/cloud_broker.hpp"
#include "config/services.hpp"
#include "menu/app_menu.hpp"
#include "recovery/recovery_store_state.hpp"
#include "vault/credential_state.hpp"

namespace qb::app {
namespace {

std::optional<std::filesystem::path> below(const std::optional<std::filesystem::path>& folder, const char* name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

std::string hostUserAgent(std::string_view version, std::string_view arch) {
  return cloud::userAgent(version, kOsName, arch);
}

runtime::Result<void> setupApp(App& app) { return setupApp(app, SetupServices{}); }

runtime::Result<void> setupApp(App& app, const SetupServices& services) {
  // Before anything is built: a table of another contract would let the
  // broker send requests the service does not expect.
  const cloud::RouteContract& routes = services.routes != nullptr ? *services.routes : cloud::loadRouteContract();
  if (!cloud::speaksHostContract(routes)) return runtime::fail(std::string(kRouteContractMismatch));

  // Computed once: the vault and the recovery store keep what they get here.
  const std::string_view identifier = app.context().identifier();
  const auto data = dataFolder(app.roamingFolder(), identifier);

  auto vault = std::make_shared<vault::CredentialVault>(
      vault::VaultConfig{std::string(identifier), below(data, "vault"), true}, services.platform_store);

  const std::string user_agent = hostUserAgent(app.context().versionText(), services.arch);
  cloud::CloudBrokerConfig cloud_config;
  cloud_config.service_origin = services.cloud_origin;
  cloud_config.user_agent = user_agent;

  // One client for both brokers; without one, every request fails as a
  // network failure and the rest of the program works.
  http::HttpClientSettings client;
  client.user_agent = user_agent;
  client.ca_bundle_pem = services.ca_bundle_pem;
  client.resolve = services.resolve;
  auto transport = http::buildHttpTransport(client, services.http_client);

  auto cloud = cloud::CloudBroker::create(std::move(cloud_config), transport, vault, routes);
  auto credentials = std::make_shared<vault::CredentialState>(vault);
  ai::AiBrokerConfig ai_config;
  ai_config.provider_origin = services.model_origin;
  auto ai = std::make_shared<ai::AiBroker>(std::move(ai_config), transport, credentials);

  app.states().manage(cloud);
  app.states().manage(ai);
  app.states().manage(vault);
  app.states().manage(credentials);

  // The application outlives the broker's listeners. A broker registered
  // before this step is the one the commands reach, so it gets the listener.
  app.states().get<cloud::CloudBroker>().addSessionListener([&app](const cloud::CloudSession& session) {
    try {
      app.emitAll(protocol::kCloudSessionEvent, protocol::writeCompact(cloud::writeCloudSession(session)));
    } catch (...) {
      // A lost event is not the session's failure.
    }
  });

  // Touches no file: the store locks its folder on first use.
  app.states().manage(std::make_shared<recovery::RecoveryStoreState>(below(data, "recovery")));

  // The menu, with any labels the page sent before it existed; clicks go
  // to the page as menu events.
  platform::Window* main = app.platform().window(access::kMainWindowLabel);
  if (main == nullptr) return runtime::fail("the main window is gone");
  auto menu = menu::installAppMenu(*main, app.states().get<menu::PendingLabels>(), std::make_shared<WindowEvents>(app));
  if (!menu) return runtime::fail(menu.error());
  app.states().manage(std::move(menu.value()));

  // Held by the open queue until the page is ready.
  pushLaunchDocuments(app);
  return {};
}

}  // namespace qb::app
