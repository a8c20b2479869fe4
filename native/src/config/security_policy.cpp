#include "config/security_policy.hpp"

#include <array>

namespace qb::config {
namespace {

bool isPolicySpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isPolicySpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !isPolicySpace(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

struct DirectiveSpec {
  std::string_view name;
  std::string_view sources;
};

constexpr std::array kReleaseDirectives{
    DirectiveSpec{"default-src", "'self'"},
    DirectiveSpec{"base-uri", "'none'"},
    DirectiveSpec{"object-src", "'none'"},
    DirectiveSpec{"frame-ancestors", "'none'"},
    DirectiveSpec{"script-src", "'self' 'wasm-unsafe-eval'"},
    DirectiveSpec{"style-src", "'self' 'unsafe-inline'"},
    DirectiveSpec{"img-src", "'self' data: blob:"},
    DirectiveSpec{"font-src", "'self' data:"},
    DirectiveSpec{"connect-src", "'self'"},
    DirectiveSpec{"worker-src", "'self' blob:"},
    DirectiveSpec{"frame-src", "'self' blob:"},
    DirectiveSpec{"form-action", "'none'"},
};

std::string joined(std::span<const DirectiveSpec> specs, std::string_view skip, std::string_view connect_extra) {
  std::string out;
  for (const auto& spec : specs) {
    if (spec.name == skip) continue;
    if (!out.empty()) out += "; ";
    out += spec.name;
    out += ' ';
    out += spec.sources;
    if (spec.name == "connect-src" && !connect_extra.empty()) {
      out += ' ';
      out += connect_extra;
    }
  }
  return out;
}

void append(std::vector<Directive>& directives, std::string_view name, std::span<const std::string_view> sources) {
  for (auto& directive : directives) {
    if (directive.name != name) continue;
    directive.sources.insert(directive.sources.end(), sources.begin(), sources.end());
    return;
  }
}

constexpr std::array<DocumentSources, 1> kDocumentSources{
    DocumentSources{"/index.html", {}, {}},
};

}  // namespace

std::vector<Directive> parsePolicy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const std::size_t semicolon = policy.find(';');
    auto parts = words(policy.substr(0, semicolon));
    if (!parts.empty()) {
      Directive directive{std::move(parts.front()), {}};
      directive.sources.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
      directives.push_back(std::move(directive));
    }
    if (semicolon == std::string_view::npos) break;
    policy.remove_prefix(semicolon + 1);
  }
  return directives;
}

std::string serialisePolicy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const auto& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

std::string releasePolicy() { return joined(kReleaseDirectives, {}, {}); }

std::string developmentPolicy() { return joined(kReleaseDirectives, "frame-ancestors", kDevServerWebSocket); }

std::span<const DocumentSources> documentSourceTable() { return kDocumentSources; }

std::string policyWithSources(std::string_view policy, std::span<const std::string_view> document_scripts,
                              std::span<const std::string_view> document_styles,
                              std::span<const std::string_view> table_script_hashes) {
  auto directives = parsePolicy(policy);
  append(directives, "script-src", document_scripts);
  append(directives, "script-src", table_script_hashes);
  append(directives, "style-src", document_styles);
  return serialisePolicy(directives);
}

}  // namespace qb::config
