#include "app/navigation_policy.hpp"

namespace qb::app {
namespace {

// The origin followed by the end of the address or by a path, query or
// fragment: "quillabrandt://localhostx/" is another origin.
bool onOrigin(std::string_view url, std::string_view origin) {
  if (url.substr(0, origin.size()) != origin) return false;
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

}  // namespace

bool navigationAllowed(std::string_view url, std::string_view app_origin) {
  if (url == "about:blank" || url == "about:srcdoc") return true;
  constexpr std::string_view kBlob = "blob:";
  if (url.substr(0, kBlob.size()) == kBlob) {
    url.remove_prefix(kBlob.size());
    return url.substr(0, app_origin.size()) == app_origin && url.size() > app_origin.size() &&
           url[app_origin.size()] == '/';
  }
  return onOrigin(url, app_origin);
}

bool mainFrameNavigationAllowed(std::string_view url, std::string_view app_origin, const assets::AssetTable& assets) {
  return onOrigin(url, app_origin) && assets::servesPage(assets, url);
}

bool subframeNavigationAllowed(std::string_view url, std::string_view app_origin) {
  return navigationAllowed(url, app_origin) && !onOrigin(url, app_origin);
}

}  // namespace qb::app
