#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <tuple>

#include "recovery/recovery_store_state.hpp"
#include "security/workspace_envelope.hpp"
#include "storage/file_io.hpp"

namespace qb::recovery {
namespace {

using storage::FileFailure;
using storage::FsDescriptor;
using storage::FsOps;
using protocol::AppError;
using protocol::ErrorCode;

constexpr std::string_view kLockName = "recovery.lock";
constexpr std::size_t kKeptDamagedCopies = 3;
constexpr int kMaxQuarantineNames = 1000;
constexpr std::string_view kFallbackMessage = "a damaged copy was kept aside; the latest valid copy is shown";

AppError failureError(FileFailure failure) { return files::appErrorOf(files::fileFailureError(failure)); }

AppError conflict(std::optional<std::uint64_t> current) {
  nlohmann::json::object_t detail;
  detail.emplace("currentRevision", current ? nlohmann::json(*current) : nlohmann::json(false));
  return AppError(ErrorCode::RecoveryConflict).withDetail(std::move(detail));
}

// Sets the broken flag when an exception leaves the store midway, so no
// later command works on a folder in an unknown state.
class BreakOnThrow {
 public:
  explicit BreakOnThrow(bool& broken) : broken_(broken), count_(std::uncaught_exceptions()) {}
  BreakOnThrow(const BreakOnThrow&) = delete;
  BreakOnThrow& operator=(const BreakOnThrow&) = delete;
  ~BreakOnThrow() {
    if (std::uncaught_exceptions() > count_) broken_ = true;
  }

 private:
  bool& broken_;
  int count_;
};

struct Slots {
  std::array<SlotRead, 2> reads;
  int current = -1;  // -1: no valid copy

  const RecoveryRecord* record(int slot) const { return std::get_if<RecoveryRecord>(&reads[slot]); }
  bool damaged(int slot) const { return std::holds_alternative<SlotDamaged>(reads[slot]); }
  bool anyDamaged() const { return damaged(0) || damaged(1); }
};

constexpr std::size_t kCheckedEnvelopes = 4;

// Remembers an envelope that passed the head check; only the newest few.
void remember(std::vector<CheckedEnvelope>& checked, const CheckedEnvelope& envelope) {
  if (std::find(checked.begin(), checked.end(), envelope) != checked.end()) return;
  checked.push_back(envelope);
  if (checked.size() > kCheckedEnvelopes) checked.erase(checked.begin());
}

Slots readSlots(FsOps& ops, const std::string& folder, std::vector<CheckedEnvelope>& checked) {
  std::vector<CheckedEnvelope> learned;
  Slots slots{{readRecoverySlot(ops, folder, 0, checked, &learned), readRecoverySlot(ops, folder, 1, checked, &learned)},
              -1};
  for (const auto& envelope : learned) remember(checked, envelope);
  const auto* a = slots.record(0);
  const auto* b = slots.record(1);
  if (a && b) {
    slots.current = b->revision > a->revision ? 1 : 0;  // a tie: slot 0
  } else if (a) {
    slots.current = 0;
  } else if (b) {
    slots.current = 1;
  }
  return slots;
}

// The folder's entries; empty when it cannot be listed.
std::vector<std::string> listFolder(FsOps& ops, const std::string& folder) {
  std::vector<std::string> names;
  FsDescriptor dir(ops, ops.openDirectory(folder));
  if (!dir.valid() || ops.listDirectory(dir.get(), names) != 0) names.clear();
  return names;
}

// damaged-<16 digits>-<slot>[-<n>].qvlr, as (ms, n); none for any other name.
std::optional<std::pair<std::uint64_t, std::uint64_t>> damagedCopyOrder(std::string_view name) {
  constexpr std::string_view kPrefix = "damaged-";
  constexpr std::string_view kSuffix = ".qvlr";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (rest.size() < 18 || rest[16] != '-' || (rest[17] != '0' && rest[17] != '1')) return std::nullopt;
  const std::string_view digits = rest.substr(0, 16);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t ms = 0;
  for (const char c : digits) ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
  rest.remove_prefix(18);
  std::uint64_t n = 0;
  if (!rest.empty()) {
    if (rest.size() < 2 || rest.size() > 10 || rest[0] != '-' || rest[1] == '0' ||
        rest.substr(1).find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    for (const char c : rest.substr(1)) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::make_pair(ms, n);
}

// The damaged copies, oldest first by their parsed time and number: by
// name, …-0-1.qvlr would sort before the older …-0.qvlr.
std::vector<std::string> damagedCopies(FsOps& ops, const std::string& folder) {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> found;
  for (auto& name : listFolder(ops, folder)) {
    if (const auto order = damagedCopyOrder(name)) found.emplace_back(order->first, order->second, std::move(name));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& entry : found) names.push_back(std::move(std::get<2>(entry)));
  return names;
}

// Damaged slots in slot order, then damaged copies newest first: where an
// unreadable original is looked for.
std::vector<std::string> originalCandidates(FsOps& ops, const std::string& folder, const Slots& slots) {
  std::vector<std::string> paths;
  for (int slot = 0; slot < 2; ++slot) {
    if (slots.damaged(slot)) paths.push_back(folder + "/" + std::string(slotFileName(slot)));
  }
  auto copies = damagedCopies(ops, folder);
  for (auto it = copies.rbegin(); it != copies.rend(); ++it) paths.push_back(folder + "/" + *it);
  return paths;
}

std::optional<storage::FileFailure> unlinkDurably(FsOps& ops, const std::string& folder, std::string_view name) {
  FsDescriptor dir(ops, ops.openDirectory(folder));
  if (!dir.valid()) return storage::classifyErrno(-dir.get());
  if (const int e = ops.unlinkAt(dir.get(), std::string(name))) return storage::classifyErrno(-e);
  if (ops.sync(dir.get()) != 0) return FileFailure::Other;
  return std::nullopt;
}

std::uint64_t nowMilliseconds() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::variant<int, LockFailure> acquireRecoveryLock(FsOps& ops, const std::string& folder) {
  // mkdir -p: every missing folder on the way, private.
  std::string prefix;
  std::size_t at = 0;
  bool created = false;
  while (at < folder.size()) {
    const std::size_t slash = folder.find('/', at + 1);
    prefix = folder.substr(0, slash);
    at = slash == std::string::npos ? folder.size() : slash;
    if (prefix.empty() || prefix == "/") continue;
    const int made = ops.makeDirectory(prefix, 0700);
    if (made != 0 && made != -EEXIST) return LockFailure::Unavailable;
    created = made == 0;
  }
  if (created) {
    // The new folder's name survives a power loss only once its parent is flushed.
    const std::size_t slash = folder.rfind('/');
    FsDescriptor parent(ops, ops.openDirectory(slash == 0 ? "/" : folder.substr(0, slash)));
    if (parent.valid()) ops.sync(parent.get());
  }
  const int fd = ops.openAt(AT_FDCWD, folder + "/" + std::string(kLockName), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                            0600);
  if (fd < 0) return LockFailure::Unavailable;
  if (const int e = ops.lockExclusive(fd)) {
    ops.close(fd);
    return e == -EWOULDBLOCK ? LockFailure::Locked : LockFailure::Unavailable;
  }
  // With the lock held no other writer exists: a temporary file is a
  // leftover of an interrupted write.
  FsDescriptor dir(ops, ops.openDirectory(folder));
  std::vector<std::string> names;
  if (dir.valid() && ops.listDirectory(dir.get(), names) == 0) {
    for (const auto& name : names) {
      if (name.starts_with(".qvl-") && name.ends_with(".tmp")) ops.unlinkAt(dir.get(), name);
    }
  }
  return fd;
}

std::optional<FileFailure> quarantineDamagedSlot(FsOps& ops, const std::string& folder, int slot) {
  return quarantineDamagedSlot(ops, folder, slot, nowMilliseconds());
}

std::optional<FileFailure> quarantineDamagedSlot(FsOps& ops, const std::string& folder, int slot,
                                                 std::uint64_t now_ms) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "damaged-%016llu-%d", static_cast<unsigned long long>(now_ms), slot);
  const std::string from(slotFileName(slot));
  // Never over another copy: a taken name moves on to the next -n.
  bool moved = false;
  for (int n = 0; n < kMaxQuarantineNames && !moved; ++n) {
    const std::string to = std::string(stamp) + (n == 0 ? "" : "-" + std::to_string(n)) + ".qvlr";
    const auto outcome = storage::moveNoClobber(ops, folder, from, to);
    if (outcome.name_taken) continue;
    if (outcome.failure) return outcome.failure;
    moved = true;
  }
  if (!moved) return FileFailure::Other;
  auto copies = damagedCopies(ops, folder);
  for (std::size_t i = 0; i + kKeptDamagedCopies < copies.size(); ++i) {
    FsDescriptor dir(ops, ops.openDirectory(folder));
    if (dir.valid()) ops.unlinkAt(dir.get(), copies[i]);  // best effort
  }
  return std::nullopt;
}

RecoveryStoreState::~RecoveryStoreState() {
  if (lock_fd_) ops_.close(*lock_fd_);
}

bool RecoveryStoreState::locked() const {
  std::lock_guard lock(store_mutex_);
  return lock_fd_.has_value();
}

bool RecoveryStoreState::holdsUnreadableOriginal() const {
  std::lock_guard lock(held_mutex_);
  return held_.has_value();
}

std::optional<AppError> RecoveryStoreState::enter() {
  if (broken_) return AppError(ErrorCode::RecoveryUnavailable);
  if (lock_fd_) return std::nullopt;
  if (!folder_) return AppError(ErrorCode::RecoveryUnavailable);
  if (locked_out_) return AppError(ErrorCode::RecoveryLocked);
  auto acquired = acquireRecoveryLock(ops_, folderText());
  if (const auto* failure = std::get_if<LockFailure>(&acquired)) {
    if (*failure == LockFailure::Unavailable) return AppError(ErrorCode::RecoveryUnavailable);
    locked_out_ = true;
    return AppError(ErrorCode::RecoveryLocked);
  }
  lock_fd_ = std::get<int>(acquired);
  return std::nullopt;
}

StoreRead RecoveryStoreState::read() {
  StoreRead answer;
  std::optional<HeldOriginal> found;
  {
    std::lock_guard lock(store_mutex_);
    BreakOnThrow guard(broken_);
    if (auto refused = enter()) {
      answer.status = refused->code == ErrorCode::RecoveryLocked ? "locked" : "unavailable";
      answer.error = std::move(*refused);
    } else {
      const std::string folder = folderText();
      Slots slots = readSlots(ops_, folder, checked_);
      if (slots.current >= 0) {
        answer.status = "ready";
        if (const auto* other = slots.record(1 - slots.current)) {
          answer.previous = StoreRead::Previous{other->revision, other->fields.saved_at};
        }
        answer.record = std::move(std::get<RecoveryRecord>(slots.reads[slots.current]));
        if (slots.anyDamaged()) {
          answer.error = AppError(ErrorCode::RecoveryCorrupt, std::string(kFallbackMessage))
                             .withDetail(nlohmann::json::object_t{{"fallback", true}});
        }
      } else if (!slots.anyDamaged()) {
        answer.status = "missing";
      } else {
        answer.status = "corrupt";
        answer.error = AppError(ErrorCode::RecoveryCorrupt);
        for (const auto& path : originalCandidates(ops_, folder, slots)) {
          auto read = storage::readFileCapped(ops_, path, kMaxSlotBytes);
          if (const auto* copy = std::get_if<storage::CappedRead>(&read)) {
            found = HeldOriginal{copy->snapshot.size, copy->snapshot.digest};
            answer.original_bytes = copy->snapshot.size;
            break;
          }
        }
      }
    }
  }
  std::lock_guard held(held_mutex_);
  held_ = found;
  return answer;
}

std::variant<std::uint64_t, AppError> RecoveryStoreState::commit(const RecordFields& fields,
                                                                 std::optional<std::uint64_t> expected_revision,
                                                                 std::span<const std::uint8_t> envelope) {
  std::lock_guard lock(store_mutex_);
  BreakOnThrow guard(broken_);
  if (auto refused = enter()) return std::move(*refused);

  const auto state = security::inspectWorkspaceEnvelope(
      std::string_view(reinterpret_cast<const char*>(envelope.data()), envelope.size()));
  if (const auto* failure = std::get_if<FileFailure>(&state)) {
    return AppError(*failure == FileFailure::TooLarge ? ErrorCode::FileTooLarge : ErrorCode::InvalidRequest);
  }
  const auto& checked = std::get<security::EnvelopeState>(state);
  // Recovery copies never carry the AI key, sealed or in the clear.
  if (checked.includesSecrets || checked.keyInTheClear) return AppError(ErrorCode::InvalidRequest);
  if (!validateRecoveryRecord(fields)) return AppError(ErrorCode::InvalidRequest);

  const std::string folder = folderText();
  const Slots slots = readSlots(ops_, folder, checked_);
  std::uint64_t revision = 1;
  int target = 0;
  if (slots.current >= 0) {
    const std::uint64_t current = slots.record(slots.current)->revision;
    if (expected_revision != current) return conflict(current);
    revision = current + 1;
    target = 1 - slots.current;
    if (slots.damaged(target)) {
      if (const auto failure = quarantineDamagedSlot(ops_, folder, target)) return failureError(*failure);
    }
  } else {
    if (expected_revision) return conflict(std::nullopt);
    for (int slot = 0; slot < 2; ++slot) {
      if (!slots.damaged(slot)) continue;
      if (const auto failure = quarantineDamagedSlot(ops_, folder, slot)) return failureError(*failure);
    }
  }

  remember(checked_, CheckedEnvelope{storage::sha256Of(envelope), checked.encrypted});
  const auto image = buildRecoverySlot(revision, fields, checked.encrypted, envelope);
  storage::WriteOptions options;
  options.mode = 0600;
  const auto outcome =
      storage::atomicReplace(ops_, folder + "/" + std::string(slotFileName(target)), image, std::nullopt, options);
  if (outcome.failure) return failureError(*outcome.failure);
  return revision;
}

std::optional<AppError> RecoveryStoreState::clear(std::uint64_t expected_revision) {
  std::lock_guard lock(store_mutex_);
  BreakOnThrow guard(broken_);
  if (auto refused = enter()) return refused;
  const std::string folder = folderText();
  const Slots slots = readSlots(ops_, folder, checked_);
  if (slots.current < 0) return conflict(std::nullopt);
  const std::uint64_t current = slots.record(slots.current)->revision;
  if (expected_revision != current) return conflict(current);
  // The other slot first: a failure midway never leaves the older copy as
  // the current one.
  for (const int slot : {1 - slots.current, slots.current}) {
    std::optional<FileFailure> failure;
    if (slots.damaged(slot)) {
      failure = quarantineDamagedSlot(ops_, folder, slot);
    } else if (slots.record(slot) != nullptr) {
      failure = unlinkDurably(ops_, folder, slotFileName(slot));
    }
    if (failure) return failureError(*failure);
  }
  return std::nullopt;
}

files::ExportOutcome RecoveryStoreState::exportOriginal(files::FileService& files, files::DialogRunner& dialogs,
                                                        std::string_view suggested_name) {
  std::optional<HeldOriginal> held;
  {
    std::lock_guard lock(held_mutex_);
    held = held_;
  }
  if (!held) return files::FileError{ErrorCode::NotFound, nullptr, ""};
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard lock(store_mutex_);
    BreakOnThrow guard(broken_);
    if (auto refused = enter()) return files::FileError{refused->code, nullptr, ""};
    const std::string folder = folderText();
    const Slots slots = readSlots(ops_, folder, checked_);
    bool matched = false;
    for (const auto& path : originalCandidates(ops_, folder, slots)) {
      auto read = storage::readFileCapped(ops_, path, kMaxSlotBytes);
      auto* copy = std::get_if<storage::CappedRead>(&read);
      if (copy && copy->snapshot.size == held->size && copy->snapshot.digest == held->digest) {
        bytes = std::move(copy->bytes);
        matched = true;
        break;
      }
    }
    if (!matched) return files::FileError{ErrorCode::FileChanged, nullptr, ""};
  }
  return files::exportThroughDialog(files, dialogs, "Quillabrandt recovery copy", "qvlr", suggested_name, bytes, ops_);
}

}  // namespace qb::recovery
