#include "config/compiled_context.hpp"

#include <algorithm>

#include "protocol/protocol.hpp"

namespace qb::config {
namespace {

constexpr std::string_view kProductName = "Quillabrandt";
constexpr std::string_view kVersion = protocol::kAppVersion;
static_assert(scanVersion(kVersion).has_value(), "the package version must be a semantic version");
constexpr std::string_view kIconAsset = "/icons/tessmorvelle.svg";

WindowRecord mainWindowRecord() {
  WindowRecord window;
  window.label = "main";
  window.create_at_start = true;
  window.page = "index.html";
  window.title = kProductName;
  window.inner_size = {1280, 820};
  window.min_inner_size = WindowSize{960, 600};
  window.centred = true;
  window.native_file_drop = false;
  window.zoom_hotkeys = false;
  window.secure_origin = true;
  window.private_browsing = false;
  window.browser_extensions = false;
  window.page_scripts = true;
  return window;
}

}  // namespace

CompiledContext CompiledContext::build(const assets::AssetTable& table) {
  CompiledContext context;
  auto& config = context.configuration_;
  config.product_name = kProductName;
  config.executable_name = "quillabrandt";
  config.version = kVersion;
  config.identifier = "com.quillabrandt.desktop";
  config.windows.push_back(mainWindowRecord());
  config.security.content_security_policy = config::releasePolicy();
  config.security.development_policy = config::developmentPolicy();
  context.access_list_ = access::AccessList::compiled(assets::kAppOrigin);
  config.security.capabilities = {context.access_list_.capability};
  config.build.dev_server_url = kDevServerOrigin;

  // Checked at compile time above, so the fallback is never taken.
  const auto version = scanVersion(kVersion).value_or(VersionView{});
  context.package_ = PackageInfo{kProductName,
                                 Version{version.major, version.minor, version.patch,
                                         std::string(version.pre_release), std::string(version.build)},
                                 "", "quillabrandt-desktop"};

  if (assets::find(table, kIconAsset)) context.icon_asset_path_ = kIconAsset;
  context.assets_ = &table;
  return context;
}

const WindowRecord* CompiledContext::window(std::string_view label) const {
  const auto it = std::find_if(configuration_.windows.begin(), configuration_.windows.end(),
                               [&](const WindowRecord& w) { return w.label == label; });
  return it == configuration_.windows.end() ? nullptr : &*it;
}

std::string CompiledContext::policyForDocument(std::string_view document_path) const {
  std::span<const std::string_view> scripts;
  std::span<const std::string_view> styles;
  for (const auto& document : documentSourceTable()) {
    if (document.path == document_path) {
      scripts = document.script;
      styles = document.style;
      break;
    }
  }
  return policyWithSources(releasePolicy(), scripts, styles, assets_->script_hash_sources);
}

assets::HttpAnswer answerPageRequest(const CompiledContext& context, std::string_view url,
                                     std::string_view requesting_origin, assets::RequestKind kind) {
  return assets::answerRequest(
      context.assets(), [&context](std::string_view path) { return context.policyForDocument(path); }, url,
      requesting_origin, kind);
}

}  // namespace qb::config
