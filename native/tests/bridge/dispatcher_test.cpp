/*
 * Sends calls through the command dispatcher and compares, as text, every answer that comes back.
 * A fake executor stands in for the threads, so a test decides when queued work runs and in which
 * order. The usual path is to set handlers, dispatch a call, drain the executor and read the
 * call's own answer list; inline and synchronous commands sent from the main thread have answered
 * before dispatch returns. The command table and the strict parser for call bodies are tested
 * directly, without the executor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "protocol/protocol.hpp"
#include "support/bridge_fake_executor.hpp"

namespace qb::bridge {
namespace {

using namespace qb::protocol;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using qb::testing::FakeExecutor;
using qb::testing::Thread;

// Every answer a call received, as text: "json …", "bytes …" or "refused …".
using Answers = std::vector<std::string>;

// Turns each kind of answer into text with a prefix that tells the kinds apart. Bytes are kept
// raw, so a framed answer still begins with its four length bytes; what is neither JSON nor bytes
// must be a Refusal, or std::get would throw.
std::string describe(const Answer& answer) {
  // Keys sorted, so expectations do not depend on member order (the
  // envelope tests check that order on the written text).
  if (const auto* json = std::get_if<nlohmann::ordered_json>(&answer)) return "json " + nlohmann::json(*json).dump();
  if (const auto* bytes = std::get_if<Bytes>(&answer)) return "bytes " + std::string(bytes->begin(), bytes->end());
  return "refused " + std::get<Refusal>(answer).text;
}

// Builds the expected start of a frame: the header's length in four bytes, lowest first, then the
// header itself. The 43-byte unsupported envelope gives 2B 00 00 00 before its text; a length of
// 300 would give 2C 01 00 00.
std::string frameText(std::string_view header) {
  const auto length = static_cast<std::uint32_t>(header.size());
  std::string out;
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  return out + std::string(header);
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Sends one call and returns the list its answers will land in. The list is shared because
  // asynchronous commands answer after this returns, and it is a list so that a second answer
  // would be seen as well as a missing one.
  std::shared_ptr<Answers> dispatch(std::string command, std::variant<nlohmann::json, Bytes> body,
                                    bool* handled = nullptr) {
    auto answers = std::make_shared<Answers>();
    Invocation invocation;
    invocation.command = std::move(command);
    invocation.body = std::move(body);
    invocation.window_label = "main";
    invocation.view_label = "main";
    invocation.responder = Responder([answers, this](Answer answer) {
      answers->push_back(describe(answer));
      // The shared list keeps the order across calls, which the separate lists cannot show.
      arrival.push_back(answers->back());
    });
    const bool result = dispatcher.dispatch(std::move(invocation));
    if (handled) *handled = result;
    return answers;
  }

  // Uses the library's parser and not parseCallBody, so the body must be valid JSON, and the rules
  // on repeated names and depth play no part in tests that come through here.
  std::shared_ptr<Answers> dispatchText(std::string command, std::string_view body, bool* handled = nullptr) {
    return dispatch(std::move(command), nlohmann::json::parse(body), handled);
  }

  // Every command answers what it was handed.
  void installEchoHandlers() {
    // The echo shows that a call passed decoding and what its handler received. Answers are
    // described with sorted keys, so a call without frame bytes begins with "frame":0, whatever
    // order is written here.
    for (const auto& spec : commandTable()) {
      dispatcher.setHandler(spec.name, [](const Call& call) {
        call.answerBare(Json{{"input", Json(call.input())}, {"frame", call.frame().size()}});
      });
    }
  }

  // Declared before the dispatcher, which is built on it, so the executor is constructed first and
  // destroyed last.
  FakeExecutor executor;
  Dispatcher dispatcher{executor};
  Answers arrival;
};

// The lists are gathered in table order and ElementsAre compares in order, so moving a row can
// fail here as well as changing one.
TEST(BridgeCommandTable, ListsTheThirtyFiveCommandsWithTheirKindsAndForms) {
  const auto table = commandTable();
  ASSERT_EQ(table.size(), kCommandCount);
  std::vector<std::string_view> inline_commands, synchronous, bare, framed;
  std::size_t envelope = 0;
  for (const auto& spec : table) {
    if (spec.kind == CommandKind::Inline) inline_commands.push_back(spec.name);
    if (spec.kind == CommandKind::Synchronous) synchronous.push_back(spec.name);
    if (spec.answer == AnswerForm::Bare) bare.push_back(spec.name);
    // FramedEnvelope is left out on purpose: file_read answers in that form and is counted among
    // the envelopes below. The commands listed here either take a frame or answer a bare one.
    if (spec.answer == AnswerForm::FramedBare || spec.argument == ArgumentShape::Frame) framed.push_back(spec.name);
    // The condition covers both comparisons, so either envelope form adds one. With 27 envelopes
    // and 7 bare answers, recovery_read alone remains of the thirty-five, as the framed bare one.
    envelope += spec.answer == AnswerForm::Envelope || spec.answer == AnswerForm::FramedEnvelope ? 1 : 0;
    // The description of the input is there exactly when the command takes one, so decoding can
    // count on the pointer.
    EXPECT_EQ(spec.argument == ArgumentShape::Input, spec.input != nullptr) << spec.name;
    // Compares addresses: the lookup must return the table's own row, not a copy or another row of
    // the same name.
    EXPECT_EQ(findCommand(spec.name), &spec);
  }
  EXPECT_THAT(inline_commands, ElementsAre("bridge_version", "host_respond_close", "host_menu_labels", "update_check"));
  EXPECT_THAT(synchronous, ElementsAre("host_menu_state", "host_open_external", "update_status", "update_cancel",
                                       "update_install"));
  EXPECT_THAT(bare, ElementsAre("bridge_version", "platform_capabilities", "update_status", "credential_status",
                                "vault_status", "cloud_session", "cloud_forget"));
  EXPECT_THAT(framed, ElementsAre("file_save", "file_export", "recovery_read", "recovery_commit"));
  EXPECT_EQ(envelope, 27u);
  EXPECT_EQ(findCommand("File_save"), nullptr);
  EXPECT_EQ(findCommand("file_save "), nullptr);
}

// One row per argument shape and fault. An empty fault means the call
// reaches its handler.
struct DecodingCase {
  std::string command;
  std::string body;
  std::string fault;
};

// Runs each row through the dispatcher with echoing handlers, so a row either shows the echo or a
// refusal with the expected fault. Unknown members are refused inside the input but ignored beside
// it. A misspelt name is reported as unknown, not as the missing member it also causes, and faults
// deeper down carry a path such as accept[0].extensions[0].
TEST_F(DispatcherTest, DecodesTheArgumentStrictly) {
  installEchoHandlers();
  // Members without the braces around them, so that a row can add one more or close the object as
  // it stands.
  const std::string close = R"("requestId":"7f3a","decision":"save")";
  // Eleven of the twelve booleans. signOut is left to the rows, which give it properly, leave it
  // out or give it as a number.
  const std::string menu =
      R"("new":true,"open":true,"save":false,"saveAs":false,"exportPdf":false,"undo":false,"redo":false,)"
      R"("settings":true,"help":true,"about":true,"signIn":true)";
  // Only the required members; rows append query, body or timeoutMs to test the optional ones.
  const std::string cloud = R"("requestId":"x","epoch":1,"method":"GET","path":"/config","protocol":"2")";
  const std::vector<DecodingCase> cases = {
      // a record of texts and an enumeration
      {"host_respond_close", "{\"input\":{" + close + "}}", ""},
      {"host_respond_close", "{\"input\":{" + close + "},\"extra\":1}", ""},
      {"host_respond_close", "{\"input\":{" + close + ",\"force\":true}}", "unknown field `force`"},
      {"host_respond_close", R"({"input":{"requestId":"7f3a"}})", "missing field `decision`"},
      {"host_respond_close", R"({"input":{"requestId":"7f3a","decision":"later"}})",
       "unknown variant `later` at `decision`"},
      {"host_respond_close", R"({"input":{"requestId":7,"decision":"save"}})", "invalid type at `requestId`"},
      {"host_respond_close", R"({"input":{"RequestId":"7f3a","decision":"save"}})", "unknown field `RequestId`"},
      {"host_respond_close", R"({"input":null})", "invalid type: null, expected an object"},
      // a record of twelve booleans
      {"host_menu_state", "{\"input\":{" + menu + ",\"signOut\":false}}", ""},
      {"host_menu_state", "{\"input\":{" + menu + "}}", "missing field `signOut`"},
      {"host_menu_state", "{\"input\":{" + menu + ",\"signOut\":0}}", "invalid type at `signOut`"},
      // a map of texts
      {"host_menu_labels", R"({"input":{"file":"Fichier","whatever":"x"}})", ""},
      {"host_menu_labels", R"({"input":{"file":3}})", "invalid type at `file`"},
      {"host_menu_labels", R"({"input":["file"]})", "invalid type: an array, expected an object"},
      // unsigned integers and records inside an array
      {"file_open", R"({"input":{"purpose":"workspace","accept":[{"description":"d","extensions":[".json"]}],"maxBytes":78643200}})", ""},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[],"maxBytes":-1}})", "invalid type at `maxBytes`"},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[],"maxBytes":1.5}})", "invalid type at `maxBytes`"},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[],"maxBytes":"5"}})", "invalid type at `maxBytes`"},
      {"file_open", R"({"input":{"purpose":"photos","accept":[],"maxBytes":5}})", "unknown variant `photos`"},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[{"description":"d"}],"maxBytes":5}})",
       "missing field `accept[0].extensions`"},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[{"description":"d","extensions":[1]}],"maxBytes":5}})",
       "invalid type at `accept[0].extensions[0]`"},
      {"file_open", R"({"input":{"purpose":"workspace","accept":[{"description":"d","extensions":[],"x":1}],"maxBytes":5}})",
       "unknown field `accept[0].x`"},
      // optional members: absent or null
      {"file_read", R"({"input":{"ref":"r","maxBytes":5}})", ""},
      {"file_read", R"({"input":{"ref":"r","maxBytes":5,"expectedDigest":null}})", ""},
      {"file_read", R"({"input":{"ref":"r","maxBytes":5,"expectedDigest":5}})", "invalid type at `expectedDigest`"},
      {"cloud_request", "{\"input\":{" + cloud + ",\"query\":{\"before\":\"x\"},\"body\":null}}", ""},
      {"cloud_request", "{\"input\":{" + cloud + ",\"query\":{\"before\":1}}}", "invalid type at `query.before`"},
      {"cloud_request", "{\"input\":{" + cloud + ",\"timeoutMs\":-5}}", "invalid type at `timeoutMs`"},
      // any value, and any object
      {"secret_encode", R"({"input":{"snapshot":null,"password":"p"}})", ""},
      {"secret_encode", R"({"input":{"password":"p"}})", "missing field `snapshot`"},
      {"ai_chat", R"({"input":{"provider":"openrouter","requestId":"x","kind":"dialogue","body":{}}})", ""},
      {"ai_chat", R"({"input":{"provider":"openrouter","requestId":"x","kind":"dialogue","body":[]}})",
       "invalid type at `body`: an array, expected an object"},
      // the body around `input`
      {"file_open", R"({})", "command file_open missing required key input"},
      {"file_open", R"([])", "command file_open missing required key input"},
      {"file_open", R"("input")", "command file_open missing required key input"},
      // commands without an argument read nothing of the body
      {"bridge_version", R"({"input":{"anything":1}})", ""},
      {"update_status", R"([1,2])", ""},
      {"platform_capabilities", R"({})", ""},
  };
  for (const auto& c : cases) {
    const auto answers = dispatchText(c.command, c.body);
    // Inline and synchronous commands have answered by now, but others such as file_open are still
    // queued and would leave the list empty.
    executor.drain();
    ASSERT_EQ(answers->size(), 1u) << c.command << " " << c.body;
    if (c.fault.empty()) {
      // The echo is sent with answerBare, which gives plain JSON even for file_read, whose usual
      // answer is a frame. One prefix therefore serves all accepted rows.
      EXPECT_THAT(answers->front(), StartsWith("json {\"frame\":0,\"input\":")) << c.command << " " << c.body;
    } else {
      // The opening is the same for every fault and names the command. Only the part after it
      // differs by row, and it is matched as a substring so that a row can give just the telling
      // words.
      EXPECT_THAT(answers->front(), StartsWith("refused invalid args `input` for command `" + c.command + "`: "))
          << c.body;
      EXPECT_THAT(answers->front(), HasSubstr(c.fault)) << c.body;
    }
  }
}

// Compares both refusals in full, where the decoding rows check only parts. The second call brings
// raw bytes to a command that takes a JSON input, which is refused without looking at what the
// bytes hold.
TEST_F(DispatcherTest, RefusesTheWholeBodyWithTheSpecifiedTexts) {
  installEchoHandlers();
  auto missing = dispatchText("file_open", "{}");
  auto bytes = dispatch("credential_set", Bytes{1, 2, 3});
  executor.drain();
  EXPECT_THAT(*missing,
              ElementsAre("refused invalid args `input` for command `file_open`: command file_open missing required key input"));
  EXPECT_THAT(*bytes, ElementsAre("refused invalid args `input` for command `credential_set`: command credential_set "
                                  "expected a value for key input but the IPC call used a bytes payload"));
}

// A frame command sent JSON is not refused like a bad input: it gets an invalid_request envelope,
// which its caller can read as an ordinary failure. The echo handlers are installed, so an answer
// without the echo shows that the handler was not reached.
TEST_F(DispatcherTest, FrameCommandsAnswerAJsonBodyThroughTheEnvelope) {
  installEchoHandlers();
  auto save = dispatchText("file_save", R"({"input":{}})");
  auto exported = dispatchText("file_export", "{}");
  auto commit = dispatchText("recovery_commit", "{}");
  // A frame whose length field is zero, so it has no header to read. It fails as invalid_request
  // too, but without the message that a JSON body gets.
  auto framed = dispatch("file_save", Bytes{0, 0, 0, 0});
  executor.drain();
  EXPECT_THAT(*save, ElementsAre(R"(json {"error":{"code":"invalid_request","message":"framed body expected"},"ok":false})"));
  EXPECT_THAT(*exported,
              ElementsAre(R"(json {"error":{"code":"invalid_request","message":"framed body expected"},"ok":false})"));
  // recovery_commit gives the code alone, while the two file commands add a message for the same
  // mistake.
  EXPECT_THAT(*commit, ElementsAre(R"(json {"error":{"code":"invalid_request"},"ok":false})"));
  EXPECT_THAT(*framed, ElementsAre(R"(json {"error":{"code":"invalid_request"},"ok":false})"));
}

TEST_F(DispatcherTest, RefusesANameOutsideTheTable) {
  installEchoHandlers();
  // Names are matched byte for byte: another case, a trailing space, an empty name and a name in
  // another style all miss.
  for (const std::string name : {"File_save", "file_save ", "", "plugin:window|close"}) {
    // Starts as true, so the false expected below can only have been set by dispatch.
    bool handled = true;
    const auto answers = dispatchText(name, R"({"input":{}})", &handled);
    EXPECT_FALSE(handled) << name;
    // The refusal repeats the name exactly as it came, trailing space included, and is there
    // without any drain.
    EXPECT_THAT(*answers, ElementsAre("refused Command " + name + " not found"));
  }
  EXPECT_EQ(executor.pendingTasks(), 0u);
}

// No handlers are set, so three valid calls show the fallback for each form. Even the bare
// bridge_version answers with an envelope here, while file_read wraps the same envelope in a
// frame.
TEST_F(DispatcherTest, CommandsWithoutAHandlerSayTheyAreUnsupported) {
  auto envelope = dispatchText("host_respond_close", R"({"input":{"requestId":"a","decision":"cancel"}})");
  auto bare = dispatchText("bridge_version", "{}");
  auto framed = dispatchText("file_read", R"({"input":{"ref":"r","maxBytes":1}})");
  executor.drain();
  EXPECT_THAT(*envelope, ElementsAre(R"(json {"error":{"code":"unsupported"},"ok":false})"));
  EXPECT_THAT(*bare, ElementsAre(R"(json {"error":{"code":"unsupported"},"ok":false})"));
  // Bytes are not sorted by describe, so this also fixes the written order, with ok before error.
  EXPECT_THAT(*framed, ElementsAre("bytes " + frameText(R"({"ok":false,"error":{"code":"unsupported"}})")));
}

// Notes which thread each handler runs on for all three kinds, and for work that a handler passes
// on to the blocking pool.
TEST_F(DispatcherTest, RunsEachKindOnItsThread) {
  std::vector<std::pair<std::string, Thread>> ran;
  auto record = [&](const Call& call) {
    ran.emplace_back(std::string(call.command()), executor.current());
    call.answer(CommandOutcome::success());
  };
  dispatcher.setHandler("host_respond_close", record);  // inline
  dispatcher.setHandler("host_menu_state", record);     // synchronous
  dispatcher.setHandler("vault_status", record);        // asynchronous
  // The handler starts as a task and hands the answer over to the blocking step. It returns
  // without answering, and the call stays open because runBlocking carries it on.
  dispatcher.setHandler("file_open", [&](const Call& call) {
    ran.emplace_back("file_open", executor.current());
    call.runBlocking([&](const Call& c) {
      ran.emplace_back("file_open blocking", executor.current());
      c.answer(CommandOutcome::cancelled());
    });
  });

  auto inline_answer = dispatchText("host_respond_close", R"({"input":{"requestId":"a","decision":"save"}})");
  nlohmann::json menu = nlohmann::json::object();
  // All twelve members are needed, since decoding refuses the call when one is missing and the
  // handler would then not run.
  for (const char* id : {"new", "open", "save", "saveAs", "exportPdf", "undo", "redo", "settings", "help", "about",
                         "signIn", "signOut"}) {
    menu[id] = true;
  }
  auto sync_answer = dispatch("host_menu_state", nlohmann::json{{"input", menu}});
  // Nothing has been drained yet, so an answer here shows that both commands ran inside dispatch.
  EXPECT_EQ(inline_answer->size(), 1u);
  EXPECT_EQ(sync_answer->size(), 1u);

  auto async_answer = dispatchText("vault_status", "{}");
  auto blocking_answer = dispatchText("file_open", R"({"input":{"purpose":"workspace","accept":[],"maxBytes":1}})");
  EXPECT_TRUE(async_answer->empty());  // dispatch returned before the task ran
  EXPECT_TRUE(blocking_answer->empty());
  // Two tasks and an empty main queue: asynchronous commands go straight to tasks and do not pass
  // through the main thread first.
  EXPECT_EQ(executor.pendingTasks(), 2u);
  EXPECT_EQ(executor.pendingMain(), 0u);
  executor.drain();

  EXPECT_THAT(ran, ElementsAre(std::pair<std::string, Thread>{"host_respond_close", Thread::Main},
                               std::pair<std::string, Thread>{"host_menu_state", Thread::Main},
                               std::pair<std::string, Thread>{"vault_status", Thread::Task},
                               std::pair<std::string, Thread>{"file_open", Thread::Task},
                               std::pair<std::string, Thread>{"file_open blocking", Thread::Blocking}));
  // A success without a value is written with an explicit null, and a cancelled call as ok false
  // with no error member.
  EXPECT_THAT(*async_answer, ElementsAre(R"(json {"ok":true,"value":null})"));
  EXPECT_THAT(*blocking_answer, ElementsAre(R"(json {"cancelled":true,"ok":false})"));
}

TEST_F(DispatcherTest, MovesMainThreadCommandsThatArriveElsewhereToTheMainThread) {
  std::vector<Thread> ran;
  dispatcher.setHandler("update_status", [&](const Call& call) {
    ran.push_back(executor.current());
    call.answerBare(Json{{"state", "disabled"}});
  });
  // The fake now reports another thread, so dispatch may not run the handler where it stands and
  // has to queue it.
  executor.actAs(Thread::Other);
  auto answers = dispatchText("update_status", "{}");
  // Back on the main thread before the queue is run; the answer list is still empty, so the change
  // of thread alone triggers nothing.
  executor.actAs(Thread::Main);
  EXPECT_TRUE(answers->empty());
  EXPECT_EQ(executor.pendingMain(), 1u);
  executor.runMain();
  EXPECT_THAT(ran, ElementsAre(Thread::Main));
  EXPECT_EQ(answers->size(), 1u);
}

// Two calls of the same command differ only in requestId, which the handler returns, so an answer
// sent to the wrong caller would show.
TEST_F(DispatcherTest, AnswersAsynchronousCommandsInTheOrderTheyFinish) {
  dispatcher.setHandler("cloud_request", [](const Call& call) {
    call.answer(CommandOutcome::success(Json{{"requestId", call.input().at("requestId")}}));
  });
  const auto body = [](const char* id) {
    return nlohmann::json{{"input",
                           {{"requestId", id}, {"epoch", 1}, {"method", "GET"}, {"path", "/config"}, {"protocol", "2"}}}};
  };
  auto first = dispatch("cloud_request", body("first"));
  auto second = dispatch("cloud_request", body("second"));
  // Fatal, because the tasks are picked by index below.
  ASSERT_EQ(executor.pendingTasks(), 2u);
  executor.runTask(1);  // the later call finishes first
  executor.runTask(0);
  EXPECT_THAT(*first, ElementsAre(R"(json {"ok":true,"value":{"requestId":"first"}})"));
  EXPECT_THAT(*second, ElementsAre(R"(json {"ok":true,"value":{"requestId":"second"}})"));
  // Same two answers as above, now in the order they arrived: second, then first. The dispatcher
  // does not hold an answer back to restore the order of the calls.
  EXPECT_THAT(arrival, ElementsAre(R"(json {"ok":true,"value":{"requestId":"second"}})",
                                   R"(json {"ok":true,"value":{"requestId":"first"}})"));
}

// Handlers fail in each answer form, in the blocking pool, by never answering and after answering.
// Expectations compare whole answers, so any part of an exception's text would make them fail.
TEST_F(DispatcherTest, AnswersAFailureInsideACommandAsInternal) {
  const auto boom = [](const Call&) { throw std::runtime_error("secret detail that must not leak"); };
  dispatcher.setHandler("update_install", boom);     // envelope, synchronous
  dispatcher.setHandler("credential_status", boom);  // bare, asynchronous
  dispatcher.setHandler("file_read", boom);          // frame whose header is the envelope
  // The exception leaves the blocking step, not the handler, which has returned by then. It must
  // still end as an answer to this call.
  dispatcher.setHandler("secret_abort", [](const Call& call) {
    call.runBlocking([](const Call&) { throw std::logic_error("in the blocking pool"); });
  });
  dispatcher.setHandler("secret_commit", [](const Call&) {});  // drops the call without answering
  // The success has already gone out when the exception is thrown, so the failure must not add a
  // second answer.
  dispatcher.setHandler("update_cancel", [](const Call& call) {
    call.answer(CommandOutcome::success());
    throw std::runtime_error("after the answer");
  });

  // This command is synchronous, so its handler throws inside dispatch. An exception that got out
  // would end the test at this line.
  auto envelope = dispatchText("update_install", "{}");
  auto bare = dispatchText("credential_status", R"({"input":{"provider":"openrouter"}})");
  auto framed = dispatchText("file_read", R"({"input":{"ref":"r","maxBytes":1}})");
  auto blocking = dispatchText("secret_abort", R"({"input":{"stageId":"s"}})");
  auto dropped = dispatchText("secret_commit", R"({"input":{"stageId":"s"}})");
  auto answered = dispatchText("update_cancel", "{}");
  executor.drain();

  EXPECT_THAT(*envelope, ElementsAre(R"(json {"error":{"code":"internal"},"ok":false})"));
  // A bare answer has no envelope to carry an error code, so an internal failure is sent as a
  // refusal instead.
  EXPECT_THAT(*bare, ElementsAre("refused Internal"));
  EXPECT_THAT(*framed, ElementsAre("bytes " + frameText(R"({"ok":false,"error":{"code":"internal"}})")));
  EXPECT_THAT(*blocking, ElementsAre(R"(json {"error":{"code":"internal"},"ok":false})"));
  // The caller hears back even though the handler neither answered nor threw: the last copy of the
  // call went away unanswered, and that counts as internal.
  EXPECT_THAT(*dropped, ElementsAre(R"(json {"error":{"code":"internal"},"ok":false})"));
  EXPECT_THAT(*answered, ElementsAre(R"(json {"ok":true,"value":null})"));
}

TEST_F(DispatcherTest, TakesOnlyTheFirstAnswerOfACall) {
  std::optional<Call> kept;
  // Copies the call out of its handler, so it can be answered long after the handler has returned.
  dispatcher.setHandler("cloud_abort", [&](const Call& call) { kept = call; });
  auto answers = dispatchText("cloud_abort", R"({"input":{"requestId":"r"}})");
  executor.drain();
  ASSERT_TRUE(kept);
  // While a copy lives, a handler that returns without answering is not a failure, unlike the
  // dropped call in the test above.
  EXPECT_TRUE(answers->empty());
  kept->answer(CommandOutcome::success());
  // The first answer has settled the call, so this failure and the internal one after it are
  // ignored.
  kept->answer(CommandOutcome::failure(ErrorCode::Network));
  kept->answerInternal();
  // Letting go of the last copy is what would answer internal for an open call; here it must add
  // nothing.
  kept.reset();
  EXPECT_THAT(*answers, ElementsAre(R"(json {"ok":true,"value":null})"));
}

// Checks the parser that stands before decoding. Repeated names are refused at any depth but
// allowed in separate objects, white space around the body is accepted, and trailing text, a
// cut-off body or bytes that are not UTF-8 give one common fault.
TEST(BridgeStrictJson, RefusesRepeatedKeysWhereRecordsNeedIt) {
  const struct {
    const char* text;
    const char* fault;  // empty: parses
  } cases[] = {
      {R"({"input":{"provider":"a","provider":"b"}})", "duplicate field `provider`"},
      {R"({"input":{"a":{"x":1,"x":2}}})", "duplicate field `x`"},
      {R"({"input":[{"x":1},{"x":2}]})", ""},  // equal keys in sibling objects are fine
      {R"( {"input":{}} )", ""},
      {R"({"input":{}} x)", "not JSON"},
      {R"({"input":)", "not JSON"},
      {"{\"input\":\"\xff\"}", "not JSON"},
  };
  for (const auto& c : cases) {
    // The result holds either the parsed value or the text of the fault, so the alternative it
    // holds tells success from failure.
    const auto parsed = parseCallBody(c.text);
    if (std::string_view(c.fault).empty()) {
      EXPECT_TRUE(std::holds_alternative<nlohmann::json>(parsed)) << c.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
      EXPECT_THAT(std::get<std::string>(parsed), HasSubstr(c.fault)) << c.text;
    }
  }
  // The library alone would take a NUL for the end of the text and accept
  // whatever follows it.
  using namespace std::string_literals;
  // The s suffix makes strings that know their length; plain literals would be cut at the NUL and
  // two of the three would then parse. The cases put a NUL before a second body, at the very end
  // and raw inside a string.
  for (const std::string& text : {"{\"input\":{}}\0{\"input\":1}"s, "{\"input\":{}}\0"s, "{\"input\":\"a\0b\"}"s}) {
    const auto parsed = parseCallBody(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "not JSON");
  }
  // Nesting is bounded: a call body 256 containers deep is read, one deeper
  // is refused whatever else it holds (its handler would write it back
  // recursively).
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(parseCallBody(nested(256))));
  // The first is one level past the limit. The second buries 300,000 arrays inside two objects, so
  // the bound has to stop it before its depth can exhaust the stack, wherever in the body the
  // nesting starts.
  for (const auto& deep : {nested(257), std::string(R"({"input":{"body":)") + nested(300000) + "}}"}) {
    const auto parsed = parseCallBody(deep);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "nested too deeply");
  }
  // The bound does not depend on the rule for repeated names: the lenient mode refuses the same
  // 257 levels.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      parseJsonText<Json>(nested(257), RepeatedKeys::LastWins)));
  // In the lenient mode the later value wins but keeps the earlier place: b is first read as 1,
  // then replaced by 3, and is still written before a.
  const auto last = parseJsonText<Json>(R"({"b":1,"a":2,"b":3})", RepeatedKeys::LastWins);
  ASSERT_TRUE(std::holds_alternative<Json>(last));
  EXPECT_EQ(writeCompact(std::get<Json>(last)), R"({"b":3,"a":2})");
}

}  // namespace
}  // namespace qb::bridge
