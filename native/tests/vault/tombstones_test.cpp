/*
 * Checks what happens when the store refuses to delete an entry. The vault then records a
 * tombstone, in a file if it can and otherwise in memory, hides the entry from reads, and retries
 * the deletion on later operations until it works and listeners are told. The fixture joins a real
 * temporary folder, a file layer that can be made to fail and a fake keyring, so tests can break
 * either side and compare files, store calls and notifications. Tombstones are loaded once per
 * vault, so a file must be in place before the vault's first use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_backend.hpp"
#include "support/fault_fs.hpp"
#include "vault/vault.hpp"

namespace qb::vault {
namespace {

using ::testing::ElementsAre;
using qb::testing::FakeBackend;
using qb::testing::FakeKeyring;
namespace fs = std::filesystem;

class Folder {
 public:
  Folder() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a mutable string.
    std::string pattern = (fs::temp_directory_path() / "qb-vault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Folder() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Gives nothing when the file cannot be opened, which keeps a missing file apart from an empty
// one.
std::optional<std::string> slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const auto kFixedTime = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                        std::chrono::minutes{6} + std::chrono::seconds{7} + std::chrono::milliseconds{250};
// kFixedTime as the vault writes it: 250 ms become .25, with the trailing zero dropped.
constexpr const char* kFixedText = "2026-03-04T05:06:07.25Z";
const VaultError kStoreRefused{VaultError::Kind::Unavailable, "store refused"};

class VaultTombstones : public ::testing::Test {
 protected:
  std::unique_ptr<CredentialVault> make(std::optional<fs::path> dir) { return make(std::move(dir), faults); }
  std::unique_ptr<CredentialVault> make(std::optional<fs::path> dir, storage::FsOps& ops) {
    VaultSeams seams;
    // The vault gets a pointer, so the file layer must outlive it. Tests that pass their own
    // declare it before the vault.
    seams.fs = &ops;
    seams.clock = [] { return std::chrono::system_clock::time_point(kFixedTime); };
    auto vault = std::make_unique<CredentialVault>(
        VaultConfig{"svc", std::move(dir), true},
        [this](std::string_view service) { return std::make_unique<FakeBackend>(keyring, std::string(service)); },
        seams);
    vault->addListener([this](std::string_view name) { heard.emplace_back(name); });
    return vault;
  }
  fs::path file() const { return folder.path() / "vault" / "tombstones.json"; }
  // Plants an entry directly in the keyring, past the vault. The service name must match the one
  // in make, or the vault would not find it.
  void store(std::string_view name, std::string_view bytes) {
    keyring->entries.insert_or_assign({"svc", std::string(name)}, SecretBytes(bytes));
  }

  Folder folder;
  storage::FaultFs faults{storage::systemFs()};
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
  std::vector<std::string> heard;
};

TEST_F(VaultTombstones, ARefusedDeletionHidesTheEntryUntilARetryDeletesIt) {
  const struct {
    const char* what;
    bool folder_known;
    bool saves;
    Revocation state;
  } cases[] = {
      {"tombstone saved", true, true, Revocation::Pending},
      {"folder unknown: in memory only", false, false, Revocation::Unprotected},
      {"file cannot be written: in memory only", true, false, Revocation::Unprotected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so that no tombstone file left by one is loaded by the next.
    Folder own;
    const fs::path tombstones = own.path() / "vault" / "tombstones.json";
    heard.clear();
    keyring = std::make_shared<FakeKeyring>();
    storage::FaultFs local(storage::systemFs());
    // Creating a file fails on each attempt, not just the first, so the tombstone can never reach
    // the disk.
    if (c.folder_known && !c.saves) local.fail(storage::FsCall::Create, 1, EIO, storage::FaultFs::kEvery);
    auto vault = make(c.folder_known ? std::optional(own.path() / "vault") : std::nullopt, local);

    store(kAiKeyEntry, "stale");
    keyring->fail_remove = kStoreRefused;
    const auto outcome = vault->deleteEntry(kAiKeyEntry);
    if (c.saves) {
      EXPECT_EQ(std::get<DeleteOutcome>(outcome), DeleteOutcome::Revoked);
      EXPECT_EQ(slurp(tombstones), std::string(R"({"version":1,"revoked":{"openrouter.api-key":")") + kFixedText + "\"}}");
      EXPECT_EQ(fs::status(own.path() / "vault").permissions() & fs::perms::all, fs::perms::owner_all);
      EXPECT_EQ(fs::status(tombstones).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    } else {
      EXPECT_EQ(std::get<VaultError>(outcome), kStoreRefused);  // the store's own failure
      EXPECT_EQ(slurp(tombstones), std::nullopt);
    }
    EXPECT_EQ(vault->revocationState(kAiKeyEntry), c.state);
    // The store still holds it, but it reads as absent.
    EXPECT_EQ(std::get<std::optional<SecretBytes>>(vault->readEntry(kAiKeyEntry)), std::nullopt);
    // Hiding the entry tells nobody; listeners hear of it when the store has really deleted it.
    EXPECT_TRUE(heard.empty());

    // The store works again: the next status read deletes it, drops the
    // tombstone and its file, and tells the listeners.
    keyring->fail_remove.reset();
    EXPECT_EQ(vault->readStatus().state, VaultState::Available);
    EXPECT_THAT(heard, ElementsAre("openrouter.api-key"));
    EXPECT_EQ(vault->revocationState(kAiKeyEntry), Revocation::None);
    EXPECT_EQ(keyring->entries.count({"svc", std::string(kAiKeyEntry)}), 0u);
    EXPECT_FALSE(fs::exists(tombstones));
  }
}

TEST_F(VaultTombstones, AWriteWhoseTombstoneCannotBeClearedIsTakenBack) {
  auto vault = make(folder.path() / "vault");
  store(kAiKeyEntry, "stale");
  keyring->fail_remove = kStoreRefused;
  ASSERT_EQ(std::get<DeleteOutcome>(vault->deleteEntry(kAiKeyEntry)), DeleteOutcome::Revoked);

  // Clearing the last tombstone deletes the file; that fails here.
  faults.fail(storage::FsCall::Unlink, 1, EIO);
  keyring->calls.clear();
  EXPECT_EQ(vault->writeEntry(kAiKeyEntry, SecretBytes(std::string_view("fresh"))),
            (VaultError{VaultError::Kind::Unavailable, "vault state write failed"}));
  // The first remove retries the pending deletion and is refused, then the new value is set. As
  // the tombstone file cannot be deleted, the vault takes the write back with a second remove. The
  // store refuses that too, so the tombstone has to stay Pending to keep the new value hidden.
  EXPECT_THAT(keyring->calls, ElementsAre("remove openrouter.api-key", "set openrouter.api-key",
                                          "remove openrouter.api-key"));
  EXPECT_EQ(vault->revocationState(kAiKeyEntry), Revocation::Pending);
  EXPECT_TRUE(fs::exists(file()));

  // Once the file can go, a write clears the tombstone and reads back.
  EXPECT_EQ(vault->writeEntry(kAiKeyEntry, SecretBytes(std::string_view("fresh"))), std::nullopt);
  EXPECT_EQ(vault->revocationState(kAiKeyEntry), Revocation::None);
  EXPECT_THAT(heard, ElementsAre("openrouter.api-key"));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(std::get<std::optional<SecretBytes>>(vault->readEntry(kAiKeyEntry))->view(), "fresh");
}

TEST_F(VaultTombstones, ListenersRunOutsideTheVaultsLock) {
  auto vault = make(folder.path() / "vault");
  std::vector<VaultState> seen_inside;
  // This listener calls back into the vault. If the vault held a non-recursive lock while
  // notifying, the test would hang here.
  vault->addListener([&](std::string_view) { seen_inside.push_back(vault->readStatus().state); });
  keyring->fail_remove = kStoreRefused;
  (void)vault->deleteEntry(kCloudSessionEntry);
  keyring->fail_remove.reset();
  (void)vault->readEntry(kAiKeyEntry);
  // The read asked for the AI key, yet the cloud session is the name heard: an operation on one
  // entry also retries the tombstones of others.
  EXPECT_THAT(heard, ElementsAre("cloud.session-jar"));
  EXPECT_THAT(seen_inside, ElementsAre(VaultState::Available));
}

// Version 1 alone is supported. 0 and 2 count as unsupported versions, while 256, -1 and 1.5 count
// as corrupt, as for a number that must fit an unsigned byte. Any failure leaves the entry
// Unprotected, since the vault can no longer tell what was revoked.
TEST_F(VaultTombstones, TheTombstoneFileIsReadOnceAndAFaultStays) {
  const struct {
    const char* text;
    const char* failure;  // null: read
    Revocation ai_key;
  } cases[] = {
      {R"({"version":1,"revoked":{"openrouter.api-key":"2026-01-01T00:00:00Z"}})", nullptr, Revocation::Pending},
      {R"({"revoked":{"openrouter.api-key":"t"},"extra":[1,{"x":null}],"version":1})", nullptr, Revocation::Pending},
      {R"( [1,{"openrouter.api-key":"t"}] )", nullptr, Revocation::Pending},
      {R"({"version":1,"revoked":{}})", nullptr, Revocation::None},
      {R"({"version":2,"revoked":{}})", "vault revocation state version is unsupported", Revocation::Unprotected},
      {R"({"version":0,"revoked":{}})", "vault revocation state version is unsupported", Revocation::Unprotected},
      {R"({"version":256,"revoked":{}})", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":-1,"revoked":{}})", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":1.5,"revoked":{}})", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":1,"revoked":{}} x)", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":1,"revoked":{},"version":1})", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":1})", "vault revocation state is corrupt", Revocation::Unprotected},
      {R"({"version":1,"revoked":{"openrouter.api-key":5}})", "vault revocation state is corrupt",
       Revocation::Unprotected},
      {R"({"version":1,"revoked":[]})", "vault revocation state is corrupt", Revocation::Unprotected},
      {"", "vault revocation state is corrupt", Revocation::Unprotected},
      {"\xff\xfe", "vault revocation state is corrupt", Revocation::Unprotected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << c.text;
    keyring = std::make_shared<FakeKeyring>();
    keyring->fail_remove = kStoreRefused;  // tombstones stay where they are
    store(kAiKeyEntry, "stale");
    // A new vault for each case, because one that has loaded its tombstones does not look at the
    // file again.
    auto vault = make(folder.path() / "vault");
    const VaultStatus status = vault->readStatus();
    EXPECT_EQ(vault->revocationState(kAiKeyEntry), c.ai_key);
    if (c.failure == nullptr) {
      EXPECT_EQ(status.state, VaultState::Available);
      continue;
    }
    const VaultError failure{VaultError::Kind::Unavailable, c.failure};
    // The backend and persistent fields still describe the store; the state and detail come from
    // the tombstone fault.
    EXPECT_EQ(status, (VaultStatus{VaultBackend::SecretService, VaultState::Unavailable, true, c.failure}));
    EXPECT_EQ(std::get<VaultError>(vault->readEntry(kAiKeyEntry)), failure);
    EXPECT_EQ(vault->writeEntry(kAiKeyEntry, SecretBytes(std::string_view("k"))), failure);
    // With removals allowed again, the deletion does reach the store, but the call still answers
    // with the tombstone failure.
    keyring->fail_remove.reset();
    EXPECT_EQ(std::get<VaultError>(vault->deleteEntry(kAiKeyEntry)), failure);
    EXPECT_EQ(keyring->entries.count({"svc", std::string(kAiKeyEntry)}), 0u);  // still deleted in the store
    // A good file now changes nothing for this process.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << R"({"version":1,"revoked":{}})";
    EXPECT_EQ(vault->readStatus().detail, c.failure);
  }
}

// A path that exists but cannot be read as a file must not pass for a missing one, which would
// mean no tombstones. It is reported as unreadable, not corrupt.
TEST_F(VaultTombstones, AnUnreadableFileFailsTheTombstoneState) {
  fs::create_directories(file());  // a folder where the file should be
  auto vault = make(folder.path() / "vault");
  EXPECT_EQ(vault->readStatus().detail, "vault revocation state is unreadable");
  EXPECT_EQ(vault->revocationState(kCloudSessionEntry), Revocation::Unprotected);
}

// The fraction has at most seven digits, loses its trailing zeros and is cut, not rounded: 199 ns
// give one 100 ns step, .0000001, and 99 ns give no fraction at all. The nanosecond cases compile
// only where system_clock counts in nanoseconds.
TEST(VaultTimeText, WritesUtcAtOneHundredNanoseconds) {
  using namespace std::chrono;
  const sys_days day{year{2026} / 12 / 16};
  const struct {
    system_clock::time_point when;
    const char* text;
  } cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {day + hours{23} + minutes{59} + seconds{59}, "2026-12-16T23:59:59Z"},
      {day + milliseconds{1500}, "2026-12-16T00:00:01.5Z"},
      {day + nanoseconds{100}, "2026-12-16T00:00:00.0000001Z"},
      {day + nanoseconds{199}, "2026-12-16T00:00:00.0000001Z"},
      {day + nanoseconds{99}, "2026-12-16T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(timeText(c.when), c.text);
}

}  // namespace
}  // namespace qb::vault
