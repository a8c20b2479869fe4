#include "access/access_list.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "access/invoke_key.hpp"
#include "protocol/contract_tables.hpp"

namespace qb::access {
namespace {

// The contract's commands, which the build lists in byte order.
constexpr auto kApplicationCommands = [] {
  std::array<std::string_view, protocol::kContractCommands.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = protocol::kContractCommands[i].name;
  return names;
}();
static_assert(std::is_sorted(kApplicationCommands.begin(), kApplicationCommands.end()));

constexpr std::string_view kEventsKey = "event";

std::string kebab(std::string_view command) {
  std::string text(command);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

const Permission* findPermission(const Manifest& manifest, std::string_view identifier) {
  for (const auto& permission : manifest.permissions) {
    if (permission.identifier == identifier) return &permission;
  }
  return nullptr;
}

bool matchesLabel(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return p == label; });
}

}  // namespace

std::span<const std::string_view> applicationCommands() { return kApplicationCommands; }

std::string allowPermission(std::string_view command) { return "allow-" + kebab(command); }
std::string denyPermission(std::string_view command) { return "deny-" + kebab(command); }

Manifest applicationManifest() {
  Manifest manifest;
  manifest.key = "__app-acl__";
  for (const auto command : kApplicationCommands) {
    manifest.permissions.push_back({allowPermission(command), {std::string(command)}, {}});
    manifest.permissions.push_back({denyPermission(command), {}, {std::string(command)}});
  }
  return manifest;
}

Manifest eventsManifest() {
  Manifest manifest;
  manifest.key = std::string(kEventsKey);
  manifest.permissions = {
      {"allow-listen", {std::string(kEventListen)}, {}},
      {"allow-unlisten", {std::string(kEventUnlisten)}, {}},
      {"allow-emit", {std::string(kEventEmit)}, {}},
      {"allow-emit-to", {std::string(kEventEmitTo)}, {}},
  };
  manifest.sets = {{"default", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}}};
  manifest.default_set = "default";
  return manifest;
}

Capability mainWindowCapability() {
  Capability capability;
  capability.identifier = std::string(kMainWindowCapability);
  capability.windows = {std::string(kMainWindowLabel)};
  capability.local_pages_only = true;
  for (const auto command : kApplicationCommands) capability.permissions.push_back(allowPermission(command));
  // Listening only: emitting from the page is not granted.
  capability.permissions.push_back(std::string(kEventsKey) + ":allow-listen");
  capability.permissions.push_back(std::string(kEventsKey) + ":allow-unlisten");
  return capability;
}

AccessList AccessList::compiled(std::string_view app_origin) {
  AccessList list;
  list.app_origin_ = std::string(app_origin);
  const Manifest application = applicationManifest();
  const Manifest events = eventsManifest();
  const Capability capability = mainWindowCapability();
  const Grant grant{capability.local_pages_only ? ExecutionContext::Local : ExecutionContext::Remote,
                    capability.windows, {}};
  for (const auto& reference : capability.permissions) {
    const auto colon = reference.find(':');
    const Manifest& manifest = colon == std::string::npos ? application : events;
    const std::string_view identifier =
        colon == std::string::npos ? std::string_view(reference) : std::string_view(reference).substr(colon + 1);
    const Permission* permission = findPermission(manifest, identifier);
    if (permission == nullptr) throw std::logic_error("unknown permission " + reference);
    for (const auto& command : permission->allow) list.grants_[command].push_back(grant);
    for (const auto& command : permission->deny) list.denied_[command].push_back(grant);
  }
  return list;
}

ExecutionContext AccessList::contextOf(std::optional<std::string_view> origin) const {
  return origin && *origin == app_origin_ ? ExecutionContext::Local : ExecutionContext::Remote;
}

const Grant* AccessList::resolve(std::string_view command, std::string_view window_label,
                                 std::string_view view_label, ExecutionContext context) const {
  if (denied_.find(command) != denied_.end()) return nullptr;
  const auto it = grants_.find(command);
  if (it == grants_.end()) return nullptr;
  for (const auto& grant : it->second) {
    if (grant.context != context) continue;
    if (matchesLabel(grant.windows, window_label) || matchesLabel(grant.views, view_label)) return &grant;
  }
  return nullptr;
}

AccessDecision AccessList::check(std::string_view invoke_key, const CallRequest& request) const {
  if (!request.key || !sameKey(invoke_key, *request.key)) {
    return {AccessDecision::Verdict::WrongKey, "invoke key missing or invalid"};
  }
  if (resolve(request.command, request.window_label, request.view_label, contextOf(request.origin)) == nullptr) {
    return {AccessDecision::Verdict::NotAllowed, notAllowedText(request.command)};
  }
  return {AccessDecision::Verdict::Admitted, {}};
}

std::string notAllowedText(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace qb::access
