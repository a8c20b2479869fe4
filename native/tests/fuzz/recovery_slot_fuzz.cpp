// The recovery slot reader over damaged images: a valid slot with bytes
// flipped, cut or appended never crashes the reader and never reads as a
// valid record whose envelope differs from the one written. Raw input is
// read as a slot too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "recovery/recovery_slot.hpp"

namespace {

using qb::fuzz::require;
using qb::recovery::RecoveryRecord;

constexpr std::string_view kEnvelopes[] = {
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":{"n":[1,2,3]}})",
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":{"iv":"x"},)"
    R"("ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  qb::recovery::parseRecoverySlot(input);  // must not crash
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
  if (const auto* record = std::get_if<RecoveryRecord>(&read)) require(record->envelope == written);
  return 0;
}
