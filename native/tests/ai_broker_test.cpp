/*
 * Checks the broker's model-list call and its abort path with a transport that records requests
 * and returns a prepared result, so no network is involved. The fixture builds the broker directly
 * on a credential vault in which no key is stored. Each test sets the result, calls the broker and
 * compares the envelope text; some also inspect the recorded request or the registry of running
 * ids.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_broker.hpp"

namespace qb::ai {
namespace {

using protocol::writeEnvelope;
using cloud::TransportAnswer;
using cloud::TransportError;
using cloud::TransportErrorKind;

constexpr const char* kId = "9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b";

// Records what is sent and answers what the test scripted.
class ScriptedTransport final : public cloud::HttpTransport {
 public:
  // The request is recorded before the hook runs, and the result is read after it, so a hook sees
  // the request in progress.
  cloud::TransportResult send(cloud::PreparedRequest request, const cloud::AbortSignal& abort) override {
    sent.push_back(std::move(request));
    if (during) during(abort);
    return answer;
  }
  std::vector<cloud::PreparedRequest> sent;
  cloud::TransportResult answer = TransportError{TransportErrorKind::Network, {}};
  std::function<void(const cloud::AbortSignal&)> during;
};

TransportAnswer answerWith(std::uint16_t status, std::string_view body) {
  return {status, {{"content-type", "application/json"}}, std::vector<std::uint8_t>(body.begin(), body.end())};
}

// Built afresh for each test, so recorded requests and registered ids do not leak between them.
class AiBrokerTest : public ::testing::Test {
 protected:
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  AiBroker broker{AiBrokerConfig{}, transport,
                  std::make_shared<vault::CredentialVault>(vault::VaultConfig{"svc", std::nullopt, false})};
};

TEST_F(AiBrokerTest, ConfigurationHoldsTheFixedLimits) {
  const AiBrokerConfig config;
  EXPECT_EQ(config.provider_origin, "https://openrouter.ai");
  EXPECT_EQ(config.models_timeout, std::chrono::milliseconds(20000));
  EXPECT_EQ(config.chat_timeout, std::chrono::milliseconds(90000));
  EXPECT_EQ(config.request_cap, 4194304u);
  EXPECT_EQ(config.answer_cap, 2500000u);
}

TEST_F(AiBrokerTest, ModelListIsFetchedWithoutAKey) {
  transport->answer = answerWith(200, R"({"data":[{"id":"m"}],"a":1})");
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)),
            R"({"ok":true,"value":{"status":200,"body":{"data":[{"id":"m"}],"a":1},"cost":null}})");
  // The next line reads the first element, which must exist.
  ASSERT_EQ(transport->sent.size(), 1u);
  const auto& request = transport->sent.front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url, "https://openrouter.ai/api/v1/models");
  // The list must match in full, so a header carrying a key would be noticed.
  EXPECT_THAT(request.headers, ::testing::ElementsAre(cloud::Header{"accept", "application/json"}));
  EXPECT_FALSE(request.body);
  EXPECT_EQ(request.timeout, std::chrono::milliseconds(20000));
  EXPECT_EQ(request.answer_cap, 2500000u);
  EXPECT_FALSE(broker.registry().running(kId));  // released before the answer
}

TEST_F(AiBrokerTest, ModelListAnswersFollowTheTransportOutcome) {
  // A 429 is passed on with its body, while an empty 200 is an error. The empty 308 shows that
  // redirects are refused before parsing, since it would otherwise count as malformed.
  const struct {
    cloud::TransportResult result;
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
    // The same id serves every row, which works only if each outcome, failures included, releases
    // it.
    transport->answer = c.result;
    EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), c.envelope);
  }
}

TEST_F(AiBrokerTest, ModelListRefusesBadRequestsBeforeSending) {
  EXPECT_EQ(writeEnvelope(broker.models("OpenRouter", kId)), R"({"ok":false,"error":{"code":"invalid_request"}})");
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", "not-a-uuid")),
            R"({"ok":false,"error":{"code":"invalid_request"}})");
  // Occupies the id beforehand, so the following call is refused as busy although its arguments
  // are valid.
  auto running = broker.registry().registerInFlight(kId);
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), R"({"ok":false,"error":{"code":"ai_busy"}})");
  EXPECT_TRUE(transport->sent.empty());
}

TEST_F(AiBrokerTest, AbortReachesTheRunningRequest) {
  bool aborted_while_sending = false;
  // Runs within the broker's own call, so abort must work while that call is still on the stack.
  transport->during = [&](const cloud::AbortSignal& abort) {
    broker.abort(kId);
    aborted_while_sending = abort.aborted();
  };
  // Scripted because this transport ignores the signal; the flag checked at the end shows that the
  // signal was set.
  transport->answer = TransportError{TransportErrorKind::Aborted, {}};
  EXPECT_EQ(writeEnvelope(broker.models("openrouter", kId)), R"({"ok":false,"cancelled":true})");
  EXPECT_TRUE(aborted_while_sending);
}

}  // namespace
}  // namespace qb::ai
