#pragma once
// Opening and sealing encrypted workspace envelopes on the host: the files
// that carry the AI key, which the page never decrypts itself. The format
// is the interface codec's, byte for byte: PBKDF2-HMAC-SHA-256 (600,000
// iterations) to an AES-256-GCM key, the header rebuilt in canonical order
// as additional data. Pure functions; callers run them on the blocking pool.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "protocol/protocol.hpp"
#include "vault/secret.hpp"

namespace qb::security {

inline constexpr std::size_t kWorkspacePayloadBytes = 52'428'800;
inline constexpr std::uint32_t kKdfIterations = 600'000;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kIvBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kFileKeyBytes = 32;

enum class EnvelopeFailure {
  Corrupt,       // not an envelope of this format, damaged, or no snapshot inside
  Unsupported,   // `schemaVersion` present but not the integer 1
  TooLarge,      // the envelope or the plaintext over its limit
  PasswordRule,  // empty, or outside 8 to 1,024 UTF-16 code units
  NotAuthentic,  // the tag does not verify: a wrong password or an altered file
  KeyForm,       // the AI key is not of the provider's key form
  Internal,      // the random source or the cipher failed
};

// corrupt file_corrupt, unsupported file_unsupported, too large
// file_too_large, password rule and not authentic file_password, key form
// credential_invalid, internal internal.
protocol::ErrorCode envelopeErrorCode(EnvelopeFailure failure);

// 8 to 1,024 UTF-16 code units, counted from the UTF-8 bytes as the page
// counts the string: a four-byte sequence counts two.
bool meetsPasswordRule(std::string_view password);

// The 32-byte file key of a password and a salt; false when it cannot be
// made. Tests memoise it; the default is PBKDF2 at 600,000 iterations.
using DeriveFileKey =
    std::function<bool(std::string_view password, std::span<const std::uint8_t> salt, std::span<std::uint8_t> key)>;
// Fills salt and iv; false when the source fails. The default is the
// operating system's.
using FillRandom = std::function<bool(std::span<std::uint8_t>)>;

struct EnvelopeSeams {
  DeriveFileKey derive;  // none: PBKDF2-HMAC-SHA-256
  FillRandom random;     // none: runtime::fillSecureRandom
};

bool deriveFileKey(std::string_view password, std::span<const std::uint8_t> salt, std::span<std::uint8_t> key);

struct DecryptedWorkspace {
  nlohmann::json snapshot;                 // `personalAI.settings.apiKey` is ""
  std::optional<vault::SecretBytes> key;   // the file's AI key, when it has one
  bool includesSecrets = false;
};

std::variant<DecryptedWorkspace, EnvelopeFailure> decryptWorkspaceEnvelope(std::string_view bytes,
                                                                           std::string_view password,
                                                                           const EnvelopeSeams& seams = {});

// The envelope text with `includesSecrets` true and `key` sealed inside.
// The snapshot's copy of the key is wiped before it is released.
std::variant<std::string, EnvelopeFailure> encryptWorkspaceEnvelope(nlohmann::json snapshot, std::string_view password,
                                                                    std::string_view key,
                                                                    const EnvelopeSeams& seams = {});

}  // namespace qb::security
