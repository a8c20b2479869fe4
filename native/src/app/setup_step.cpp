#include "app/setup_step.hpp"

#include <memory>

#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "recovery/recovery_store_state.hpp"

namespace qb::app {

runtime::Result<void> setupApp(App& app) {
  const auto data = dataFolder(app.roamingFolder(), app.context().identifier());
  std::optional<std::filesystem::path> recovery;
  if (data) recovery = *data / "recovery";
  // Touches no file: the store locks its folder on first use.
  app.states().manage(std::make_shared<recovery::RecoveryStoreState>(std::move(recovery)));
  return {};
}

}  // namespace qb::app
