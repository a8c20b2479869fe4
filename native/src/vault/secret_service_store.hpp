#pragma once
// The operating system's credential store on Linux: the Secret Service
// (a keyring daemon on the session bus), through libsecret. One item per
// (service, entry name) in the default collection, holding the bytes.
//
// Copies this program cannot wipe: libsecret's own buffers, the D-Bus
// messages that carry the secret to and from the daemon, and the page's
// copy of a key the user typed (WebKit). Every copy of ours is wiped.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "vault/vault.hpp"

struct _GError;

namespace qb::vault {

inline constexpr std::string_view kSecretSchemaName = "com.quillabrandt.desktop.Credential";
// A store call that has not answered by then is abandoned: the vault's lock
// is held across it, so a hung bus or an unanswered unlock prompt would
// otherwise hold up every status read and key load.
inline constexpr std::chrono::milliseconds kStoreCallLimit{60000};

std::unique_ptr<CredentialBackend> makeSecretServiceStore(std::string_view service,
                                                          std::chrono::milliseconds limit = kStoreCallLimit);

// How a failed store call reads, by the error libsecret or D-Bus gave;
// `timed_out` when the call was abandoned at the limit.
VaultError secretServiceError(const _GError* error, bool timed_out);

// The first `count` characters of a UTF-8 text, never cut inside one.
std::string firstCharacters(std::string_view text, std::size_t count);

}  // namespace qb::vault
