// How a window is created: plain data that the window code reads. An unset
// optional leaves the choice to the toolkit and the view.
#pragma once

#include <optional>
#include <string_view>

namespace qb::config {

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct WindowPosition {
  int x = 0;
  int y = 0;
  bool operator==(const WindowPosition&) const = default;
};

struct WindowRecord {
  std::string_view label;        // commands are granted to this label; targeted events go to it
  bool create_at_start = true;   // created when the event loop starts, before the setup step
  std::string_view page;         // asset name loaded into the view
  std::string_view title;
  WindowSize inner_size{800, 600};
  std::optional<WindowSize> min_inner_size;
  std::optional<WindowSize> max_inner_size;
  std::optional<WindowPosition> position;
  bool centred = false;
  bool visible = true;
  bool takes_focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximisable = true;
  bool minimisable = true;
  bool closable = true;          // closing passes the close gate
  bool decorations = true;       // native frame and title bar
  bool shadow = true;
  bool fullscreen = false;
  bool maximised = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool visible_on_all_workspaces = false;
  bool native_file_drop = false;  // drags reach the page as ordinary browser events
  bool zoom_hotkeys = false;      // Ctrl with +, - or the wheel does not zoom the view
  bool secure_origin = true;      // the page's origin is the secure app-scheme origin
  bool private_browsing = false;  // browser storage survives restarts
  bool browser_extensions = false;
  bool page_scripts = true;
  std::optional<bool> developer_tools;  // not requested either way
};

}  // namespace qb::config
