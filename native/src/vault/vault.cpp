/*
 * Guards access to a credential store and remembers deletions the store refused. Reads, writes and
 * status reads share one path: under mutex_ they load the tombstones once, retry the refused
 * deletions, then call the store; after the lock is released, listeners hear which tombstones
 * went. While a name has a tombstone, reads of it answer empty although the store may still hold
 * the record. Where both locks are needed, mutex_ is taken before tombstones_mutex_, and a change
 * must keep that order.
 */
#include "vault/vault.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "protocol/strict_json.hpp"
#include "storage/file_io.hpp"

namespace qb::vault {
namespace {

// Entries are copied in and out under the store's own mutex, so a caller's bytes do not change
// when an entry is later replaced or removed. The transparent std::less<> lets a string_view be
// looked up without building a string.
class MemoryStore final : public CredentialBackend {
 public:
  VaultStatus info() override {
    return {VaultBackend::Memory, VaultState::Available, false, std::string("platform store disabled")};
  }

  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view name) override {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(name);
    if (found == entries_.end()) return std::optional<SecretBytes>();
    return std::optional<SecretBytes>(found->second);
  }

  std::optional<VaultError> set(std::string_view name, const SecretBytes& bytes) override {
    // Exactly 16384 bytes still fit; at 16385 the call is refused before the map is touched, so an
    // earlier entry of that name stays.
    if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(std::string(name), bytes);  // the replaced bytes wipe themselves
    return std::nullopt;
  }

  std::optional<VaultError> remove(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (const auto found = entries_.find(name); found != entries_.end()) entries_.erase(found);
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SecretBytes, std::less<>> entries_;
};

// Stands in for the operating system's store while the program has no
// client for it: every call fails as a store that cannot be reached.
class UnreachableStore final : public CredentialBackend {
 public:
  VaultStatus info() override {
    return {VaultBackend::None, VaultState::Unavailable, false, std::string(kText)};
  }
  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view) override { return failure(); }
  std::optional<VaultError> set(std::string_view, const SecretBytes& bytes) override {
    // Size is checked first, so an oversized secret gets the same answer here as from the memory
    // store.
    if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
    return failure();
  }
  std::optional<VaultError> remove(std::string_view) override { return failure(); }

 private:
  static constexpr std::string_view kText = "credential store unavailable";
  static VaultError failure() { return {VaultError::Kind::Unavailable, std::string(kText)}; }
};

}  // namespace

std::string_view backendName(VaultBackend backend) {
  switch (backend) {
    case VaultBackend::Keychain:
      return "keychain";
    case VaultBackend::CredentialManager:
      return "credential-manager";
    case VaultBackend::SecretService:
      return "secret-service";
    case VaultBackend::Memory:
      return "memory";
    case VaultBackend::None:
      return "none";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new enumerator has no name here.
  return "none";
}

std::string_view stateName(VaultState state) {
  switch (state) {
    case VaultState::Available:
      return "available";
    case VaultState::Locked:
      return "locked";
    case VaultState::Unavailable:
      return "unavailable";
    case VaultState::Denied:
      return "denied";
  }
  return "unavailable";
}

protocol::Json writeVaultStatus(const VaultStatus& status) {
  protocol::Json out = protocol::Json::object();
  out["backend"] = backendName(status.backend);
  out["state"] = stateName(status.state);
  out["persistent"] = status.persistent;
  // The key is written even without a detail. Both arms are built as Json because the conditional
  // needs one common type.
  out["detail"] = status.detail ? protocol::Json(*status.detail) : protocol::Json(nullptr);
  return out;
}

// Text travels only with Unavailable and Other; for the remaining kinds the code alone is passed
// on.
protocol::AppError vaultErrorCode(const VaultError& error) {
  using protocol::AppError;
  using protocol::ErrorCode;
  switch (error.kind) {
    case VaultError::Kind::Unavailable:
      return AppError(ErrorCode::VaultUnavailable, error.text);
    case VaultError::Kind::Locked:
      return AppError(ErrorCode::VaultLocked);
    case VaultError::Kind::Denied:
      return AppError(ErrorCode::VaultDenied);
    case VaultError::Kind::TooLarge:
      return AppError(ErrorCode::InvalidRequest);
    case VaultError::Kind::NotFound:
      return AppError(ErrorCode::NotFound);
    case VaultError::Kind::Other:
      return AppError(ErrorCode::Internal, error.text);
  }
  return AppError(ErrorCode::Internal);
}

std::unique_ptr<CredentialBackend> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

std::string timeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  using Ticks = duration<std::int64_t, std::ratio<1, 10000000>>;  // 100 ns
  // floor rounds down even before 1970, where a cast would round towards zero. One tick before the
  // epoch gives day -1 and 863999999999 ticks within it, so the text is
  // 1969-12-31T23:59:59.9999999Z and no part turns negative.
  const auto ticks = floor<Ticks>(when.time_since_epoch());
  const auto day = floor<days>(ticks);
  const year_month_day date{sys_days(day)};
  const int y = static_cast<int>(date.year());
  // The year field has four digits and no sign, so years below 0 give an empty text too.
  if (y < 0 || y > 9999) return {};
  const auto in_day = ticks - day;
  const auto h = duration_cast<hours>(in_day);
  const auto m = duration_cast<minutes>(in_day - h);
  const auto sec = duration_cast<seconds>(in_day - h - m);
  const auto fraction = (in_day - h - m - sec).count();  // in 100 ns
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld", y, static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(h.count()), static_cast<int>(m.count()),
                static_cast<long long>(sec.count()));
  std::string out(text);
  if (fraction != 0) {
    char digits[16];
    // Ticks become nanoseconds padded to nine digits, which keeps the leading zeros. 5000000 ticks
    // give "500000000" and then ".5"; a single tick gives "000000100" and then ".0000001".
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(fraction) * 100);
    std::string f(digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

namespace {

constexpr std::uint64_t kTombstoneFileCap = 1 << 20;

VaultError unavailable(std::string_view text) { return {VaultError::Kind::Unavailable, std::string(text)}; }

// The tombstone file, or its fault. Unknown members are ignored; the array
// form carries the two values in order.
std::variant<std::map<std::string, std::string>, VaultError> parseTombstoneFile(std::string_view text) {
  const VaultError corrupt = unavailable("vault revocation state is corrupt");
  // Repeated keys are refused, so a name listed twice makes the file corrupt instead of letting
  // one of the two times win.
  auto parsed = protocol::parseJsonText<nlohmann::json>(text, protocol::RepeatedKeys::Refuse);
  if (!std::holds_alternative<nlohmann::json>(parsed)) return corrupt;
  const auto& root = std::get<nlohmann::json>(parsed);
  const nlohmann::json* version = nullptr;
  const nlohmann::json* revoked = nullptr;
  if (root.is_object()) {
    if (auto it = root.find("version"); it != root.end()) version = &*it;
    if (auto it = root.find("revoked"); it != root.end()) revoked = &*it;
  } else if (root.is_array() && root.size() == 2) {
    version = &root[0];
    revoked = &root[1];
  }
  if (version == nullptr || revoked == nullptr) return corrupt;
  if (!version->is_number_integer()) return corrupt;
  // The two signs are tested apart because a huge unsigned number would wrap when read as signed:
  // 18446744073709551615 would become -1. A version of 256 is corrupt, while 2 passes here and is
  // turned down below as unsupported.
  if (version->is_number_unsigned() ? version->get<std::uint64_t>() > 255
                                    : (version->get<std::int64_t>() < 0 || version->get<std::int64_t>() > 255))
    return corrupt;
  if (!revoked->is_object()) return corrupt;
  std::map<std::string, std::string> out;
  for (const auto& [name, when] : revoked->items()) {
    if (!when.is_string()) return corrupt;
    out.emplace(name, when.get<std::string>());
  }
  // Checked last, so a file with a malformed "revoked" member is reported as corrupt whatever its
  // version.
  if (version->get<std::int64_t>() != 1) return unavailable("vault revocation state version is unsupported");
  return out;
}

}  // namespace

// Only stores what it is given. fs_ is a reference, so a file system passed through the seams must
// outlive the vault.
CredentialVault::CredentialVault(VaultConfig config, PlatformStoreFactory platform_store, VaultSeams seams)
    : config_(std::move(config)),
      platform_store_(std::move(platform_store)),
      fs_(seams.fs != nullptr ? *seams.fs : storage::systemFs()),
      clock_(seams.clock ? std::move(seams.clock) : Clock([] { return std::chrono::system_clock::now(); })) {}

std::string CredentialVault::now() const { return timeText(clock_()); }

// The choice is made once and kept for the vault's life. Callers hold mutex_, which is what keeps
// two threads from building two backends.
CredentialBackend& CredentialVault::backend() {
  if (!backend_) {
    if (!config_.use_platform_store) {
      backend_ = makeMemoryStore();
    } else if (platform_store_) {
      backend_ = platform_store_(config_.service);
    }
    // Covers both a missing factory and one that returned null, so the dereference below has an
    // object.
    if (!backend_) backend_ = std::make_unique<UnreachableStore>();
  }
  return *backend_;
}

const VaultError* CredentialVault::tombstoneFailure() {
  if (!tombstones_loaded_) {
    // Set before the read, so the outcome sticks: after an unreadable or corrupt file this vault
    // keeps answering with the same failure and does not read the file again.
    tombstones_loaded_ = true;
    if (config_.dir) {
      const auto read = storage::readFileCapped(fs_, (*config_.dir / kTombstoneFile).string(), kTombstoneFileCap);
      if (const auto* failure = std::get_if<storage::FileFailure>(&read)) {
        // A missing file means nothing was revoked. Any other failure has to block use, because
        // names hidden by an earlier run would otherwise become readable again.
        if (*failure != storage::FileFailure::NotFound)
          tombstone_failure_ = unavailable("vault revocation state is unreadable");
      } else {
        const auto& bytes = std::get<storage::CappedRead>(read).bytes;
        auto parsed = parseTombstoneFile({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        if (auto* error = std::get_if<VaultError>(&parsed)) {
          tombstone_failure_ = std::move(*error);
        } else {
          std::lock_guard lock(tombstones_mutex_);
          // These came from disk, so they start out as saved.
          for (auto& [name, when] : std::get<0>(parsed)) tombstones_.emplace(name, Tombstone{std::move(when), true});
        }
      }
    }
  }
  return tombstone_failure_ ? &*tombstone_failure_ : nullptr;
}

// Writes the whole map, not just the change, so a success covers every tombstone held at that
// moment. Without a folder it fails, and tombstones then last only as long as the process.
std::optional<VaultError> CredentialVault::saveTombstones() {
  if (!config_.dir) return unavailable("vault state directory unknown");
  const VaultError failed = unavailable("vault state write failed");
  const std::string path = (*config_.dir / kTombstoneFile).string();
  if (tombstones_.empty()) {
    // With nothing left to record the file itself is removed. One that is already gone counts as
    // success.
    const int removed = fs_.unlinkAt(AT_FDCWD, path);
    if (removed < 0 && removed != -ENOENT) return failed;
    return std::nullopt;
  }
  // create_directories returns true only when it made the folder, so an existing folder keeps its
  // permissions. A failure to create it or to set its permissions ends up in the same error
  // variable.
  std::error_code error;
  // The folder holds only this file; nobody else needs to look in it.
  if (std::filesystem::create_directories(*config_.dir, error))
    std::filesystem::permissions(*config_.dir, std::filesystem::perms::owner_all, error);
  if (error) return failed;
  protocol::Json revoked = protocol::Json::object();
  for (const auto& [name, tombstone] : tombstones_) revoked[name] = tombstone.revoked_at;
  protocol::Json file = protocol::Json::object();
  file["version"] = 1;
  file["revoked"] = std::move(revoked);
  const std::string text = protocol::writeCompact(file);
  const auto outcome = storage::atomicReplace(
      fs_, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), std::nullopt,
      storage::WriteOptions{0600});
  // A replacement not known to be durable counts as failed, since callers take success to mean the
  // tombstone will outlast the process.
  if (!outcome.durable()) return failed;
  return std::nullopt;
}

// Forgets the tombstone in memory and on disk together, or in neither. Unchanged means there was
// none, so callers have nothing to announce.
std::variant<CredentialVault::Cleared, VaultError> CredentialVault::clearRevocation(std::string_view name) {
  if (const auto* failure = tombstoneFailure()) return *failure;
  std::lock_guard lock(tombstones_mutex_);
  const auto found = tombstones_.find(name);
  if (found == tombstones_.end()) return Cleared::Unchanged;
  // Taken out of the map first, because saveTombstones writes whatever the map holds. The
  // extracted node can be put back as it was if the write fails.
  auto removed = tombstones_.extract(found);
  // The file needs rewriting only if it may list something: this tombstone or another one was
  // saved. When all are held in memory only, the disk is left alone.
  bool rewrite = removed.mapped().saved;
  for (const auto& [other, tombstone] : tombstones_) rewrite = rewrite || tombstone.saved;
  if (rewrite) {
    if (auto error = saveTombstones()) {
      tombstones_.insert(std::move(removed));
      return *error;
    }
  }
  return Cleared::Changed;
}

// Tries every refused deletion again and returns the names whose tombstones went. A store that
// still refuses one is not an error here; only unusable tombstone state is.
std::variant<std::vector<std::string>, VaultError> CredentialVault::retryRevokedEntries() {
  if (const auto* failure = tombstoneFailure()) return *failure;
  std::vector<std::string> names;
  {
    std::lock_guard lock(tombstones_mutex_);
    // Names are copied because clearRevocation locks the same non-recursive mutex and takes
    // entries out of the map being walked.
    for (const auto& [name, tombstone] : tombstones_) names.push_back(name);
  }
  std::vector<std::string> cleared;
  for (const auto& name : names) {
    if (backend().remove(name)) continue;  // still refused: tried again next time
    const auto outcome = clearRevocation(name);
    // If the file could not be rewritten the tombstone is back in place and the name is not
    // reported. The next retry deletes again, which succeeds for an entry that no longer exists.
    if (const auto* c = std::get_if<Cleared>(&outcome); c != nullptr && *c == Cleared::Changed)
      cleared.push_back(name);
  }
  return cleared;
}

bool CredentialVault::hasTombstone(std::string_view name) {
  std::lock_guard lock(tombstones_mutex_);
  return tombstones_.find(name) != tombstones_.end();
}

std::variant<std::optional<SecretBytes>, VaultError> CredentialVault::readEntry(std::string_view name) {
  std::vector<std::string> cleared;
  std::variant<std::optional<SecretBytes>, VaultError> answer;
  {
    std::lock_guard lock(mutex_);
    auto retried = retryRevokedEntries();
    if (auto* error = std::get_if<VaultError>(&retried)) return std::move(*error);
    cleared = std::move(std::get<0>(retried));
    // The store is not asked: it may still hold the record the user deleted, so the answer is the
    // one for an absent entry.
    if (hasTombstone(name)) {
      answer = std::optional<SecretBytes>();
    } else {
      answer = backend().get(name);
    }
  }
  // Runs after the lock's scope ends, so a listener can call back into the vault; under mutex_
  // that call would deadlock.
  notify(cleared);
  return answer;
}

std::optional<VaultError> CredentialVault::writeEntry(std::string_view name, const SecretBytes& bytes) {
  std::vector<std::string> cleared;
  std::optional<VaultError> failure;
  {
    std::lock_guard lock(mutex_);
    auto retried = retryRevokedEntries();
    if (auto* error = std::get_if<VaultError>(&retried)) return std::move(*error);
    cleared = std::move(std::get<0>(retried));
    // Every store refuses this; none is asked.
    if (bytes.size() > kMaxSecretBytes) {
      failure = VaultError{VaultError::Kind::TooLarge, {}};
    } else {
      failure = backend().set(name, bytes);
    }
    // The tombstone goes only after the new bytes are stored. Clearing it first would make the old
    // record readable again if the write were refused.
    if (!failure) {
      auto outcome = clearRevocation(name);
      if (auto* error = std::get_if<VaultError>(&outcome)) {
        // The tombstone stays, so the next successful retry would delete the
        // new record unseen: take the write back and say so.
        (void)backend().remove(name);
        failure = std::move(*error);
      } else if (std::get<Cleared>(outcome) == Cleared::Changed) {
        // If the retry above already cleared this name, the outcome is Unchanged, so the name is
        // not listed twice.
        cleared.emplace_back(name);
      }
    }
  }
  notify(cleared);
  return failure;
}

// Answers Deleted when the store removed the entry, and Revoked when it refused but a saved
// tombstone hides it. An error can still leave the entry hidden until the process ends. Other
// tombstones are not retried here.
std::variant<DeleteOutcome, VaultError> CredentialVault::deleteEntry(std::string_view name) {
  std::vector<std::string> cleared;
  std::variant<DeleteOutcome, VaultError> answer = DeleteOutcome::Deleted;
  {
    std::lock_guard lock(mutex_);
    // With unusable tombstone state the deletion is still attempted, but the state's failure is
    // returned even if the store succeeds. No tombstone is added, so the file that could not be
    // read is not overwritten.
    if (const auto* failure = tombstoneFailure()) {
      (void)backend().remove(name);
      return *failure;
    }
    if (auto refused = backend().remove(name)) {
      std::lock_guard tombstones(tombstones_mutex_);
      // Starts as unsaved, so revocationState says Unprotected until a write has succeeded.
      // Deleting the same name again renews its time.
      tombstones_.insert_or_assign(std::string(name), Tombstone{now(), false});
      if (saveTombstones()) {
        answer = std::move(*refused);  // hidden for this process only
      } else {
        // The write covered the whole map, so tombstones that an earlier failed write had left in
        // memory are on disk now as well.
        for (auto& [other, tombstone] : tombstones_) tombstone.saved = true;
        answer = DeleteOutcome::Revoked;
      }
    } else {
      // The record is gone, so a failure to clear an old tombstone does not change the answer; a
      // later retry clears it.
      const auto outcome = clearRevocation(name);
      if (const auto* c = std::get_if<Cleared>(&outcome); c != nullptr && *c == Cleared::Changed)
        cleared.emplace_back(name);
    }
  }
  notify(cleared);
  return answer;
}

VaultStatus CredentialVault::readStatus() {
  std::vector<std::string> cleared;
  VaultStatus status;
  {
    std::lock_guard lock(mutex_);
    auto retried = retryRevokedEntries();
    // Asked even when the tombstones are unusable: backend and persistent still describe the
    // store, while state and detail are replaced by the failure.
    status = backend().info();
    if (auto* error = std::get_if<VaultError>(&retried)) {
      status.state = VaultState::Unavailable;
      status.detail = error->text;
    } else {
      cleared = std::move(std::get<0>(retried));
    }
  }
  notify(cleared);
  return status;
}

Revocation CredentialVault::revocationState(std::string_view name) {
  std::lock_guard lock(mutex_);
  // Unusable state gives this answer for any name, since it cannot be told which deletions failed
  // earlier.
  if (tombstoneFailure() != nullptr) return Revocation::Unprotected;
  std::lock_guard tombstones(tombstones_mutex_);
  const auto found = tombstones_.find(name);
  if (found == tombstones_.end()) return Revocation::None;
  return found->second.saved ? Revocation::Pending : Revocation::Unprotected;
}

void CredentialVault::addListener(std::function<void(std::string_view)> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

std::size_t CredentialVault::listenerCount() const {
  std::lock_guard lock(listeners_mutex_);
  return listeners_.size();
}

void CredentialVault::notify(const std::vector<std::string>& cleared) {
  for (const auto& name : cleared) {
    std::vector<std::function<void(std::string_view)>> listeners;
    {
      std::lock_guard lock(listeners_mutex_);
      // Listeners are called on a copy, without the lock, so one of them may add another. The copy
      // is made afresh per name: a listener added during the first name hears the second.
      listeners = listeners_;
    }
    for (const auto& listener : listeners) {
      try {
        listener(name);
      } catch (...) {
        // A listener's failure is its own; the operation has happened.
      }
    }
  }
}

void probeVaultStatus(runtime::Executor& executor, std::shared_ptr<CredentialVault> vault,
                      std::function<void(VaultStatus)> done) {
  // The task owns a share of the vault, which keeps it alive until the read ends even if the
  // caller lets go.
  executor.spawnBlocking([vault = std::move(vault), done = std::move(done)] {
    VaultStatus status;
    try {
      status = vault->readStatus();
    } catch (...) {
      status = {VaultBackend::None, VaultState::Unavailable, false, std::string("credential store unavailable")};
    }
    // Outside the try, so an exception from done is not taken for a failed status read.
    done(std::move(status));
  });
}

}  // namespace qb::vault
