#pragma once
// The version of the host contract (commands, events, frame and envelope)
// and of the program. The build reads the first from the interface's
// contract file and the second from the project version, so each is
// written in one place only.
#include <string_view>

namespace qb::protocol {

inline constexpr std::string_view kContractVersion = QB_CONTRACT_VERSION;
inline constexpr std::string_view kAppVersion = QB_APP_VERSION;

}  // namespace qb::protocol
