/*
 * Sends host commands through a real dispatcher and checks both their answers and the events they
 * raise, with no window, network or system key store behind them. A command goes in as an
 * invocation whose arguments lie under `input`; a fake executor holds the resulting work until the
 * test runs it, and the responder then records the answer. Emitted events land in the same log, so
 * a test can require that an event comes before its answer, or that none was sent. Status reads
 * answer a bare record, while commands that act wrap theirs in `ok` with a `value` or an `error`.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/host_commands.hpp"
#include "support/bridge_fake_executor.hpp"

namespace qb::app {
namespace {

using ::testing::ElementsAre;
using bridge::Answer;
using bridge::Dispatcher;
using bridge::EventEmitter;
using bridge::Invocation;
using bridge::Responder;
using bridge::Updates;
using protocol::Json;
using protocol::writeCompact;
using qb::testing::FakeExecutor;

// One log for events and answers, so their order shows.
using Log = std::vector<std::string>;

// Writes the event down before it fails or throws, so a lost event still shows in the log. The two
// flags cover both ways an emitter can report failure: returning false and throwing.
class RecordingEmitter final : public EventEmitter {
 public:
  explicit RecordingEmitter(Log& log) : log_(log) {}
  bool emit(std::string_view event, const Json& payload) override {
    log_.push_back("event " + std::string(event) + " " + writeCompact(payload));
    if (throws) throw std::runtime_error("window gone");
    return !fails;
  }
  bool fails = false;
  bool throws = false;

 private:
  // Held by reference, so the log must outlive the emitter. The fixture ensures this by declaring
  // `log` first, which makes it the last member destroyed.
  Log& log_;
};

class HostCommandsTest : public ::testing::Test {
 protected:
  // The body runs after the default initialisers below, so the dispatcher and the emitter already
  // exist when the commands are installed.
  HostCommandsTest() {
    // With the final `false` the platform store stays off: the vault reports a `memory` backend
    // that is not persistent, and keys set in a test are gone with it.
    vault = std::make_shared<vault::CredentialVault>(vault::VaultConfig{"com.quillabrandt.desktop", {}, false});
    // The cloud and AI brokers share this transport, which fails every request. A command that
    // gets as far as sending therefore ends in a network failure and reaches no server.
    auto transport = std::make_shared<http::FailingTransport>("no client in tests");
    cloud = cloud::CloudBroker::create({"https://cloud.invalid", "/api/cloud", "ua"}, transport, vault,
                                       cloud::loadRouteContract());
    // The AI broker and the credential commands get the same object, so a key set by a command is
    // the one the broker would use.
    credentials = std::make_shared<vault::CredentialState>(vault);
    ai = std::make_shared<ai::AiBroker>(ai::AiBrokerConfig{}, transport, credentials);
    installHostCommands(dispatcher,
                        {std::make_shared<Updates>(), emitter, vault, cloud, ai, nullptr, nullptr, credentials});
  }

  // Dispatches and runs everything; returns the answers this call got.
  std::vector<nlohmann::json> call(std::string command, nlohmann::json body = nlohmann::json::object()) {
    // A list instead of a single value, so that a missing or a second answer fails the comparison.
    // Shared ownership keeps it valid for as long as the responder exists.
    auto answers = std::make_shared<std::vector<nlohmann::json>>();
    Invocation invocation;
    invocation.command = command;
    invocation.body = std::move(body);
    invocation.responder = Responder([this, answers, command](Answer answer) {
      // The answer is kept in two forms. The log line is dumped from the ordered JSON and shows
      // the member order; the copy in `answers` is plain JSON, which compares without regard to
      // order.
      auto& json = std::get<nlohmann::ordered_json>(answer);
      log.push_back("answer " + command + " " + json.dump());
      answers->push_back(json);
    });
    dispatcher.dispatch(std::move(invocation));
    // Runs both the queued tasks and the blocking work they start, so the command has finished
    // when the answers are returned.
    executor.drain();
    return *answers;
  }

  static nlohmann::json j(const char* text) { return nlohmann::json::parse(text); }

  Log log;
  FakeExecutor executor;
  // Built on `executor`, which must therefore be declared before it.
  Dispatcher dispatcher{executor};
  std::shared_ptr<RecordingEmitter> emitter = std::make_shared<RecordingEmitter>(log);
  std::shared_ptr<vault::CredentialVault> vault;
  std::shared_ptr<cloud::CloudBroker> cloud;
  std::shared_ptr<ai::AiBroker> ai;
  std::shared_ptr<vault::CredentialState> credentials;
};

TEST_F(HostCommandsTest, UpdateCommandsReportTheDisabledUpdater) {
  const auto disabled = j(R"({"state":"disabled","version":null,"error":null})");
  // A status read ignores its input, answers the bare record and raises no event.
  EXPECT_THAT(call("update_status", j(R"({"input":{"x":1}})")), ElementsAre(disabled));
  EXPECT_TRUE(log.size() == 1);  // the answer only, no event

  log.clear();
  // The check runs twice to show that the event is sent each time, even though the state has not
  // changed in between.
  for (const char* command : {"update_check", "update_check", "update_cancel"}) {
    EXPECT_THAT(call(command), ElementsAre(nlohmann::json{{"ok", true}, {"value", disabled}})) << command;
  }
  const std::string event = R"(event desktop:update-status {"state":"disabled","version":null,"error":null})";
  // Answers keep the record's member order.
  const std::string value = R"({"ok":true,"value":{"state":"disabled","version":null,"error":null}})";
  // Each event must come before the answer of its own command, and the text comparison also fixes
  // the order of the members.
  EXPECT_THAT(log, ElementsAre(event, "answer update_check " + value, event, "answer update_check " + value, event,
                               "answer update_cancel " + value));

  log.clear();
  // With the updater disabled there is nothing to install, which is answered as `not_found` and
  // not announced.
  EXPECT_THAT(call("update_install"), ElementsAre(j(R"({"ok":false,"error":{"code":"not_found"}})")));
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(HostCommandsTest, AFailedUpdateEventDoesNotFailTheCommand) {
  const auto answer = j(R"({"ok":true,"value":{"state":"disabled","version":null,"error":null}})");
  emitter->fails = true;
  EXPECT_THAT(call("update_check"), ElementsAre(answer));
  // `fails` is still set, but `emit` throws before it reaches the return, so this call tests the
  // exception alone.
  emitter->throws = true;
  EXPECT_THAT(call("update_cancel"), ElementsAre(answer));
}

TEST_F(HostCommandsTest, VaultStatusIsReadOnTheBlockingPoolAndAnsweredBare) {
  auto answers = std::make_shared<std::vector<std::string>>();
  // Built by hand because `call` drains the executor, which would hide the step between the task
  // and the blocking pool.
  Invocation invocation;
  invocation.command = "vault_status";
  invocation.body = nlohmann::json::object();
  invocation.responder = Responder([answers](Answer a) { answers->push_back(std::get<nlohmann::ordered_json>(a).dump()); });
  dispatcher.dispatch(std::move(invocation));
  // Runs the dispatched task only. It must hand the vault read over to the blocking pool, so there
  // is one blocking job and no answer yet.
  executor.runTask();
  EXPECT_TRUE(answers->empty());
  ASSERT_EQ(executor.pendingBlocking(), 1u);
  executor.runBlocking();
  EXPECT_THAT(*answers,
              ElementsAre(R"({"backend":"memory","state":"available","persistent":false,"detail":"platform store disabled"})"));
}

TEST_F(HostCommandsTest, CloudSessionStartsSignedOutAndForgettingRaisesTheEpoch) {
  std::vector<std::uint64_t> announced;
  // Collects the epoch of every announced session change, to compare at the end with the changes
  // the commands caused.
  cloud->addSessionListener([&](const cloud::CloudSession& s) { announced.push_back(s.epoch); });
  const auto session = [](int epoch) {
    return nlohmann::json{{"epoch", epoch},        {"state", "signedOut"}, {"userId", nullptr},
                          {"expectedUserId", nullptr}, {"remembered", false},  {"storage", "none"},
                          {"jarExpiresAt", nullptr},   {"busy", false}};
  };
  EXPECT_THAT(call("cloud_session"), ElementsAre(session(1)));
  // Forgetting raises the epoch by one even when nobody is signed in: 1 becomes 2, then 3. The
  // reason text makes no difference to the result.
  EXPECT_THAT(call("cloud_forget", j(R"({"input":{"reason":"user"}})")), ElementsAre(session(2)));
  EXPECT_THAT(call("cloud_forget", j(R"({"input":{"reason":"anything"}})")), ElementsAre(session(3)));
  EXPECT_THAT(call("cloud_session"), ElementsAre(session(3)));
  // The first epoch, 1, is missing here because reading the session announces nothing.
  EXPECT_THAT(announced, ElementsAre(2u, 3u));
}

TEST_F(HostCommandsTest, AbortCommandsAnswerTheUnitEnvelopeForAnyId) {
  const auto unit = j(R"({"ok":true,"value":null})");
  // An abort may arrive after its request has ended, so an unknown id counts as success. The id's
  // form is not checked either, as the next line shows.
  EXPECT_THAT(call("cloud_abort", j(R"({"input":{"requestId":"never-registered"}})")), ElementsAre(unit));
  EXPECT_THAT(call("ai_abort", j(R"({"input":{"requestId":"not a uuid"}})")), ElementsAre(unit));
}

TEST_F(HostCommandsTest, ModelListFailsAsANetworkFailureWithoutAClient) {
  // This request is valid and reaches the failing transport, hence `network`. The next one differs
  // only in the capitals of the provider and is refused as invalid, since provider names are
  // matched exactly.
  EXPECT_THAT(call("ai_models", j(R"({"input":{"provider":"openrouter","requestId":"9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b"}})")),
              ElementsAre(j(R"({"ok":false,"error":{"code":"network"}})")));
  EXPECT_THAT(call("ai_models", j(R"({"input":{"provider":"OpenRouter","requestId":"9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b"}})")),
              ElementsAre(j(R"({"ok":false,"error":{"code":"invalid_request"}})")));
}

// Refusals that come before any key load or traffic; the rest runs against
// the fake model service in the broker's own tests.
TEST_F(HostCommandsTest, ChatAndKeyCheckRefuseBadRequestsWithoutEvents) {
  const auto invalid = j(R"({"ok":false,"error":{"code":"invalid_request"}})");
  EXPECT_THAT(call("credential_check", j(R"({"input":{"provider":"openrouter","requestId":"not-an-id"}})")),
              ElementsAre(invalid));
  EXPECT_THAT(call("credential_check", j(R"({"input":{"provider":"other","requestId":"9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b"}})")),
              ElementsAre(invalid));
  EXPECT_THAT(call("ai_chat", j(R"({"input":{"provider":"openrouter","requestId":"9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b","kind":"dialogue","body":{"stream":true}}})")),
              ElementsAre(invalid));
  // The log is not cleared between the calls, so three lines mean one answer for each of them.
  EXPECT_EQ(log.size(), 3u);  // the answers only
}

TEST_F(HostCommandsTest, CloudRequestIsServedAndRefusesABadIdBeforeSending) {
  // The answer is `invalid_request` and not `unsupported`, which shows that the command has a
  // handler and that the handler turned the request down.
  EXPECT_THAT(call("cloud_request", j(R"({"input":{"requestId":"r","epoch":1,"method":"GET","path":"/config","protocol":"2"}})")),
              ElementsAre(j(R"({"ok":false,"error":{"code":"invalid_request"}})")));
}

TEST_F(HostCommandsTest, CommandsOfServicesStillToComeSayTheyAreUnsupported) {
  const auto unsupported = j(R"({"ok":false,"error":{"code":"unsupported"}})");
  EXPECT_THAT(call("platform_capabilities"), ElementsAre(unsupported));
}

constexpr const char* kMemoryVault =
    R"({"backend":"memory","state":"available","persistent":false,"detail":"platform store disabled"})";
// Its label is `sk-or-v1-…WXYZ`: the prefix and the last four characters. The tests below look for
// the full text to make sure it does not come back.
constexpr const char* kKey = "sk-or-v1-0123456789abcdefWXYZ";

TEST_F(HostCommandsTest, StatusCommandsAnswerBareRecordsWithoutEvents) {
  // Asking about an unknown provider is not an error: it is simply reported as not configured. The
  // commands that change or check a key do refuse one.
  EXPECT_THAT(call("credential_status", j(R"({"input":{"provider":"other"}})")),
              ElementsAre(j((std::string(R"({"provider":"other","configured":false,"storage":"none","label":null,)"
                                         R"("updatedAt":null,"vault":)") +
                             kMemoryVault + "}")
                                .c_str())));
  EXPECT_THAT(call("vault_status"), ElementsAre(j(kMemoryVault)));
  EXPECT_THAT(log, ::testing::Each(::testing::StartsWith("answer ")));
}

TEST_F(HostCommandsTest, KeyChangesAnswerTheStatusAndAnnounceItThenItsStore) {
  // Stops at the opening quote of `updatedAt`, because the time differs from run to run. The
  // expected lines are therefore compared by their start only.
  const std::string session = std::string(R"({"provider":"openrouter","configured":true,"storage":"session",)") +
                              R"("label":"sk-or-v1-…WXYZ","updatedAt":")";
  emitter->throws = true;  // a lost event changes nothing
  const auto set = call("credential_set", j((std::string(R"({"input":{"provider":"openrouter","secret":")") + kKey +
                                             R"(","remember":false}})")
                                                .c_str()));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0]["ok"], true);
  EXPECT_EQ(set[0]["value"]["storage"], "session");
  EXPECT_EQ(set[0]["value"]["label"], "sk-or-v1-…WXYZ");
  // The order is fixed: first the credential status, then the vault status, then the answer. A
  // page that listens to events is up to date before the command returns.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_THAT(log[0], ::testing::StartsWith("event desktop:credential-status " + session));
  EXPECT_EQ(log[1], std::string("event desktop:vault-status ") + kMemoryVault);
  EXPECT_THAT(log[2], ::testing::StartsWith("answer credential_set {\"ok\":true,\"value\":" + session));

  log.clear();
  EXPECT_THAT(call("credential_remove", j(R"({"input":{"provider":"openrouter"}})")),
              ElementsAre(j((std::string(R"({"ok":true,"value":{"provider":"openrouter","configured":false,)"
                                         R"("storage":"none","label":null,"updatedAt":null,"vault":)") +
                             kMemoryVault + "}}")
                                .c_str())));
  EXPECT_EQ(log.size(), 3u);
  // Events and answers may show the label, but the key itself must not appear in any of these
  // lines.
  for (const auto& line : log) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(HostCommandsTest, RefusedKeyChangesAnswerTheirCodeWithoutEvents) {
  // The rows cover three reasons to refuse: a key to be remembered while the vault only has
  // memory, a key that is too short, and a provider name in the wrong case. Each has its own code,
  // so the page can tell them apart.
  const struct {
    const char* command;
    std::string input;
    const char* answer;
  } cases[] = {
      {"credential_set", std::string(R"({"input":{"provider":"openrouter","secret":")") + kKey + R"(","remember":true}})",
       R"({"ok":false,"error":{"code":"vault_unavailable"}})"},
      {"credential_set", R"({"input":{"provider":"openrouter","secret":"sk-or-v1-x","remember":false}})",
       R"({"ok":false,"error":{"code":"credential_invalid"}})"},
      {"credential_set", std::string(R"({"input":{"provider":"OpenRouter","secret":")") + kKey + R"(","remember":false}})",
       R"({"ok":false,"error":{"code":"invalid_request"}})"},
      {"credential_remove", R"({"input":{"provider":"OpenRouter"}})", R"({"ok":false,"error":{"code":"invalid_request"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Cleared for each row, so that a size of one means this command gave its answer and raised no
    // event.
    log.clear();
    EXPECT_THAT(call(c.command, j(c.input.c_str())), ElementsAre(j(c.answer)));
    EXPECT_EQ(log.size(), 1u);  // the answer only
  }
}

TEST_F(HostCommandsTest, MenuStateChangesNothingWhileThereIsNoMenu) {
  // A full set of menu states is accepted and answered with the unit envelope, so the page can
  // send it without first asking whether a menu exists.
  EXPECT_THAT(call("host_menu_state", j(R"({"input":{"new":true,"open":true,"save":true,"saveAs":true,"exportPdf":true,"undo":true,"redo":true,"settings":true,"help":true,"about":true,"signIn":true,"signOut":true}})")),
              ElementsAre(j(R"({"ok":true,"value":null})")));
}

}  // namespace
}  // namespace qb::app
