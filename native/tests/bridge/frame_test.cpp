/*
 * Checks the binary frames that carry a JSON header and raw payload bytes behind a four-byte
 * little-endian header length. Golden cases read from a file go through the layout, decoding and
 * encoding functions. The later tests send frames through a Dispatcher on a fake executor and look
 * at what the handlers receive and what comes back. Golden frames are built from hex, apart from
 * the encoder, while frameOf uses the encoder itself. The fixture drains the executor before it
 * returns the answers, so a test can read them straight away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/frame.hpp"
#include "protocol/protocol.hpp"
#include "support/bridge_fake_executor.hpp"

// The golden frames are shared with the interface's codec tests, so the two
// codecs cannot drift apart. Each case names a command and holds the frame
// (hex, or a list of hex parts and {"hex", "times"} runs), then either the
// decoded `header` and `payload` (hex) with `encodes` telling whether the
// encoder writes exactly these bytes, or the host's `error` with the stage
// that refuses it: "layout" (length word), "json" (the header is not one
// JSON value) or "record" (the header is JSON but not the command's record).
#ifndef QB_FRAME_GOLDEN_PATH
#define QB_FRAME_GOLDEN_PATH ""
#endif

namespace qb::bridge {
namespace {

using namespace qb::protocol;

using ::testing::ElementsAre;
using qb::testing::FakeExecutor;

// Strict on purpose: upper-case digits, other characters and odd lengths throw, so a typo in the
// golden file fails the test instead of giving different bytes. Empty text gives empty bytes,
// which is how a case records an empty payload.
Bytes fromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument("not lower-case hex");
  };
  // Has to come before the loop, which reads digits in pairs and would run past the end of an
  // odd-length text.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // "a3" gives 10 * 16 + 3 = 163. The largest pair, "ff", gives 255, so the cast loses nothing.
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

// A string is decoded whole; otherwise the parts of the list are decoded and joined in order. Runs
// keep large frames short in the file: hex "20" with times 3 gives 20 20 20.
Bytes frameBytes(const Json& frame) {
  if (frame.is_string()) return fromHex(frame.get<std::string>());
  Bytes out;
  for (const auto& part : frame) {
    const Bytes piece = fromHex(part.is_string() ? part.get<std::string>() : part.at("hex").get<std::string>());
    const std::size_t times = part.is_string() ? 1 : part.at("times").get<std::size_t>();
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

// A JSON answer as the page receives its text.
std::string answerText(const Answer& answer) {
  // Index 0 is the JSON alternative. A framed answer or a refusal gives a marker text instead, so
  // the caller's comparison fails with a readable value rather than an exception from std::get.
  if (answer.index() != 0) return "(not JSON)";
  return writeCompact(std::get<0>(answer));
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes frameOf(std::string_view header, std::string_view payload = "") {
  return encodeFrame(header, bytesOf(payload));
}

// Failures are recorded with ADD_FAILURE and an empty list is returned, because the ASSERT macros
// cannot be used in a function that returns a value. The caller's check for an empty list then
// ends the test. Text that is not JSON throws from the parser.
std::vector<Json> goldenCases() {
  const std::string path = QB_FRAME_GOLDEN_PATH;
  if (path.empty()) {
    ADD_FAILURE() << "QB_FRAME_GOLDEN_PATH is not defined for host_tests";
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  // Ordered, so a header written back keeps the member order of the file.
  return Json::parse(text.str()).get<std::vector<Json>>();
}

TEST(BridgeFrameGolden, EveryCaseDecodesEncodesOrIsRefusedAsRecorded) {
  const auto cases = goldenCases();
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const Bytes frame = frameBytes(c.at("frame"));
    const auto command = c.at("command").get<std::string>();
    // Holds a value only when the command's request is framed. Cases without one record an answer
    // frame and take the other branch below.
    const auto request = framedRequestOf(command);
    const auto layout = frameLayout(frame);

    if (c.contains("error")) {
      ASSERT_TRUE(request) << "only requests are refused by the host";
      const auto decoded = decodeRequestFrame(*request, frame);
      ASSERT_TRUE(std::holds_alternative<AppError>(decoded));
      EXPECT_EQ(std::get<AppError>(decoded), AppError(ErrorCode::InvalidRequest));  // no message, no detail
      EXPECT_EQ(errorCodeName(std::get<AppError>(decoded).code), c.at("error").get<std::string>());
      // The stage is what the interface's decoder keys on: check it is the right one.
      const auto fault = c.at("fault").get<std::string>();
      if (fault == "layout") {
        EXPECT_FALSE(layout);
        // Without a layout there is no header text to cut out, so the later stages cannot be
        // checked for this case.
        continue;
      }
      ASSERT_TRUE(layout);
      // Failure comes back as a string and success as a JSON value, so the alternative held tells
      // a header that is not JSON from one that merely is not the command's record.
      const auto parsed = parseJsonText<nlohmann::json>(frameHeaderText(frame, *layout), RepeatedKeys::LastWins);
      if (fault == "json") {
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed));
      } else {
        // A stage name other than the three known ones ends the test here, so a misspelling in the
        // golden file cannot pass unnoticed.
        ASSERT_EQ(fault, "record");
        EXPECT_TRUE(std::holds_alternative<nlohmann::json>(parsed));
      }
      continue;
    }

    const Json& header = c.at("header");
    const Bytes payload = fromHex(c.at("payload").get<std::string>());
    ASSERT_TRUE(layout);
    // The iterators come from two separate calls, which works only while framePayload returns a
    // view into the frame. If it returned a copy, they would belong to different buffers.
    EXPECT_EQ(Bytes(framePayload(frame, *layout).begin(), framePayload(frame, *layout).end()), payload);
    if (request) {
      const auto decoded = decodeRequestFrame(*request, frame);
      ASSERT_TRUE(std::holds_alternative<RequestFrame>(decoded));
      const auto& got = std::get<RequestFrame>(decoded);
      // The conversion drops the file's member order, so this compares names and values. Order
      // counts in the encoding check at the end of the loop.
      EXPECT_EQ(got.header, nlohmann::json(header));
      // The payload runs to the end of the frame. With a header of 10 bytes and a payload of 5 the
      // frame has 4 + 10 + 5 = 19 bytes, and the offset is 19 - 5 = 14.
      EXPECT_EQ(got.payload_offset, frame.size() - payload.size());
    } else {
      // An answer: the interface decodes it; the host only writes it.
      const auto parsed = parseJsonText<Json>(frameHeaderText(frame, *layout), RepeatedKeys::Refuse);
      ASSERT_TRUE(std::holds_alternative<Json>(parsed));
      EXPECT_EQ(std::get<Json>(parsed), header);
    }
    // Some frames decode well but are not what the encoder writes. A header padded with spaces is
    // one example, since writeCompact would drop them.
    if (c.at("encodes").get<bool>()) {
      EXPECT_EQ(encodeFrame(writeCompact(header), payload), frame);
    }
  }
}

TEST(BridgeFrame, EncodesInOneExactAllocationWithTheLengthLittleEndian) {
  // 0x0102 is 258, whose two low bytes differ, so a big-endian length would show as 00 00 01 02
  // instead of 02 01 00 00.
  const std::string header(0x0102, ' ');
  const Bytes payload(3 * 1024 * 1024, 0xAB);
  const Bytes frame = encodeFrame(header, payload);
  ASSERT_EQ(frame.size(), 4 + header.size() + payload.size());
  // The frame holds 4 + 258 + 3145728 = 3145990 bytes. A buffer grown in steps would usually keep
  // spare room, so equal capacity points to one reservation of the final size.
  EXPECT_EQ(frame.capacity(), frame.size());
  EXPECT_THAT(Bytes(frame.begin(), frame.begin() + 4), ElementsAre(0x02, 0x01, 0x00, 0x00));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4 + 0x0102));
  // The host does not limit its own answer headers.
  const std::string big(kMaxFrameHeaderBytes + 1, ' ');
  const Bytes big_frame = encodeFrame(big, {});
  // Read little-endian, 01 00 01 00 is 65537, one more than the limit on request headers.
  EXPECT_THAT(Bytes(big_frame.begin(), big_frame.begin() + 4), ElementsAre(0x01, 0x00, 0x01, 0x00));
}

class BridgeFrameDispatchTest : public ::testing::Test {
 protected:
  // Runs one call to its end and returns what the responder received. A list is used so that tests
  // can tell one answer from none or several. It is shared because the responder keeps its own
  // reference, which may outlive this function.
  std::shared_ptr<std::vector<Answer>> dispatch(std::string command, std::variant<nlohmann::json, Bytes> body) {
    auto answers = std::make_shared<std::vector<Answer>>();
    Invocation invocation;
    invocation.command = std::move(command);
    invocation.body = std::move(body);
    invocation.window_label = "main";
    invocation.view_label = "main";
    invocation.responder = Responder([answers](Answer answer) { answers->push_back(std::move(answer)); });
    dispatcher.dispatch(std::move(invocation));
    executor.drain();
    return answers;
  }

  // Declared before the dispatcher, which is constructed with a reference to it and must be
  // destroyed first.
  FakeExecutor executor;
  Dispatcher dispatcher{executor};
};

TEST_F(BridgeFrameDispatchTest, HandsTheCheckedHeaderAndThePayloadInPlaceToTheCommand) {
  struct Seen {
    nlohmann::json header;
    Bytes payload;
    bool in_place = false;
  };
  std::vector<Seen> seen;
  for (const char* name : {"file_save", "file_export", "recovery_commit"}) {
    dispatcher.setHandler(name, [&seen](const Call& call) {
      const auto payload = call.payload();
      // Equal end addresses show that the payload is a view into the frame's own buffer and
      // reaches its last byte. The comparison is made here, while the call is alive; the header
      // and payload are copied for the checks after dispatch.
      seen.push_back({call.input(), Bytes(payload.begin(), payload.end()),
                      payload.data() + payload.size() == call.frame().data() + call.frame().size()});
      call.answer(CommandOutcome::success());
    });
  }
  const std::string save =
      R"({"target":{"kind":"new","suggestedName":"a","accept":{"description":"d","extensions":[".quillabrandt"]}},)"
      R"("content":{"kind":"text","mediaType":"application/json"}})";
  const auto saved = dispatch("file_save", frameOf(save, "{}"));
  // The spaces around the object belong to the header's length and are accepted as JSON
  // whitespace. No payload is given, so the handler must see an empty one that still ends where
  // the frame ends.
  const auto exported =
      dispatch("file_export", frameOf(R"( {"suggestedName":"a.csv","content":{"kind":"bytes","mediaType":"text/csv"}} )"));
  const auto committed = dispatch("recovery_commit", frameOf(R"({"record":{"fileName":"a","savedAt":"t"}})", "text"));

  for (const auto& answers : {saved, exported, committed}) {
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answerText(answers->front()), R"({"ok":true,"value":null})");
  }
  // Each dispatch is drained before the next begins, so the entries follow the order of the calls:
  // save, export, commit.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header, nlohmann::json::parse(save));
  EXPECT_EQ(seen[0].payload, bytesOf("{}"));
  EXPECT_EQ(seen[1].header.at("suggestedName"), "a.csv");
  EXPECT_TRUE(seen[1].payload.empty());
  EXPECT_EQ(seen[2].payload, bytesOf("text"));
  for (const auto& s : seen) EXPECT_TRUE(s.in_place);
}

TEST_F(BridgeFrameDispatchTest, AnswersAnUnreadableFrameWithoutRunningTheCommand) {
  int ran = 0;
  for (const char* name : {"file_save", "file_export", "recovery_commit"}) {
    dispatcher.setHandler(name, [&ran](const Call& call) {
      ++ran;
      call.answer(CommandOutcome::success());
    });
  }
  // The rows fail at different depths. A length of 0 leaves no header text, and two bytes cannot
  // hold the length word. The other three have a sound layout but carry a charset on bytes
  // content, text after the object, or a revision of -3.
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"file_save", Bytes{0, 0, 0, 0}},
      {"file_save", Bytes{1, 0}},
      {"file_export", frameOf(R"({"suggestedName":"a.pdf","content":{"kind":"bytes","mediaType":"x","charset":"y"}})")},
      {"recovery_commit", frameOf(R"({"record":{"fileName":"a","savedAt":"t"}} trailing)")},
      {"recovery_commit", frameOf(R"({"record":{"fileName":"a","savedAt":"t"},"expectedRevision":-3})")},
  };
  for (const auto& [command, frame] : cases) {
    const auto answers = dispatch(command, frame);
    ASSERT_EQ(answers->size(), 1u) << command;
    EXPECT_EQ(answerText(answers->front()), R"({"ok":false,"error":{"code":"invalid_request"}})") << command;
  }
  EXPECT_EQ(ran, 0);
}

TEST_F(BridgeFrameDispatchTest, WritesFramedAnswersWithTheEnvelopeOrTheBareHeader) {
  const Bytes file = bytesOf("workspace text");
  dispatcher.setHandler("file_read", [&file](const Call& call) {
    if (call.input().at("ref") == "missing") {
      // A plain answer from a command with framed answers still arrives as bytes: the error
      // envelope becomes the header of a frame with an empty payload, as the check on the failed
      // call shows.
      call.answer(CommandOutcome::failure(ErrorCode::NotFound));
    } else {
      call.answerFrame(envelopeJson(CommandOutcome::success(Json{{"descriptor", nullptr}, {"encoding", "utf-8"}})),
                       file);
    }
  });
  dispatcher.setHandler("recovery_read", [](const Call& call) {
    // This command's header is the record itself, with no ok or value around it.
    call.answerFrame(Json{{"status", "missing"}, {"record", nullptr}, {"previous", nullptr}, {"original", false}}, {});
  });
  // The handlers find ref directly in call.input(), so they are given the object under "input" and
  // not the whole body.
  const auto read = dispatch("file_read", nlohmann::json::parse(R"({"input":{"ref":"r","maxBytes":100}})"));
  const auto failed = dispatch("file_read", nlohmann::json::parse(R"({"input":{"ref":"missing","maxBytes":100}})"));
  const auto recovery = dispatch("recovery_read", nlohmann::json::object());

  for (const auto& answers : {read, failed, recovery}) {
    ASSERT_EQ(answers->size(), 1u);
    ASSERT_TRUE(std::holds_alternative<Bytes>(answers->front()));
  }
  EXPECT_EQ(std::get<Bytes>(read->front()),
            frameOf(R"({"ok":true,"value":{"descriptor":null,"encoding":"utf-8"}})", "workspace text"));
  EXPECT_EQ(std::get<Bytes>(failed->front()), frameOf(R"({"ok":false,"error":{"code":"not_found"}})"));
  EXPECT_EQ(std::get<Bytes>(recovery->front()),
            frameOf(R"({"status":"missing","record":null,"previous":null,"original":false})"));
}

}  // namespace
}  // namespace qb::bridge
