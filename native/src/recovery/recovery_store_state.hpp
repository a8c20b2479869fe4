#pragma once
// The recovery area: this store, its slot files (recovery_slot) and the
// store's state; the recovery commands are wired in the app area.
//
// The recovery store: the interface's autosaved workspace in two slot files
// written in turn, so a torn write can destroy at most the copy being
// written. Damaged copies are moved aside, never overwritten; an exclusive
// lock on the folder keeps a second running program out; every write names
// the revision it was based on.
//
// Created by the setup step with only its folder: nothing is touched and no
// lock taken until the first recovery command.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "files/dialog_runner.hpp"
#include "files/file_export.hpp"
#include "files/file_service.hpp"
#include "protocol/protocol.hpp"
#include "recovery/recovery_slot.hpp"
#include "storage/fs_ops.hpp"

namespace qb::recovery {

enum class LockFailure { Locked, Unavailable };

// Creates the folder (0700), opens recovery.lock (0600, close-on-exec, no
// link followed), locks it without waiting and sweeps leftover temporary
// files. The descriptor it answers is never closed: the lock ends with the
// process.
std::variant<int, LockFailure> acquireRecoveryLock(storage::FsOps& ops, const std::string& folder);

// Renames a damaged slot to damaged-<ms>-<slot>[-n].qvlr without replacing
// anything, then keeps the three newest such copies.
std::optional<storage::FileFailure> quarantineDamagedSlot(storage::FsOps& ops, const std::string& folder, int slot);
// The same at a given time, in milliseconds since 1970.
std::optional<storage::FileFailure> quarantineDamagedSlot(storage::FsOps& ops, const std::string& folder, int slot,
                                                        std::uint64_t now_ms);

// The body of recovery_read.
struct StoreRead {
  std::string_view status;  // missing, ready, corrupt, locked, unavailable
  std::optional<RecoveryRecord> record;
  struct Previous {
    std::uint64_t revision;
    std::string saved_at;
  };
  std::optional<Previous> previous;
  std::optional<protocol::AppError> error;
  std::optional<std::uint64_t> original_bytes;  // an unreadable copy is held
};

class RecoveryStoreState {
 public:
  // `ops` outlives the store.
  explicit RecoveryStoreState(std::optional<std::filesystem::path> folder, storage::FsOps& ops = storage::systemFs())
      : folder_(std::move(folder)), ops_(ops) {}
  // The program's store lives until the process exits, which ends the lock;
  // a store of a test releases it here.
  ~RecoveryStoreState();
  RecoveryStoreState(const RecoveryStoreState&) = delete;
  RecoveryStoreState& operator=(const RecoveryStoreState&) = delete;

  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  bool available() const { return folder_.has_value(); }
  // Whether this process holds the folder's lock.
  bool locked() const;
  bool holdsUnreadableOriginal() const;

  StoreRead read();
  // The new revision.
  std::variant<std::uint64_t, protocol::AppError> commit(const RecordFields& fields,
                                                         std::optional<std::uint64_t> expected_revision,
                                                         std::span<const std::uint8_t> envelope);
  std::optional<protocol::AppError> clear(std::uint64_t expected_revision);
  files::ExportOutcome exportOriginal(files::FileService& files, files::DialogRunner& dialogs,
                                      std::string_view suggested_name);

 private:
  struct HeldOriginal {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> digest{};
  };
  // Entering the store: the folder's lock is taken once and kept. Answers
  // the refusal when the store cannot be used. Call with store_mutex_ held.
  std::optional<protocol::AppError> enter();
  std::string folderText() const { return folder_->string(); }

  const std::optional<std::filesystem::path> folder_;
  storage::FsOps& ops_;

  mutable std::mutex store_mutex_;
  std::optional<int> lock_fd_;  // never closed
  bool locked_out_ = false;     // another process holds the folder; never retried
  bool broken_ = false;         // an operation was abandoned midway
  // The envelopes of the newest copies, which passed the head check once.
  std::vector<CheckedEnvelope> checked_;

  // Never held together with store_mutex_.
  mutable std::mutex held_mutex_;
  std::optional<HeldOriginal> held_;
};

}  // namespace qb::recovery
