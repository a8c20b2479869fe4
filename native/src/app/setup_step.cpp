#include "app/setup_step.hpp"

#include <memory>

#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/shared_states.hpp"
#include "app/window_events.hpp"
#include "access/access_list.hpp"
#include "menu/app_menu.hpp"
#include "recovery/recovery_store_state.hpp"

namespace qb::app {

runtime::Result<void> setupApp(App& app) {
  const auto data = dataFolder(app.roamingFolder(), app.context().identifier());
  std::optional<std::filesystem::path> recovery;
  if (data) recovery = *data / "recovery";
  // Touches no file: the store locks its folder on first use.
  app.states().manage(std::make_shared<recovery::RecoveryStoreState>(std::move(recovery)));

  // The menu, with any labels the page sent before it existed.
  platform::Window* main = app.platform().window(access::kMainWindowLabel);
  if (main == nullptr) return runtime::fail("the main window is gone");
  auto menu = menu::installAppMenu(*main, app.states().get<PendingLabels>(), std::make_shared<WindowEvents>(app));
  if (!menu) return runtime::fail(menu.error());
  app.states().manage(std::move(menu.value()));
  return {};
}

}  // namespace qb::app
