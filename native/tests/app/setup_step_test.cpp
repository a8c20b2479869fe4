// The setup step on the headless platform: the route contract check, the
// data folder, the services it builds and registers (vault, one HTTP
// client for both brokers, recovery store, menu), the user agent, cloud
// session events, early menu labels and the launch documents; and the
// program's command wiring over what it registered.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ai/ai_broker.hpp"
#include "app/app_commands.hpp"
#include "app/data_folder.hpp"
#include "app/desktop_app.hpp"
#include "app/setup_step.hpp"
#include "bridge/dispatcher.hpp"
#include "cloud/cloud_broker.hpp"
#include "config/services.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "http/http_client.hpp"
#include "menu/app_menu.hpp"
#include "opening/open_queue.hpp"
#include "platform/headless/headless_platform.hpp"
#include "protocol/protocol.hpp"
#include "recovery/recovery_store_state.hpp"
#include "vault/credential_state.hpp"

namespace {

using qb::app::App;
using qb::app::SetupServices;
using qb::http::HttpClientBuild;
using qb::http::HttpClientSettings;
using qb::http::HttpTransport;
using qb::http::PreparedRequest;
using qb::http::TransportError;
using qb::http::TransportErrorKind;
using qb::platform::headless::HeadlessPlatform;
using Strings = std::vector<std::string>;

// A well-formed UUID, used both for direct broker calls and in the command bodies of the last
// test.
constexpr const char* kRequestId = "9b2c1f0e-4a5d-4e6f-8a7b-1c2d3e4f5a6b";
// The states the app holds before the setup step adds its own. A step that fails its route check
// must leave exactly this list, in this order, and a successful one appends to it.
const Strings kAssemblyStates = {"qb::files::FileService", "qb::close::CloseGate", "qb::opening::OpenQueue",
                                 "qb::menu::PendingLabels", "qb::bridge::Updates"};

// Records what it is asked to send and answers every request with 200 {}.
class RecordingTransport final : public HttpTransport {
 public:
  // Notes method and URL before answering, so a test can check both that a request went out and
  // that none did. The two-byte body is an empty JSON object, which the brokers can parse as a
  // normal answer.
  qb::http::TransportResult send(PreparedRequest request, const qb::http::AbortSignal&) override {
    sent.push_back(request.method + " " + request.url);
    return qb::http::TransportAnswer{200, {}, {'{', '}'}};
  }
  Strings sent;
};

// Calls a transport directly, past the brokers, so the test sees the raw result before a broker
// turns it into an envelope.
qb::http::TransportResult sendThrough(HttpTransport& transport, std::string method, std::string url) {
  PreparedRequest request{std::move(method), std::move(url), {}, std::nullopt, std::chrono::milliseconds(1000), 1024};
  return transport.send(std::move(request), qb::http::AbortSignal());
}

class SetupStep : public ::testing::Test {
 protected:
  // Sets up services that reach neither network nor credential store and that leave a trace when
  // used. The lambdas capture `this`, so copies of services_ made by a test still report to this
  // fixture's client_settings_ and store_opened_.
  SetupStep() {
    assets_.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>")
        .add("/icons/tessmorvelle.svg", "<svg/>");
    options_.arguments = {"quillabrandt"};
    options_.assets = &assets_.table();
    // Only a name to derive paths from. The tests check what is computed from it and that nothing
    // is created there.
    options_.roaming_folder = "/home/u/.local/share";
    // Keeps the settings it was given for later checks and hands out the one recording transport.
    // client_settings_ stays empty as long as no client has been asked for.
    services_.http_client = [this](const HttpClientSettings& settings) -> HttpClientBuild {
      client_settings_ = settings;
      return std::shared_ptr<HttpTransport>(transport_);
    };
    // Counts each opening, so that a count of 0 after a run shows the step left the platform store
    // alone.
    services_.platform_store = [this](std::string_view) -> std::unique_ptr<qb::vault::CredentialBackend> {
      ++store_opened_;
      return qb::vault::makeMemoryStore();
    };
  }

  // Runs the setup step with `services_` on a fresh platform, then `after`
  // with its result; ends the loop with 0 when the step succeeded.
  int run(const std::function<void(App&, const qb::runtime::Result<void>&)>& after) {
    // The step runs inside the app's own setup hook. Its result is returned unchanged, so a
    // failure ends the run with the app's own exit status instead of 0.
    options_.hooks.setup = [&](App& app) {
      auto result = qb::app::setupApp(app, services_);
      // `after` is the place to look at the states, while the app is alive; what a test needs
      // later must be copied out. An ASSERT in the callback leaves only the callback, not the
      // test.
      after(app, result);
      if (result) app.exit(0);
      return result;
    };
    return qb::app::runDesktopApp(platform_, options_);
  }

  qb::testing::FixtureTable assets_;
  HeadlessPlatform platform_;
  qb::app::RunOptions options_;
  SetupServices services_;
  std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
  std::optional<HttpClientSettings> client_settings_;
  int store_opened_ = 0;
};

TEST_F(SetupStep, ARouteTableOfAnotherContractEndsStartUpBeforeAnythingIsBuilt) {
  // The contract must match character for character: a space at either end, a missing last number
  // and an empty text are refused like another version.
  for (const char* contract : {"1.6.1", "1.6.0 ", "", " 1.6.0", "1.6"}) {
    SCOPED_TRACE(std::string("contract \"") + contract + "\"");
    HeadlessPlatform platform;
    qb::app::RunOptions options = options_;
    // The routes are the real ones and only the contract text differs, so nothing but the contract
    // can cause the refusal.
    qb::cloud::RouteContract routes{contract, qb::cloud::loadRouteContract().routes};
    SetupServices services = services_;
    services.routes = &routes;
    // Cleared in each round, so that the check for a missing client speaks about this round alone.
    client_settings_.reset();
    std::optional<std::string> error;
    Strings states;
    options.hooks.setup = [&](App& app) {
      auto result = qb::app::setupApp(app, services);
      if (!result) error = result.error();
      // Copied inside the hook on purpose: the app does not outlive the run.
      states = app.states().registrationOrder();
      return result;
    };
    ::testing::internal::CaptureStderr();
    // A failing setup step ends the program with 101, and the reason goes to standard error behind
    // a fixed prefix.
    EXPECT_EQ(qb::app::runDesktopApp(platform, options), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quillabrandt: Failed to setup app: Desktop Cloud routes do not match the host contract\n");
    // The result itself carries the bare reason; the prefix in the text above is added by the app.
    EXPECT_EQ(error, std::string(qb::app::kRouteContractMismatch));
    EXPECT_EQ(states, kAssemblyStates);  // nothing registered
    EXPECT_FALSE(client_settings_);      // no client built
    EXPECT_EQ(std::count(platform.calls().begin(), platform.calls().end(), "menu main"), 0);
  }
}

TEST_F(SetupStep, RegistersItsFiveStatesInOrderAndTheBrokerKeepsTheSharedTable) {
  Strings order;
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              order = app.states().registrationOrder();
              // Compares addresses, not contents: the broker must refer to the shared table and
              // not hold a copy of it.
              EXPECT_EQ(&app.states().get<qb::cloud::CloudBroker>().routes(), &qb::cloud::loadRouteContract());
            }),
            0);
  // Five assembly states come first, then the six that the step registers. The vectors are
  // compared whole, so an extra, missing or moved state fails the test.
  Strings expected = kAssemblyStates;
  for (const char* name : {"qb::cloud::CloudBroker", "qb::ai::AiBroker", "qb::vault::CredentialVault",
                           "qb::vault::CredentialState", "qb::recovery::RecoveryStoreState", "qb::menu::MenuRegistry"}) {
    expected.emplace_back(name);
  }
  EXPECT_EQ(order, expected);
}

TEST_F(SetupStep, ConfiguresTheServicesWithoutTouchingStoreDiskOrNetwork) {
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              auto& states = app.states();
              const std::filesystem::path data = "/home/u/.local/share/com.quillabrandt.desktop";

              auto& vault = states.get<qb::vault::CredentialVault>();
              EXPECT_EQ(vault.config().service, "com.quillabrandt.desktop");
              EXPECT_EQ(vault.config().dir, data / "vault");
              EXPECT_TRUE(vault.config().use_platform_store);
              // Registration as a listener has to happen during setup.
              EXPECT_EQ(vault.listenerCount(), 1u);  // the cloud broker's
              // The credential state must point to the registered vault itself; a second vault
              // with an equal configuration would fail here.
              EXPECT_EQ(states.get<qb::vault::CredentialState>().vault().get(), &vault);

              const auto& cloud = states.get<qb::cloud::CloudBroker>().config();
              EXPECT_EQ(cloud.service_origin, qb::config::kCloudServiceOrigin);
              EXPECT_EQ(cloud.base_path, "/api/cloud");
              EXPECT_EQ(cloud.default_timeout, std::chrono::milliseconds(30000));
              // 8388608 is 8 × 1024 × 1024. The AI request cap below, 4194304, is 4 × 1024 × 1024,
              // while the AI answer cap is a plain decimal 2500000.
              EXPECT_EQ(cloud.answer_cap, 8388608u);
              // The session still equals a default-built one, since setup has asked the service
              // nothing.
              EXPECT_EQ(states.get<qb::cloud::CloudBroker>().snapshot(), qb::cloud::CloudSession{});

              const auto& ai = states.get<qb::ai::AiBroker>().config();
              EXPECT_EQ(ai.provider_origin, qb::config::kModelServiceOrigin);
              EXPECT_EQ(ai.models_timeout, std::chrono::milliseconds(20000));
              EXPECT_EQ(ai.chat_timeout, std::chrono::milliseconds(90000));
              EXPECT_EQ(ai.request_cap, 4194304u);
              EXPECT_EQ(ai.answer_cap, 2500000u);

              const auto& recovery = states.get<qb::recovery::RecoveryStoreState>();
              EXPECT_EQ(recovery.folder(), data / "recovery");
              // The folder is known, but its lock is not held merely because the state was built.
              EXPECT_FALSE(recovery.locked());
            }),
            0);
  // Checked after the loop has ended, so the claim covers the whole run and not just the setup
  // step.
  EXPECT_EQ(store_opened_, 0);
  EXPECT_TRUE(transport_->sent.empty());
  EXPECT_FALSE(std::filesystem::exists("/home/u/.local/share/com.quillabrandt.desktop"));
}

TEST_F(SetupStep, TheUserAgentNamesThisPlatformExactly) {
  EXPECT_EQ(qb::app::hostUserAgent("0.22.0", "x64"), "Quillabrandt-Desktop/0.22.0 (linux; x64)");
  // Without a second argument the architecture comes from kHostArch, so the expected text is built
  // from it to hold on each build machine.
  EXPECT_EQ(qb::app::hostUserAgent("0.22.0"),
            "Quillabrandt-Desktop/0.22.0 (linux; " + std::string(qb::bridge::kHostArch) + ")");

  // The override must reach two places, the cloud broker's configuration and the HTTP client's
  // settings; both are compared below with the same text.
  services_.arch = "arm64";
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              EXPECT_EQ(app.states().get<qb::cloud::CloudBroker>().config().user_agent,
                        "Quillabrandt-Desktop/0.22.0 (linux; arm64)");
            }),
            0);
  // Stops the test if the builder was never called, since the next lines dereference the optional.
  ASSERT_TRUE(client_settings_);
  EXPECT_EQ(client_settings_->user_agent, "Quillabrandt-Desktop/0.22.0 (linux; arm64)");
  EXPECT_EQ(client_settings_->connect_timeout, std::chrono::milliseconds(15000));
}

TEST_F(SetupStep, BothBrokersSendThroughTheOneClient) {
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              // For the cloud broker the pointer alone proves the sharing. The AI broker is proved
              // by sending: its request must turn up in the same recorder.
              EXPECT_EQ(&app.states().get<qb::cloud::CloudBroker>().transport(), transport_.get());
              EXPECT_EQ(qb::protocol::writeEnvelope(app.states().get<qb::ai::AiBroker>().models("openrouter", kRequestId)),
                        R"({"ok":true,"value":{"status":200,"body":{},"cost":null}})");
            }),
            0);
  // The whole list is compared, so a second request from either broker would fail too.
  EXPECT_EQ(transport_->sent, Strings{"GET https://openrouter.ai/api/v1/models"});
}

TEST_F(SetupStep, AClientThatCannotBeBuiltLeavesATransportThatFailsEveryRequestAsNetwork) {
  // Each case changes its own copy of the services and names the text the fallback transport must
  // keep as its build error.
  const struct {
    const char* why;
    std::function<void(SetupServices&)> arrange;
    const char* build_error;
  } cases[] = {
      {"the builder fails",
       [](SetupServices& s) { s.http_client = [](const HttpClientSettings&) -> HttpClientBuild { return "no TLS"; }; },
       "no TLS"},
      {"the builder gives nothing",
       [](SetupServices& s) {
         // The builder reports success but holds a null pointer. That must be treated as a failure
         // with a message of its own, or the brokers would be left with nothing to call.
         s.http_client = [](const HttpClientSettings&) -> HttpClientBuild { return std::shared_ptr<HttpTransport>(); };
       },
       "no HTTP client"},
      // The real libcurl builder, with a user agent that is no header value.
      {"the user agent is invalid",
       [](SetupServices& s) {
         // An empty builder selects the real one. The architecture text becomes part of the user
         // agent, and CR and LF are not allowed in a header value, so the build fails without any
         // network.
         s.http_client = {};
         s.arch = "x64)\r\nx-injected: 1";
       },
       "the user agent is not a valid header value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HeadlessPlatform platform;
    qb::app::RunOptions options = options_;
    SetupServices services = services_;
    c.arrange(services);
    options.hooks.setup = [&](App& app) {
      auto result = qb::app::setupApp(app, services);
      EXPECT_TRUE(result) << result.error();  // the step goes on
      auto& broker = app.states().get<qb::cloud::CloudBroker>();
      auto* failing = dynamic_cast<qb::http::FailingTransport*>(&broker.transport());
      EXPECT_NE(failing, nullptr);
      // EXPECT_NE does not stop the test, so the pointer is checked again before it is used.
      if (failing != nullptr) {
        EXPECT_EQ(failing->buildError(), c.build_error);
      }
      // The method makes no difference: each request gets the same network error, without reaching
      // a server.
      for (const char* method : {"GET", "POST", "DELETE"}) {
        const auto sent = sendThrough(broker.transport(), method, "https://quillabrandt.example/api/cloud/config");
        EXPECT_EQ(std::get_if<TransportError>(&sent) ? std::get<TransportError>(sent) : TransportError{},
                  (TransportError{TransportErrorKind::Network, {}}))
            << method;
      }
      // The caller sees only the code `network`; the reason the client could not be built stays in
      // the transport and does not reach the envelope.
      EXPECT_EQ(qb::protocol::writeEnvelope(app.states().get<qb::ai::AiBroker>().models("openrouter", kRequestId)),
                R"({"ok":false,"error":{"code":"network"}})");
      EXPECT_TRUE(app.states().find<qb::menu::MenuRegistry>() != nullptr);  // the rest is built
      app.exit(0);
      return result;
    };
    EXPECT_EQ(qb::app::runDesktopApp(platform, options), 0);
  }
}

TEST_F(SetupStep, WithoutADataFolderTheVaultAndRecoveryFoldersAreAbsent) {
  // Stands for a system where no data folder can be worked out. Setup still succeeds: the vault
  // keeps its platform store and just lacks a folder, while recovery reports itself unavailable.
  options_.roaming_folder.reset();
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              EXPECT_EQ(app.states().get<qb::vault::CredentialVault>().config().dir, std::nullopt);
              EXPECT_TRUE(app.states().get<qb::vault::CredentialVault>().config().use_platform_store);
              EXPECT_EQ(app.states().get<qb::recovery::RecoveryStoreState>().folder(), std::nullopt);
              EXPECT_FALSE(app.states().get<qb::recovery::RecoveryStoreState>().available());
            }),
            0);
}

TEST(SetupDataFolder, ComesFromAnAbsoluteXdgDataHomeOrTheHomeFolder) {
  using Path = std::optional<std::filesystem::path>;
  // XDG_DATA_HOME counts only when it is absolute. Relative, empty and unset values fall back to
  // .local/share under the home folder, which must be absolute as well; otherwise there is no
  // folder at all.
  const struct {
    const char* xdg;
    const char* home;
    Path roaming;
  } cases[] = {
      {"/x/data", "/home/u", "/x/data"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"relative/data", "relative/home", std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Null stands for an unset variable and has to be replaced here, because a std::string cannot
    // be built from a null pointer.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    const Path roaming = qb::app::roamingFolderFrom(c.xdg, c.home);
    EXPECT_EQ(roaming, c.roaming);
    const Path data = qb::app::dataFolder(roaming, "com.quillabrandt.desktop");
    // The identifier is appended to the folder, so "/x/data" gives
    // "/x/data/com.quillabrandt.desktop". With no roaming folder there is no data folder either.
    EXPECT_EQ(data, c.roaming ? Path(*c.roaming / "com.quillabrandt.desktop") : std::nullopt);
  }
}

// A data folder that cannot hold anything is named at start; one that
// exists, or can be made, is not.
TEST(DataFolder, SaysWhyAFolderCannotHoldTheData) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("qb-data-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "present");
  std::ofstream(base / "file") << "x";
  fs::create_directories(base / "locked");
  // Read and execute without write: the folder can be entered and listed, but nothing can be
  // created in it.
  fs::permissions(base / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes into a read-only folder
  // The cases cover the folder itself and a path below it. A missing folder passes when its
  // parents can be made, whereas a path below a regular file can never become a folder.
  const struct {
    fs::path folder;
    const char* problem;  // the start of the text, or null
  } cases[] = {
      {base / "present", nullptr},
      {base / "missing" / "com.quillabrandt.desktop", nullptr},
      {base / "file", "the data folder is not a folder"},
      {base / "file" / "com.quillabrandt.desktop", "the data folder cannot be made"},
      {base / "locked", root ? nullptr : "the data folder cannot be written"},
      {base / "locked" / "com.quillabrandt.desktop", root ? nullptr : "the data folder cannot be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const auto problem = qb::app::dataFolderProblem(c.folder);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      // rfind with position 0 tests for a prefix. Only the start of the message is fixed; what
      // follows may vary as long as it names the folder, which the next line checks.
      EXPECT_EQ(problem->rfind(c.problem, 0), 0u) << *problem;
      EXPECT_NE(problem->find(c.folder.string()), std::string::npos);
    }
  }
  // Write permission has to come back before the clean-up, or an ordinary user could not delete
  // entries inside the folder.
  fs::permissions(base / "locked", fs::perms::owner_all);
  fs::remove_all(base);
}

TEST_F(SetupStep, EarlyMenuLabelsAreAppliedAndThePendingLabelsEmptied) {
  // Runs the same setup with and without waiting labels, so the second round shows that no label
  // calls are made when there is nothing to apply.
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "labels waiting" : "no labels waiting");
    HeadlessPlatform platform;
    qb::app::RunOptions options = options_;
    bool emptied = false;
    options.hooks.setup = [&](App& app) {
      if (early) {
        // One label for each row of kItems plus the two menu titles, so the set is complete before
        // it goes through validation.
        nlohmann::json labels = nlohmann::json::object();
        for (const auto& row : qb::menu::kItems) labels[std::string(row.id)] = "L-" + std::string(row.id);
        labels["file"] = "L-file";
        labels["edit"] = "L-edit";
        app.states().get<qb::menu::PendingLabels>().labels = qb::menu::validateMenuLabels(labels);
        EXPECT_TRUE(app.states().get<qb::menu::PendingLabels>().labels);
      }
      auto result = qb::app::setupApp(app, services_);
      // Read after the step, inside the hook. In the round without labels it only confirms that
      // the step does not fill the slot itself.
      emptied = !app.states().get<qb::menu::PendingLabels>().labels;
      app.exit(0);
      return result;
    };
    EXPECT_EQ(qb::app::runDesktopApp(platform, options), 0);
    EXPECT_TRUE(emptied);
    const auto& calls = platform.calls();
    const auto menu = std::find(calls.begin(), calls.end(), "menu main");
    ASSERT_NE(menu, calls.end());
    const auto labelled = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
      return call.starts_with("menu-label ");
    });
    // Twelve label calls are expected when labels wait, and none otherwise.
    EXPECT_EQ(labelled, early ? 12 : 0);
    const auto open = std::find(calls.begin(), calls.end(), "menu-label open");
    if (early) {
      // The iterators point into the same call list, so a larger one means later: labels can only
      // be set on a menu that already exists.
      EXPECT_TRUE(open != calls.end() && open > menu);
    }
  }
}

TEST_F(SetupStep, QueuesTheWorkspacePathsOfTheCommandLine) {
  const std::string cwd = std::filesystem::current_path().string();
  Strings ten;
  // Paths p0 to p9, of which the case below expects p0 to p7 to be queued and the last two to be
  // dropped.
  for (int i = 0; i < 10; ++i) ten.push_back("/w/p" + std::to_string(i) + ".quillabrandt");
  // The extension is matched without regard to case, but the path keeps its spelling:
  // plan.QUILLABRANDT started in /w is queued as /w/plan.QUILLABRANDT. The name with a NUL is
  // built with its explicit length of 16, because a plain literal would end at the NUL.
  const struct {
    const char* why;
    Strings arguments;
    Strings queued;
  } cases[] = {
      {"options and other files are skipped, relative paths join the working directory",
       {"-x", "plan.QUILLABRANDT", "notes.txt", "/a/b.quillabrandt"},
       {cwd + "/plan.QUILLABRANDT", "/a/b.quillabrandt"}},
      {"only the first eight are looked at", ten, Strings(ten.begin(), ten.begin() + 8)},
      {"empty, NUL and extension-less names are skipped",
       {"", std::string("a\0b.quillabrandt", 16), ".quillabrandt", "dir.quillabrandt/x", "--automation",
        "sub/c.Quillabrandt"},
       {cwd + "/sub/c.Quillabrandt"}},
      {"no documents", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HeadlessPlatform platform;
    qb::app::RunOptions options = options_;
    // The first argument is the program's own path and is not a document, so the case's arguments
    // are added after it.
    options.arguments = {"/usr/bin/quillabrandt"};
    options.arguments.insert(options.arguments.end(), c.arguments.begin(), c.arguments.end());
    Strings queued;
    // Stays true for an empty queue, so the case without documents passes this check as well.
    bool all_association = true;
    options.hooks.setup = [&](App& app) {
      auto result = qb::app::setupApp(app, services_);
      auto& queue = app.states().get<qb::opening::OpenQueue>();
      for (const auto& entry : queue.entries) {
        queued.push_back(entry.path);
        all_association = all_association && entry.source == qb::opening::OpenSource::Association;
      }
      EXPECT_FALSE(queue.page_ready);  // held until the page is ready
      app.exit(0);
      return result;
    };
    EXPECT_EQ(qb::app::runDesktopApp(platform, options), 0);
    EXPECT_EQ(queued, c.queued);
    EXPECT_TRUE(all_association);
  }
}

TEST_F(SetupStep, CloudSessionChangesReachThePageAsEvents) {
  std::string last_snapshot;
  EXPECT_EQ(run([&](App& app, const auto& result) {
              ASSERT_TRUE(result) << result.error();
              auto& cloud = app.states().get<qb::cloud::CloudBroker>();
              // Forgetting the session is a change that needs no network, which makes it a simple
              // way to trigger an event.
              cloud.forget();
              last_snapshot = qb::protocol::writeCompact(qb::cloud::writeCloudSession(cloud.snapshot()));
            }),
            0);
  const auto events = std::count_if(platform_.calls().begin(), platform_.calls().end(), [](const std::string& call) {
    return call == "emit main desktop:cloud-session";
  });
  // Only a minimum is required, so the test does not depend on how many changes are announced in
  // total.
  EXPECT_GE(events, 1);
  EXPECT_NE(last_snapshot.find(R"("epoch":2)"), std::string::npos);
}

// The program's wiring: the commands of the services the setup step built
// answer from them instead of `unsupported`.
TEST_F(SetupStep, TheProgramsCommandsReachTheServicesTheStepRegistered) {
  // With this builder the brokers get the failing transport, which is why ai_models is expected to
  // answer `network` below.
  services_.http_client = [](const HttpClientSettings&) -> HttpClientBuild { return "no client in tests"; };
  services_.platform_store = {};  // the store that cannot be reached
  // A shared slot for the dispatcher. The invoke handler fills it, since the dispatcher needs the
  // app's executor, and the setup hook later installs the commands on that same object.
  auto dispatcher = std::make_shared<std::shared_ptr<qb::bridge::Dispatcher>>();
  options_.hooks.invoke_handler = [dispatcher](App& app) -> qb::bridge::InvocationSink {
    *dispatcher = std::make_shared<qb::bridge::Dispatcher>(app.executor());
    // The sink holds its own shared pointer, so the dispatcher lives as long as calls can arrive.
    return [target = *dispatcher](qb::bridge::Invocation call) { target->dispatch(std::move(call)); };
  };
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"vault_status", "{}"},
      {"cloud_session", "{}"},
      {"ai_models", std::string(R"({"input":{"provider":"openrouter","requestId":")") + kRequestId + R"("}})"},
      {"cloud_abort", std::string(R"({"input":{"requestId":")") + kRequestId + R"("}})"},
  };
  std::vector<std::shared_ptr<HeadlessPlatform::Exchange>> exchanges;
  options_.hooks.setup = [&](App& app) -> qb::runtime::Result<void> {
    auto result = qb::app::setupApp(app, services_);
    if (!result) return result;
    // Must follow setupApp: the commands answer from the states that the step has registered.
    qb::app::installAppCommands(**dispatcher, app, [] { return std::optional<std::string>("2.50.0"); });
    std::smatch match;
    // Kept as a reference to the stored script because std::smatch holds iterators into the
    // searched string; a temporary would leave match[1] dangling.
    const auto& script = platform_.headlessWindow("main")->spec().page_scripts.at(0);
    // The key is read from the page script, as the page itself would get it, and sent with each
    // request below.
    EXPECT_TRUE(std::regex_search(script, match, std::regex("const KEY = \"([^\"]{20})\";")));
    int number = 0;
    // Sends each command the way the page does, with the key, a running call number and the page
    // as referrer. The exchanges are kept in call order, which the checks at the end rely on.
    for (const auto& [command, body] : calls) {
      qb::platform::SchemeRequest request;
      request.method = "POST";
      request.url = "quillabrandt://localhost/__bridge/" + command;
      request.headers = {{"X-Quillabrandt-Key", match[1]},
                         {"X-Quillabrandt-Call", std::to_string(++number)},
                         {"Content-Type", "application/json"},
                         {"Referer", "quillabrandt://localhost/index.html"}};
      request.window_label = "main";
      request.view_label = "main";
      exchanges.push_back(platform_.request(request, qb::platform::Bytes(body.begin(), body.end())));
    }
    return result;
  };
  // Declared outside the hook because it posts itself again and is captured by reference; it has
  // to outlive each posted run.
  std::function<void()> poll;
  options_.hooks.on_run_event = [&](App& app, qb::platform::RunEvent& event) {
    // Polling starts once, when the loop is ready, and ignores other events.
    if (event.kind != qb::platform::RunEvent::Kind::Ready) return;
    poll = [&] {
      const bool done = std::all_of(exchanges.begin(), exchanges.end(), [](const auto& e) { return e->response; });
      if (done) {
        app.exit(0);
      } else {
        // Posts itself again instead of waiting, so the main loop stays free to deliver the
        // answers being waited for. The program ends only when each exchange has a response.
        app.executor().postToMain(poll);
      }
    };
    poll();
  };
  EXPECT_EQ(qb::app::runDesktopApp(platform_, options_), 0);
  // Guards the indexed checks below: there must be one exchange for each call.
  ASSERT_EQ(exchanges.size(), calls.size());
  Strings answers;
  for (const auto& exchange : exchanges) {
    answers.emplace_back(exchange->response->body.begin(), exchange->response->body.end());
  }
  // No platform store was supplied, so the vault reports that it has no backend instead of failing
  // the command.
  EXPECT_THAT(answers[0], ::testing::HasSubstr(R"("backend":"none")"));
  EXPECT_THAT(answers[1], ::testing::HasSubstr(R"("state":"signedOut")"));
  EXPECT_EQ(answers[2], R"({"ok":false,"error":{"code":"network"}})");
  // Aborting an id with no request in flight is not an error.
  EXPECT_EQ(answers[3], R"({"ok":true,"value":null})");
}

}  // namespace
