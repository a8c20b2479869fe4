#pragma once
// The head check as it first stood: nlohmann's SAX parser with a handler
// that follows only the depth. The fuzz targets keep it as the reference
// that the product's own scanner must agree with.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "security/workspace_envelope.hpp"

namespace qb::fuzz::sax {

using security::EnvelopeState;
using security::kMinCiphertextChars;
using security::kWorkspaceFileBytes;
using security::kWorkspaceFileFormat;
using security::kWorkspaceFileSchema;

using nlohmann::json;

enum class Member : std::uint8_t { Format, SchemaVersion, IncludesSecrets, Encryption, Data, Ciphertext, Other };

inline Member memberNamed(std::string_view name) {
  if (name == "format") return Member::Format;
  if (name == "schemaVersion") return Member::SchemaVersion;
  if (name == "includesSecrets") return Member::IncludesSecrets;
  if (name == "encryption") return Member::Encryption;
  if (name == "data") return Member::Data;
  if (name == "ciphertext") return Member::Ciphertext;
  return Member::Other;
}

// Every callback answers whether the parse goes on; a false answer ends it
// as malformed, so a wrong type stops the pass at once.
class SaxHeadReader {
 public:
  struct {
    std::optional<std::string> format;
    std::optional<std::uint32_t> schemaVersion;
    std::optional<bool> includesSecrets;
    bool encryption = false;
    bool data = false;
    std::optional<std::size_t> ciphertextLength;
  } head;

  bool null() { return scalar(Kind::Null); }
  bool boolean(bool value) {
    if (depth_ == 1 && member_ == Member::IncludesSecrets) {
      head.includesSecrets = value;
      return true;
    }
    return scalar(Kind::Other);
  }
  bool number_integer(json::number_integer_t value) {
    if (depth_ == 1 && member_ == Member::SchemaVersion) {
      return value >= 0 && setSchema(static_cast<std::uint64_t>(value));
    }
    return scalar(Kind::Other);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (depth_ == 1 && member_ == Member::SchemaVersion) return setSchema(value);
    return scalar(Kind::Other);
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(Kind::Other); }
  bool string(json::string_t& value) {
    if (depth_ == 1 && member_ == Member::Format) {
      head.format = value;
      return true;
    }
    if (depth_ == 1 && member_ == Member::Ciphertext) {
      head.ciphertextLength = value.size();
      return true;
    }
    return scalar(Kind::Other);
  }
  bool binary(json::binary_t&) { return false; }  // not produced by JSON text

  bool start_object(std::size_t) {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open();
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) {
    if (depth_ == 0) return false;  // the top value must be an object
    return open();
  }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    if (depth_ != 1) return true;
    member_ = memberNamed(name);
    if (member_ == Member::Other) return true;
    const auto bit = static_cast<unsigned>(1u << static_cast<unsigned>(member_));
    if (seen_ & bit) return false;  // a repeated member
    seen_ |= bit;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Kind : std::uint8_t { Null, Other };

  // A scalar: the top value (not an object), deep inside a member (skipped),
  // or a recognised member's value.
  bool scalar(Kind kind) {
    if (depth_ == 0) return false;
    if (depth_ > 1) return true;
    switch (member_) {
      case Member::Format:
      case Member::SchemaVersion:
      case Member::IncludesSecrets:
        return false;  // wrong type
      case Member::Ciphertext:
        return kind == Kind::Null;
      case Member::Encryption:
        head.encryption = kind != Kind::Null;
        return true;
      case Member::Data:
        head.data = kind != Kind::Null;
        return true;
      case Member::Other:
        return true;
    }
    return false;
  }

  // An object or array as a value: a member's when it opens at depth 1.
  bool open() {
    if (depth_ == 1) {
      switch (member_) {
        case Member::Format:
        case Member::SchemaVersion:
        case Member::IncludesSecrets:
        case Member::Ciphertext:
          return false;
        case Member::Encryption:
          head.encryption = true;
          break;
        case Member::Data:
          head.data = true;
          break;
        case Member::Other:
          break;
      }
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  bool setSchema(std::uint64_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    head.schemaVersion = static_cast<std::uint32_t>(value);
    return true;
  }

  std::size_t depth_ = 0;
  Member member_ = Member::Other;
  unsigned seen_ = 0;
};

inline std::variant<EnvelopeState, storage::FileFailure> saxEnvelopeHead(std::string_view bytes) {
  using storage::FileFailure;
  if (bytes.size() > kWorkspaceFileBytes) return FileFailure::TooLarge;
  // The JSON reader would skip a byte-order mark; an envelope never has one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return FileFailure::InvalidContent;
  SaxHeadReader reader;
  if (!json::sax_parse(bytes.begin(), bytes.end(), &reader)) return FileFailure::InvalidContent;
  const auto& head = reader.head;
  if (!head.format || !head.schemaVersion || !head.includesSecrets) return FileFailure::InvalidContent;
  if (*head.format != kWorkspaceFileFormat || *head.schemaVersion != kWorkspaceFileSchema) {
    return FileFailure::InvalidContent;
  }
  if (head.encryption) {
    if (head.ciphertextLength.value_or(0) < kMinCiphertextChars || head.data) return FileFailure::InvalidContent;
    return EnvelopeState{true, *head.includesSecrets};
  }
  if (!head.data || *head.includesSecrets || head.ciphertextLength) return FileFailure::InvalidContent;
  return EnvelopeState{false, false};
}

}  // namespace qb::fuzz::sax
