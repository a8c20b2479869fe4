/*
 * Exercises the AI broker in three ways: against a scripted transport that opens no connection,
 * through the chat-body checker called directly, and over the real HTTP client talking to local
 * TLS servers. A test prepares the answer first, makes the call, then compares the serialized
 * envelope and looks at what was sent. Nearly every call uses the same id, which the broker's
 * registry holds while a request runs: abort finds the request by it, and a second call on it is
 * refused as busy. Chat and the key check also take an executor, on which the stored key is
 * loaded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "ai/ai_broker.hpp"
#include "http/http_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_https.hpp"
#include "support/thread_executor.hpp"

namespace qb::ai {
namespace {

using protocol::writeEnvelope;
using http::TransportAnswer;
using http::TransportError;
using http::TransportErrorKind;

// A well-formed id that sequential calls can share, because the broker gives it back when a
// request ends, whether it succeeded or failed.
constexpr const char* kId = "9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b";

// Records what is sent and answers what the test scripted.
class ScriptedTransport final : public http::HttpTransport {
 public:
  // Stores the request first, then runs the hook, then reads `answer`, all on the caller's thread.
  // A hook therefore acts while the broker still counts the request as running, and could even
  // change the answer.
  http::TransportResult send(http::PreparedRequest request, const http::AbortSignal& abort) override {
    sent.push_back(std::move(request));
    if (during) during(abort);
    return answer;
  }
  std::vector<http::PreparedRequest> sent;
  // Until a test scripts something else the transport fails, so a forgotten script cannot pass for
  // a success.
  http::TransportResult answer = TransportError{TransportErrorKind::Network, {}};
  // Empty unless a test sets it, and calling an empty std::function throws, which is why send
  // checks it first.
  std::function<void(const http::AbortSignal&)> during;
};

// The header claims JSON whatever the body holds, so in the malformed cases it is the body, not
// the content type, that decides the outcome.
TransportAnswer answerWith(std::uint16_t status, std::string_view body) {
  return {status, {{"content-type", "application/json"}}, std::vector<std::uint8_t>(body.begin(), body.end())};
}

// The broker and the test share one transport, so a test can script answers after the broker was
// built. No test here stores a key, as listing models needs none. The transport is declared first
// because the broker's initializer uses it.
class AiBrokerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  AiBroker broker{AiBrokerConfig{}, transport,
                  std::make_shared<vault::CredentialState>(
                      std::make_shared<vault::CredentialVault>(vault::VaultConfig{"svc", std::nullopt, false}))};
};

// The limits are repeated as literals, so changing a default means changing this test too. The
// request cap is 4 MiB (4 * 1024 * 1024 = 4194304), whereas the answer cap is a round decimal
// number.
TEST_F(AiBrokerTest, ConfigurationHoldsTheFixedLimits) {
  const AiBrokerConfig config;
  EXPECT_EQ(config.provider_origin, "https://openrouter.ai");
  EXPECT_EQ(config.models_timeout, std::chrono::milliseconds(20000));
  EXPECT_EQ(config.chat_timeout, std::chrono::milliseconds(90000));
  EXPECT_EQ(config.request_cap, 4194304u);
  EXPECT_EQ(config.answer_cap, 2500000u);
}

TEST_F(AiBrokerTest, ModelListIsFetchedWithoutAKey) {
  // `data` stands before `a` on purpose: the envelope must keep the service's member order, unlike
  // a chat request, which is written in name order.
  transport->answer = answerWith(200, R"({"data":[{"id":"m"}],"a":1})");
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)),
            R"({"ok":true,"value":{"status":200,"body":{"data":[{"id":"m"}],"a":1},"cost":null}})");
  // Stops the test here if nothing was sent, because front() on an empty vector is undefined.
  ASSERT_EQ(transport->sent.size(), 1u);
  const auto& request = transport->sent.front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://openrouter.ai/api/v1/models");
  // ElementsAre matches the whole list, so any extra header, an authorization header included,
  // fails the test.
  EXPECT_THAT(request.headers, ::testing::ElementsAre(http::Header{"accept", "application/json"}));
  EXPECT_FALSE(request.body);
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(20000));
  EXPECT_EQ(request.answer_cap, 2500000u);
  EXPECT_FALSE(broker.registry().running(kId));  // released before the answer
}

// An HTTP error status such as 400 or 429 is still an `ok` envelope that carries status and body;
// only a redirect, an unreadable body or a transport failure turns it into an error. The 308 case
// has an empty body and yet gives redirect_refused, so the redirect is judged before the body is
// parsed.
TEST_F(AiBrokerTest, ModelListAnswersFollowTheTransportOutcome) {
  const struct {
    http::TransportResult result;
    const char* envelope;
  } cases[] = {
      {answerWith(429, R"({"error":{"code":429}})"),
       R"({"ok":true,"value":{"status":429,"body":{"error":{"code":429}},"cost":null}})"},
      {answerWith(200, ""), R"({"ok":false,"error":{"code":"malformed_response"}})"},
      // The client hands redirects back unfollowed; the broker refuses them.
      {answerWith(302, R"({"to":"elsewhere"})"), R"({"ok":false,"error":{"code":"redirect_refused"}})"},
      {answerWith(308, ""), R"({"ok":false,"error":{"code":"redirect_refused"}})"},
      {answerWith(400, R"({"e":1})"), R"({"ok":true,"value":{"status":400,"body":{"e":1},"cost":null}})"},
      {answerWith(200, "<html>"), R"({"ok":false,"error":{"code":"malformed_response"}})"},
      {TransportError{TransportErrorKind::Timeout, {}}, R"({"ok":false,"error":{"code":"timeout"}})"},
      {TransportError{TransportErrorKind::Aborted, {}}, R"({"ok":false,"cancelled":true})"},
      {TransportError{TransportErrorKind::Internal, "no TLS backend"},
       R"({"ok":false,"error":{"code":"internal","message":"no TLS backend"}})"},
  };
  for (const auto& c : cases) {
    // All cases run on one broker and one id. If any outcome failed to release the id, the next
    // case would answer ai_busy instead of its own envelope.
    transport->answer = c.result;
    EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), c.envelope);
  }
}

// The provider name is compared exactly, so a difference in letter case is enough for a refusal.
TEST_F(AiBrokerTest, ModelListRefusesBadRequestsBeforeSending) {
  EXPECT_EQ(writeEnvelope(broker.models("OpenRouter", kId)), R"({"ok":false,"error":{"code":"invalid_request"}})");
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", "not-a-uuid")),
            R"({"ok":false,"error":{"code":"invalid_request"}})");
  // Takes the id as a running request would, so the otherwise valid call below finds it in use.
  auto running = broker.registry().registerInFlight(kId);
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), R"({"ok":false,"error":{"code":"ai_busy"}})");
  // Checked once for all three refusals: none of them got as far as the transport.
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(AiBrokerTest, AbortReachesTheRunningRequest) {
  bool aborted_while_sending = false;
  // The hook calls abort from inside send, on the thread that runs the request. The broker must
  // therefore hold no lock at that point that abort also needs, and the signal has to change
  // before abort returns.
  transport->during = [&](const http::AbortSignal& abort) {
    broker.abort(kId);
    aborted_while_sending = abort.aborted();
  };
  // The scripted transport does not react to the signal by itself, so the result of an aborted
  // transfer is given to it.
  transport->answer = TransportError{TransportErrorKind::Aborted, {}};
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), R"({"ok":false,"cancelled":true})");
  // The envelope alone would follow from the scripted answer; this flag proves that the signal
  // handed to send was really set.
  EXPECT_TRUE(aborted_while_sending);
}

// The fake service accepts this key, the session state stores it and GatedBackend hands it out, so
// all three sides agree on one value.
constexpr const char* kKey = "sk-or-v1-brokerTestKey0123ABCD";

// A body that follows every rule; each case changes one thing.
nlohmann::json validBody() {
  // `max_tokens` and `temperature` sit on their upper limits: 4000 and 2 pass, while 4001 and 2.5
  // are refused below. The cases address messages by position, so the system message must stay
  // first, and the user message must keep its text part before its picture.
  return nlohmann::json::parse(R"({
    "model": "fake/model-a",
    "messages": [{"role": "system", "content": "Be brief."},
                 {"role": "user", "content": [{"type": "text", "text": "Hi"},
                   {"type": "image_url", "image_url": {"url": "data:image/jpeg;base64,/9j/4AAQ"}}]}],
    "response_format": {"type": "json_schema", "json_schema": {"name": "x", "strict": true, "schema": {"type": "object"}}},
    "max_tokens": 4000,
    "provider": {"sort": "price", "allow_fallbacks": false, "require_parameters": true,
                 "max_price": {"prompt": 0.5, "completion": 1, "request": 0}},
    "temperature": 2,
    "reasoning": {"enabled": false}
  })");
}

// Reduces the result to one word, so a table can compare strings. The written body is dropped here
// and is checked separately.
std::string outcomeOf(const std::variant<std::string, protocol::AppError>& checked) {
  if (const auto* error = std::get_if<protocol::AppError>(&checked)) return std::string(protocol::errorCodeName(error->code));
  return "ok";
}

TEST(AiChatBody, FollowsTheClosedSetOfRules) {
  using Change = std::function<void(nlohmann::json&)>;
  // The edges tell how values are judged. `max_tokens` must be an integer in JSON, so 100.0 is
  // refused although it equals 100, while the request price accepts 0.0 as zero. The model name
  // passes at 160 bytes and fails at 161. Unknown members, such as `top_p` or a fifth one under
  // `provider`, are refused rather than dropped.
  const struct {
    const char* what;
    Change change;
    const char* expected;
  } cases[] = {
      {"as it is", [](nlohmann::json&) {}, "ok"},
      {"stream false", [](nlohmann::json& b) { b["stream"] = false; }, "ok"},
      {"stream true", [](nlohmann::json& b) { b["stream"] = true; }, "invalid_request"},
      {"top_p", [](nlohmann::json& b) { b["top_p"] = 1; }, "invalid_request"},
      {"max_tokens 4001", [](nlohmann::json& b) { b["max_tokens"] = 4001; }, "invalid_request"},
      {"max_tokens 0", [](nlohmann::json& b) { b["max_tokens"] = 0; }, "invalid_request"},
      {"max_tokens 100.0", [](nlohmann::json& b) { b["max_tokens"] = 100.0; }, "invalid_request"},
      {"max_tokens missing", [](nlohmann::json& b) { b.erase("max_tokens"); }, "invalid_request"},
      {"temperature 2.5", [](nlohmann::json& b) { b["temperature"] = 2.5; }, "invalid_request"},
      {"temperature -0.1", [](nlohmann::json& b) { b["temperature"] = -0.1; }, "invalid_request"},
      {"request 0.0", [](nlohmann::json& b) { b["provider"]["max_price"]["request"] = 0.0; }, "ok"},
      {"request 0.5", [](nlohmann::json& b) { b["provider"]["max_price"]["request"] = 0.5; }, "invalid_request"},
      {"negative prompt price", [](nlohmann::json& b) { b["provider"]["max_price"]["prompt"] = -1; }, "invalid_request"},
      {"a fifth provider member", [](nlohmann::json& b) { b["provider"]["order"] = nlohmann::json::array(); },
       "invalid_request"},
      {"fallbacks allowed", [](nlohmann::json& b) { b["provider"]["allow_fallbacks"] = true; }, "invalid_request"},
      {"reasoning on", [](nlohmann::json& b) { b["reasoning"]["enabled"] = true; }, "invalid_request"},
      {"empty content array", [](nlohmann::json& b) { b["messages"][1]["content"] = nlohmann::json::array(); },
       "invalid_request"},
      {"audio part", [](nlohmann::json& b) { b["messages"][1]["content"][0]["type"] = "audio"; }, "invalid_request"},
      {"picture from an address",
       [](nlohmann::json& b) { b["messages"][1]["content"][1]["image_url"]["url"] = "https://example.org/a.jpg"; },
       "invalid_request"},
      {"tool role", [](nlohmann::json& b) { b["messages"][0]["role"] = "tool"; }, "invalid_request"},
      {"65 messages",
       [](nlohmann::json& b) {
         // Each of these messages is valid by itself, so only their number can cause the refusal.
         b["messages"] = nlohmann::json::array();
         for (int i = 0; i < 65; ++i) b["messages"].push_back({{"role", "user"}, {"content", "x"}});
       },
       "invalid_request"},
      {"160-byte model", [](nlohmann::json& b) { b["model"] = std::string(160, 'm'); }, "ok"},
      {"161-byte model", [](nlohmann::json& b) { b["model"] = std::string(161, 'm'); }, "invalid_request"},
      {"model with a space", [](nlohmann::json& b) { b["model"] = "fake/model a"; }, "invalid_request"},
      {"not strict", [](nlohmann::json& b) { b["response_format"]["json_schema"]["strict"] = false; },
       "invalid_request"},
      {"text that is not UTF-8", [](nlohmann::json& b) { b["messages"][0]["content"] = "caf\xe9"; },
       "invalid_request"},
  };
  for (const auto& c : cases) {
    // Built anew for every case, so that one change never carries over into the next.
    nlohmann::json body = validBody();
    c.change(body);
    // The cap is far above the size of these bodies, so size never decides a case. The label is
    // printed on failure because most rows expect the same code.
    EXPECT_EQ(outcomeOf(checkedChatBody(body, 4194304)), c.expected) << c.what;
  }
  // Written compact, members in name order, stream added.
  const auto written = checkedChatBody(nlohmann::json::parse(
      R"({"provider":{"sort":"price","max_price":{"request":0,"prompt":0,"completion":0},"require_parameters":true,)"
      R"("allow_fallbacks":false},"model":"m","max_tokens":5,"messages":[{"role":"user","content":"x"}],)"
      R"("response_format":{"type":"json_schema","json_schema":{"strict":true,"schema":{}}}})"), 4194304);
  // std::get throws when the variant holds the error, so the outcome is settled first.
  ASSERT_EQ(outcomeOf(written), "ok");
  // The input starts with `provider` and the output with `max_tokens`, because members are sorted
  // at every level. The input left out `temperature` and `reasoning`, and they stay absent:
  // `stream` is the only member added.
  EXPECT_EQ(std::get<std::string>(written),
            R"({"max_tokens":5,"messages":[{"content":"x","role":"user"}],"model":"m",)"
            R"("provider":{"allow_fallbacks":false,"max_price":{"completion":0,"prompt":0,"request":0},)"
            R"("require_parameters":true,"sort":"price"},)"
            R"("response_format":{"json_schema":{"schema":{},"strict":true},"type":"json_schema"},"stream":false})");
}

// The broker over the real client and the fake model service, on a key the
// test stores for the session.
class AiBrokerOverHttps : public ::testing::Test {
 protected:
  AiBrokerOverHttps() { fake.acceptKey(kKey); }

  // With `with_key` false the state holds nothing, which is how tests reach credential_missing. A
  // failed store is reported with EXPECT, since the ASSERT macros cannot be used in a function
  // that returns a value.
  std::shared_ptr<vault::CredentialState> sessionKeyState(bool with_key) {
    auto state = std::make_shared<vault::CredentialState>(
        std::make_shared<vault::CredentialVault>(vault::VaultConfig{"svc", std::nullopt, false}));
    if (with_key) {
      const auto set = state->setAiCredential("openrouter", vault::SecretBytes(std::string_view(kKey)), false);
      EXPECT_TRUE(std::holds_alternative<vault::CredentialStatus>(set));
    }
    return state;
  }
  // The port goes into both the resolve entry and the origin, and the host name must match in
  // both, or the client would not reach the local server. The test authority's certificate is
  // supplied so that the TLS handshake can succeed.
  std::unique_ptr<AiBroker> brokerFor(int port, std::shared_ptr<vault::CredentialState> state) {
    http::HttpClientSettings settings;
    settings.user_agent = "Quillabrandt-Desktop/0.22.0 (linux; x64)";
    settings.ca_bundle_pem = qb::testing::TestPki::get().caPem();
    settings.resolve = {qb::testing::resolveEntry("ai.test", port)};
    settings.no_proxy = true;
    // Only the origin differs from the defaults, so the time limits and size caps are the real
    // ones.
    AiBrokerConfig config;
    config.provider_origin = "https://ai.test:" + std::to_string(port);
    return std::make_unique<AiBroker>(config, http::buildHttpTransport(settings), std::move(state));
  }
  std::string chat(AiBroker& broker, const nlohmann::json& body = validBody()) {
    return writeEnvelope(broker.chat(executor, "openrouter", kId, "dialogue", body));
  }
  // checkKey returns an error or nothing, and nothing means the key was accepted.
  std::string check(AiBroker& broker) {
    const auto refused = broker.checkKey(executor, "openrouter", kId);
    return refused ? std::string(protocol::errorCodeName(refused->code)) : std::string("passed");
  }

  // Outlives the brokers, which are locals of each test and so are destroyed before the fixture's
  // members.
  qb::testing::FakeModelService fake;
  qb::testing::ThreadExecutor executor;
};

TEST_F(AiBrokerOverHttps, ChatSendsTheCheckedBodyOnTheKeyAndAnswersWithTheCost) {
  auto broker = brokerFor(fake.port(), sessionKeyState(true));
  // The cost 0.0012 is read from `usage.cost` and repeated beside the body, which itself passes
  // through unchanged.
  EXPECT_EQ(chat(*broker), R"({"ok":true,"value":{"status":200,"body":{"choices":[{"finish_reason":"stop",)"
                           R"("message":{"content":"{\"reply\":\"ok\"}"}}],"usage":{"cost":0.0012}},"cost":0.0012}})");
  EXPECT_TRUE(fake.violations().empty()) << ::testing::PrintToString(fake.violations());
  ASSERT_EQ(fake.log().size(), 1u);
  EXPECT_EQ(fake.log().all()[0].header("content-type"), "application/json");
  // The id has to be free again, since the model list below reuses it.
  EXPECT_FALSE(broker->registry().running(kId));

  // The model list goes without the key.
  EXPECT_THAT(writeEnvelope(broker->models("openrouter", kId)), ::testing::HasSubstr(R"("id":"fake/model-a")"));
  // Asked again because the model list has added a request since the first check.
  EXPECT_TRUE(fake.violations().empty());
}

TEST_F(AiBrokerOverHttps, ChatAnswersFollowWhatTheServiceSaid) {
  // The cost is copied only when it is usable: -1 becomes null although the body keeps it, while 0
  // is a genuine cost and stays 0. In the last case the key is replaced both inside a longer text
  // and where it is the whole value.
  const struct {
    qb::testing::FakeModelService::Reply reply;
    std::string envelope;
  } cases[] = {
      {{429, R"({"error":{"message":"Rate limit exceeded"}})"},
       R"({"ok":true,"value":{"status":429,"body":{"error":{"message":"Rate limit exceeded"}},"cost":null}})"},
      {{200, ""}, R"({"ok":false,"error":{"code":"malformed_response"}})"},
      {{200, R"({"usage":{"cost":-1}})"}, R"({"ok":true,"value":{"status":200,"body":{"usage":{"cost":-1}},"cost":null}})"},
      {{200, R"({"usage":{"cost":0}})"}, R"({"ok":true,"value":{"status":200,"body":{"usage":{"cost":0}},"cost":0}})"},
      // A provider that echoes the key never hands it to the page.
      {{401, std::string(R"({"error":{"message":"Key )") + kKey + R"( is not valid","key":")" + kKey + R"("}})"},
       R"({"ok":true,"value":{"status":401,"body":{"error":{"message":"Key [redacted] is not valid",)"
       R"("key":"[redacted]"}},"cost":null}})"},
  };
  auto broker = brokerFor(fake.port(), sessionKeyState(true));
  for (const auto& c : cases) {
    // The reply is set before each call, so every row gets its own answer from the same broker.
    fake.script("chat", c.reply);
    EXPECT_EQ(chat(*broker), c.envelope) << c.reply.body;
  }
}

TEST_F(AiBrokerOverHttps, ChatRefusesBeforeAnyKeyOrTrafficWhenItMust) {
  // With no key stored, the first chat passes every earlier check and fails only at the key load.
  auto broker = brokerFor(fake.port(), sessionKeyState(false));
  EXPECT_EQ(chat(*broker), R"({"ok":false,"error":{"code":"credential_missing"}})");
  nlohmann::json huge = validBody();
  // This text alone fills the cap of 4194304 bytes, so the JSON around it pushes the body over.
  huge["messages"][0]["content"] = std::string(4194304, 'a');
  // Too large wins over a malformed id: the body is measured first.
  EXPECT_EQ(writeEnvelope(broker->chat(executor, "openrouter", "not-an-id", "dialogue", huge)),
            R"({"ok":false,"error":{"code":"request_too_large"}})");
  // Body and id are valid here, which leaves the unknown word "poem" as the only reason to refuse.
  EXPECT_EQ(writeEnvelope(broker->chat(executor, "openrouter", kId, "poem", validBody())),
            R"({"ok":false,"error":{"code":"invalid_request"}})");
  EXPECT_EQ(fake.log().size(), 0u);
  EXPECT_EQ(executor.blockingStarted(), 1u);  // the one key load, for the first chat only
}

// A store whose reads wait until the test opens the gate.
class GatedBackend final : public vault::CredentialBackend {
 public:
  // Shared by the test and the backend, which the vault creates through a factory and the test
  // never holds. The mutex guards all three flags: `entered` says a read has begun, `open` lets it
  // go on, and `left` says it is about to return.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;
    bool left = false;
  };
  explicit GatedBackend(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  vault::VaultStatus info() override {
    return {vault::VaultBackend::SecretService, vault::VaultState::Available, true, std::nullopt};
  }
  // Announces itself before it waits, so the test knows when the load is really under way. The
  // predicate guards against spurious wake-ups and against a gate opened before the wait began.
  std::variant<std::optional<vault::SecretBytes>, vault::VaultError> get(std::string_view) override {
    std::unique_lock lock(gate_->mutex);
    gate_->entered = true;
    gate_->changed.notify_all();
    gate_->changed.wait(lock, [this] { return gate_->open; });
    gate_->left = true;
    gate_->changed.notify_all();
    // A usable key comes back, so a broker that failed to drop it would have something to send.
    return std::optional<vault::SecretBytes>(
        vault::encodeStoredKey(kKey, "2026-01-01T00:00:00Z"));
  }
  std::optional<vault::VaultError> set(std::string_view, const vault::SecretBytes&) override { return std::nullopt; }
  std::optional<vault::VaultError> remove(std::string_view) override { return std::nullopt; }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST_F(AiBrokerOverHttps, AnAbortDuringAKeyLoadCancelsAndTheLateKeyIsNotUsed) {
  auto gate = std::make_shared<GatedBackend::Gate>();
  // The factory captures the gate by value, so each backend it makes keeps the gate alive.
  auto state = std::make_shared<vault::CredentialState>(std::make_shared<vault::CredentialVault>(
      vault::VaultConfig{"svc", std::nullopt, true},
      [gate](std::string_view) { return std::make_unique<GatedBackend>(gate); }));
  auto broker = brokerFor(fake.port(), state);
  std::string answer;
  // Chat blocks until the key arrives or the request is aborted, so it needs its own thread.
  // `answer` is read only after the join, which makes the access ordered.
  std::thread running([&] { answer = chat(*broker); });
  {
    std::unique_lock lock(gate->mutex);
    // Aborting before the load had begun would test a different path, so the test waits for
    // `entered`, for at most 20 seconds.
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->entered; }));
  }
  broker->abort(kId);
  running.join();  // answered while the load still waits
  EXPECT_EQ(answer, R"({"ok":false,"cancelled":true})");
  EXPECT_FALSE(broker->registry().running(kId));
  {
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    // wait_for gives up the mutex while it waits; the backend needs it to see the open gate and
    // finish.
    ASSERT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->left; }));
  }
  // `left` is set shortly before the read returns, so the log is examined only after the executor
  // has been joined.
  executor.join();
  EXPECT_EQ(fake.log().size(), 0u);  // the key that came late went nowhere
}

TEST_F(AiBrokerOverHttps, TheKeyCheckJudgesTheServiceAnswer) {
  // A 200 answer passes when `data` is an object and neither flag is boolean true; the string
  // "true" does not count. The body is parsed before the status is judged: an empty 401 is
  // malformed_response, while a 403 with valid JSON is credential_invalid.
  const struct {
    qb::testing::FakeModelService::Reply reply;
    const char* expected;
  } cases[] = {
      {{200, R"({"data":{"label":"k","is_management_key":false}})"}, "passed"},
      {{200, R"({"data":{"is_management_key":true}})"}, "credential_invalid"},
      {{200, R"({"data":{"is_provisioning_key":true}})"}, "credential_invalid"},
      {{200, R"({"data":{"is_management_key":"true"}})"}, "passed"},
      {{200, R"({"data":null})"}, "credential_invalid"},
      {{200, R"({"label":"k"})"}, "credential_invalid"},
      {{200, R"([1])"}, "credential_invalid"},
      {{403, R"({"error":{"message":"no"}})"}, "credential_invalid"},
      {{429, R"({"error":{"message":"slow down"}})"}, "ai_limit"},
      {{500, R"({"error":{"message":"oops"}})"}, "network"},
      {{401, ""}, "malformed_response"},
      {{200, "not json"}, "malformed_response"},
  };
  auto broker = brokerFor(fake.port(), sessionKeyState(true));
  for (const auto& c : cases) {
    fake.script("key", c.reply);
    EXPECT_EQ(check(*broker), c.expected) << c.reply.body;
  }
  // One request for each row, so no check was answered without asking the service or was sent
  // twice.
  EXPECT_EQ(fake.log().size(), std::size(cases));
  for (const auto& seen : fake.log().all()) {
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.path, "/api/v1/key");
  }
  EXPECT_TRUE(fake.violations().empty());
  EXPECT_EQ(check(*brokerFor(fake.port(), sessionKeyState(false))), "credential_missing");
  // Called directly because the helper always passes the right provider name.
  const auto refused = broker->checkKey(executor, "OpenRouter", kId);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, protocol::ErrorCode::InvalidRequest);
}

TEST_F(AiBrokerOverHttps, TheKeyCheckIsOneOfTheAiRequests) {
  // The server takes the request and never answers, so the check keeps running until it is
  // aborted.
  qb::testing::RawTlsServer silent([](qb::testing::RawTlsServer::Connection& c) { c.hang(); });
  auto broker = brokerFor(silent.port(), sessionKeyState(true));
  std::string answer;
  std::thread running([&] { answer = check(*broker); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Once the server has logged the request, the id is certain to be registered. The deadline keeps
  // a failed connection from hanging the test.
  while (silent.log().size() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // While it runs its id is busy for every AI command.
  EXPECT_EQ(check(*broker), "ai_busy");
  EXPECT_EQ(writeEnvelope(broker->models("openrouter", kId)), R"({"ok":false,"error":{"code":"ai_busy"}})");
  broker->abort(kId);
  running.join();
  // The key check has no envelope, so an abort comes back as an error code, where chat and the
  // model list answer with `cancelled`.
  EXPECT_EQ(answer, "aborted");
  // The two calls refused as busy left no trace at the server.
  ASSERT_EQ(silent.log().size(), 1u);
  EXPECT_EQ(silent.log().all()[0].header("authorization"), std::string("Bearer ") + kKey);
}

}  // namespace
}  // namespace qb::ai
