// The recovery slot reader over damaged images: a valid slot with bytes
// flipped, cut or appended never reads as a valid record whose envelope
// differs from the one written. Raw input is read as a slot too. Bytes are
// never "missing"; a record that is read has valid fields and an envelope
// that passes the head check as what the header says, and built again it
// reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "recovery/recovery_slot.hpp"
#include "security/workspace_envelope.hpp"

namespace {

using qb::fuzz::require;
using qb::recovery::RecoveryRecord;

// Refused as damaged, or read back the same.
const RecoveryRecord* checkRead(const qb::recovery::SlotRead& read) {
  require(!std::holds_alternative<qb::recovery::SlotMissing>(read));
  const auto* record = std::get_if<RecoveryRecord>(&read);
  if (!record) return nullptr;
  require(qb::recovery::validateRecoveryRecord(record->fields));
  const std::string_view envelope(reinterpret_cast<const char*>(record->envelope.data()), record->envelope.size());
  const auto head = qb::security::inspectWorkspaceEnvelope(envelope);
  require(std::holds_alternative<qb::security::EnvelopeState>(head) &&
          std::get<qb::security::EnvelopeState>(head).encrypted == record->encrypted);
  const auto image = qb::recovery::buildRecoverySlot(record->revision, record->fields, record->encrypted, record->envelope);
  require(qb::recovery::parseRecoverySlot(image) == qb::recovery::SlotRead(*record));
  return record;
}

constexpr std::string_view kEnvelopes[] = {
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":{"n":[1,2,3]}})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":{"iv":"x"},)"
    R"("ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  checkRead(qb::recovery::parseRecoverySlot(input));
  if (size < 2) return 0;

  // The first byte picks the written image; then pairs of (position, xor)
  // damage it, and a last odd byte cuts or extends it.
  const std::string_view envelope = kEnvelopes[data[0] % 2];
  const std::vector<std::uint8_t> written(envelope.begin(), envelope.end());
  const qb::recovery::RecordFields fields{"plan \xc3\xa4.quillabrandt", std::nullopt, "2026-01-31T08:15:00.000Z"};
  std::vector<std::uint8_t> image = qb::recovery::buildRecoverySlot(7, fields, data[0] % 2 == 1, written);
  std::size_t at = 1;
  for (; at + 1 < size; at += 2) {
    const std::size_t position = (static_cast<std::size_t>(data[at]) * 131) % image.size();
    image[position] ^= data[at + 1];
  }
  if (at < size) {
    const std::uint8_t last = data[at];
    if (last & 1) {
      image.resize(image.size() - std::min<std::size_t>(last >> 1, image.size()));
    } else {
      image.insert(image.end(), last >> 1, ' ');
    }
  }
  const auto read = qb::recovery::parseRecoverySlot(image);
  if (const auto* record = checkRead(read)) require(record->envelope == written);
  return 0;
}
