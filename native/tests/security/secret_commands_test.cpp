// The secret commands over a fake credential store, a monotonic clock the
// test moves, and a key derivation memoised per password and salt: staging
// and its expiry, stage ids, commits into the store, sealing with the
// host's key after the user's once-per-password confirmation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "security/key_export_prompt.hpp"
#include "security/secret_commands.hpp"
#include "support/bridge_fake_executor.hpp"
#include "support/envelope_golden.hpp"
#include "support/fake_backend.hpp"

namespace qb::security {
namespace {

using bridge::Answer;
using bridge::Invocation;
using bridge::Responder;
using nlohmann::json;
using protocol::Json;
using qb::testing::FakeBackend;
using qb::testing::FakeExecutor;
using qb::testing::FakeKeyring;
using vault::VaultState;

std::string golden(const std::string& name) { return qb::testing::goldenEnvelope(name); }
const std::string kPassword = qb::testing::goldenSecrets().password;
const std::string kFileKey = qb::testing::goldenSecrets().key;
// Differs from the key inside the golden files, so a test can tell which of the two was sealed.
const std::string kSessionKey = "sk-or-v1-sessionOnlyKey_abcdefghijklmnop";
EnvelopeSeams memoised() { return qb::testing::memoisedDerivation(); }

// Records each event as its name, a space and the payload, so tests can match the name as a prefix
// and search the rest for a leaked key.
class Events final : public bridge::EventEmitter {
 public:
  bool emit(std::string_view event, const Json& payload) override {
    seen.push_back(std::string(event) + " " + payload.dump());
    return true;
  }
  std::vector<std::string> seen;
};

// Wires the real dispatcher, commands, credential state and staging to a fake keyring. Two clocks
// are at work: `now`, which tests move, decides when a staged entry expires, while a fixed wall
// clock supplies the time written into answers.
class SecretCommandsTest : public ::testing::Test {
 protected:
  SecretCommandsTest() {
    vault::VaultSeams seams;
    seams.clock = [] { return std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 1 / 2}); };
    auto store = std::make_shared<vault::CredentialVault>(
        vault::VaultConfig{"svc", std::nullopt, true},
        [this](std::string_view service) { return std::make_unique<FakeBackend>(keyring, std::string(service)); }, seams);
    credentials = std::make_shared<vault::CredentialState>(store);
    // Reads `now` at each call, so a test moves time simply by adding to it.
    staged = std::make_shared<vault::StagedSecrets>([this] { return now; });
    SecretServices services;
    services.credentials = credentials;
    services.staged = staged;
    services.events = events;
    // Counts the prompts and answers with whatever `consent` holds at that moment, so a test can
    // switch from refusing to agreeing midway.
    services.ask_key_export = [this] {
      ++asked;
      return consent;
    };
    services.envelope = memoised();
    services.clock = seams.clock;
    // The services are moved in, but the fixture keeps its own shared pointers to the credentials,
    // the staged entries and the events to look at them afterwards.
    installSecretCommands(dispatcher, std::move(services));
  }

  // Sends one command as the bridge would, with its arguments under "input". The responder writes
  // into a local by reference, so drain() has to run the queued work before the answer is
  // returned.
  json call(const std::string& command, json input) {
    json answer;
    Invocation invocation;
    invocation.command = command;
    invocation.body = json{{"input", std::move(input)}};
    invocation.responder = Responder([&answer](Answer a) { answer = json(std::get<nlohmann::ordered_json>(a)); });
    dispatcher.dispatch(std::move(invocation));
    executor.drain();
    return answer;
  }
  json stage(const std::string& remember, const std::string& file = "encrypted-key.json") {
    return call("secret_stage", {{"envelope", golden(file)}, {"password", kPassword}, {"rememberKey", remember}});
  }
  json commit(const json& id) { return call("secret_commit", {{"stageId", id}}); }
  // Whatever lacks an "error" field reads as "ok", a cancelled answer included, so a test of a
  // refusal has to compare the whole object.
  static std::string code(const json& answer) { return answer.contains("error") ? answer["error"]["code"].get<std::string>() : "ok"; }
  // Looks in the keyring itself, so a key held only for the session doesn't count.
  bool storedInVault() const { return keyring->entries.count({"svc", "openrouter.api-key"}) == 1; }

  FakeExecutor executor;
  // Declared after the executor it refers to, so it is built later and destroyed first.
  bridge::Dispatcher dispatcher{executor};
  std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
  std::shared_ptr<vault::CredentialState> credentials;
  std::shared_ptr<vault::StagedSecrets> staged;
  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int asked = 0;
  bool consent = true;
};

// Staging hands back what the interface may show: an id, a shortened label, the expiry and a
// snapshot without the key. The key waits in `staged` until the commit.
TEST_F(SecretCommandsTest, StagesTheFileKeyAndAnswersTheSnapshotWithoutIt) {
  const json answer = stage("vault");
  ASSERT_EQ(code(answer), "ok") << answer.dump();
  const json& value = answer["value"];
  // The pattern fixes a lowercase version 4 UUID: a 4 opens the third group and one of 8, 9, a or
  // b the fourth.
  EXPECT_TRUE(std::regex_match(value["stageId"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(value["keyLabel"], "sk-or-v1-\u2026cdef");
  // The fixed clock stands at midnight on 2 January 2026, and an entry lives 120 seconds, hence
  // 00:02:00.
  EXPECT_EQ(value["expiresAt"], "2026-01-02T00:02:00Z");
  EXPECT_EQ(value["includesSecrets"], true);
  EXPECT_EQ(value["snapshot"]["personalAI"]["settings"]["apiKey"], "");
  EXPECT_EQ(value["credential"]["configured"], false);
  // Searches the whole answer, so the key can't slip out through a field not checked above.
  EXPECT_EQ(answer.dump().find(kFileKey), std::string::npos);
  EXPECT_EQ(staged->size(), 1u);
  EXPECT_FALSE(storedInVault());  // nothing is stored before the commit
}

// The lifetime excludes its end: at 119 seconds the entry can still be committed, at 120 it is
// gone.
TEST_F(SecretCommandsTest, ACommitAt119SecondsStoresTheKeyAndAt120IsNotFound) {
  const json first = stage("vault")["value"]["stageId"];
  now += std::chrono::seconds(119);
  const json committed = commit(first);
  ASSERT_EQ(code(committed), "ok") << committed.dump();
  EXPECT_EQ(committed["value"]["credentialImported"], true);
  EXPECT_EQ(committed["value"]["credential"]["storage"], "vault");
  EXPECT_TRUE(storedInVault());
  // A commit into the vault reports the credential first and the vault second, and neither payload
  // may carry the key.
  ASSERT_EQ(events->seen.size(), 2u);
  EXPECT_TRUE(events->seen[0].starts_with("desktop:credential-status "));
  EXPECT_TRUE(events->seen[1].starts_with("desktop:vault-status "));
  for (const auto& event : events->seen) EXPECT_EQ(event.find(kFileKey), std::string::npos);

  const json second = stage("session")["value"]["stageId"];
  // Counted from the second staging, which itself took place at 119 seconds; expiry belongs to the
  // entry, not to the session.
  now += std::chrono::seconds(120);
  EXPECT_EQ(code(commit(second)), "not_found");
  EXPECT_EQ(staged->size(), 0u);
}

// At most two entries are held, so the third staging pushes out the oldest. The remaining two can
// be committed in either order, each once.
TEST_F(SecretCommandsTest, ThreeStagingsKeepTheLastTwo) {
  const json first = stage("session")["value"]["stageId"];
  const json second = stage("session")["value"]["stageId"];
  const json third = stage("session")["value"]["stageId"];
  EXPECT_EQ(staged->size(), 2u);
  EXPECT_EQ(code(commit(first)), "not_found");
  EXPECT_EQ(code(commit(third)), "ok");
  EXPECT_EQ(code(commit(second)), "ok");
  EXPECT_EQ(code(commit(second)), "not_found");  // consumed
  // Staged for the session, the key is still loadable from the credential state after the commit.
  EXPECT_EQ(std::get<vault::SecretBytes>(credentials->loadAiKey("openrouter")).view(), kFileKey);
}

// Separates an id that is malformed, refused as invalid_request, from a well-formed one that
// matches nothing. Upper case is the second kind: the form is accepted, but the comparison is by
// exact text.
TEST_F(SecretCommandsTest, StageIdsAreCheckedByTheirTextForm) {
  const std::string id = stage("session")["value"]["stageId"].get<std::string>();
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(code(commit(upper)), "not_found");
  const struct {
    const char* name;
    std::string text;
  } malformed[] = {
      {"35 characters", id.substr(1)},
      {"version 0", id.substr(0, 14) + "0" + id.substr(15)},
      {"version 9", id.substr(0, 14) + "9" + id.substr(15)},
      {"variant c", id.substr(0, 19) + "c" + id.substr(20)},
  };
  for (const auto& m : malformed) {
    EXPECT_EQ(code(commit(m.text)), "invalid_request") << m.name;
    EXPECT_EQ(code(call("secret_abort", {{"stageId", m.text}})), "invalid_request") << m.name;
  }
  // Aborting an unknown id succeeds and removes nothing, so the real entry is still there on the
  // next line.
  EXPECT_EQ(code(call("secret_abort", {{"stageId", "00000000-0000-4000-8000-000000000000"}})), "ok");
  EXPECT_EQ(staged->size(), 1u);
  EXPECT_EQ(code(call("secret_abort", {{"stageId", id}})), "ok");
  EXPECT_EQ(staged->size(), 0u);
  EXPECT_EQ(code(commit(id)), "not_found");
}

TEST_F(SecretCommandsTest, DiscardStagesNothingAndAFileWithoutAKeyNeedsNoStage) {
  for (const char* file : {"encrypted-key.json", "encrypted.json"}) {
    // Two different reasons lead to the same null fields: the file has a key but the user discards
    // it, or the user wants it kept but the file has none.
    const json answer = file == std::string("encrypted.json") ? stage("vault", file) : stage("discard", file);
    ASSERT_EQ(code(answer), "ok") << file;
    EXPECT_EQ(answer["value"]["stageId"], nullptr) << file;
    EXPECT_EQ(answer["value"]["keyLabel"], nullptr) << file;
    EXPECT_EQ(answer["value"]["expiresAt"], nullptr) << file;
    EXPECT_EQ(answer["value"]["snapshot"]["personalAI"]["settings"]["apiKey"], "") << file;
  }
  EXPECT_EQ(staged->size(), 0u);
  EXPECT_FALSE(storedInVault());
  // An unknown rememberKey value is refused as a bad request, while a wrong password for a good
  // request has its own code.
  EXPECT_EQ(code(stage("remember")), "invalid_request");
  EXPECT_EQ(code(call("secret_stage", {{"envelope", golden("encrypted.json")}, {"password", "wrong password"}, {"rememberKey", "vault"}})),
            "file_password");
}

// The entry is taken out before the store is tried, so a failed commit uses it up. Unlocking
// doesn't bring it back; the file has to be staged again.
TEST_F(SecretCommandsTest, ACommitWhileTheStoreIsLockedConsumesTheEntry) {
  const json id = stage("vault")["value"]["stageId"];
  keyring->status.state = VaultState::Locked;
  EXPECT_EQ(code(commit(id)), "vault_locked");
  EXPECT_EQ(staged->size(), 0u);
  keyring->status.state = VaultState::Available;
  EXPECT_EQ(code(commit(id)), "not_found");
  // The failed commit changed no credential, so nothing was announced.
  EXPECT_TRUE(events->seen.empty());
}

TEST_F(SecretCommandsTest, EncodeSealsTheHostsKeyAfterOneConfirmationPerPassword) {
  const json snapshot = json::parse(golden("snapshot.json"));
  // The missing key is reported ahead of the password, though "abc" is too short as well, and the
  // user isn't asked.
  EXPECT_EQ(code(call("secret_encode", {{"snapshot", snapshot}, {"password", "abc"}})), "credential_missing");
  EXPECT_EQ(asked, 0);

  ASSERT_TRUE(std::holds_alternative<vault::CredentialStatus>(
      credentials->setAiCredential("openrouter", vault::SecretBytes(kSessionKey), false)));
  consent = false;
  const json declined = call("secret_encode", {{"snapshot", snapshot}, {"password", kPassword}});
  // A refusal is a cancelled answer without an error code, so the whole object is compared.
  EXPECT_EQ(declined, json({{"ok", false}, {"cancelled", true}}));
  EXPECT_EQ(asked, 1);

  consent = true;
  // The same password twice needs one confirmation. The refusal made the count 1, the first round
  // makes it 2 and the second round leaves it there.
  for (int i = 0; i < 2; ++i) {
    const json sealed = call("secret_encode", {{"snapshot", snapshot}, {"password", kPassword}});
    ASSERT_EQ(code(sealed), "ok") << sealed.dump();
    EXPECT_EQ(sealed["value"]["includesSecrets"], true);
    const auto opened = decryptWorkspaceEnvelope(sealed["value"]["envelope"].get<std::string>(), kPassword, memoised());
    ASSERT_TRUE(std::holds_alternative<DecryptedWorkspace>(opened));
    EXPECT_EQ(std::get<DecryptedWorkspace>(opened).key->view(), kSessionKey);  // the session-only key
  }
  EXPECT_EQ(asked, 2);  // asked again after the refusal, then remembered
  EXPECT_EQ(code(call("secret_encode", {{"snapshot", snapshot}, {"password", kPassword + "2"}})), "ok");
  EXPECT_EQ(asked, 3);  // another password asks again
  // The password rule comes before the prompt, so the user isn't asked to confirm an export that
  // can't be sealed.
  EXPECT_EQ(code(call("secret_encode", {{"snapshot", snapshot}, {"password", "short"}})), "file_password");
  EXPECT_EQ(asked, 3);
}

// secret_decode opens the file and stores its key in one call, with no stage id in between.
// Discarding still answers ok, only with credentialImported false.
TEST_F(SecretCommandsTest, DecodeImportsInOneStepOrStoresNothing) {
  const json discarded = call("secret_decode", {{"envelope", golden("encrypted-key.json")}, {"password", kPassword}, {"rememberKey", "discard"}});
  ASSERT_EQ(code(discarded), "ok");
  EXPECT_EQ(discarded["value"]["credentialImported"], false);
  EXPECT_FALSE(storedInVault());

  const json stored = call("secret_decode", {{"envelope", golden("encrypted-key.json")}, {"password", kPassword}, {"rememberKey", "vault"}});
  ASSERT_EQ(code(stored), "ok") << stored.dump();
  EXPECT_EQ(stored["value"]["credentialImported"], true);
  EXPECT_EQ(stored["value"]["credential"]["storage"], "vault");
  EXPECT_EQ(stored["value"]["snapshot"]["personalAI"]["settings"]["apiKey"], "");
  EXPECT_TRUE(storedInVault());
  EXPECT_EQ(stored.dump().find(kFileKey), std::string::npos);

  // With the store locked the call answers an error, not a snapshot with the key left out.
  keyring->status.state = VaultState::Locked;
  EXPECT_EQ(code(call("secret_decode", {{"envelope", golden("encrypted-key.json")}, {"password", kPassword}, {"rememberKey", "vault"}})),
            "vault_locked");
}

// Covers the mapping from locale to language: encoding and modifier are ignored, Chinese keeps its
// region, both "nb" and "no" give "nb", and a language without its own text, such as pt_BR, falls
// back to English.
TEST(KeyExportPrompt, SpeaksTheSystemLocalesLanguageWithItsOwnText) {
  const struct {
    const char* locale;
    const char* language;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"zh_CN.UTF-8", "zh-CN"}, {"nb_NO", "nb"}, {"no_NO", "nb"}, {"fr_FR@euro", "fr"},
               {"uk_UA", "uk"},        {"pt_BR.UTF-8", "en"},  {"C", "en"},     {"", "en"}};
  for (const auto& c : cases) EXPECT_EQ(promptLanguage(c.locale), c.language) << c.locale;
  const auto english = keyExportDialog("en");
  EXPECT_EQ(english.text, "Save your AI key inside this workspace file? Anyone who knows the file's password can read the key.");
  EXPECT_EQ(english.buttons, platform::MessageDialog::Buttons::OkCancel);
  // Only the English wording is pinned. Russian just has to differ from it, while an unknown code
  // gets the English text.
  EXPECT_NE(keyExportDialog("ru").text, english.text);
  EXPECT_EQ(keyExportDialog("xx").text, english.text);
}

}  // namespace
}  // namespace qb::security
