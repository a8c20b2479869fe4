#pragma once
// One recovery slot file: "QVLR1\n", one compact JSON header line, then the
// workspace envelope. The reader never fails: a file is a valid record,
// missing, or damaged.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/fs_ops.hpp"

namespace qb::recovery {

inline constexpr std::string_view kSlotMagic = "QVLR1\n";
inline constexpr std::size_t kMaxSlotHeaderBytes = 4095;
// Magic, header line with its line feed, and the largest envelope.
inline constexpr std::uint64_t kMaxSlotBytes = 78'647'302;

// slot-a.qvlr for slot 0, slot-b.qvlr for slot 1.
std::string_view slotFileName(int slot);

// What the page knows of a copy, checked the same way on commit and read.
struct RecordFields {
  std::string file_name;
  std::optional<std::string> saved_digest;
  std::string saved_at;
  bool operator==(const RecordFields&) const = default;
};
// fileName 1 to 160 characters without control characters, "/" or "\";
// savedDigest 64 lower-case hex digits when present; savedAt 1 to 40 bytes
// of A-Z a-z 0-9 + - . :
bool validateRecoveryRecord(const RecordFields& fields);

struct RecoveryRecord {
  std::uint64_t revision = 0;
  RecordFields fields;
  bool encrypted = false;
  std::vector<std::uint8_t> envelope;
  bool operator==(const RecoveryRecord&) const = default;
};

struct SlotMissing {
  bool operator==(const SlotMissing&) const = default;
};
struct SlotDamaged {
  bool operator==(const SlotDamaged&) const = default;
};
using SlotRead = std::variant<RecoveryRecord, SlotMissing, SlotDamaged>;

// The whole file image, built in one buffer.
std::vector<std::uint8_t> buildRecoverySlot(std::uint64_t revision, const RecordFields& fields, bool encrypted,
                                            std::span<const std::uint8_t> envelope);

// An envelope that already passed the head check, by its SHA-256: the same
// bytes pass it again, so a store need not parse a copy it wrote or read
// once more on every command.
struct CheckedEnvelope {
  std::array<std::uint8_t, 32> digest{};
  bool encrypted = false;
  bool operator==(const CheckedEnvelope&) const = default;
};

// The checks of a file's bytes: a record or damaged. An envelope among
// `checked` skips the head check; one that passes it is added to `learned`.
SlotRead parseRecoverySlot(std::span<const std::uint8_t> bytes, std::span<const CheckedEnvelope> checked = {},
                           std::vector<CheckedEnvelope>* learned = nullptr);

// Reads `folder`/slot file within the cap: missing only when there is no
// such entry; a folder or link in its place is damaged.
SlotRead readRecoverySlot(storage::FsOps& ops, const std::string& folder, int slot,
                          std::span<const CheckedEnvelope> checked = {}, std::vector<CheckedEnvelope>* learned = nullptr);

}  // namespace qb::recovery
