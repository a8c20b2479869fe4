#pragma once
// What the main window's frames may load: only the app's own pages, its own
// blob: addresses and empty frames. A dropped file, an outside link or an
// outside page must never replace the interface and its unsaved work, and
// nothing outside the app origin gets a page that carries the bridge.
// The top frame itself shows only the app's own pages: an empty or blob:
// page there would have no bridge, and the window could not be closed.
// A frame inside the page never shows one of them: the app framed in itself
// would run a second copy of the interface, over the same stored data.
#include <string_view>

#include "assets/assets.hpp"

namespace qb::app {

bool navigationAllowed(std::string_view url, std::string_view app_origin);
bool mainFrameNavigationAllowed(std::string_view url, std::string_view app_origin, const assets::AssetTable& assets);
bool subframeNavigationAllowed(std::string_view url, std::string_view app_origin);

}  // namespace qb::app
