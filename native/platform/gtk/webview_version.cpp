#include "platform/gtk/webview_version.hpp"

#include <webkit2/webkit2.h>

namespace qb::platform::gtk {

std::string webviewVersion() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace qb::platform::gtk
