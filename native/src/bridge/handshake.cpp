#include "bridge/handshake.hpp"

#include <memory>

namespace qb::bridge {

using protocol::Json;

namespace {

std::optional<std::string> askWebviewVersion(const std::function<std::optional<std::string>()>& ask) {
  if (!ask) return std::nullopt;
  try {
    return ask();
  } catch (...) {
    // A runtime that cannot say its version only makes `webview` null.
    return std::nullopt;
  }
}

bool askSandbox(const std::function<bool()>& ask) {
  if (!ask) return false;
  try {
    return ask();
  } catch (...) {
    return false;
  }
}

// The name the page gets when there is no credential store to ask.
constexpr std::string_view kNoVaultBackend = "none";

std::string probeBackend(const std::function<std::string()>& probe) {
  if (!probe) return std::string(kNoVaultBackend);
  try {
    return probe();
  } catch (...) {
    return std::string(kNoVaultBackend);
  }
}

}  // namespace

Json writeBridgeVersion(std::string_view app_version, const std::optional<std::string>& webview_version,
                        bool sandboxed) {
  Json out = Json::object();
  out["contract"] = protocol::kContractVersion;
  out["app"] = app_version;
  out["platform"] = kHostPlatform;
  out["arch"] = kHostArch;
  out["webview"] = webview_version ? Json(*webview_version) : Json(nullptr);
  out["sandbox"] = sandboxed ? "on" : "off";
  return out;
}

Json writePlatformCapabilities(std::string_view vault_backend) {
  Json out = Json::object();
  out["kind"] = "desktop";
  out["nativeFiles"] = true;
  out["nativeRecovery"] = true;
  out["cloudBroker"] = true;
  out["aiBroker"] = true;
  out["vault"] = vault_backend;
  out["hostClose"] = true;
  out["fileAssociation"] = true;
  out["singleInstance"] = true;
  out["pwa"] = false;
  out["updater"] = "off";
  out["externalLinks"] = "system-browser";
  return out;
}

void installHandshakeCommands(Dispatcher& dispatcher, HandshakeHooks hooks) {
  auto shared = std::make_shared<const HandshakeHooks>(std::move(hooks));
  dispatcher.setHandler("bridge_version", [shared](const Call& call) {
    call.answerBare(writeBridgeVersion(shared->app_version, askWebviewVersion(shared->webview_version),
                                       askSandbox(shared->web_sandbox)));
  });
  dispatcher.setHandler("platform_capabilities", [shared](const Call& call) {
    // Every call arms and releases again: both are idempotent, so a reloaded
    // page finds the gate armed and the queue ready and empty.
    if (shared->arm_close_gate) shared->arm_close_gate();
    if (shared->release_open_queue) shared->release_open_queue();
    call.runBlocking([shared](const Call& c) {
      c.answerBare(writePlatformCapabilities(probeBackend(shared->vault_backend)));
    });
  });
}

}  // namespace qb::bridge
