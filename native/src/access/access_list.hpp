#pragma once
// The access area: this access list and the invoke key that the page
// script carries with every call.
//
// Which commands the page may call. Compiled in, read-only: the main
// window's page, from the app's own origin, may call the contract's
// application commands and may start and stop listening to events; nothing
// else.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::access {

// The application's commands, in the manifest's order (byte order).
std::span<const std::string_view> applicationCommands();

// The events module's commands, as the page names them.
inline constexpr std::string_view kEventListen = "plugin:event|listen";
inline constexpr std::string_view kEventUnlisten = "plugin:event|unlisten";
inline constexpr std::string_view kEventEmit = "plugin:event|emit";
inline constexpr std::string_view kEventEmitTo = "plugin:event|emit_to";

inline constexpr std::string_view kMainWindowCapability = "main-window";
inline constexpr std::string_view kMainWindowLabel = "main";

struct Permission {
  std::string identifier;  // lowercase kebab case
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::string key;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
  std::optional<std::string> default_set;
};

// "allow-" / "deny-" followed by the command with '_' written as '-'.
std::string allowPermission(std::string_view command);
std::string denyPermission(std::string_view command);

// Two permissions per application command; no sets, no default set.
Manifest applicationManifest();
// Listen, unlisten, emit, emit to one target; its default set names all four.
Manifest eventsManifest();

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local_pages_only = true;  // no remote URL is listed
  std::vector<std::string> permissions;  // "<permission>" of the application manifest or "<key>:<permission>"
};

Capability mainWindowCapability();

enum class ExecutionContext { Local, Remote };

struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;  // label patterns, matched exactly
  std::vector<std::string> views;
};

// One call as the bridge received it.
struct CallRequest {
  std::string_view command;
  std::optional<std::string_view> key;     // absent when the call carried none
  std::optional<std::string_view> origin;  // the sending page's origin; absent counts as remote
  std::string_view window_label;
  std::string_view view_label;
};

struct AccessDecision {
  enum class Verdict { Admitted, WrongKey, NotAllowed };
  Verdict verdict = Verdict::NotAllowed;
  std::string refusal;  // empty when admitted
  bool admitted() const { return verdict == Verdict::Admitted; }
};

class AccessList {
 public:
  // The main-window capability resolved against the two manifests.
  static AccessList compiled(std::string_view app_origin);

  std::string_view capability = kMainWindowCapability;
  std::string_view window = kMainWindowLabel;

  // The grant admitting this command for this sender, or none.
  const Grant* resolve(std::string_view command, std::string_view window_label, std::string_view view_label,
                       ExecutionContext context) const;

  // The whole check, in order: invoke key, then origin, window and name.
  AccessDecision check(std::string_view invoke_key, const CallRequest& request) const;

  ExecutionContext contextOf(std::optional<std::string_view> origin) const;

  const std::map<std::string, std::vector<Grant>, std::less<>>& grants() const { return grants_; }
  const std::map<std::string, std::vector<Grant>, std::less<>>& denied() const { return denied_; }

 private:
  std::string app_origin_;
  std::map<std::string, std::vector<Grant>, std::less<>> grants_;
  std::map<std::string, std::vector<Grant>, std::less<>> denied_;
};

// "Command <name> not allowed by ACL".
std::string notAllowedText(std::string_view command);

}  // namespace qb::access
