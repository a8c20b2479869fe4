// The bridge on the app scheme: access checks before anything is read,
// calls in arrival order, answers finished on the main thread; and the page
// script that carries the key.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "access/access_list.hpp"
#include "bridge/page_script.hpp"
#include "bridge/transport.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/pooled_executor.hpp"

namespace {

using qb::bridge::Answer;
using qb::bridge::Invocation;
using qb::bridge::Refusal;
using qb::platform::Bytes;
using qb::platform::SchemeRequest;
using qb::platform::SchemeResponse;
using qb::platform::headless::HeadlessPlatform;

constexpr std::string_view kOrigin = "quillabrandt://localhost";
constexpr std::string_view kKey = "k3y.K3Y-k3y:K3Y+k3y=";
constexpr std::string_view kPage = "quillabrandt://localhost/index.html";

std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
Bytes bytes(std::string_view value) { return {value.begin(), value.end()}; }

// A missing header reads as empty text, so a comparison with the expected value fails instead of
// dereferencing an empty optional.
std::string header(const SchemeResponse& response, std::string_view name) {
  return std::string(qb::platform::findHeader(response.headers, name).value_or(""));
}

// The defaults describe a call that is admitted, so a test changes only the field it is about. An
// empty key, referer or origin optional leaves that header out. The call number is text so that
// malformed values can be sent, and an empty one omits its header.
struct Call {
  std::string command = "file_open";
  std::optional<std::string> key = std::string(kKey);
  std::string content_type = "application/json";
  std::optional<std::string> referer = std::string(kPage);
  std::optional<std::string> origin;
  std::string call_number = "1";
  std::string window = "main";
};

// Leaves the body out. The headless platform supplies it for calls sent through a view, and tests
// that call the transport directly set read_body themselves.
SchemeRequest requestFor(const Call& call) {
  SchemeRequest request;
  request.method = "POST";
  request.url = std::string(kOrigin) + "/__bridge/" + call.command;
  if (call.key) request.headers.push_back({"X-Quillabrandt-Key", *call.key});
  if (!call.call_number.empty()) request.headers.push_back({"X-Quillabrandt-Call", call.call_number});
  request.headers.push_back({"Content-Type", call.content_type});
  if (call.referer) request.headers.push_back({"Referer", *call.referer});
  if (call.origin) request.headers.push_back({"Origin", *call.origin});
  request.window_label = call.window;
  request.view_label = call.window;
  return request;
}

// Connects a headless platform, a pooled executor and a transport whose sink records each call and
// then answers it. Tests either go through the platform with send, or call transport_.handle to
// control how the body is read.
class TransportTest : public ::testing::Test {
 protected:
  TransportTest() {
    qb::platform::PlatformConfig config;
    // The handler uses transport_, which is declared further down. That works because all members
    // are constructed before the constructor's body runs.
    config.scheme_handler = [this](SchemeRequest request, qb::platform::SchemeResponder respond) {
      transport_.handle(std::move(request), std::move(respond));
    };
    platform_.build(std::move(config));
  }

  // Through the headless view: the body is read asynchronously.
  SchemeResponse send(const Call& call, std::string_view body = "{}") {
    auto exchange = platform_.request(requestFor(call), bytes(body));
    // Runs the platform until the response is there. If none arrives, the expectation fails and
    // the next line returns a response with status 0, so the test goes on without reading an empty
    // optional.
    EXPECT_TRUE(platform_.runUntil([&] { return exchange->response.has_value(); }));
    return exchange->response.value_or(SchemeResponse{0, {}, {}});
  }

  // Declared first because the executor posts its work here and the transport uses the executor.
  // Destruction runs in reverse, so the transport goes before what it refers to.
  HeadlessPlatform platform_;
  qb::runtime::PooledExecutor executor_{[this](std::function<void()> work) { platform_.postToMain(std::move(work)); },
                                        [this] { return platform_.onMainThread(); }};
  qb::access::AccessList access_ = qb::access::AccessList::compiled(kOrigin);
  std::vector<Invocation> calls_;
  // The sink looks this up at each call, so a test can replace it after the transport has been
  // built.
  std::function<void(Invocation&)> answer_ = [](Invocation& call) {
    call.responder.respond(nlohmann::ordered_json{{"echo", call.command}});
  };
  qb::bridge::Transport transport_{access_, std::string(kKey), std::string(kOrigin),
                                   [this](Invocation call) {
                                     EXPECT_TRUE(platform_.onMainThread());
                                     // A copy is kept for the test's checks, and answer_ gets a
                                     // reference to that copy. The reference must not be kept past
                                     // the call, since a later push_back may move the entries.
                                     calls_.push_back(call);
                                     answer_(calls_.back());
                                   },
                                   executor_};
};

TEST_F(TransportTest, RefusesAtOnceWithoutReadingTheBody) {
  struct Case {
    const char* why;
    Call call;
    int status;
    std::string text;
  };
  Call no_key;
  no_key.key.reset();
  Call wrong_key;
  wrong_key.key = "not-the-key";
  // Differs from a real command only in its first letter, so a refusal shows that command names
  // are matched with their case.
  Call capital;
  capital.command = "File_save";
  Call plugin;
  plugin.command = "plugin:window|close";
  Call foreign;
  // Origin alone now names the sender, as the Referer is removed on the next line.
  foreign.origin = "https://example.com";
  foreign.referer.reset();
  Call no_origin;
  // Origin is unset by default, so without the Referer nothing says where the call comes from.
  no_origin.referer.reset();
  Call other_window;
  other_window.window = "other";
  const std::vector<Case> cases = {
      {"no key", no_key, 403, "invoke key missing or invalid"},
      {"wrong key", wrong_key, 403, "invoke key missing or invalid"},
      {"letter case", capital, 403, "Command File_save not allowed by ACL"},
      {"window command", plugin, 403, "Command plugin:window|close not allowed by ACL"},
      {"foreign origin in window main", foreign, 403, "Command file_open not allowed by ACL"},
      {"no origin at all", no_origin, 403, "Command file_open not allowed by ACL"},
      {"another window", other_window, 403, "Command file_open not allowed by ACL"},
  };
  for (const auto& c : cases) {
    SchemeRequest request = requestFor(c.call);
    bool read = false;
    // Notes that reading was attempted and never completes it. A transport that waited for the
    // body would therefore give no answer.
    request.read_body = [&read](auto) { read = true; };
    std::optional<SchemeResponse> answer;
    transport_.handle(std::move(request), [&](SchemeResponse response) { answer = std::move(response); });
    // The platform has not been run since handle was called, so an answer here was given before
    // handle returned.
    ASSERT_TRUE(answer.has_value()) << c.why << ": not answered at once";
    EXPECT_EQ(answer->status, c.status) << c.why;
    EXPECT_EQ(text(answer->body), c.text) << c.why;
    EXPECT_FALSE(read) << c.why;
  }
  // Lets work posted to the main thread run first, so that a late hand-over to the sink would show
  // in the next check.
  platform_.runPending();
  EXPECT_TRUE(calls_.empty());
}

// The number "7" reaches the sink as an integer and comes back as text in the response header,
// which lets the page match an answer to its call.
TEST_F(TransportTest, HandsAnAdmittedJsonCallToTheSinkAndAnswersJson) {
  Call call;
  call.call_number = "7";
  const auto response = send(call, R"({"input":{"purpose":"workspace"},"extra":1})");
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].command, "file_open");
  EXPECT_EQ(calls_[0].window_label, "main");
  EXPECT_EQ(calls_[0].view_label, "main");
  EXPECT_EQ(calls_[0].call_number, 7u);
  // The sink receives the whole body, members beside "input" included; the transport does not
  // unwrap it.
  EXPECT_EQ(std::get<nlohmann::json>(calls_[0].body), nlohmann::json::parse(R"({"input":{"purpose":"workspace"},"extra":1})"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "application/json");
  EXPECT_EQ(header(response, "X-Quillabrandt-Call"), "7");
  EXPECT_EQ(text(response.body), R"({"echo":"file_open"})");
}

// The request's content type decides whether the sink gets JSON or bytes, and the kind of answer
// decides the content type of the response.
TEST_F(TransportTest, CarriesRawFramesBothWays) {
  answer_ = [](Invocation& call) { call.responder.respond(Bytes{9, 8, 7}); };
  Call call;
  call.command = "file_save";
  call.content_type = "application/octet-stream";
  // The length is given because the text starts with a zero byte. Built from the pointer alone,
  // the string would be empty.
  const auto response = send(call, std::string("\x00\x01\xff", 3));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(std::get<Bytes>(calls_[0].body), (Bytes{0x00, 0x01, 0xff}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(header(response, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(response.body, (Bytes{9, 8, 7}));
}

TEST_F(TransportTest, AnswersFromATaskAreFinishedOnTheMainThread) {
  answer_ = [this](Invocation& call) {
    // The responder is copied into the task, which may run after the sink has returned. Copies
    // share one exchange, so whichever answers first settles it.
    executor_.spawn([responder = call.responder] {
      responder.respond(Refusal{"invalid args `input` for command `file_open`: missing"});
      responder.respond(nlohmann::ordered_json(1));  // a second answer goes nowhere
    });
  };
  auto exchange = platform_.request(requestFor(Call{}), bytes("{}"));
  ASSERT_TRUE(platform_.runUntil([&] { return exchange->response.has_value(); }));
  // Runs what is still posted, so that a second answer already waiting would be counted.
  platform_.runPending();
  EXPECT_EQ(exchange->answers, 1);
  // A refusal from a command gives status 400 and its own text, where a failed access check gives
  // 403.
  EXPECT_EQ(exchange->response->status, 400);
  EXPECT_EQ(header(*exchange->response, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(text(exchange->response->body), "invalid args `input` for command `file_open`: missing");
}

TEST_F(TransportTest, DispatchesInArrivalOrderWhateverOrderBodiesFinishIn) {
  // Holds each call's completion callback, so the test decides when each body is finished. It
  // depends on handle asking for the body before it returns.
  std::vector<std::function<void(std::optional<Bytes>)>> readers(3);
  std::vector<std::optional<SchemeResponse>> answers(3);
  for (int i = 0; i < 3; ++i) {
    Call call;
    call.command = i == 1 ? "host_menu_state" : "host_menu_labels";
    call.call_number = std::to_string(i + 1);
    SchemeRequest request = requestFor(call);
    request.read_body = [&readers, i](auto done) { readers[i] = std::move(done); };
    transport_.handle(std::move(request), [&answers, i](SchemeResponse response) { answers[i] = std::move(response); });
  }
  // The third and second bodies finish first and must be held back: the sink may see them only
  // after the first call.
  readers[2](bytes(R"({"n":3})"));
  readers[1](bytes(R"({"n":2})"));
  EXPECT_TRUE(calls_.empty());  // the first call's body is still being read
  // This one completion releases all three calls. They reach the sink during it, since the
  // platform is not run before the count is checked.
  readers[0](bytes(R"({"n":1})"));
  ASSERT_EQ(calls_.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::get<nlohmann::json>(calls_[i].body)["n"], i + 1);
  // Each request has its own response slot, so the check below also shows that the answers were
  // not mixed up while calls were waiting.
  ASSERT_TRUE(platform_.runUntil([&] { return answers[0] && answers[1] && answers[2]; }));
  EXPECT_EQ(header(*answers[1], "X-Quillabrandt-Call"), "2");
}

// The calls here pass the access checks, so they are refused with 400 and not 403, and none of
// them reaches the sink.
TEST_F(TransportTest, RefusesCallsTheSinkCannotBeGiven) {
  struct Case {
    const char* why;
    Call call;
    // An empty optional makes the read itself fail, while an empty string is read without trouble
    // and then refused as JSON. The two give different texts.
    std::optional<std::string> body;
    std::string text;
  };
  Call no_number;
  no_number.call_number = "";
  Call bad_number;
  // Has digits and would be a number in JSON, but a call number has to be refused here rather than
  // read as 1 or 1000.
  bad_number.call_number = "1e3";
  const std::vector<Case> cases = {
      {"JSON that does not parse", Call{}, std::string("{input:"), "the call's body is not JSON"},
      {"empty JSON body", Call{}, std::string(), "the call's body is not JSON"},
      {"a body that cannot be read", Call{}, std::nullopt, "the call's body could not be read"},
      {"no call number", no_number, std::string("{}"), "call number missing or invalid"},
      {"a call number that is not one", bad_number, std::string("{}"), "call number missing or invalid"},
  };
  for (const auto& c : cases) {
    auto exchange = platform_.request(requestFor(c.call),
                                      c.body ? std::optional<Bytes>(bytes(*c.body)) : std::optional<Bytes>());
    ASSERT_TRUE(platform_.runUntil([&] { return exchange->response.has_value(); })) << c.why;
    EXPECT_EQ(exchange->response->status, 400) << c.why;
    EXPECT_EQ(text(exchange->response->body), c.text) << c.why;
  }
  EXPECT_TRUE(calls_.empty());
}

// Both event commands pass the access checks and are answered with JSON null by the transport
// itself, so a dispatcher needs no handler for them.
TEST_F(TransportTest, ListeningIsAnsweredWithoutTheDispatcher) {
  for (const auto command : {qb::access::kEventListen, qb::access::kEventUnlisten}) {
    Call call;
    call.command = std::string(command);
    const auto response = send(call, R"({"event":"desktop:menu"})");
    EXPECT_EQ(response.status, 200) << command;
    EXPECT_EQ(text(response.body), "null") << command;
  }
  EXPECT_TRUE(calls_.empty());
}

// This sink answers with a Refusal that names the command, so the page gets an answer instead of
// waiting when no dispatcher is in place.
TEST(TransportUntilADispatcher, AnswersEveryAdmittedCallNotFound) {
  std::optional<Answer> answer;
  Invocation call;
  call.command = "file_save";
  call.responder = qb::bridge::Responder([&](Answer a) { answer = std::move(a); });
  qb::bridge::notFoundSink()(std::move(call));
  ASSERT_TRUE(answer && std::holds_alternative<Refusal>(*answer));
  EXPECT_EQ(std::get<Refusal>(*answer).text, "Command file_save not found");
}

TEST(TransportAddresses, FindsTheCommandOfABridgeAddress) {
  struct Case {
    std::string_view url;
    std::optional<std::string> command;
  };
  // Escapes are decoded, so %3A and %7C become a colon and a bar, and a query or fragment is cut
  // off. A broken escape such as %zz, or %4 at the end, stays as written instead of making the
  // address invalid.
  const std::vector<Case> cases = {
      {"quillabrandt://localhost/__bridge/file_save", "file_save"},
      {"quillabrandt://localhost/__bridge/plugin%3Aevent%7Clisten", "plugin:event|listen"},
      {"quillabrandt://localhost/__bridge/file_save?x=1#y", "file_save"},
      {"quillabrandt://localhost/__bridge/bad%zzname", "bad%zzname"},
      {"quillabrandt://localhost/__bridge/cut%4", "cut%4"},
      {"quillabrandt://localhost/__bridge/", ""},
      {"quillabrandt://localhost/index.html", std::nullopt},
      {"quillabrandt://localhostx/__bridge/file_save", std::nullopt},
      {"https://localhost/__bridge/file_save", std::nullopt},
  };
  // An address that ends after the bridge path gives an empty command, which differs from no
  // value, meaning it is not a bridge address. The localhostx row shows that the origin must match
  // up to the slash and not merely as a prefix.
  for (const auto& c : cases) EXPECT_EQ(qb::bridge::bridgeCommandOf(c.url, kOrigin), c.command) << c.url;
}

TEST(TransportAddresses, TakesTheSendersOriginFromOriginOrReferer) {
  using Headers = std::vector<qb::platform::Header>;
  struct Case {
    const char* why;
    Headers headers;
    std::optional<std::string> origin;
  };
  // Origin wins when both headers are present, and header names match in either case. A Referer is
  // cut after its host and port, so path, query and fragment are dropped. The value "null" and a
  // Referer without a host give no origin.
  const std::vector<Case> cases = {
      {"Origin header", {{"Origin", "https://example.com"}, {"Referer", std::string(kPage)}}, "https://example.com"},
      {"opaque origin", {{"Origin", "null"}}, std::nullopt},
      {"Referer of the page", {{"referer", "quillabrandt://localhost/index.html?a#b"}}, "quillabrandt://localhost"},
      {"Referer with a port", {{"Referer", "http://127.0.0.1:5174/x"}}, "http://127.0.0.1:5174"},
      {"Referer that is only an origin", {{"Referer", "quillabrandt://localhost"}}, "quillabrandt://localhost"},
      {"Referer without a host", {{"Referer", "about:blank"}}, std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qb::bridge::senderOrigin(c.headers), c.origin) << c.why;
}

TEST(PageScript, CarriesTheKeyOnceAsAStringLiteral) {
  // The key's alphabet holds '@', '"'-free text, and markers must not be
  // expanded inside it.
  const std::string key = "ab@OS@cd@KEY@ef<>{}#";
  // The key contains text that looks like the markers @OS@ and @KEY@. If markers were replaced
  // again after the key was inserted, it would no longer be found whole below.
  const std::string script = qb::bridge::pageScript(key, kOrigin, "linux", "quillabrandt");
  const std::string literal = "\"" + key + "\"";
  const auto at = script.find(literal);
  ASSERT_NE(at, std::string::npos);
  // The search resumes one character after the first match, so a second copy of the quoted key
  // would be found.
  EXPECT_EQ(script.find(literal, at + 1), std::string::npos);
  EXPECT_NE(script.find("\"quillabrandt://localhost/__bridge/\""), std::string::npos);
  EXPECT_NE(script.find("os: \"linux\""), std::string::npos);
  EXPECT_NE(script.find("\"plugin:opener|open_url\""), std::string::npos);
  // Leftover markers would mean an incomplete script. @OS@ and @KEY@ cannot be listed here,
  // because the test key itself contains them.
  for (const auto marker : {"@ENDPOINT@", "@KEY_HEADER@", "@CALL_HEADER@", "@SCHEME@", "@DELIVER@", "@OPENER@"}) {
    EXPECT_EQ(script.find(marker), std::string::npos) << marker;
  }
}

}  // namespace
