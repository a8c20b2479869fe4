#include "platform/gtk/web_process.hpp"

#include <cstdlib>

namespace qb::platform::gtk {

void dropRemoteInspectorVariables() {
  // SERVER serves the inspector protocol (and WebDriver), HTTP_SERVER the
  // inspector over HTTP and websockets, PIPE the protocol on inherited
  // descriptors in builds that have it.
  for (const char* name : {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER", "WEBKIT_INSPECTOR_PIPE"}) {
    ::unsetenv(name);
  }
}

}  // namespace qb::platform::gtk
