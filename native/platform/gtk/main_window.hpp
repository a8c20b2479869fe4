#pragma once
// The GTK/WebKitGTK main window: the one place that knows about GTK. The rest
// of the host reaches it through the plain types below.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qb::platform::gtk {

struct SchemeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
  std::vector<unsigned char> body;
};

struct MainWindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  std::string scheme;        // "quillabrandt"
  std::string origin;        // "quillabrandt://localhost"
  std::string start_page;    // URL loaded first
  std::string data_dir;      // browser storage, private to the application
  bool automation = false;   // WebDriver may drive the view
  std::vector<unsigned char> icon_bytes;  // window icon (SVG or PNG); empty for none
  // Answers a GET of the app scheme; runs on the main thread.
  std::function<SchemeAnswer(const std::string& url)> answer_scheme;
};

// Creates the window, runs the GTK main loop until the window closes, and
// returns the process exit code.
int runMainWindow(int& argc, char**& argv, MainWindowOptions options);

}  // namespace qb::platform::gtk
