/*
 * Tests the two handshake commands. bridge_version is answered before dispatch returns, while
 * platform_capabilities runs as a task that arms the close gate, releases the queue of files to
 * open and then asks for the vault backend on the blocking pool. The fixture's install turns its
 * fields into hooks for a Dispatcher on a fake executor. Hooks read webview and webview_throws at
 * call time, but sandbox is copied at installation and a hook for probe exists only if it was set
 * by then, so changing those needs another install.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/handshake.hpp"
#include "support/bridge_fake_executor.hpp"
#include "vault/vault.hpp"

namespace qb::bridge {
namespace {

using namespace qb::protocol;

using ::testing::ElementsAre;
using qb::testing::FakeExecutor;
using qb::testing::Thread;

// The architecture name the interface expects for the machine running the
// tests, from the kernel rather than from the compiler.
std::string machineArch() {
  utsname name{};
  // If the kernel gives no answer, the placeholder matches no architecture name and the comparison
  // fails visibly.
  if (uname(&name) != 0) return "?";
  // Several kernel names can stand for one architecture: i686 and i386 both become ia32, and
  // aarch64 and arm64 both become arm64.
  const std::map<std::string, std::string> names = {
      {"x86_64", "x64"}, {"aarch64", "arm64"}, {"arm64", "arm64"}, {"i686", "ia32"}, {"i386", "ia32"},
      {"armv7l", "arm"}, {"riscv64", "riscv64"}, {"ppc64le", "ppc64"}, {"s390x", "s390x"}, {"loongarch64", "loong64"},
  };
  const auto found = names.find(name.machine);
  // A machine outside the map keeps its kernel name, so the test passes there only if the build
  // uses that same name.
  return found == names.end() ? name.machine : found->second;
}

TEST(BridgeHandshakeAnswers, BridgeVersionIsWrittenExactlyWithThisBuildsPlatform) {
  const std::string arch = machineArch();
  EXPECT_EQ(writeCompact(writeBridgeVersion("0.22.0", std::string("2.50.1"), true)),
            R"({"contract":"1.6.0","app":"0.22.0","platform":"linux","arch":")" + arch +
                R"(","webview":"2.50.1","sandbox":"on"})");
  // A runtime without a version is written as null and the member stays in place, so a page can
  // rely on finding it.
  EXPECT_EQ(writeCompact(writeBridgeVersion("0.22.0", std::nullopt, false)),
            R"({"contract":"1.6.0","app":"0.22.0","platform":"linux","arch":")" + arch +
                R"(","webview":null,"sandbox":"off"})");
}

TEST(BridgeHandshakeAnswers, CapabilitiesAreTheTwelveMembersWithTheVaultBackend) {
  const struct {
    vault::VaultBackend backend;
    const char* name;
  } cases[] = {
      {vault::VaultBackend::Keychain, "keychain"},
      {vault::VaultBackend::CredentialManager, "credential-manager"},
      {vault::VaultBackend::SecretService, "secret-service"},
      {vault::VaultBackend::Memory, "memory"},
      {vault::VaultBackend::None, "none"},
  };
  // The vault name is the one part that varies between rows. The other eleven members are fixed
  // text, so adding, dropping or moving one breaks all five rows.
  for (const auto& c : cases) {
    EXPECT_EQ(writeCompact(writePlatformCapabilities(vault::backendName(c.backend))),
              std::string(R"({"kind":"desktop","nativeFiles":true,"nativeRecovery":true,"cloudBroker":true,)"
                          R"("aiBroker":true,"vault":")") +
                  c.name +
                  R"(","hostClose":true,"fileAssociation":true,"singleInstance":true,"pwa":false,)"
                  R"("updater":"off","externalLinks":"system-browser"})");
  }
}

// A JSON answer as the page receives its text.
std::string answerText(const Answer& answer) {
  // An answer of another kind becomes a marker text, which makes the comparison fail readably
  // where std::get would throw.
  if (answer.index() != 0) return "(not JSON)";
  return writeCompact(std::get<0>(answer));
}

// An open queue of the shape the real one has: the handshake only needs
// its lock, its ready flag and its entries.
struct FakeOpenQueue {
  std::mutex mutex;
  std::vector<std::string> entries;
  // Set by releaseOpenQueue even when there are no entries to hand over, as the empty-queue test
  // checks.
  bool page_ready = false;
};

class BridgeHandshakeTest : public ::testing::Test {
 protected:
  // Installing again replaces the handlers with ones over the current hooks.
  void install() {
    HandshakeHooks hooks;
    hooks.app_version = "0.22.0";
    hooks.webview_version = [this] {
      // Stands for a runtime that fails while it is asked for its version. The command has to turn
      // this into a null version and still answer.
      if (webview_throws) throw std::runtime_error("no runtime");
      return webview;
    };
    // An empty function leaves the hook unset, which is a case of its own: with no platform to
    // ask, the answer is "off". Otherwise the function is copied, so assigning sandbox later has
    // no effect until the next install.
    if (sandbox) hooks.web_sandbox = sandbox;
    hooks.arm_close_gate = [this] { armed.store(true); };
    hooks.release_open_queue = [this] {
      // One entry is added to batches per delivery, so its size counts deliveries and not files.
      releaseOpenQueue(queue, [this](std::vector<std::string> batch) { batches.push_back(std::move(batch)); });
    };
    // Without a probe the hook stays unset, and the capabilities must then name the backend
    // "none".
    if (probe) {
      hooks.vault_backend = [this] {
        // What the task did before the probe ran, and where the probe runs.
        probe_saw.push_back({armed.load(), batches.size(), executor.current()});
        // The observation is stored before probe() is called, so it is kept even if the probe
        // throws. Only the backend is taken from the status, so a locked store is named just like
        // an available one.
        return std::string(vault::backendName(probe().backend));
      };
    }
    installHandshakeCommands(dispatcher, std::move(hooks));
  }

  // Returns without draining the executor, unlike a helper that runs calls to their end. That lets
  // a test tell an answer given inline, already in the list, from one that waits for
  // executor.drain().
  std::shared_ptr<std::vector<Answer>> dispatch(std::string command, nlohmann::json body = nlohmann::json::object()) {
    auto answers = std::make_shared<std::vector<Answer>>();
    Invocation invocation;
    invocation.command = std::move(command);
    invocation.body = std::move(body);
    invocation.window_label = "main";
    invocation.view_label = "main";
    invocation.responder = Responder([answers](Answer answer) { answers->push_back(std::move(answer)); });
    dispatcher.dispatch(std::move(invocation));
    return answers;
  }

  static std::string capabilities(vault::VaultBackend backend) {
    return writeCompact(writePlatformCapabilities(vault::backendName(backend)));
  }

  // One entry per probe run: whether the gate was armed, how many batches had gone out, and the
  // kind of thread it ran on. The order of the steps is checked from these. The comparison
  // operator is there for ElementsAre.
  struct ProbeSaw {
    bool armed;
    std::size_t batches;
    Thread thread;
    bool operator==(const ProbeSaw&) const = default;
  };

  // The dispatcher is constructed with a reference to the executor, so the executor has to be
  // declared first.
  FakeExecutor executor;
  Dispatcher dispatcher{executor};
  std::optional<std::string> webview;
  bool webview_throws = false;
  std::function<bool()> sandbox = [] { return true; };
  std::atomic<bool> armed{false};
  FakeOpenQueue queue;
  std::vector<std::vector<std::string>> batches;
  std::function<vault::VaultStatus()> probe = [] {
    return vault::VaultStatus{vault::VaultBackend::SecretService, vault::VaultState::Available, true, std::nullopt};
  };
  std::vector<ProbeSaw> probe_saw;
};

TEST_F(BridgeHandshakeTest, BridgeVersionAnswersOnTheCallingThreadWithWhateverTheRuntimeSays) {
  const struct {
    const char* what;
    std::optional<std::string> version;
    bool throws;
    std::string webview;  // as written in the answer
  } cases[] = {
      {"a version", "2.50.1", false, R"("2.50.1")"},
      {"passed through unchanged", "", false, R"("")"},
      {"no version", std::nullopt, false, "null"},
      {"the runtime fails", "2.50.1", true, "null"},
  };
  // Once is enough for all rows, because the hook reads webview and webview_throws through the
  // fixture at each call.
  install();
  for (const auto& c : cases) {
    webview = c.version;
    // The last row keeps a version while the hook throws, so its null can come only from handling
    // the exception and not from a missing version.
    webview_throws = c.throws;
    const auto answers = dispatch("bridge_version", nlohmann::json::parse(R"({"input":{"anything":1}})"));
    ASSERT_EQ(answers->size(), 1u) << c.what;  // inline: answered before dispatch returned
    EXPECT_EQ(answerText(answers->front()),
              R"({"contract":"1.6.0","app":"0.22.0","platform":"linux","arch":")" + std::string(kHostArch) +
                  R"(","webview":)" + c.webview + R"(,"sandbox":"on"})")
        << c.what;
  }
  // Together with the answer already being in the list, this shows that the command left no work
  // on either queue.
  EXPECT_EQ(executor.pendingTasks() + executor.pendingBlocking(), 0u);
  EXPECT_FALSE(armed.load());  // no effect
  EXPECT_FALSE(queue.page_ready);
}

// "on" only when the platform saw the page's process in its sandbox.
TEST_F(BridgeHandshakeTest, BridgeVersionSaysWhetherThePageRunsInItsSandbox) {
  const struct {
    const char* what;
    std::function<bool()> sandbox;
    const char* expected;
  } cases[] = {
      {"seen in its sandbox", [] { return true; }, "on"},
      {"seen without one", [] { return false; }, "off"},
      {"the platform fails to say", []() -> bool { throw std::runtime_error("no answer"); }, "off"},
      {"no platform to ask", nullptr, "off"},
  };
  for (const auto& c : cases) {
    sandbox = c.sandbox;
    // Needed for each row, since the previous handlers hold a copy of the earlier sandbox
    // function.
    install();
    const auto answers = dispatch("bridge_version");
    ASSERT_EQ(answers->size(), 1u) << c.what;
    EXPECT_EQ(nlohmann::json::parse(answerText(answers->front()))["sandbox"], c.expected) << c.what;
  }
}

// Order matters here: the gate and the queue must be dealt with before the probe, so that a slow
// or failing vault cannot hold them up.
TEST_F(BridgeHandshakeTest, CapabilitiesArmTheGateReleaseTheQueueOnceThenProbeTheVault) {
  queue.entries = {"/home/u/a.quillabrandt", "/home/u/b.quillabrandt"};
  install();

  const auto first = dispatch("platform_capabilities");
  EXPECT_TRUE(first->empty());  // an asynchronous task
  executor.drain();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(answerText(first->front()), capabilities(vault::VaultBackend::SecretService));
  EXPECT_TRUE(armed.load());
  EXPECT_TRUE(queue.page_ready);
  EXPECT_TRUE(queue.entries.empty());
  // Both files arrive in a single batch, in the order they were queued.
  EXPECT_THAT(batches, ElementsAre(ElementsAre("/home/u/a.quillabrandt", "/home/u/b.quillabrandt")));

  // A reloaded page asks again: the same answer, nothing delivered twice.
  const auto second = dispatch("platform_capabilities", nlohmann::json::parse(R"({"input":{"x":1}})"));
  executor.drain();
  ASSERT_EQ(second->size(), 1u);
  EXPECT_EQ(answerText(second->front()), capabilities(vault::VaultBackend::SecretService));
  // The first call emptied the queue, so the second release finds nothing and makes no delivery.
  EXPECT_EQ(batches.size(), 1u);

  // The gate was armed and the batch handed over before the probe ran on
  // the blocking pool.
  EXPECT_THAT(probe_saw, ElementsAre(ProbeSaw{true, 1, Thread::Blocking}, ProbeSaw{true, 1, Thread::Blocking}));
}

TEST_F(BridgeHandshakeTest, AnEmptyQueueStartsNoDelivery) {
  install();
  dispatch("platform_capabilities");
  executor.drain();
  EXPECT_TRUE(queue.page_ready);
  EXPECT_TRUE(batches.empty());
}

TEST_F(BridgeHandshakeTest, KeepsOnlyTheProbedBackendAndNoneWhenTheProbeGivesNoStatus) {
  const struct {
    const char* what;
    std::function<vault::VaultStatus()> probe;
    vault::VaultBackend expected;
  } cases[] = {
      {"the probe throws", []() -> vault::VaultStatus { throw std::runtime_error("store went away"); },
       vault::VaultBackend::None},
      {"no vault to probe", nullptr, vault::VaultBackend::None},
      {"a locked store still names its backend",
       [] { return vault::VaultStatus{vault::VaultBackend::Memory, vault::VaultState::Locked, false, "locked"}; },
       vault::VaultBackend::Memory},
  };
  for (const auto& c : cases) {
    probe = c.probe;
    // Cleared so that the check at the end of the row sees this call's arming and not the previous
    // one's.
    armed.store(false);
    install();
    const auto answers = dispatch("platform_capabilities");
    executor.drain();
    ASSERT_EQ(answers->size(), 1u) << c.what;
    EXPECT_EQ(answerText(answers->front()), capabilities(c.expected)) << c.what;
    // Arming comes before the probe, so it holds even in the row where the probe throws.
    EXPECT_TRUE(armed.load()) << c.what;
  }
}

}  // namespace
}  // namespace qb::bridge
