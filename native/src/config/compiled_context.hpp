// The config area: what the program knows about itself, compiled in: this
// context, versions, the security policy, the network services' settings
// and how a window is created.
//
// Everything the host knows about itself, compiled in: built once at start-up
// from the embedded asset table and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_list.hpp"
#include "assets/assets.hpp"
#include "config/security_policy.hpp"
#include "config/version.hpp"
#include "config/window_record.hpp"

namespace qb::config {

struct SecuritySettings {
  std::string content_security_policy;  // the release policy
  std::string development_policy;
  bool freeze_prototype = false;
  bool policy_modification_allowed = true;  // hash sources are added when serving documents
  bool file_access_protocol = false;        // no local file is reachable by URL
  std::vector<std::string> file_access_scope;
  bool isolation_frame = false;          // the page calls the bridge itself
  bool global_scripting_object = false;  // only the bridge plumbing is injected
  std::vector<std::string_view> capabilities;
};

struct BuildSettings {
  std::string_view dev_server_url;  // development only; a release build never contacts it
};

struct Configuration {
  std::string_view product_name;
  std::string_view executable_name;
  std::string_view version;
  std::string_view identifier;  // names the application's data folder
  std::vector<WindowRecord> windows;
  SecuritySettings security;
  BuildSettings build;
  bool tray_icon = false;
};

struct PackageInfo {
  std::string_view name;
  Version version;
  std::string_view authors;
  std::string_view package_name;
};

class CompiledContext {
 public:
  // The table must outlive the context (the embedded table lives for the
  // whole process).
  static CompiledContext build(const assets::AssetTable& table);
  static CompiledContext build(const assets::AssetTable&& table) = delete;

  const Configuration& configuration() const { return configuration_; }
  const PackageInfo& package() const { return package_; }
  std::string_view identifier() const { return configuration_.identifier; }
  std::string_view productName() const { return configuration_.product_name; }
  std::string_view executableName() const { return configuration_.executable_name; }
  std::string_view packageName() const { return package_.package_name; }
  std::string_view versionText() const { return configuration_.version; }
  const Version& version() const { return package_.version; }
  // nullptr for a label that names no window.
  const WindowRecord* window(std::string_view label) const;
  const WindowRecord& mainWindow() const { return configuration_.windows.front(); }
  std::string_view releasePolicy() const { return configuration_.security.content_security_policy; }
  std::string_view developmentPolicy() const { return configuration_.security.development_policy; }
  // The release policy as served with the document at this asset path.
  std::string policyForDocument(std::string_view document_path) const;
  std::string_view capabilityReference() const { return configuration_.security.capabilities.front(); }
  const access::AccessList& accessList() const { return access_list_; }
  // The asset the window code may use as the window icon, when the table has it.
  std::optional<std::string_view> windowIconAssetPath() const { return icon_asset_path_; }
  const assets::AssetTable& assets() const { return *assets_; }

 private:
  CompiledContext() = default;

  Configuration configuration_;
  PackageInfo package_;
  access::AccessList access_list_;
  std::optional<std::string_view> icon_asset_path_;
  const assets::AssetTable* assets_ = nullptr;  // not owned
};

// A request of the page's own origin answered from the context's table, with
// the document policy of the context.
assets::HttpAnswer answerPageRequest(const CompiledContext& context, std::string_view url,
                                     std::string_view requesting_origin, assets::RequestKind kind);

}  // namespace qb::config
