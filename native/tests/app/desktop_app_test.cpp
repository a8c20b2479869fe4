// The run step on the headless platform: assembly order, the window before
// the setup step, the page script and its key, and the exit codes.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "app/navigation_policy.hpp"
#include "app/window_events.hpp"
#include "bridge/updates.hpp"
#include "close/close_gate.hpp"
#include "files/file_service.hpp"
#include "menu/app_menu.hpp"
#include "opening/open_queue.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "platform/headless/headless_platform.hpp"
#include "recovery/recovery_store_state.hpp"

namespace {

using qb::app::App;
using qb::app::RunOptions;
using qb::platform::RunEvent;
using qb::platform::SchemeRequest;
using qb::platform::headless::HeadlessPlatform;
using qb::testing::FixtureTable;

std::string bodyText(const qb::platform::SchemeResponse& response) {
  return {response.body.begin(), response.body.end()};
}

// Holds a minimal working start-up: an asset table, a headless platform and the options. Tests add
// hooks before calling run(), do their checks inside those hooks or keep values for later, and
// need something in them to ask for the exit.
class RunStep : public ::testing::Test {
 protected:
  RunStep() {
    // The page is what the window opens, and the icon's text is compared later with the window's
    // icon bytes.
    assets_.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>")
        .add("/icons/tessmorvelle.svg", "<svg/>");
    options_.arguments = {"quillabrandt"};
    options_.assets = &assets_.table();
    // The view's data folder and the recovery folder are both derived from this path.
    options_.roaming_folder = "/home/u/.local/share";
  }

  int run() { return qb::app::runDesktopApp(platform_, options_); }

  // Ends the loop with 0 once `done` holds, checking after each round of
  // main-thread work.
  static void exitWhen(App& app, std::function<bool()> done) {
    // Posts itself again instead of looping, because a loop on the main thread would block the
    // very work that `done` waits for.
    app.executor().postToMain([&app, done = std::move(done)] {
      if (done()) {
        app.exit(0);
      } else {
        exitWhen(app, done);
      }
    });
  }

  // Runs with a setup step that does `body` and then ends the loop with 0.
  int runWithSetup(std::function<void(App&)> body) {
    // Takes the place of the setup step already in the options, so what that one registers, such
    // as the recovery store, is missing in these runs. The exit asked for here does not cut the
    // start short: the ready event still follows.
    options_.hooks.setup = [body = std::move(body)](App& app) -> qb::runtime::Result<void> {
      body(app);
      app.exit(0);
      return {};
    };
    return run();
  }

  // Builds a call as the page would make it, with only command and key left to the test. The body
  // is handed to the platform separately.
  SchemeRequest callRequest(const std::string& command, const std::string& key) {
    SchemeRequest request;
    request.method = "POST";
    request.url = "quillabrandt://localhost/__bridge/" + command;
    request.headers = {{"X-Quillabrandt-Key", key},
                       {"X-Quillabrandt-Call", "1"},
                       {"Content-Type", "application/json"},
                       {"Referer", "quillabrandt://localhost/index.html"}};
    request.window_label = "main";
    request.view_label = "main";
    return request;
  }

  FixtureTable assets_;
  HeadlessPlatform platform_;
  RunOptions options_;
};

TEST_F(RunStep, RegistersTheFiveStatesInOrderBeforeTheSetupStep) {
  std::vector<std::string> order;
  // The names are copied inside the setup step, when these states must already exist. The
  // comparison is exact, so an additional state or a changed order fails.
  EXPECT_EQ(runWithSetup([&](App& app) { order = app.states().registrationOrder(); }), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"qb::files::FileService", "qb::close::CloseGate", "qb::opening::OpenQueue",
                                             "qb::menu::PendingLabels", "qb::bridge::Updates"}));
}

TEST_F(RunStep, StatesStartWithTheirInitialValues) {
  EXPECT_EQ(runWithSetup([](App& app) {
              auto& states = app.states();
              EXPECT_EQ(states.get<qb::files::FileService>().handleCount(), 0u);
              EXPECT_FALSE(states.get<qb::files::FileService>().dialogOpen());
              auto& gate = states.get<qb::close::CloseGate>();
              // One check for four flags: any of them being set makes the expression true.
              EXPECT_FALSE(gate.pending_request || gate.allow_close || gate.block_close || gate.armed);
              auto& queue = states.get<qb::opening::OpenQueue>();
              EXPECT_TRUE(queue.entries.empty());
              EXPECT_EQ(queue.dropped_paths, 0u);
              EXPECT_FALSE(queue.page_ready);
              EXPECT_FALSE(states.get<qb::menu::PendingLabels>().labels);
              EXPECT_EQ(states.get<qb::bridge::Updates>().snapshot().state, "disabled");
            }),
            0);
}

TEST_F(RunStep, CreatesWindowMainBeforeTheSetupStepAndReportsReadyAfterIt) {
  std::vector<std::string> seen;
  options_.hooks.on_run_event = [&](App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) seen.push_back("ready");
  };
  EXPECT_EQ(runWithSetup([&](App& app) {
              seen.push_back(app.platform().window("main") != nullptr ? "setup with window" : "setup without window");
              // Copies the platform's calls as they stand at this moment, so "window main" in the
              // list proves that the window was created before the setup step ran. "ready" is
              // added later by the event hook and therefore comes last.
              seen.insert(seen.end(), platform_.calls().begin(), platform_.calls().end());
            }),
            0);
  EXPECT_EQ(seen, (std::vector<std::string>{"setup with window", "build", "loop", "window main", "ready"}));
}

TEST_F(RunStep, OpensTheConfiguredWindowOnTheEmbeddedPage) {
  qb::platform::WindowSpec spec;
  EXPECT_EQ(runWithSetup([&](App& app) {
              // Copied out during the run, so most of the checks can be made after the loop has
              // ended.
              spec = platform_.headlessWindow("main")->spec();
              EXPECT_EQ(platform_.config().app_origin, "quillabrandt://localhost");
              EXPECT_EQ(platform_.config().data_dir, "/home/u/.local/share/com.quillabrandt.desktop/webview");
              (void)app;
            }),
            0);
  EXPECT_EQ(spec.title, "Quillabrandt");
  EXPECT_EQ(spec.width, 1280);
  EXPECT_EQ(spec.height, 820);
  EXPECT_EQ(spec.min_size, (std::pair{960, 600}));
  EXPECT_TRUE(spec.centred);
  EXPECT_EQ(spec.start_url, "quillabrandt://localhost/index.html");
  // The bytes come from the icon that the fixture put into the asset table.
  EXPECT_EQ(std::string(spec.icon.begin(), spec.icon.end()), "<svg/>");
  // Calling an empty std::function would throw, so each policy is checked for presence before it
  // is used.
  ASSERT_TRUE(spec.allow_navigation);
  EXPECT_TRUE(spec.allow_navigation("quillabrandt://localhost/index.html"));
  EXPECT_FALSE(spec.allow_navigation("https://example.com/"));
  ASSERT_TRUE(spec.allow_main_frame);
  EXPECT_TRUE(spec.allow_main_frame("quillabrandt://localhost/index.html"));
  EXPECT_FALSE(spec.allow_main_frame("about:blank"));
  ASSERT_TRUE(spec.allow_subframe);
  // The reverse of the top frame: the app's own page is refused inside a frame, and an empty page
  // is allowed.
  EXPECT_FALSE(spec.allow_subframe("quillabrandt://localhost/index.html"));
  EXPECT_TRUE(spec.allow_subframe("about:blank"));
}

TEST_F(RunStep, ThePageScriptsKeyOpensTheBridgeAndNoOtherKeyDoes) {
  std::shared_ptr<HeadlessPlatform::Exchange> right;
  std::shared_ptr<HeadlessPlatform::Exchange> wrong;
  std::shared_ptr<HeadlessPlatform::Exchange> page;
  options_.hooks.on_run_event = [&](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    const auto& scripts = platform_.headlessWindow("main")->spec().page_scripts;
    ASSERT_EQ(scripts.size(), 1u);
    std::smatch match;
    // Reads the 20-character key out of the script text, since the test has no other way to learn
    // it.
    ASSERT_TRUE(std::regex_search(scripts[0], match, std::regex("const KEY = \"([^\"]{20})\";")));
    const std::string key = match[1];
    right = platform_.request(callRequest("file_save", key), qb::platform::Bytes{'{', '}'});
    // As long as the real key, so only its value can be the reason for the refusal.
    wrong = platform_.request(callRequest("file_save", "00000000000000000000"), qb::platform::Bytes{'{', '}'});
    SchemeRequest get;
    get.method = "GET";
    get.url = "quillabrandt://localhost/index.html";
    page = platform_.request(std::move(get), qb::platform::Bytes{});
    // The answers may arrive after this handler returns, so the loop ends only when all three are
    // there. The condition refers to variables of the test itself, which live longer than the
    // handler.
    exitWhen(app, [&] { return right->response && wrong->response && page->response; });
  };
  // Does not ask for the exit, which leaves ending the run to the condition above.
  options_.hooks.setup = [](App&) -> qb::runtime::Result<void> { return {}; };
  EXPECT_EQ(run(), 0);
  // Stops before the lines below dereference a missing exchange or response.
  ASSERT_TRUE(right && right->response && wrong && wrong->response && page && page->response);
  // Admitted: until a dispatcher is installed every command is not found.
  EXPECT_EQ(right->response->status, 400);
  EXPECT_EQ(bodyText(*right->response), "Command file_save not found");
  // 403 means the key was rejected; the 400 above came from a call that was let in and then found
  // no command.
  EXPECT_EQ(wrong->response->status, 403);
  EXPECT_EQ(page->response->status, 200);
  EXPECT_NE(bodyText(*page->response).find("<!DOCTYPE html>"), std::string::npos);
}

TEST_F(RunStep, NoCommandReachesTheDispatcherBeforeTheSetupStepReturned) {
  std::vector<std::string> order;
  options_.hooks.invoke_handler = [&](App&) {
    // The call has to be answered, because the exit below waits for the response.
    return [&](qb::bridge::Invocation call) {
      order.push_back("call " + call.command);
      call.responder.respond(nlohmann::ordered_json(nullptr));
    };
  };
  std::shared_ptr<HeadlessPlatform::Exchange> early;
  options_.hooks.setup = [&](App& app) -> qb::runtime::Result<void> {
    // The page has loaded and calls while the setup step still runs.
    std::smatch match;
    const auto& script = platform_.headlessWindow("main")->spec().page_scripts.at(0);
    EXPECT_TRUE(std::regex_search(script, match, std::regex("const KEY = \"([^\"]{20})\";")));
    // Sent while the setup step is still running, so its place in `order` shows whether the call
    // was held back.
    early = platform_.request(callRequest("bridge_version", match[1]), qb::platform::Bytes{'{', '}'});
    exitWhen(app, [&] { return early->response.has_value(); });
    // Recorded as the last act of the step. Had the call been dispatched at once, "call
    // bridge_version" would stand in front of it.
    order.push_back("setup returns");
    return {};
  };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup returns", "call bridge_version"}));
}

TEST_F(RunStep, TheSetupStepRegistersTheRecoveryStoreWithItsFolder) {
  std::optional<std::filesystem::path> folder;
  // Starts as false, so the test also fails if the ready event never comes.
  bool registered = false;
  // No setup hook is set here, so the step that comes with the options does the registering.
  options_.hooks.on_run_event = [&](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // find gives a null pointer when the state is missing, so a missing store shows up as a failed
    // check and the run still ends.
    if (const auto* store = app.states().find<qb::recovery::RecoveryStoreState>()) {
      registered = true;
      folder = store->folder();
      EXPECT_FALSE(store->locked());
    }
    app.exit(0);
  };
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(registered);
  EXPECT_EQ(folder, std::filesystem::path("/home/u/.local/share/com.quillabrandt.desktop/recovery"));
}

TEST_F(RunStep, WithoutARoamingFolderTheRecoveryStoreHasNoFolder) {
  options_.roaming_folder.reset();
  // Starts with the opposite of the expected value, so a handler that never ran cannot pass.
  bool available = true;
  options_.hooks.on_run_event = [&](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // The store is registered even without a folder; it only reports itself unavailable.
    available = app.states().get<qb::recovery::RecoveryStoreState>().available();
    app.exit(0);
  };
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(available);
  EXPECT_EQ(platform_.config().data_dir, "");  // the view keeps nothing on disk then
}

TEST_F(RunStep, EndsWith101WhenStartUpFails) {
  struct Case {
    const char* why;
    std::function<void(HeadlessPlatform&, RunOptions&)> arrange;
    std::string message;
  };
  // A window that cannot be created is reported with the same prefix as a setup step that returns
  // an error, while a step that throws is reported as a panic. Each failure prints exactly one
  // line to stderr and ends with 101.
  const std::vector<Case> cases = {
      {"the setup step returns an error",
       [](HeadlessPlatform&, RunOptions& options) {
         options.hooks.setup = [](App&) -> qb::runtime::Result<void> { return qb::runtime::fail("no menu"); };
       },
       "quillabrandt: Failed to setup app: no menu\n"},
      {"the setup step throws",
       [](HeadlessPlatform&, RunOptions& options) {
         options.hooks.setup = [](App&) -> qb::runtime::Result<void> { throw std::runtime_error("setup blew up"); };
       },
       "quillabrandt: the main thread panicked: setup blew up\n"},
      {"the window cannot be created",
       [](HeadlessPlatform& platform, RunOptions&) { platform.failWindowCreation("no display"); },
       "quillabrandt: Failed to setup app: no display\n"},
      {"the platform cannot be built",
       [](HeadlessPlatform& platform, RunOptions&) { platform.failBuild("cannot open display"); },
       "quillabrandt: error while building Quillabrandt: cannot open display\n"},
      {"building the compiled context panics",
       [](HeadlessPlatform&, RunOptions& options) {
         options.build_context = [](const qb::assets::AssetTable&) -> qb::config::CompiledContext {
           throw std::runtime_error("bad table");
         };
       },
       "quillabrandt: creating the compiled context panicked: bad table\n"},
      {"no asset table", [](HeadlessPlatform&, RunOptions& options) { options.assets = nullptr; },
       "quillabrandt: no asset table to build the compiled context from\n"},
  };
  for (const auto& c : cases) {
    // A new platform and a copy of the options for each case, so an arranged failure does not
    // reach the next one.
    HeadlessPlatform platform;
    RunOptions options = options_;
    c.arrange(platform, options);
    ::testing::internal::CaptureStderr();
    const int code = qb::app::runDesktopApp(platform, options);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 101) << c.why;
    EXPECT_EQ(printed, c.message) << c.why;
  }
}

TEST_F(RunStep, AnExceptionOnTheMainThreadEndsTheProcessWith101) {
  options_.hooks.on_run_event = [](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // Queued ahead of the exit with 0. If the loop survived the exception, the second task would
    // end it with 0, so the code 101 shows that it stopped here.
    app.executor().postToMain([] { throw std::logic_error("state for type 'X' is not managed"); });
    app.executor().postToMain([&app] { app.exit(0); });  // never reached
  };
  ::testing::internal::CaptureStderr();
  const int code = run();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(printed, "quillabrandt: the main thread panicked: state for type 'X' is not managed\n");
}

TEST_F(RunStep, AnExceptionInATaskIsCaughtAndTheProgramGoesOn) {
  options_.hooks.on_run_event = [](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    // The exit is posted before the throw, so it arrives only if the exception stays within the
    // task. A result of 0 shows that the main loop was not brought down.
    app.executor().spawn([&app] {
      app.executor().postToMain([&app] { app.exit(0); });
      throw std::runtime_error("task failed");
    });
  };
  // A long wait, because the exit comes from a spawned task and not from work already queued on
  // the main thread.
  platform_.setIdleWait(std::chrono::seconds(30));
  ::testing::internal::CaptureStderr();
  const int code = run();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
}

TEST_F(RunStep, ClosingTheLastWindowEndsTheLoopWith0UnlessHeldBack) {
  bool hold = true;
  int exit_requests = 0;
  options_.hooks.on_run_event = [&](App&, RunEvent& event) {
    if (event.kind == RunEvent::Kind::Ready) {
      // Posted rather than done at once, so the window closes after the ready handler has
      // returned.
      platform_.postToMain([&] {
        EXPECT_TRUE(platform_.headlessWindow("main")->requestClose());
        EXPECT_EQ(platform_.headlessWindow("main"), nullptr);
      });
    }
    if (event.kind == RunEvent::Kind::ExitRequested) {
      ++exit_requests;
      if (hold) {
        // The first exit request is held back, so the loop goes on with no window until the posted
        // exit ends it. That explicit exit raises no further request, which is why the count stays
        // at 1.
        event.preventExit();
        hold = false;
        platform_.postToMain([&] { platform_.exit(0); });
      }
    }
  };
  options_.hooks.setup = [](App&) -> qb::runtime::Result<void> { return {}; };
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(exit_requests, 1);
}

TEST_F(RunStep, EventsReachWindowMainAsJsonText) {
  options_.hooks.on_run_event = [&](App& app, RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    qb::app::WindowEvents events(app);
    // The emitted text must list `requestId` before `reason`, so the payload has to keep the order
    // of insertion.
    qb::protocol::Json payload;
    payload["requestId"] = "00ff";
    payload["reason"] = "window";
    EXPECT_TRUE(events.emit("desktop:close-requested", payload));
    // Takes JSON that is already text and must deliver it unchanged, whereas the emit above
    // serializes a value.
    app.emitAll("desktop:menu", R"({"action":"save"})");
    app.exit(0);
  };
  options_.hooks.setup = [](App&) -> qb::runtime::Result<void> { return {}; };
  EXPECT_EQ(run(), 0);
  // The platform belongs to the fixture, so its window can still be examined after the run.
  const auto* window = platform_.headlessWindow("main");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->emitted().size(), 2u);
  EXPECT_EQ(window->emitted()[0].event, "desktop:close-requested");
  EXPECT_EQ(window->emitted()[0].payload_json, R"({"requestId":"00ff","reason":"window"})");
  EXPECT_EQ(window->emitted()[1].payload_json, R"({"action":"save"})");
}

TEST_F(RunStep, HandsTheExitCodeToTheProcessEndBeforeTearingDown) {
  std::vector<int> ended;
  // Only records the code and returns, so the run goes on to its normal end and the test can start
  // a second one.
  options_.end_process = [&](int code) { ended.push_back(code); };
  EXPECT_EQ(runWithSetup([](App&) {}), 0);
  // The second run reuses the options with a platform that cannot be built, to show that a failed
  // start reaches the same hook.
  HeadlessPlatform failing;
  failing.failBuild("x");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(qb::app::runDesktopApp(failing, options_), 101);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ended, (std::vector<int>{0, 101}));
}

// A navigation may reach the app's own pages, its blob: pages and empty
// frames; the top frame only the app's own pages, or the window loses its
// bridge; a frame inside the page never the app's own pages.
TEST(NavigationPolicy, LetsOnlyTheAppsOwnPagesLoad) {
  constexpr std::string_view origin = "quillabrandt://localhost";
  qb::testing::FixtureTable assets;
  // Only the top-frame check gets this table. The script is a stored asset and not a page, so it
  // is refused as the top frame, while the unknown path /planner/load falls back to the page and
  // is allowed.
  assets.add("/index.html", "<!DOCTYPE html>").add("/assets/app.js", "export {};");
  struct Case {
    std::string_view url;
    bool frame;
    bool main_frame;
    bool subframe;
  };
  // A shared beginning is not enough: "localhostx" starts with the whole origin but is another
  // host. A blob address must carry the app's origin and something after it, so the bare one is
  // refused.
  const std::vector<Case> cases = {
      {"quillabrandt://localhost/index.html", true, true, false},
      {"quillabrandt://localhost/", true, true, false},
      {"quillabrandt://localhost", true, true, false},
      {"quillabrandt://localhost?lang=en", true, true, false},
      {"quillabrandt://localhost/#setup=1", true, true, false},
      {"quillabrandt://localhost/planner/load", true, true, false},  // answered with the interface's page
      {"quillabrandt://localhost/assets/app.js", true, false, false},
      {"blob:quillabrandt://localhost/6b1c-44", true, false, true},
      {"about:blank", true, false, true},
      {"about:srcdoc", true, false, true},
      {"quillabrandt://localhostx/index.html", false, false, false},
      {"quillabrandt://other/index.html", false, false, false},
      {"https://example.com/", false, false, false},
      {"http://localhost/", false, false, false},
      {"blob:https://example.com/6b1c", false, false, false},
      {"blob:quillabrandt://localhost", false, false, false},
      {"file:///etc/passwd", false, false, false},
      {"data:text/html,<p>x</p>", false, false, false},
      {"javascript:alert(1)", false, false, false},
      {"about:config", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qb::app::navigationAllowed(c.url, origin), c.frame) << c.url;
    EXPECT_EQ(qb::app::mainFrameNavigationAllowed(c.url, origin, assets.table()), c.main_frame) << c.url;
    EXPECT_EQ(qb::app::subframeNavigationAllowed(c.url, origin), c.subframe) << c.url;
  }
}

}  // namespace
