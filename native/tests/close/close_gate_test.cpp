// The close gate: its state table with a scripted id source, and its hooks
// in the run step on the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "app/close_hooks.hpp"
#include "app/desktop_app.hpp"
#include "close/close_gate.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "platform/headless/headless_platform.hpp"

namespace {

using qb::protocol::ErrorCode;
using namespace qb::close;
using qb::app::onMainWindowEvent;
using qb::app::onRunEvent;

constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
constexpr const char* kIdB = "fedcba9876543210fedcba9876543210";

class Gate : public ::testing::Test {
 protected:
  void arm() { closeGateArm(gate_); }
  CloseVerdict request(CloseReason reason) {
    return closeGateRequest(gate_, reason, [this]() -> std::optional<std::string> {
      ++drawn_;
      if (ids_.empty()) return std::nullopt;
      std::string id = ids_.front();
      ids_.pop_front();
      return id;
    });
  }
  std::variant<CloseAction, ErrorCode> respond(const std::string& id, CloseDecision decision) {
    return closeGateRespond(gate_, id, decision);
  }

  CloseGate gate_;
  std::deque<std::string> ids_{kIdA, kIdB};
  int drawn_ = 0;
};

TEST_F(Gate, UnarmedLetsEveryAttemptThroughWithoutDrawingAnId) {
  for (const auto reason : {CloseReason::Window, CloseReason::Quit, CloseReason::Update}) {
    EXPECT_TRUE(std::holds_alternative<Proceed>(request(reason)));
  }
  EXPECT_EQ(drawn_, 0);
  EXPECT_EQ(respond(kIdA, CloseDecision::Discard), (std::variant<CloseAction, ErrorCode>(ErrorCode::InvalidRequest)));
}

TEST_F(Gate, ArmedAsksAndRepeatsTheSamePendingRequest) {
  arm();
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Window)), (Ask{kIdA, CloseReason::Window}));
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Window)), (Ask{kIdA, CloseReason::Window}));
  // A quit while a window request waits asks again about the window.
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Quit)), (Ask{kIdA, CloseReason::Window}));
  EXPECT_EQ(drawn_, 1);
}

TEST_F(Gate, WrongOrDifferentlyWrittenIdsAreRefusedAndTheRequestStays) {
  arm();
  request(CloseReason::Window);
  std::string upper = kIdA;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& id : {upper, std::string(kIdB), std::string(), std::string(kIdA) + " "}) {
    EXPECT_EQ(respond(id, CloseDecision::Discard), (std::variant<CloseAction, ErrorCode>(ErrorCode::InvalidRequest)))
        << id;
  }
  ASSERT_TRUE(gate_.pending_request);
  EXPECT_EQ(gate_.pending_request->request_id, kIdA);
  EXPECT_FALSE(gate_.allow_close);
}

TEST_F(Gate, CancelClearsOnlyTheRequestAndTheNextAttemptCarriesANewId) {
  arm();
  request(CloseReason::Window);
  EXPECT_EQ(respond(kIdA, CloseDecision::Cancel), (std::variant<CloseAction, ErrorCode>(CloseAction::None)));
  EXPECT_FALSE(gate_.pending_request || gate_.allow_close || gate_.block_close);
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Quit)), (Ask{kIdB, CloseReason::Quit}));
}

TEST_F(Gate, SaveOrDiscardAllowsEveryLaterAttemptAndTheIdIsSpent) {
  struct Case {
    CloseReason reason;
    CloseDecision decision;
    CloseAction action;
  };
  for (const Case c : {Case{CloseReason::Window, CloseDecision::Save, CloseAction::Window},
                       Case{CloseReason::Window, CloseDecision::Discard, CloseAction::Window},
                       Case{CloseReason::Quit, CloseDecision::Discard, CloseAction::Quit}}) {
    CloseGate gate;
    closeGateArm(gate);
    const auto id = [] { return std::optional<std::string>(kIdA); };
    closeGateRequest(gate, c.reason, id);
    EXPECT_EQ(closeGateRespond(gate, kIdA, c.decision), (std::variant<CloseAction, ErrorCode>(c.action)));
    EXPECT_TRUE(gate.allow_close);
    EXPECT_TRUE(std::holds_alternative<Proceed>(closeGateRequest(gate, CloseReason::Window, id)));
    EXPECT_TRUE(std::holds_alternative<Proceed>(closeGateRequest(gate, CloseReason::Quit, id)));
    EXPECT_EQ(closeGateRespond(gate, kIdA, c.decision),
              (std::variant<CloseAction, ErrorCode>(ErrorCode::InvalidRequest)));
  }
}

TEST_F(Gate, AnApprovedUpdateBlocksUntilReleasedThenAsksAgain) {
  arm();
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Update)), (Ask{kIdA, CloseReason::Update}));
  EXPECT_EQ(respond(kIdA, CloseDecision::Discard), (std::variant<CloseAction, ErrorCode>(CloseAction::Update)));
  EXPECT_TRUE(gate_.block_close);
  EXPECT_FALSE(gate_.allow_close);
  // Any answer is busy, any attempt refused silently, a second start busy.
  EXPECT_EQ(respond(kIdA, CloseDecision::Cancel), (std::variant<CloseAction, ErrorCode>(ErrorCode::SessionBusy)));
  EXPECT_TRUE(std::holds_alternative<Refuse>(request(CloseReason::Window)));
  EXPECT_FALSE(startUpdateClose(gate_));
  EXPECT_EQ(drawn_, 1);

  int cleared = 0;
  releaseUpdateClose(gate_, [&] { ++cleared; });
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(gate_.block_close || gate_.allow_close);
  EXPECT_TRUE(gate_.armed);
  EXPECT_EQ(std::get<Ask>(request(CloseReason::Window)), (Ask{kIdB, CloseReason::Window}));
}

TEST_F(Gate, StartingAnUpdateCloseDirectlyBlocksAndClearsAllowed) {
  gate_.allow_close = true;
  EXPECT_TRUE(startUpdateClose(gate_));
  EXPECT_TRUE(gate_.block_close);
  EXPECT_FALSE(gate_.allow_close);
  EXPECT_TRUE(std::holds_alternative<Refuse>(request(CloseReason::Quit)));
}

TEST_F(Gate, AFailingRandomSourceKeepsTheWindowOpenWithoutARequest) {
  arm();
  ids_.clear();
  EXPECT_TRUE(std::holds_alternative<Refuse>(request(CloseReason::Window)));
  EXPECT_FALSE(gate_.pending_request);
}

TEST(CloseRequestId, IsThirtyTwoLowercaseHexCharactersAndFresh) {
  const auto a = secureRequestId();
  const auto b = secureRequestId();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(qb::protocol::writeCompact(writeCloseRequested({*a, CloseReason::Quit})),
            R"({"requestId":")" + *a + R"(","reason":"quit"})");
}

// The hooks in the run step.
class GateHooks : public ::testing::Test {
 protected:
  GateHooks() {
    assets_.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>")
        .add("/icons/tessmorvelle.svg", "<svg/>");
    options_.arguments = {"quillabrandt"};
    options_.assets = &assets_.table();
    options_.hooks.setup = [](qb::app::App&) -> qb::runtime::Result<void> { return {}; };
    options_.hooks.on_main_window_event = [](qb::app::App& app, qb::platform::Window& window,
                                             qb::platform::WindowEvent& event) {
      onMainWindowEvent(app, window, event, [] { return std::optional<std::string>(kIdA); });
    };
  }

  // Runs `body` once the loop is ready; the run-event hook is the gate's.
  int runReady(std::function<void(qb::app::App&)> body) {
    options_.hooks.on_run_event = [this, body](qb::app::App& app, qb::platform::RunEvent& event) {
      if (event.kind == qb::platform::RunEvent::Kind::Ready) {
        platform_.postToMain([&app, body] { body(app); });
        return;
      }
      onRunEvent(app, event, [] { return std::optional<std::string>(kIdA); });
    };
    return qb::app::runDesktopApp(platform_, options_);
  }

  std::vector<std::string> closeEvents() {
    std::vector<std::string> out;
    if (auto* window = platform_.headlessWindow("main")) {
      for (const auto& e : window->emitted()) {
        if (e.event == qb::protocol::kCloseRequestedEvent) out.push_back(e.payload_json);
      }
    }
    return out;
  }

  qb::testing::FixtureTable assets_;
  qb::platform::headless::HeadlessPlatform platform_;
  qb::app::RunOptions options_;
};

TEST_F(GateHooks, BeforeThePageIsReadyTheWindowClosesAndTheProgramEndsWith0) {
  EXPECT_EQ(runReady([this](qb::app::App&) { EXPECT_TRUE(platform_.headlessWindow("main")->requestClose()); }), 0);
  EXPECT_EQ(platform_.headlessWindow("main"), nullptr);
  EXPECT_EQ(platform_.calls().end(),
            std::find_if(platform_.calls().begin(), platform_.calls().end(),
                         [](const std::string& call) { return call.find("close-requested") != std::string::npos; }));
}

TEST_F(GateHooks, OnceArmedACloseIsHeldAndAskedAndAPageCrashDropsTheRequest) {
  const std::string asked = std::string(R"({"requestId":")") + kIdA + R"(","reason":"window"})";
  EXPECT_EQ(runReady([&](qb::app::App& app) {
              auto& gate = app.states().get<CloseGate>();
              closeGateArm(gate);
              auto* window = platform_.headlessWindow("main");
              EXPECT_FALSE(window->requestClose());
              EXPECT_FALSE(window->requestClose());
              EXPECT_EQ(closeEvents(), (std::vector<std::string>{asked, asked}));
              window->endPageProcess();
              EXPECT_FALSE(gate.pending_request);
              EXPECT_EQ(window->reloaded(), 1);
              app.exit(0);
            }),
            0);
  ASSERT_NE(platform_.headlessWindow("main"), nullptr);
}

}  // namespace
