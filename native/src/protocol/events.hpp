#pragma once
// The names of the events the host sends the page, as the interface's
// contract file lists them.
#include <string_view>

namespace qb::protocol {

inline constexpr std::string_view kCloseRequestedEvent = "desktop:close-requested";
inline constexpr std::string_view kFileOpenedEvent = "desktop:file-opened";
inline constexpr std::string_view kMenuEvent = "desktop:menu";
inline constexpr std::string_view kCloudSessionEvent = "desktop:cloud-session";
inline constexpr std::string_view kCredentialStatusEvent = "desktop:credential-status";
inline constexpr std::string_view kVaultStatusEvent = "desktop:vault-status";
inline constexpr std::string_view kSecondInstanceEvent = "desktop:second-instance";
inline constexpr std::string_view kUpdateStatusEvent = "desktop:update-status";

}  // namespace qb::protocol
