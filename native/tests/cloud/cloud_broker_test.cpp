#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "cloud/cloud_broker.hpp"
#include "http/http_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fake_cloud.hpp"
#include "support/thread_executor.hpp"

namespace qb::cloud {
namespace {

using ::testing::ElementsAre;
using protocol::writeCompact;
using qb::testing::FakeCloudService;

constexpr const char* kUser = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string requestId(int n) {
  char text[48];
  std::snprintf(text, sizeof text, "9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f%04u", static_cast<unsigned>(n % 10000));
  return text;
}

// A store whose reads or writes wait at a gate the test opens.
class GatedBackend final : public vault::CredentialBackend {
 public:
  struct Gates {
    std::mutex mutex;
    std::condition_variable changed;
    bool hold_get = false, hold_set = false;
    int in_get = 0, in_set = 0;
    void pass(bool& hold, int& inside) {
      std::unique_lock lock(mutex);
      ++inside;
      changed.notify_all();
      changed.wait(lock, [&] { return !hold; });
    }
    void open() {
      std::lock_guard lock(mutex);
      hold_get = hold_set = false;
      changed.notify_all();
    }
    bool waitInside(int& inside) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside > 0; });
    }
  };
  GatedBackend(std::shared_ptr<qb::testing::FakeKeyring> keyring, std::shared_ptr<Gates> gates)
      : inner_(std::move(keyring), "svc"), gates_(std::move(gates)) {}
  vault::VaultStatus info() override { return inner_.info(); }
  std::variant<std::optional<vault::SecretBytes>, vault::VaultError> get(std::string_view name) override {
    gates_->pass(gates_->hold_get, gates_->in_get);
    return inner_.get(name);
  }
  std::optional<vault::VaultError> set(std::string_view name, const vault::SecretBytes& bytes) override {
    gates_->pass(gates_->hold_set, gates_->in_set);
    return inner_.set(name, bytes);
  }
  std::optional<vault::VaultError> remove(std::string_view name) override { return inner_.remove(name); }

 private:
  qb::testing::FakeBackend inner_;
  std::shared_ptr<Gates> gates_;
};

class CloudBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.addUser("ada@example.test", "correct horse"); }

  std::shared_ptr<CloudBroker> make() {
    auto store_keyring = keyring;
    auto store_gates = gates;
    vault = std::make_shared<vault::CredentialVault>(
        vault::VaultConfig{"svc", std::nullopt, true},
        [store_keyring, store_gates](std::string_view) { return std::make_unique<GatedBackend>(store_keyring, store_gates); });
    http::HttpClientSettings settings;
    settings.user_agent = "Quillabrandt-Desktop/0.22.0 (linux; x64)";
    settings.ca_bundle_pem = qb::testing::TestPki::get().caPem();
    settings.resolve = {qb::testing::resolveEntry("cloud.test", fake.port())};
    settings.no_proxy = true;
    auto built = http::buildCurlClient(settings);
    auto transport = std::get<std::shared_ptr<http::HttpTransport>>(built);
    CloudBrokerConfig config{fake.origin(), "/api/cloud", settings.user_agent};
    auto broker = CloudBroker::create(config, transport, vault, loadRouteContract());
    broker->addSessionListener([this](const CloudSession& s) {
      std::lock_guard lock(announced_mutex);
      announced.push_back(writeCompact(writeCloudSession(s)));
    });
    return broker;
  }

  protocol::CommandOutcome send(CloudBroker& broker, nlohmann::json input) {
    if (!input.contains("requestId")) input["requestId"] = requestId(++next_id);
    if (!input.contains("protocol")) input["protocol"] = "2";
    if (!input.contains("epoch")) input["epoch"] = broker.snapshot().epoch;
    return broker.request(executor, cloudTransportRequestOf(input));
  }

  protocol::CommandOutcome signIn(CloudBroker& broker, bool remember) {
    return send(broker, {{"method", "POST"},
                         {"path", "/session"},
                         {"remember", remember},
                         {"body", {{"email", "ada@example.test"}, {"password", "correct horse"}}}});
  }

  std::string personalSpace(CloudBroker& broker) {
    auto space = send(broker, {{"method", "GET"}, {"path", "/personal-space"}, {"expectedActor", kUser}});
    EXPECT_TRUE(space.isSuccess());
    return space.value()["body"]["space"]["organization"].get<std::string>();
  }

  static std::string code(const protocol::CommandOutcome& outcome) {
    if (outcome.isSuccess()) return "ok";
    if (outcome.isCancelled()) return "cancelled";
    return std::string(protocol::errorCodeName(outcome.error().code));
  }

  FakeCloudService fake;
  qb::testing::ThreadExecutor executor;
  std::shared_ptr<qb::testing::FakeKeyring> keyring = std::make_shared<qb::testing::FakeKeyring>();
  std::shared_ptr<GatedBackend::Gates> gates = std::make_shared<GatedBackend::Gates>();
  std::shared_ptr<vault::CredentialVault> vault;
  std::mutex announced_mutex;
  std::vector<std::string> announced;
  int next_id = 0;
};

TEST(CloudUserAgent, IsWrittenExactly) {
  EXPECT_EQ(userAgent("0.22.0", "linux", "x64"), "Quillabrandt-Desktop/0.22.0 (linux; x64)");
  EXPECT_EQ(userAgent("0.22.0", "windows", "x64"), "Quillabrandt-Desktop/0.22.0 (windows; x64)");
}

TEST_F(CloudBrokerTest, StartsSignedOutAtEpochOneWithoutTouchingTheVault) {
  auto broker = make();
  EXPECT_EQ(writeCompact(writeCloudSession(broker->snapshot())),
            R"({"epoch":1,"state":"signedOut","userId":null,"expectedUserId":null,"remembered":false,)"
            R"("storage":"none","jarExpiresAt":null,"busy":false})");
  EXPECT_TRUE(keyring->calls.empty());
  EXPECT_EQ(vault->listenerCount(), 1u);
}

TEST_F(CloudBrokerTest, RefusalsSendNothing) {
  auto broker = make();
  const std::string org = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const nlohmann::json big = {{"workspace", std::string(4195305 - 16, 'x')}};  // {"workspace":"…"}
  ASSERT_EQ(big.dump().size(), 4195305u);
  struct Case {
    nlohmann::json input;
    const char* code;
  };
  const std::vector<Case> cases = {
      {{{"method", "GET"}, {"path", "/api/cloud/config"}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "/" + std::string(256, 'a')}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "/con fig"}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "/session?x=1"}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "/history/../config"}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "//config"}}, "route_not_allowed"},
      {{{"method", "get"}, {"path", "/config"}}, "route_not_allowed"},
      {{{"method", "GET"}, {"path", "/config"}, {"protocol", "1234"}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/config"}, {"protocol", ""}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/config"}, {"requestId", "9b2c1f0e-4a5d-0e6f-8a7b-1c2d3e4f5a6b"}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/workspace"}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/config"}, {"organization", org}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/history"}, {"organization", org}, {"query", {{"after", "1"}}}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/history"}, {"organization", org}, {"query", {{"before", std::string(201, '1')}}}},
       "invalid_request"},
      {{{"method", "GET"}, {"path", "/config"}, {"expectedActor", "nobody"}}, "invalid_request"},
      {{{"method", "DELETE"}, {"path", "/session"}, {"body", nlohmann::json::object()}}, "invalid_request"},
      {{{"method", "GET"}, {"path", "/config"}, {"body", {{"a", 1}}}}, "invalid_request"},
      {{{"method", "PUT"}, {"path", "/workspace"}, {"organization", org}, {"body", big}}, "request_too_large"},
      {{{"method", "GET"}, {"path", "/workspace"}, {"organization", org}}, "unknown_actor"},
  };
  for (const auto& c : cases) EXPECT_EQ(code(send(*broker, c.input)), c.code) << c.input.dump().substr(0, 120);
  EXPECT_EQ(fake.log().size(), 0u);
  // A body of null is no body, and an upper-case organisation id passes.
  EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/config"}, {"body", nullptr}})), "ok");
}

TEST_F(CloudBrokerTest, ARememberedSignInIsKeptRestoredOnceAndForgotten) {
  {
    auto broker = make();
    auto signed_in = signIn(*broker, true);
    ASSERT_TRUE(signed_in.isSuccess()) << code(signed_in);
    const auto& session = signed_in.value()["session"];
    EXPECT_EQ(session["state"], "signedIn");
    EXPECT_EQ(session["userId"], kUser);
    EXPECT_EQ(session["storage"], "vault");
    EXPECT_EQ(session["remembered"], true);
    EXPECT_EQ(signed_in.value()["epoch"], 2);
    EXPECT_FALSE(session["jarExpiresAt"].is_null());
    EXPECT_EQ(keyring->entries.size(), 1u);
    // Cookies go only where a route has a session need.
    EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/config"}})), "ok");
    EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/session"}})), "ok");
    const auto seen = fake.log().all();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].has("cookie"));  // the sign-in itself: no session need
    EXPECT_FALSE(seen[1].has("cookie"));
    EXPECT_THAT(seen[2].header("cookie"), ::testing::StartsWith("tv_cloud_access=tok"));
    // No answer or announcement carries a cookie value.
    for (const auto& text : announced) EXPECT_EQ(text.find("tok"), std::string::npos) << text;
    EXPECT_EQ(signed_in.value().dump().find("tok"), std::string::npos);
  }
  keyring->calls.clear();
  {
    auto broker = make();  // a restart
    EXPECT_EQ(broker->snapshot().state, SessionState::SignedOut);
    auto config = send(*broker, {{"method", "GET"}, {"path", "/config"}});
    ASSERT_TRUE(config.isSuccess());
    EXPECT_EQ(config.value()["session"]["state"], "signedIn");
    EXPECT_EQ(config.value()["session"]["epoch"], 1);
    EXPECT_EQ(config.value()["session"]["storage"], "vault");
    EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/personal-space"}, {"expectedActor", kUser}})), "ok");
    const auto reads = std::count(keyring->calls.begin(), keyring->calls.end(), "get cloud.session-jar");
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(broker->forget().epoch, 2u);
    EXPECT_EQ(broker->forget().epoch, 3u);
    EXPECT_TRUE(keyring->entries.empty());
  }
  {
    auto broker = make();
    auto config = send(*broker, {{"method", "GET"}, {"path", "/config"}});
    EXPECT_EQ(config.value()["session"]["state"], "signedOut");
  }
}

TEST_F(CloudBrokerTest, AForgetBeforeTheFirstRequestMeansNoRestore) {
  {
    auto broker = make();
    ASSERT_TRUE(signIn(*broker, true).isSuccess());
  }
  keyring->calls.clear();
  auto broker = make();
  broker->forget();
  auto config = send(*broker, {{"method", "GET"}, {"path", "/config"}});
  EXPECT_EQ(config.value()["session"]["state"], "signedOut");
  EXPECT_EQ(std::count(keyring->calls.begin(), keyring->calls.end(), "get cloud.session-jar"), 0);
}

TEST_F(CloudBrokerTest, ARequestAbortedDuringTheRestoreLeavesItToTheNext) {
  {
    auto broker = make();
    ASSERT_TRUE(signIn(*broker, true).isSuccess());
  }
  gates->in_get = 0;
  auto broker = make();
  gates->hold_get = true;
  auto first = std::async(std::launch::async, [&] {
    return send(*broker, {{"requestId", requestId(900)}, {"method", "GET"}, {"path", "/config"}});
  });
  ASSERT_TRUE(gates->waitInside(gates->in_get));
  broker->abort(requestId(900));
  EXPECT_EQ(code(first.get()), "cancelled");
  gates->open();
  auto second = send(*broker, {{"method", "GET"}, {"path", "/config"}});
  ASSERT_TRUE(second.isSuccess());
  EXPECT_EQ(second.value()["session"]["state"], "signedIn");
  EXPECT_EQ(fake.log().size(), 2u);  // the sign-in before the restart, and this one
}

TEST_F(CloudBrokerTest, ARefusedStoreKeepsTheSignInInMemory) {
  keyring->fail_set = vault::VaultError{vault::VaultError::Kind::Locked, {}};
  auto broker = make();
  auto signed_in = signIn(*broker, true);
  ASSERT_TRUE(signed_in.isSuccess());
  EXPECT_EQ(signed_in.value()["session"]["storage"], "memory");
  EXPECT_EQ(signed_in.value()["session"]["remembered"], false);
  EXPECT_EQ(signed_in.value()["session"]["state"], "signedIn");
}

TEST_F(CloudBrokerTest, TwoLargeCookiesMakeARecordTooLargeForTheStore) {
  auto broker = make();
  FakeCloudService::Reply reply{200, {{"user", {{"id", kUser}, {"email", "ada@example.test"}}}}, {}};
  for (const char* name : {"tv_cloud_access", "tv_cloud_refresh"})
    reply.headers.emplace_back("Set-Cookie", std::string(name) + "=" + std::string(8192, 'v') +
                                                 "; Path=/api/cloud; Secure; HttpOnly; Max-Age=600");
  fake.scriptNext("POST", "/session", reply);
  auto signed_in = signIn(*broker, true);
  ASSERT_TRUE(signed_in.isSuccess()) << code(signed_in);
  EXPECT_EQ(signed_in.value()["session"]["storage"], "memory");
  EXPECT_EQ(signed_in.value()["session"]["remembered"], false);
  EXPECT_TRUE(keyring->entries.empty());
}

TEST_F(CloudBrokerTest, AnEpochMovedDuringTheWriteRemovesTheRecordAgain) {
  auto broker = make();
  gates->hold_set = true;
  auto signing = std::async(std::launch::async, [&] { return signIn(*broker, true); });
  ASSERT_TRUE(gates->waitInside(gates->in_set));
  auto forgetting = std::async(std::launch::async, [&] { return broker->forget(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (broker->snapshot().epoch != 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  gates->open();
  EXPECT_EQ(code(signing.get()), "epoch_superseded");
  EXPECT_EQ(forgetting.get().epoch, 3u);
  EXPECT_TRUE(keyring->entries.empty());
}

TEST_F(CloudBrokerTest, AHeldSignInSupersedesOlderRequestsAndQueuesAuthority) {
  auto broker = make();
  ASSERT_TRUE(signIn(*broker, false).isSuccess());
  const std::string org = personalSpace(*broker);
  const std::uint64_t epoch = broker->snapshot().epoch;
  fake.holdNext("POST", "/session");
  auto held = std::async(std::launch::async, [&] { return signIn(*broker, false); });
  ASSERT_TRUE(fake.waitHeld(std::chrono::seconds(20)));
  EXPECT_TRUE(broker->snapshot().busy);
  EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/workspace"}, {"organization", org},
                                {"expectedActor", kUser}, {"epoch", epoch}})),
            "epoch_superseded");
  EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/config"}, {"epoch", epoch}})), "ok");

  const std::size_t sent = fake.log().size();
  auto waiting = std::async(std::launch::async, [&] {
    return send(*broker, {{"requestId", requestId(901)}, {"method", "GET"}, {"path", "/session"}});
  });
  // It is registered, then waits for the authority lock.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!broker->registry().running(requestId(901)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  broker->abort(requestId(901));
  EXPECT_EQ(code(waiting.get()), "cancelled");
  EXPECT_EQ(fake.log().size(), sent);
  fake.releaseHeld();
  EXPECT_EQ(code(held.get()), "ok");
  EXPECT_FALSE(broker->snapshot().busy);
  EXPECT_THAT(fake.violations(), ::testing::IsEmpty());
}

TEST_F(CloudBrokerTest, RetryAfterAndEmptyAnswers) {
  auto broker = make();
  struct Case {
    const char* header;
    std::optional<int> seconds;
  };
  for (const Case& c : std::vector<Case>{{"120", 120}, {"99999", 3600}, {"+5", 5},
                                         {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"", std::nullopt}}) {
    fake.scriptNext("GET", "/config", {429, {{"code", "rate_limited"}}, {{"Retry-After", c.header}}});
    auto answer = send(*broker, {{"method", "GET"}, {"path", "/config"}});
    ASSERT_TRUE(answer.isSuccess()) << c.header;
    EXPECT_EQ(answer.value()["status"], 429);
    if (c.seconds) {
      EXPECT_EQ(answer.value()["retryAfterSeconds"], *c.seconds) << c.header;
    } else {
      EXPECT_FALSE(answer.value().contains("retryAfterSeconds")) << c.header;
    }
  }
  fake.scriptNext("GET", "/config", {204, nullptr, {}});
  EXPECT_EQ(code(send(*broker, {{"method", "GET"}, {"path", "/config"}})), "malformed_response");
  fake.scriptNext("GET", "/config", {500, {{"code", "boom"}}, {}});
  auto failed = send(*broker, {{"method", "GET"}, {"path", "/config"}});
  ASSERT_TRUE(failed.isSuccess());
  EXPECT_EQ(failed.value()["status"], 500);
}

TEST_F(CloudBrokerTest, AFailedRemovalShowsAsAnUnprotectedStaleRecord) {
  vault = std::make_shared<vault::CredentialVault>(vault::VaultConfig{"svc", std::nullopt, true});
  auto broker = CloudBroker::create({"https://cloud.example", "/api/cloud", "ua"},
                                    std::make_shared<http::FailingTransport>("none"), vault, loadRouteContract());
  std::vector<std::string> seen;
  broker->addSessionListener([&](const CloudSession& s) { seen.push_back(writeCompact(writeCloudSession(s))); });
  const CloudSession after = broker->forget();
  EXPECT_EQ(after.stale_vault_record, StaleRecord::Unprotected);
  const std::string base =
      R"({"epoch":2,"state":"signedOut","userId":null,"expectedUserId":null,"remembered":false,"storage":"none",)"
      R"("jarExpiresAt":null,"busy":false)";
  EXPECT_THAT(seen, ElementsAre(base + "}", base + R"(,"staleVaultRecord":"unprotected"})"));
}

TEST_F(CloudBrokerTest, AListenerMayAddAListenerWhileCalled) {
  auto broker = make();
  int inner = 0;
  broker->addSessionListener([&](const CloudSession&) {
    broker->addSessionListener([&](const CloudSession&) { ++inner; });
  });
  broker->forget();
  broker->forget();
  EXPECT_GE(inner, 1);
}

}  // namespace
}  // namespace qb::cloud
