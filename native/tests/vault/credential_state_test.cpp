/*
 * Checks how the AI provider key is accepted, stored, reported and removed. The first tests cover
 * the pure pieces: the key form, its label and the JSON record text. The fixture then puts a
 * CredentialState on a real CredentialVault whose platform store is a fake keyring, so a test acts
 * through the state and looks for the effect in the status JSON and in the keyring's entries and
 * call log. Faults are injected through fields of that shared keyring, and a fixed clock keeps the
 * timestamps comparable.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "support/backend_contract.hpp"
#include "support/fake_backend.hpp"
#include "vault/credential_state.hpp"

namespace qb::vault {
namespace {

using protocol::ErrorCode;
using protocol::writeCompact;
using qb::testing::FakeBackend;
using qb::testing::FakeKeyring;

// 34 bytes that use lower case, upper case, digits and both marks of the body alphabet; the label
// shows the last four, -XYZ.
const std::string kKey = "sk-or-v1-abcdefghij0123456789_-XYZ";

TEST(CredentialBackends, KeepTheContract) {
  SCOPED_TRACE("memory store");
  qb::testing::expectBackendContract([](std::string_view) { return makeMemoryStore(); }, "one", "two");
  auto keyring = std::make_shared<FakeKeyring>();
  SCOPED_TRACE("fake store");
  // This factory hands the same keyring to each backend it builds, so backends built one after
  // another work on the same entries. The memory factory above makes an independent store on each
  // call.
  qb::testing::expectBackendContract(
      [keyring](std::string_view service) { return std::make_unique<FakeBackend>(keyring, std::string(service)); },
      "one", "two");
  EXPECT_EQ(std::count(keyring->calls.begin(), keyring->calls.end(), "set contract.entry"), 4);  // not the 16,385
}

// The prefix is 9 bytes and a whole key may have 17 to 500, so the body runs from 8 to 491
// characters; both ends are tried from inside and outside. The \xc3\xa9 case is split into two
// literals because a hex escape takes in the hex digits that follow it, and the f of fgh is one.
TEST(AiKeyForm, AcceptsOnlyThePrefixAndTheBodyAlphabet) {
  const std::string prefix = "sk-or-v1-";
  const struct {
    std::string key;
    bool valid;
  } cases[] = {
      {prefix + std::string(8, 'a'), true},     // 17 bytes
      {prefix + std::string(7, 'a'), false},    // 16
      {prefix + std::string(491, 'a'), true},   // 500
      {prefix + std::string(492, 'a'), false},  // 501
      {"SK-or-v1-" + std::string(8, 'a'), false},
      {prefix + "abcd.efgh", false},
      {prefix + "abcd efgh", false},
      {prefix + "abcd\xc3\xa9" "fgh", false},
      {prefix + "AZaz09-_x", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(hasKeyForm(c.key), c.valid);
    EXPECT_EQ(aiKeyLabel(c.key).has_value(), c.valid);
  }
  // Prefix, ellipsis and the last four characters. The hyphen before XYZ belongs to the key and is
  // not a separator.
  EXPECT_EQ(aiKeyLabel(kKey), "sk-or-v1-\u2026-XYZ");
}

TEST(AiKeyForm, UsesTheSamePrefixAsTheInterface) {
  std::ifstream in(QB_STATUS_VIEWS_PATH);
  ASSERT_TRUE(in) << QB_STATUS_VIEWS_PATH;
  std::stringstream text;
  text << in.rdbuf();
  // smatch keeps iterators into the searched string, so the text needs a named string that
  // outlives the match.
  const std::string source = text.str();
  std::smatch found;
  // Expects the constant in single quotes with one space on each side of the equals sign;
  // restyling that line in the interface fails here, before the comparison.
  ASSERT_TRUE(std::regex_search(source, found, std::regex("PROVIDER_KEY_PREFIX = '([^']*)'")));
  EXPECT_EQ(found[1].str(), kProviderKeyPrefix);
}

// The reader is loose about layout and strict about meaning. Member order, unknown members, outer
// blanks, string escapes and the positional form [version, secret, time] are accepted. A version
// other than the integer 1, a repeated or missing member, trailing text or a secret outside the
// key form gives no key at all.
TEST(StoredKeyRecord, ReadsTheRecordAndNothingElse) {
  const std::string k = kKey;
  const struct {
    std::string text;
    bool read;
  } cases[] = {
      {R"({"v":1,"secret":")" + k + R"(","updated_at":"2026-01-01T00:00:00Z"})", true},
      {R"( {"updated_at":"t","extra":{"a":[1,"x",null,true]},"secret":")" + k + R"(","v":1} )", true},
      {R"([1,")" + k + R"(","t"])", true},
      {R"({"v":1,"secret":"sk-or-v1-\u0061bcdefgh","updated_at":"t"})", true},
      {R"({"v":2,"secret":")" + k + R"(","updated_at":"t"})", false},
      {R"({"v":1.0,"secret":")" + k + R"(","updated_at":"t"})", false},
      {R"({"v":"1","secret":")" + k + R"(","updated_at":"t"})", false},
      {R"({"v":1,"v":1,"secret":")" + k + R"(","updated_at":"t"})", false},
      {R"({"v":1,"secret":")" + k + R"("})", false},
      {R"({"v":1,"secret":")" + k + R"(","updated_at":"t"} x)", false},
      {R"({"v":1,"secret":"not a key","updated_at":"t"})", false},
      {R"({"v":1,"secret":")" + k + R"(","updated_at":"t",})", false},
      {R"({"v":1,"secret":")" + k, false},
      {R"({"v":1,"secret":")" + k + "\",\"updated_at\":\"\xff\xfe\"}", false},  // not UTF-8: the page sees the time
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = decodeStoredKey(c.text);
    ASSERT_EQ(key.has_value(), c.read);
  }
  // The encoded buffer is a temporary that lives to the end of this statement, so its view stays
  // valid while it is decoded.
  const auto key = decodeStoredKey(encodeStoredKey(kKey, "2026-01-01T00:00:00.5Z").view());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->secret.view(), kKey);
  EXPECT_EQ(key->updated_at, "2026-01-01T00:00:00.5Z");
  EXPECT_EQ(encodeStoredKey("sk-or-v1-abcdefgh", "t").view(), R"({"v":1,"secret":"sk-or-v1-abcdefgh","updated_at":"t"})");
}

// Runs a CredentialState over a vault whose store is the fake keyring. The clock stands at
// midnight UTC on 2 January 2026, which is where the updatedAt values in the constants come from.
class CredentialStateTest : public ::testing::Test {
 protected:
  CredentialStateTest() {
    VaultSeams seams;
    seams.clock = [] { return std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}); };
    // The factory reads the keyring member when the vault calls it. That member has a default
    // initializer, so it is set before this constructor body runs.
    vault = std::make_shared<CredentialVault>(
        VaultConfig{"svc", std::nullopt, true},
        [this](std::string_view service) { return std::make_unique<FakeBackend>(keyring, std::string(service)); },
        seams);
    state = std::make_unique<CredentialState>(vault);
  }
  std::string status(std::string_view provider = "openrouter") {
    return writeCompact(writeCredentialStatus(state->readCredentialStatus(provider)));
  }
  // Builds the expected status text: stored is a run of members without braces, vault_json a
  // complete object. With stale null the member is left out altogether, not written as null.
  static std::string record(const char* provider, const char* stored, const char* vault_json,
                            const char* stale = nullptr) {
    std::string out = std::string(R"({"provider":")") + provider + "\"," + stored + R"(,"vault":)" + vault_json;
    if (stale != nullptr) out += std::string(R"(,"staleVaultRecord":")") + stale + "\"";
    return out + "}";
  }
  std::optional<ErrorCode> set(bool remember, std::string_view provider = "openrouter") {
    auto outcome = state->setAiCredential(provider, SecretBytes(kKey), remember);
    if (auto* error = std::get_if<protocol::AppError>(&outcome)) return error->code;
    return std::nullopt;
  }

  static constexpr const char* kAvailable =
      R"({"backend":"secret-service","state":"available","persistent":true,"detail":null})";
  static constexpr const char* kNone = R"("configured":false,"storage":"none","label":null,"updatedAt":null)";
  static constexpr const char* kInVault =
      R"("configured":true,"storage":"vault","label":"sk-or-v1-…-XYZ","updatedAt":"2026-01-02T00:00:00Z")";
  static constexpr const char* kInSession =
      R"("configured":true,"storage":"session","label":"sk-or-v1-…-XYZ","updatedAt":"2026-01-02T00:00:00Z")";

  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
  std::shared_ptr<CredentialVault> vault;
  std::unique_ptr<CredentialState> state;
};

TEST_F(CredentialStateTest, RememberKeepsTheKeyInTheStoreAndSessionOnlyInMemory) {
  EXPECT_EQ(status(), record("openrouter", kNone, kAvailable));
  EXPECT_EQ(set(true), std::nullopt);
  EXPECT_EQ(status(), record("openrouter", kInVault, kAvailable));
  EXPECT_EQ(keyring->entries.at({"svc", "openrouter.api-key"}).view(),
            R"({"v":1,"secret":")" + kKey + R"(","updated_at":"2026-01-02T00:00:00Z"})");
  // Any provider is echoed; the stored key is the one reported.
  EXPECT_EQ(status("other"), record("other", kInVault, kAvailable));

  // Session only: the stored copy goes.
  EXPECT_EQ(set(false), std::nullopt);
  // Moving to session only must also delete the entry saved earlier, or the key would outlive the
  // process.
  EXPECT_EQ(keyring->entries.count({"svc", "openrouter.api-key"}), 0u);
  EXPECT_EQ(status(), record("openrouter", kInSession, kAvailable));
  EXPECT_EQ(std::get<SecretBytes>(state->loadAiKey("openrouter")).view(), kKey);

  ASSERT_TRUE(std::holds_alternative<CredentialStatus>(state->removeAiCredential("openrouter")));
  EXPECT_EQ(status(), record("openrouter", kNone, kAvailable));
  EXPECT_EQ(std::get<protocol::AppError>(state->loadAiKey("openrouter")).code, ErrorCode::CredentialMissing);
}

// Checks run in a fixed order: provider, key form, then the store. The first case has a wrong
// provider and a bad key and must answer for the provider; the second pairs a bad key with a
// locked store and must answer for the key. An available store that is not persistent is refused
// too, as it could not keep a remembered key.
TEST_F(CredentialStateTest, RefusalsComeInOrderAndChangeNothing) {
  const struct {
    const char* what;
    std::string provider;
    std::string secret;
    bool remember;
    VaultState store;
    bool persistent;
    ErrorCode code;
  } cases[] = {
      {"provider before the key", "OpenRouter", "bad", true, VaultState::Available, true, ErrorCode::InvalidRequest},
      {"key form", "openrouter", "sk-or-v1-short", false, VaultState::Locked, true, ErrorCode::CredentialInvalid},
      {"locked store", "openrouter", kKey, true, VaultState::Locked, true, ErrorCode::VaultLocked},
      {"denied store", "openrouter", kKey, true, VaultState::Denied, true, ErrorCode::VaultDenied},
      {"unreachable store", "openrouter", kKey, true, VaultState::Unavailable, true, ErrorCode::VaultUnavailable},
      {"store that forgets", "openrouter", kKey, true, VaultState::Available, false, ErrorCode::VaultUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    keyring->status.state = c.store;
    keyring->status.persistent = c.persistent;
    keyring->calls.clear();
    auto outcome = state->setAiCredential(c.provider, SecretBytes(c.secret), c.remember);
    ASSERT_TRUE(std::holds_alternative<protocol::AppError>(outcome));
    EXPECT_EQ(std::get<protocol::AppError>(outcome).code, c.code);
    EXPECT_EQ(std::count(keyring->calls.begin(), keyring->calls.end(), "set openrouter.api-key"), 0);
  }
  EXPECT_TRUE(keyring->entries.empty());
  EXPECT_EQ(std::get<protocol::AppError>(state->removeAiCredential("OpenRouter")).code, ErrorCode::InvalidRequest);
  EXPECT_EQ(std::get<protocol::AppError>(state->loadAiKey("OpenRouter")).code, ErrorCode::InvalidRequest);

  // The memory store never keeps a remembered key.
  CredentialState memory(std::make_shared<CredentialVault>(VaultConfig{"svc", std::nullopt, false}));
  EXPECT_EQ(std::get<protocol::AppError>(memory.setAiCredential("openrouter", SecretBytes(kKey), true)).code,
            ErrorCode::VaultUnavailable);
  // The same store takes the key once remember is false, so the refusal above is about persistence
  // alone.
  EXPECT_EQ(std::get<CredentialStatus>(memory.setAiCredential("openrouter", SecretBytes(kKey), false)).storage,
            KeyStorage::Session);
}

// The session copy is put in place first. When the store then refuses the write, the state must go
// on offering that copy, or the key would be lost between the two places.
TEST_F(CredentialStateTest, AFailedWriteAnswersTheStoreCodeAndKeepsTheSessionCopy) {
  ASSERT_EQ(set(false), std::nullopt);
  keyring->fail_set = VaultError{VaultError::Kind::Other, "credential store refused the entry"};
  auto outcome = state->setAiCredential("openrouter", SecretBytes(kKey), true);
  const auto& error = std::get<protocol::AppError>(outcome);
  EXPECT_EQ(error.code, ErrorCode::Internal);
  EXPECT_EQ(error.message, "credential store refused the entry");
  EXPECT_EQ(status(), record("openrouter", kInSession, kAvailable));
}

TEST_F(CredentialStateTest, StoredKeysThatAreNotRecordsReadAsNoKey) {
  const struct {
    const char* what;
    std::string stored;
    bool configured;
  } cases[] = {
      {"a record with an extra member", R"({"v":1,"secret":")" + kKey + R"(","updated_at":"t","x":1})", true},
      {"another version", R"({"v":2,"secret":")" + kKey + R"(","updated_at":"t"})", false},
      {"a secret not of the key form", R"({"v":1,"secret":"sk-or-v1-a.b.c.d.e.f","updated_at":"t"})", false},
      {"not JSON", "garbage", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    keyring->entries.insert_or_assign({"svc", "openrouter.api-key"}, SecretBytes(c.stored));
    EXPECT_EQ(state->readCredentialStatus("openrouter").configured, c.configured);
    const auto loaded = state->loadAiKey("openrouter");
    EXPECT_EQ(std::holds_alternative<SecretBytes>(loaded), c.configured);
    EXPECT_EQ(keyring->entries.count({"svc", "openrouter.api-key"}), 1u);  // never deleted for it
  }
  // A store fault differs from a bad record: loading answers with the fault's own code, while the
  // status just shows no key.
  keyring->fail_get = VaultError{VaultError::Kind::Locked, {}};
  EXPECT_EQ(std::get<protocol::AppError>(state->loadAiKey("openrouter")).code, ErrorCode::VaultLocked);
  EXPECT_FALSE(state->readCredentialStatus("openrouter").configured);  // a failed read is no key
}

TEST_F(CredentialStateTest, ARefusedRemovalShowsTheStaleRecord) {
  ASSERT_EQ(set(true), std::nullopt);
  // From here the store refuses removals. The call still answers with a status, not an error, and
  // flags the leftover entry as staleVaultRecord.
  keyring->fail_remove = VaultError{VaultError::Kind::Unavailable, "bus gone"};
  const auto removed = state->removeAiCredential("openrouter");
  // No folder for the tombstone file here: the tombstone is in memory only.
  EXPECT_EQ(writeCompact(writeCredentialStatus(std::get<CredentialStatus>(removed))),
            record("openrouter", kNone, kAvailable, "unprotected"));
  // Set again with remember: overwritten, tombstone cleared.
  ASSERT_EQ(set(true), std::nullopt);
  // Removals are still refused at this point, so it is the overwrite, not a deletion, that ends
  // the stale state.
  EXPECT_EQ(status(), record("openrouter", kInVault, kAvailable));
}

}  // namespace
}  // namespace qb::vault
