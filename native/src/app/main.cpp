// Process entry: builds the compiled context, opens the main window on the
// embedded interface and runs the event loop.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "assets/assets.hpp"
#include "config/compiled_context.hpp"
#include "platform/gtk/main_window.hpp"

namespace {

// Roaming application data: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string dataRoot() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

constexpr int kStartupFailure = 101;

}  // namespace

int main(int argc, char** argv) {
  try {
    const qb::config::CompiledContext context = qb::config::CompiledContext::build(qb::assets::embeddedAssets());
    const qb::config::WindowRecord& window = context.mainWindow();

    bool automation = false;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--automation") == 0) automation = true;
    }

    qb::platform::gtk::MainWindowOptions options;
    options.title = std::string(window.title);
    options.width = window.inner_size.width;
    options.height = window.inner_size.height;
    if (window.min_inner_size) {
      options.min_width = window.min_inner_size->width;
      options.min_height = window.min_inner_size->height;
    }
    options.resizable = window.resizable;
    options.scheme = "quillabrandt";
    options.origin = std::string(qb::assets::kAppOrigin);
    options.start_page = std::string(qb::assets::kAppOrigin) + "/" + std::string(window.page);
    options.data_dir = dataRoot() + "/" + std::string(context.identifier()) + "/webview";
    options.automation = automation;
    if (const auto icon = context.windowIconAssetPath()) {
      if (auto bytes = qb::assets::lookup(context.assets(), *icon)) options.icon_bytes.assign(bytes->begin(), bytes->end());
    }
    options.answer_scheme = [&context](const std::string& url) {
      qb::assets::HttpAnswer answer = qb::config::answerPageRequest(context, url, qb::assets::kAppOrigin);
      qb::platform::gtk::SchemeAnswer out;
      out.status = answer.status;
      out.headers = std::move(answer.headers);
      out.body.assign(answer.body.begin(), answer.body.end());
      return out;
    };
    return qb::platform::gtk::runMainWindow(argc, argv, std::move(options));
  } catch (const std::exception& error) {
    std::cerr << "quillabrandt: start-up failed: " << error.what() << '\n';
    return kStartupFailure;
  } catch (...) {
    std::cerr << "quillabrandt: start-up failed\n";
    return kStartupFailure;
  }
}
