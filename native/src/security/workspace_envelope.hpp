#pragma once
// The workspace file envelope as the host sees it without a password: the
// head check that every save and recovery commit runs before it writes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "storage/file_io.hpp"

namespace qb::security {

inline constexpr std::string_view kWorkspaceFileFormat = "tessmorvelle-workspace-file";
inline constexpr std::uint32_t kWorkspaceFileSchema = 1;
// The largest envelope text, in bytes (75 MiB).
inline constexpr std::size_t kWorkspaceFileBytes = 78'643'200;
// The shortest ciphertext text: base64 of a bare 16-byte tag.
inline constexpr std::size_t kMinCiphertextChars = 24;

// What the head check reads of an envelope's top level. Null counts as
// absence for `encryption`, `data` and `ciphertext`; of `format` only
// whether it is the tag is kept, and of the ciphertext only its length,
// since the check never decodes it.
struct EnvelopeHead {
  std::optional<bool> formatIsTag;
  std::optional<std::uint32_t> schemaVersion;
  std::optional<bool> includesSecrets;
  bool encryption = false;
  bool data = false;
  std::optional<std::size_t> ciphertextLength;
  // A non-empty `personalAI.settings.apiKey` somewhere in `data`.
  bool keyInData = false;
};

// The answer of the head check: whether the envelope is encrypted, whether
// it says it carries the AI key, and whether a plain one carries it all the
// same, in the clear (which the interface reads as a damaged file).
struct EnvelopeState {
  bool encrypted = false;
  bool includesSecrets = false;
  bool keyInTheClear = false;
  bool operator==(const EnvelopeState&) const = default;
};

// Reads the head of an envelope in one streaming pass, building no tree.
// Refuses with `TooLarge` above the byte limit and `InvalidContent` for
// anything that is not a plain or an encrypted envelope of this format.
// Looks neither inside `encryption` nor at the snapshot beyond the AI key's
// place; opening the file does the full checks.
std::variant<EnvelopeState, storage::FileFailure> inspectWorkspaceEnvelope(std::string_view bytes);

}  // namespace qb::security
