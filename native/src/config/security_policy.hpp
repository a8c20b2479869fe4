// The page's content security policy: the compiled release and development
// policies, and the policy each served document carries.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::config {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
  bool operator==(const Directive&) const = default;
};

// Directives in their order. Empty parts and repeated spaces are dropped.
std::vector<Directive> parsePolicy(std::string_view policy);
// "name source source; name source": one space inside a directive, "; " between.
std::string serialisePolicy(const std::vector<Directive>& directives);

// The page's own origin serves the bridge too, so connect-src needs only
// 'self'; 'wasm-unsafe-eval' lets WebAssembly compile and allows no eval.
std::string releasePolicy();
// For the interface served by the development server on the loopback
// address: no frame-ancestors, and its websocket for live reload.
std::string developmentPolicy();
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:5174";
inline constexpr std::string_view kDevServerWebSocket = "ws://127.0.0.1:5174";

// Sources for a document's own inline content.
struct DocumentSources {
  std::string_view path;
  std::span<const std::string_view> script;
  std::span<const std::string_view> style;
};
// The compiled per-document table: "/index.html" with no sources, since the
// page has no inline script or style.
std::span<const DocumentSources> documentSourceTable();

// The policy with, appended to script-src, the document's own script sources
// followed by the asset table's script hash sources, and the document's style
// sources appended to style-src. A directive the policy lacks is not added:
// adding it would narrow what default-src allows.
std::string policyWithSources(std::string_view policy, std::span<const std::string_view> document_scripts,
                              std::span<const std::string_view> document_styles,
                              std::span<const std::string_view> table_script_hashes);

}  // namespace qb::config
