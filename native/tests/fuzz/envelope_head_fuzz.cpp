// Arbitrary bytes through the workspace envelope head check, against two
// references: the head check as it first stood on nlohmann's SAX parser,
// and a slow one that parses the whole text into a tree and reads the
// members from it. The first byte picks where the rest goes: the whole text,
// or spliced into one member's value or name in a plain or an encrypted
// envelope, so the member rules are reached. All three must give the same
// verdict on every input, but for the library's NUL rule (fuzz_input.hpp).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "sax_envelope_head.hpp"
#include "security/workspace_envelope.hpp"

namespace {

using nlohmann::json;
using qb::storage::FileFailure;
using qb::fuzz::require;
using qb::fuzz::splice;
using qb::security::EnvelopeState;
using Verdict = std::variant<EnvelopeState, FileFailure>;

constexpr std::string_view kRecords[] = {
    "@",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":null,"data":@})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":@,"includesSecrets":false,"encryption":null,"data":{}})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":@,"encryption":{"iv":"x"},)"
    R"("ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":true,"encryption":@,)"
    R"("ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"@})",
    R"({"format":@,"schemaVersion":1,"includesSecrets":false,"encryption":{},"ciphertext":@})",
    R"({@"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":[]})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":null,"data":{},"@":0})",
};

constexpr const char* kMembers[] = {"format", "schemaVersion", "includesSecrets", "encryption", "data", "ciphertext"};

// The rules read off a whole tree. Repeats of the six members are found by
// the parser's callback, since the tree keeps only the last of them.
Verdict reference(std::string_view bytes) {
  if (bytes.size() > qb::security::kWorkspaceFileBytes) return FileFailure::TooLarge;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    return FileFailure::InvalidContent;
  }
  std::set<std::string> seen;
  bool repeated = false;
  const json::parser_callback_t noteKeys = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& name = parsed.get_ref<const std::string&>();
      for (const char* member : kMembers) {
        if (name == member && !seen.insert(name).second) repeated = true;
      }
    }
    return true;
  };
  const json value = json::parse(bytes.begin(), bytes.end(), noteKeys, false);
  if (value.is_discarded() || !value.is_object() || repeated) return FileFailure::InvalidContent;

  const auto member = [&](const char* name) -> const json* {
    const auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  const json* format = member("format");
  const json* schema = member("schemaVersion");
  const json* secrets = member("includesSecrets");
  const json* encryption = member("encryption");
  const json* data = member("data");
  const json* ciphertext = member("ciphertext");
  if (!format || !format->is_string()) return FileFailure::InvalidContent;
  if (!schema) return FileFailure::InvalidContent;
  const bool schemaInRange =
      (schema->is_number_unsigned() && schema->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) ||
      (schema->is_number_integer() && schema->get<std::int64_t>() >= 0 &&
       schema->get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max());
  if (!schemaInRange) return FileFailure::InvalidContent;
  if (!secrets || !secrets->is_boolean()) return FileFailure::InvalidContent;
  if (ciphertext && !ciphertext->is_string() && !ciphertext->is_null()) return FileFailure::InvalidContent;
  if (format->get_ref<const std::string&>() != qb::security::kWorkspaceFileFormat || schema->get<std::int64_t>() != 1) {
    return FileFailure::InvalidContent;
  }
  const auto present = [](const json* v) { return v && !v->is_null(); };
  const bool includes = secrets->get<bool>();
  if (present(encryption)) {
    if (!present(ciphertext) || ciphertext->get_ref<const std::string&>().size() < 24 || present(data)) {
      return FileFailure::InvalidContent;
    }
    return EnvelopeState{true, includes};
  }
  if (!present(data) || includes || present(ciphertext)) return FileFailure::InvalidContent;
  return EnvelopeState{false, false};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = splice(kRecords[data[0] % std::size(kRecords)], rest);
  const Verdict fast = qb::security::inspectWorkspaceEnvelope(text);
  const Verdict sax = qb::fuzz::sax::saxEnvelopeHead(text);
  const Verdict slow = reference(text);
  require(sax == slow);
  const bool accepted = std::holds_alternative<EnvelopeState>(sax);
  if (accepted && !qb::fuzz::acceptedWithoutNulTail(accepted, text)) {
    require(fast == Verdict(FileFailure::InvalidContent));
  } else {
    require(fast == sax);
  }
  return 0;
}
