// The document "desktop-cloud-routes.json", fixed when the program is built.
// The build embeds the interface's copy as it stands, so the host and the
// interface read the same bytes.
#include "cloud/route_table.hpp"

namespace qb::cloud {

std::string_view embeddedRouteDocument() {
  static constexpr std::string_view kDocument =
#include "cloud/desktop_cloud_routes.inc"
      ;
  return kDocument;
}

}  // namespace qb::cloud
