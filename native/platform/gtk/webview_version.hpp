#pragma once
// The version of the browser view runtime this program runs on, as the
// handshake reports it.
#include <string>

namespace qb::platform::gtk {

// "major.minor.micro" of the WebKitGTK library loaded at run time.
std::string webviewVersion();

}  // namespace qb::platform::gtk
