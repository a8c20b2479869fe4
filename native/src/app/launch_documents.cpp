#include "app/launch_documents.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "access/access_list.hpp"
#include "app/window_events.hpp"
#include "bridge/handshake.hpp"

namespace qb::app {

using opening::OpenQueue;
using opening::OpenSource;

opening::SpawnDelivery spawnOpenDelivery(App& app) {
  auto files = app.states().shared<files::FileService>();
  auto events = std::make_shared<WindowEvents>(app);
  runtime::Executor& executor = app.executor();
  return [files, events, &executor](opening::Batch batch) {
    if (batch.empty()) return;
    executor.spawnBlocking(
        [files, events, batch = std::move(batch)] { opening::deliverOpenedFiles(batch, *files, *events); });
  };
}

void pushLaunchDocuments(App& app) {
  std::error_code error;
  const auto cwd = std::filesystem::current_path(error);
  std::optional<std::string> base;
  if (!error) base = cwd.string();
  opening::openQueuePush(app.states().get<OpenQueue>(), opening::collectWorkspacePaths(app.arguments(), base),
                         OpenSource::Association, spawnOpenDelivery(app));
}

void onSecondInstance(App& app, const std::vector<std::string>& arguments, const std::string& working_directory) {
  if (platform::Window* main = app.platform().window(access::kMainWindowLabel)) main->present();
  std::optional<std::string> base;
  if (!working_directory.empty()) base = working_directory;
  opening::openQueuePush(app.states().get<OpenQueue>(), opening::collectWorkspacePaths(arguments, base),
                         OpenSource::SecondInstance, spawnOpenDelivery(app));
}

void releaseOpenQueue(App& app) {
  bridge::releaseOpenQueue(app.states().get<OpenQueue>(), spawnOpenDelivery(app));
}

}  // namespace qb::app
