// The head check reads the envelope in one pass that keeps no value but the
// six recognised members' scalars: the snapshot of a 75 MiB file is checked
// as JSON and skipped, and a base64 ciphertext is skipped a word at a time.
#include "security/workspace_envelope.hpp"

#include <cstdint>
#include <iterator>
#include <limits>

#include "runtime/json_scan.hpp"

namespace qb::security {
namespace {

using runtime::JsonKind;
using runtime::JsonText;
using runtime::JsonValue;

enum class Member : std::uint8_t { Format, SchemaVersion, IncludesSecrets, Encryption, Data, Ciphertext, Other };

Member memberNamed(const JsonText& name) {
  if (name == "format") return Member::Format;
  if (name == "schemaVersion") return Member::SchemaVersion;
  if (name == "includesSecrets") return Member::IncludesSecrets;
  if (name == "encryption") return Member::Encryption;
  if (name == "data") return Member::Data;
  if (name == "ciphertext") return Member::Ciphertext;
  return Member::Other;
}

// A number token that is a plain integer of at most 32 bits: no sign, no
// fraction, no exponent (the grammar rules out leading zeros).
std::optional<std::uint32_t> smallUnsigned(std::string_view token) {
  std::uint64_t value = 0;
  for (const char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Every answer says whether the scan goes on; a false one ends it as
// malformed, so a wrong type or a repeated member stops the pass at once.
// Below the top level it follows only the AI key's place in the snapshot,
// `data.personalAI.settings.apiKey`, into every object of those names.
class HeadReader final : public runtime::JsonMemberVisitor {
 public:
  EnvelopeHead head;

  bool enter(const JsonText& name) override {
    static constexpr std::string_view kPath[] = {"data", "personalAI", "settings"};
    if (depth_ >= std::size(kPath) || !(name == kPath[depth_])) return false;
    ++depth_;
    return true;
  }
  void leave() override { --depth_; }

  bool member(const JsonText& name, const JsonValue& value) override {
    if (depth_ > 0) {
      if (depth_ == 3 && name == "apiKey" && value.kind == JsonKind::String && value.text->length > 0) {
        head.keyInData = true;
      }
      return true;
    }
    const Member member = memberNamed(name);
    if (member == Member::Other) return true;
    const auto bit = 1u << static_cast<unsigned>(member);
    if (seen_ & bit) return false;
    seen_ |= bit;
    switch (member) {
      case Member::Format:
        if (value.kind != JsonKind::String) return false;
        head.formatIsTag = *value.text == kWorkspaceFileFormat;
        return true;
      case Member::SchemaVersion:
        if (value.kind != JsonKind::Number) return false;
        head.schemaVersion = smallUnsigned(value.number);
        return head.schemaVersion.has_value();
      case Member::IncludesSecrets:
        if (value.kind != JsonKind::Boolean) return false;
        head.includesSecrets = value.boolean;
        return true;
      case Member::Encryption:
        head.encryption = value.kind != JsonKind::Null;
        return true;
      case Member::Data:
        head.data = value.kind != JsonKind::Null;
        return true;
      case Member::Ciphertext:
        if (value.kind == JsonKind::String) head.ciphertextLength = value.text->length;
        return value.kind == JsonKind::String || value.kind == JsonKind::Null;
      case Member::Other:
        break;
    }
    return true;
  }

 private:
  unsigned seen_ = 0;
  std::size_t depth_ = 0;  // of the entered objects on the key's path
};

}  // namespace

std::variant<EnvelopeState, storage::FileFailure> inspectWorkspaceEnvelope(std::string_view bytes) {
  using storage::FileFailure;
  if (bytes.size() > kWorkspaceFileBytes) return FileFailure::TooLarge;
  HeadReader reader;
  // A byte-order mark is not JSON white space, so an envelope with one is refused.
  if (!runtime::scanJsonText(bytes, {.object_only = true}, &reader)) return FileFailure::InvalidContent;
  const EnvelopeHead& head = reader.head;
  if (!head.formatIsTag || !head.schemaVersion || !head.includesSecrets) return FileFailure::InvalidContent;
  if (!*head.formatIsTag || *head.schemaVersion != kWorkspaceFileSchema) return FileFailure::InvalidContent;
  if (head.encryption) {
    if (head.ciphertextLength.value_or(0) < kMinCiphertextChars || head.data) return FileFailure::InvalidContent;
    return EnvelopeState{true, *head.includesSecrets};
  }
  if (!head.data || *head.includesSecrets || head.ciphertextLength) return FileFailure::InvalidContent;
  return EnvelopeState{false, false, head.keyInData};
}

}  // namespace qb::security
