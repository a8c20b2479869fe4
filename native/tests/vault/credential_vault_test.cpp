/*
 * Checks the vault's own rules apart from any real credential store: which backend it picks and
 * when, the size limit, how store errors pass through and how they map to protocol codes. Tests
 * use either the memory store or a ScriptedStore that logs each call into a vector owned by the
 * test, so both the answers and the exact calls made can be compared. The last test runs the
 * status probe on a fake executor that holds work until it is drained.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/bridge_fake_executor.hpp"
#include "vault/vault.hpp"

namespace qb::vault {
namespace {

using protocol::ErrorCode;
using protocol::writeCompact;

VaultConfig memoryConfig() { return {"com.quillabrandt.desktop", std::nullopt, false}; }

// For reads that must succeed: nothing means the entry is absent. A store error fails the
// expectation, and std::get then throws, which ends the test. The bytes are copied out because the
// result dies on return.
std::optional<std::string> read(CredentialVault& vault, std::string_view name) {
  auto result = vault.readEntry(name);
  EXPECT_TRUE(std::holds_alternative<std::optional<SecretBytes>>(result));
  const auto& bytes = std::get<std::optional<SecretBytes>>(result);
  if (!bytes) return std::nullopt;
  return std::string(bytes->view());
}

// A platform store whose every call the test scripts.
class ScriptedStore final : public CredentialBackend {
 public:
  // The vault owns the store, so the log is kept by reference in the test, where it stays
  // readable. The vector must outlive the vault.
  explicit ScriptedStore(std::vector<std::string>& calls) : calls_(calls) {}
  VaultStatus info() override {
    calls_.push_back("info");
    return {VaultBackend::SecretService, VaultState::Locked, true, std::string("credential store is locked")};
  }
  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view name) override {
    calls_.push_back("get " + std::string(name));
    return VaultError{VaultError::Kind::Locked, {}};
  }
  // Accepts a secret of any size, so a refusal for size can come only from the vault.
  std::optional<VaultError> set(std::string_view name, const SecretBytes&) override {
    calls_.push_back("set " + std::string(name));
    return std::nullopt;
  }
  std::optional<VaultError> remove(std::string_view name) override {
    calls_.push_back("remove " + std::string(name));
    return VaultError{VaultError::Kind::Unavailable, "store gone"};
  }

 private:
  std::vector<std::string>& calls_;
};

TEST(CredentialVault, MemoryStoreKeepsEntriesForTheProcess) {
  CredentialVault vault(memoryConfig());
  EXPECT_EQ(read(vault, kAiKeyEntry), std::nullopt);
  EXPECT_EQ(vault.writeEntry(kAiKeyEntry, SecretBytes(std::string_view("first"))), std::nullopt);
  EXPECT_EQ(vault.writeEntry(kAiKeyEntry, SecretBytes(std::string_view("second"))), std::nullopt);
  EXPECT_EQ(read(vault, kAiKeyEntry), "second");
  EXPECT_EQ(read(vault, kCloudSessionEntry), std::nullopt);

  EXPECT_EQ(std::get<DeleteOutcome>(vault.deleteEntry(kAiKeyEntry)), DeleteOutcome::Deleted);
  EXPECT_EQ(read(vault, kAiKeyEntry), std::nullopt);
  // Deleting what does not exist succeeds too.
  EXPECT_EQ(std::get<DeleteOutcome>(vault.deleteEntry(kAiKeyEntry)), DeleteOutcome::Deleted);

  EXPECT_EQ(writeCompact(writeVaultStatus(vault.readStatus())),
            R"({"backend":"memory","state":"available","persistent":false,"detail":"platform store disabled"})");
}

// The limit is inclusive: kMaxSecretBytes passes and one byte more is TooLarge. The check comes
// before any store call, so the log stays empty after the refusal, and it holds for the memory
// store as well.
TEST(CredentialVault, RefusesASecretOverTheLimitWithoutCallingTheStore) {
  std::vector<std::string> calls;
  CredentialVault vault({"svc", std::nullopt, true},
                        [&](std::string_view) { return std::make_unique<ScriptedStore>(calls); });
  const auto too_large = vault.writeEntry(kAiKeyEntry, SecretBytes(std::string(kMaxSecretBytes + 1, 'k')));
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->kind, VaultError::Kind::TooLarge);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(vault.writeEntry(kAiKeyEntry, SecretBytes(std::string(kMaxSecretBytes, 'k'))), std::nullopt);
  EXPECT_THAT(calls, ::testing::ElementsAre("set openrouter.api-key"));

  CredentialVault memory(memoryConfig());
  EXPECT_EQ(memory.writeEntry(kAiKeyEntry, SecretBytes(std::string(kMaxSecretBytes, 'k'))), std::nullopt);
  EXPECT_EQ(memory.writeEntry(kAiKeyEntry, SecretBytes(std::string(kMaxSecretBytes + 1, 'k')))->kind,
            VaultError::Kind::TooLarge);
}

TEST(CredentialVault, ChoosesThePlatformStoreOnFirstUseOnly) {
  std::vector<std::string> calls;
  int built = 0;
  CredentialVault vault({"com.quillabrandt.desktop", std::nullopt, true}, [&](std::string_view service) {
    ++built;
    calls.push_back("build " + std::string(service));
    return std::make_unique<ScriptedStore>(calls);
  });
  EXPECT_EQ(built, 0);  // building the vault touches no store
  EXPECT_EQ(std::get<VaultError>(vault.readEntry(kAiKeyEntry)).kind, VaultError::Kind::Locked);
  EXPECT_EQ(vault.readStatus(),
            (VaultStatus{VaultBackend::SecretService, VaultState::Locked, true, "credential store is locked"}));
  EXPECT_EQ(std::get<VaultError>(vault.deleteEntry(kCloudSessionEntry)),
            (VaultError{VaultError::Kind::Unavailable, "store gone"}));
  EXPECT_EQ(built, 1);
  // One build serves all three operations, and each reaches the store as a single call in the
  // order made. The write and read paths add no status query of their own.
  EXPECT_THAT(calls, ::testing::ElementsAre("build com.quillabrandt.desktop", "get openrouter.api-key", "info",
                                            "remove cloud.session-jar"));
}

// The platform store is asked for but no factory is given. The vault must report that as an error
// on each operation and not fall back to memory, where a key would silently be lost at exit.
TEST(CredentialVault, APlatformStoreWithoutAClientCannotBeReached) {
  CredentialVault vault({"com.quillabrandt.desktop", std::nullopt, true});
  EXPECT_EQ(writeCompact(writeVaultStatus(vault.readStatus())),
            R"({"backend":"none","state":"unavailable","persistent":false,"detail":"credential store unavailable"})");
  const VaultError unreachable{VaultError::Kind::Unavailable, "credential store unavailable"};
  EXPECT_EQ(std::get<VaultError>(vault.readEntry(kAiKeyEntry)), unreachable);
  EXPECT_EQ(vault.writeEntry(kAiKeyEntry, SecretBytes(std::string_view("k"))), unreachable);
  EXPECT_EQ(std::get<VaultError>(vault.deleteEntry(kAiKeyEntry)), unreachable);
}

// The store's message is passed on when there is one, and the member is left out when it is empty.
// TooLarge becomes invalid_request because the caller's input is at fault, not the store.
TEST(VaultErrorCode, MapsEachKindToItsCode) {
  const struct {
    VaultError error;
    const char* json;
  } cases[] = {
      {{VaultError::Kind::Unavailable, "credential store unavailable"},
       R"({"code":"vault_unavailable","message":"credential store unavailable"})"},
      {{VaultError::Kind::Locked, {}}, R"({"code":"vault_locked"})"},
      {{VaultError::Kind::Denied, {}}, R"({"code":"vault_denied"})"},
      {{VaultError::Kind::TooLarge, {}}, R"({"code":"invalid_request"})"},
      {{VaultError::Kind::NotFound, {}}, R"({"code":"not_found"})"},
      {{VaultError::Kind::Other, "stored secret is unreadable"},
       R"({"code":"internal","message":"stored secret is unreadable"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeCompact(protocol::writeAppError(vaultErrorCode(c.error))), c.json);
}

TEST(VaultStatusProbe, ReadsOnTheBlockingPool) {
  testing::FakeExecutor executor;
  auto vault = std::make_shared<CredentialVault>(memoryConfig());
  std::vector<std::pair<VaultBackend, testing::Thread>> seen;
  // The callback notes which fake thread it runs on. Nothing may happen before drain, and the
  // status is then delivered on the blocking thread itself, so a caller that needs another thread
  // must switch on its own.
  probeVaultStatus(executor, vault, [&](VaultStatus status) { seen.emplace_back(status.backend, executor.current()); });
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(executor.pendingBlocking(), 1u);
  executor.drain();
  EXPECT_THAT(seen, ::testing::ElementsAre(std::pair{VaultBackend::Memory, testing::Thread::Blocking}));
}

}  // namespace
}  // namespace qb::vault
