#include "recovery/recovery_slot.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "protocol/strict_json.hpp"
#include "runtime/hex.hpp"
#include "runtime/utf8.hpp"
#include "security/workspace_envelope.hpp"
#include "storage/file_io.hpp"

namespace qb::recovery {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxFileNameCharacters = 160;
constexpr std::size_t kMaxSavedAtBytes = 40;
constexpr std::size_t kHeaderFields = 7;
constexpr std::array<std::string_view, kHeaderFields> kFieldNames = {
    "revision", "fileName", "savedDigest", "savedAt", "encrypted", "envelopeLen", "envelopeSha256"};

bool isLowerHex64(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct Header {
  std::uint64_t revision = 0;
  RecordFields fields;
  bool encrypted = false;
  std::uint64_t envelope_len = 0;
  std::string envelope_sha256;
};

// An integer token only: neither a fraction nor an exponent, nor a sign.
std::optional<std::uint64_t> unsignedOf(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

// The seven values by field index; `savedDigest` may be absent (null).
std::optional<Header> headerOf(const std::array<const json*, kHeaderFields>& values) {
  for (std::size_t i = 0; i < kHeaderFields; ++i) {
    if (values[i] == nullptr && i != 2) return std::nullopt;
  }
  Header header;
  const auto revision = unsignedOf(*values[0]);
  const auto length = unsignedOf(*values[5]);
  if (!revision || !length || !values[1]->is_string() || !values[3]->is_string() || !values[4]->is_boolean() ||
      !values[6]->is_string()) {
    return std::nullopt;
  }
  if (values[2] != nullptr && !values[2]->is_null()) {
    if (!values[2]->is_string()) return std::nullopt;
    header.fields.saved_digest = values[2]->get<std::string>();
  }
  header.revision = *revision;
  header.fields.file_name = values[1]->get<std::string>();
  header.fields.saved_at = values[3]->get<std::string>();
  header.encrypted = values[4]->get<bool>();
  header.envelope_len = *length;
  header.envelope_sha256 = values[6]->get<std::string>();
  return header;
}

std::optional<Header> parseHeader(std::string_view text) {
  // Repeated keys are refused while parsing; the text is UTF-8 JSON or nothing.
  auto parsed = protocol::parseJsonText<json>(text, protocol::RepeatedKeys::Refuse);
  const auto* value = std::get_if<json>(&parsed);
  if (value == nullptr) return std::nullopt;
  std::array<const json*, kHeaderFields> values{};
  if (value->is_array()) {
    if (value->size() != kHeaderFields) return std::nullopt;
    for (std::size_t i = 0; i < kHeaderFields; ++i) values[i] = &(*value)[i];
    return headerOf(values);
  }
  if (!value->is_object()) return std::nullopt;
  for (const auto& [key, member] : value->items()) {
    const auto it = std::find(kFieldNames.begin(), kFieldNames.end(), key);
    if (it == kFieldNames.end()) return std::nullopt;  // an undeclared key
    values[static_cast<std::size_t>(it - kFieldNames.begin())] = &member;
  }
  return headerOf(values);
}

}  // namespace

std::string_view slotFileName(int slot) { return slot == 0 ? "slot-a.qvlr" : "slot-b.qvlr"; }

bool validateRecoveryRecord(const RecordFields& fields) {
  const std::string_view name = fields.file_name;
  if (name.empty() || !runtime::isValidUtf8(name)) return false;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = runtime::nextScalar(name, at);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == U'/' || c == U'\\') return false;
    if (++characters > kMaxFileNameCharacters) return false;
  }
  if (fields.saved_digest && !isLowerHex64(*fields.saved_digest)) return false;
  const std::string_view at = fields.saved_at;
  if (at.empty() || at.size() > kMaxSavedAtBytes) return false;
  return std::all_of(at.begin(), at.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.' || c == ':';
  });
}

std::vector<std::uint8_t> buildRecoverySlot(std::uint64_t revision, const RecordFields& fields, bool encrypted,
                                            std::span<const std::uint8_t> envelope) {
  nlohmann::ordered_json header;
  header["revision"] = revision;
  header["fileName"] = fields.file_name;
  header["savedDigest"] = fields.saved_digest ? nlohmann::ordered_json(*fields.saved_digest) : nullptr;
  header["savedAt"] = fields.saved_at;
  header["encrypted"] = encrypted;
  header["envelopeLen"] = envelope.size();
  header["envelopeSha256"] = runtime::lowerHex(storage::sha256Of(envelope));
  // Compact, with raw UTF-8; control characters (a line feed too) escaped.
  const std::string line = header.dump(-1, ' ', false, json::error_handler_t::strict);

  std::vector<std::uint8_t> image;
  image.reserve(kSlotMagic.size() + line.size() + 1 + envelope.size());
  image.insert(image.end(), kSlotMagic.begin(), kSlotMagic.end());
  image.insert(image.end(), line.begin(), line.end());
  image.push_back('\n');
  image.insert(image.end(), envelope.begin(), envelope.end());
  return image;
}

namespace {

// A valid record without its envelope, and where the envelope starts; none
// for a damaged file.
struct Checked {
  Header header;
  std::size_t envelope_at = 0;
};

std::optional<Checked> checkSlot(std::span<const std::uint8_t> bytes, std::span<const CheckedEnvelope> checked,
                                 std::vector<CheckedEnvelope>* learned) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(kSlotMagic)) return std::nullopt;
  const std::size_t end = text.find('\n', kSlotMagic.size());
  if (end == std::string_view::npos || end > kSlotMagic.size() + kMaxSlotHeaderBytes) return std::nullopt;
  auto header = parseHeader(text.substr(kSlotMagic.size(), end - kSlotMagic.size()));
  if (!header || header->revision == 0) return std::nullopt;
  const auto envelope = bytes.subspan(end + 1);
  if (envelope.size() != header->envelope_len) return std::nullopt;
  const CheckedEnvelope digest{storage::sha256Of(envelope), header->encrypted};
  if (runtime::lowerHex(digest.digest) != header->envelope_sha256) return std::nullopt;
  if (!validateRecoveryRecord(header->fields)) return std::nullopt;
  if (std::find(checked.begin(), checked.end(), digest) == checked.end()) {
    const auto state = security::inspectWorkspaceEnvelope(
        std::string_view(reinterpret_cast<const char*>(envelope.data()), envelope.size()));
    const auto* passed = std::get_if<security::EnvelopeState>(&state);
    if (passed == nullptr || passed->encrypted != header->encrypted) return std::nullopt;
    if (learned != nullptr) learned->push_back(digest);
  }
  return Checked{std::move(*header), end + 1};
}

RecoveryRecord recordOf(Checked&& valid, std::vector<std::uint8_t> envelope) {
  return RecoveryRecord{valid.header.revision, std::move(valid.header.fields), valid.header.encrypted,
                        std::move(envelope)};
}

}  // namespace

SlotRead parseRecoverySlot(std::span<const std::uint8_t> bytes, std::span<const CheckedEnvelope> checked,
                           std::vector<CheckedEnvelope>* learned) {
  auto valid = checkSlot(bytes, checked, learned);
  if (!valid) return SlotDamaged{};
  const auto envelope = bytes.subspan(valid->envelope_at);
  return recordOf(std::move(*valid), std::vector<std::uint8_t>(envelope.begin(), envelope.end()));
}

SlotRead readRecoverySlot(storage::FsOps& ops, const std::string& folder, int slot,
                          std::span<const CheckedEnvelope> checked, std::vector<CheckedEnvelope>* learned) {
  auto read = storage::readFileCapped(ops, folder + "/" + std::string(slotFileName(slot)), kMaxSlotBytes);
  if (const auto* failure = std::get_if<storage::FileFailure>(&read)) {
    return *failure == storage::FileFailure::NotFound ? SlotRead(SlotMissing{}) : SlotRead(SlotDamaged{});
  }
  // The file's own buffer becomes the envelope: a 75 MiB copy is not made twice.
  auto& bytes = std::get<storage::CappedRead>(read).bytes;
  auto valid = checkSlot(bytes, checked, learned);
  if (!valid) return SlotDamaged{};
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(valid->envelope_at));
  return recordOf(std::move(*valid), std::move(bytes));
}

}  // namespace qb::recovery
