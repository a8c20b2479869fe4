// Hostile calls to the whole program on the headless platform, through the
// bridge as the page reaches it (the real key, the real command set over
// the services the setup step builds): bodies nested 100,000 levels deep or
// hiding more behind a NUL byte, and stage ids and file refs that were
// guessed, went stale with a restart or belong to another purpose. Each is
// refused with its own text or code, changes nothing, and the program still
// answers bridge_version.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/desktop_app.hpp"
#include "app/setup_step.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/frame.hpp"
#include "fixtures/assets/fixture_table.hpp"
#include "platform/headless/headless_platform.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qb::platform::Bytes;
using qb::platform::headless::HeadlessPlatform;

// Drives the complete program from inside its own run. runProgram starts it with hooks that create
// the dispatcher, build the services, install the commands and read the bridge key from the page
// script, then runs the test's script on the Ready event. The script sends its requests through
// call(), which turns the platform's loop until the answer is there, so the steps of a test happen
// strictly in order. The helpers need platform_ and key_ and so work only within such a script,
// while folder_ lasts for the whole test and lets a second run find the first one's files.
const std::string kEnvelope =
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"encryption":null,"data":{}})";

// A depth of 2 gives [[]] here and {"a":{"a":1}} from nestedObjects, so both are well-formed JSON
// and only their depth can be objected to.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string nestedObjects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  return out + "1" + std::string(depth, '}');
}

// Copies by length and not up to a NUL, so a body with a NUL inside arrives whole.
Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
Bytes frameOf(const json& header, std::string_view payload) {
  return qb::bridge::encodeFrame(header.dump(), qb::bridge::ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

// Status 0 with an empty body stands for a call that got no answer.
struct Reply {
  int status = 0;
  std::string body;
  // The envelope of a JSON answer, or the header of a frame answer.
  json envelope() const {
    const Bytes bytes(body.begin(), body.end());
    // A body that begins with a brace is read as JSON even if a frame layout could be found in it.
    if (const auto layout = qb::bridge::frameLayout(bytes); layout && !body.starts_with("{")) {
      return json::parse(qb::bridge::frameHeaderText(bytes, *layout));
    }
    // Parses without throwing: text that is not JSON becomes a discarded value, which equals no
    // expected envelope, so the comparison fails and the test goes on.
    return json::parse(body, nullptr, false);
  }
};

// Compared with the whole envelope, so an additional field in the answer fails the test just as a
// different code does.
json failure(const char* code) { return {{"ok", false}, {"error", {{"code", code}}}}; }

class HostileCalls : public ::testing::Test {
 protected:
  HostileCalls() {
    // The process id and the test's name keep tests running side by side apart; what an earlier
    // process with the same id left behind is removed first.
    folder_ = fs::temp_directory_path() /
              ("qb-hostile-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "documents");
    assets_.add("/index.html", "<!DOCTYPE html><html><head></head><body></body></html>").add("/icons/tessmorvelle.svg", "<svg/>");
  }
  ~HostileCalls() override { fs::remove_all(folder_); }

  // Starts the program over the test's folder and runs `script` once its
  // window is ready; the program ends after it.
  void runProgram(const std::function<void()>& script) {
    // Each run gets a new platform, so a second run in the same test is a real restart that shares
    // only the members of the fixture and the files in folder_.
    platform_ = std::make_unique<HeadlessPlatform>();
    qb::app::RunOptions options;
    options.arguments = {"quillabrandt"};
    options.assets = &assets_.table();
    options.roaming_folder = (folder_ / "roaming").string();
    qb::app::SetupServices services;
    services.http_client = [](const qb::http::HttpClientSettings&) -> qb::http::HttpClientBuild {
      return std::string("no client in tests");
    };
    services.platform_store = [](std::string_view) { return qb::vault::makeMemoryStore(); };
    // The outer pointer is a slot both hooks share. The dispatcher needs the App's executor, so
    // invoke_handler fills the slot; it must run before setup, which dereferences it to install
    // the commands.
    auto dispatcher = std::make_shared<std::shared_ptr<qb::bridge::Dispatcher>>();
    options.hooks.invoke_handler = [dispatcher](qb::app::App& app) -> qb::bridge::InvocationSink {
      *dispatcher = std::make_shared<qb::bridge::Dispatcher>(app.executor());
      // The sink holds its own reference, so the dispatcher lives at least as long as the sink
      // that calls it.
      return [target = *dispatcher](qb::bridge::Invocation call) { target->dispatch(std::move(call)); };
    };
    options.hooks.setup = [&](qb::app::App& app) -> qb::runtime::Result<void> {
      auto result = qb::app::setupApp(app, services);
      if (!result) return result;
      // The version given here is the one expectStillAnswering looks for under "webview".
      qb::app::installAppCommands(**dispatcher, app, [] { return std::optional<std::string>("2.50.0"); });
      std::smatch match;
      // Taken by reference because match keeps iterators into this text until key_ has been copied
      // out of it.
      const auto& script_text = platform_->headlessWindow("main")->spec().page_scripts.at(0);
      EXPECT_TRUE(std::regex_search(script_text, match, std::regex("const KEY = \"([^\"]{20})\";")));
      key_ = match[1];
      return result;
    };
    options.hooks.on_run_event = [&](qb::app::App& app, qb::platform::RunEvent& event) {
      if (event.kind != qb::platform::RunEvent::Kind::Ready) return;
      // A failed ASSERT inside the script returns from the script alone, so exit is still reached
      // and the run ends.
      script();
      app.exit(0);
    };
    EXPECT_EQ(qb::app::runDesktopApp(*platform_, options), 0);
  }

  // One call as the page makes it, answered before it returns.
  Reply call(const std::string& command, const Bytes& body, bool frame = false) {
    qb::platform::SchemeRequest request;
    request.method = "POST";
    request.url = "quillabrandt://localhost/__bridge/" + command;
    // number_ is raised before use, so the first call carries 1, and it counts on through a second
    // run, while key_ is read anew for each.
    request.headers = {{"X-Quillabrandt-Key", key_},
                       {"X-Quillabrandt-Call", std::to_string(++number_)},
                       {"Content-Type", frame ? "application/octet-stream" : "application/json"},
                       {"Referer", "quillabrandt://localhost/index.html"}};
    request.window_label = "main";
    request.view_label = "main";
    const auto exchange = platform_->request(std::move(request), body);
    // The script runs inside the Ready handler, so the loop has to be turned here for the answer
    // to arrive. If none does, the failure names the command and an empty Reply goes back.
    EXPECT_TRUE(platform_->runUntil([&] { return exchange->response.has_value(); })) << command;
    if (!exchange->response) return {};
    return {exchange->response->status, std::string(exchange->response->body.begin(), exchange->response->body.end())};
  }
  Reply call(const std::string& command, const json& input) {
    return call(command, bytesOf(json{{"input", input}}.dump()));
  }

  void expectStillAnswering() {
    const Reply version = call("bridge_version", bytesOf("{}"));
    EXPECT_EQ(version.status, 200);
    const json record = json::parse(version.body, nullptr, false);
    // is_object comes first because value() throws on anything but an object, a discarded parse
    // included.
    EXPECT_TRUE(record.is_object() && record.contains("contract") && record.value("webview", "") == "2.50.0")
        << version.body;
  }

  std::string document(const std::string& name, const std::string& text) {
    const auto path = folder_ / "documents" / name;
    // The stream is a temporary, closed at the end of this statement, so the text is written out
    // before the path is handed to a caller.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // file_open with the dialog choosing `path`; the ref it answers.
  std::string open(const std::string& purpose, const std::string& path, std::vector<std::string> extensions) {
    // Has to be set before the call, which takes its dialog answer while it runs.
    platform_->scriptFileAnswer(path);
    const json answer = call("file_open", json{{"purpose", purpose},
                                               {"accept", json::array({{{"description", "Files"}, {"extensions", extensions}}})},
                                               {"maxBytes", 1 << 20}})
                            .envelope();
    EXPECT_EQ(answer.value("ok", false), true) << answer;
    // Gives an empty ref when the open failed, which is why callers check for 32 characters before
    // they build on it.
    return answer.value("value", json::object()).value("ref", "");
  }
  Reply saveExisting(const std::string& ref) {
    return call("file_save",
                frameOf({{"target", {{"kind", "existing"}, {"ref", ref}}},
                         {"content", {{"kind", "text"}, {"mediaType", "application/json"}}}},
                        kEnvelope),
                true);
  }
  Reply read(const std::string& ref) { return call("file_read", json{{"ref", ref}, {"maxBytes", 1 << 20}}); }

  fs::path folder_;
  qb::testing::FixtureTable assets_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::string key_;
  int number_ = 0;
};

TEST_F(HostileCalls, BodiesNested100000LevelsDeepAreRefusedAndTheProgramGoesOn) {
  constexpr std::size_t kDeep = 100000;
  const auto refused = [](const char* command) {
    return std::string("invalid args `input` for command `") + command + "`: nested too deeply";
  };
  // The answers are compared as whole texts. The unclosed brackets are as deep as the other bodies
  // yet count as broken JSON. The last row gives its length, 14, because the literal would
  // otherwise end at the NUL and leave {}, the very body expectStillAnswering sends with success.
  const struct {
    const char* command;
    std::string body;
    std::string answer;
  } cases[] = {
      {"bridge_version", nestedArrays(kDeep), refused("bridge_version")},
      {"file_open", R"({"input":)" + nestedArrays(kDeep) + "}", refused("file_open")},
      {"host_menu_labels", R"({"input":)" + nestedObjects(kDeep) + "}", refused("host_menu_labels")},
      {"cloud_request",
       R"({"input":{"requestId":"0f8fad5b-d9cb-469f-a165-70867728950e","epoch":1,"method":"POST","path":"/session","protocol":"1","body":)" +
           nestedObjects(kDeep) + "}}",
       refused("cloud_request")},
      {"secret_stage", R"({"input":{"envelope":"x","password":)" + nestedArrays(kDeep) + "}}", refused("secret_stage")},
      {"ai_chat", std::string(kDeep, '['), "the call's body is not JSON"},  // never closed
      {"bridge_version", std::string("{}\0{\"input\":1}", 14), "the call's body is not JSON"},
  };
  runProgram([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      const Reply reply = call(c.command, bytesOf(c.body));
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.body, c.answer);
      expectStillAnswering();
    }
    // Frame headers: one past the header cap, one within it but too deep.
    for (const std::size_t depth : {kDeep, std::size_t{30000}}) {
      SCOPED_TRACE(depth);
      // The wrapping adds 11 bytes to two per level: 200,011 bytes for the first depth and 60,011
      // for the second.
      const std::string header = R"({"target":)" + nestedArrays(depth) + "}";
      const Reply reply = call("file_save", qb::bridge::encodeFrame(header, {}), true);
      // Here the refusal is an envelope with a code, where the JSON bodies above got a plain text
      // with status 400.
      EXPECT_EQ(reply.envelope(), failure("invalid_request")) << reply.body;
      expectStillAnswering();
    }
  });
}

TEST_F(HostileCalls, GuessedStageIdsAndFileRefsAreRefusedWithTheirCodes) {
  const std::string plan = document("plan.quillabrandt", kEnvelope);
  runProgram([&] {
    const std::string guessed_stage = "3f2a9c4e-8b1d-4e7a-9c3b-5d6e7f8a9b0c";
    EXPECT_EQ(call("secret_commit", json{{"stageId", guessed_stage}}).envelope(), failure("not_found"));
    const std::string workspace = open("workspace", plan, {".quillabrandt"});
    ASSERT_EQ(workspace.size(), 32u);
    // A guess of the same form, and the real ref with one digit changed.
    std::string near = workspace;
    // Swaps the last digit for one that surely differs: 0 becomes 1, and anything else, say 7,
    // becomes 0. The length check above makes index 31 valid.
    near[31] = near[31] == '0' ? '1' : '0';
    for (const std::string& guess : {std::string("0123456789abcdef0123456789abcdef"), near}) {
      SCOPED_TRACE(guess);
      EXPECT_EQ(read(guess).envelope(), failure("invalid_request"));
      EXPECT_EQ(saveExisting(guess).envelope(), failure("invalid_request"));
    }
    EXPECT_EQ(contents(plan), kEnvelope);
    expectStillAnswering();
  });
}

TEST_F(HostileCalls, RefsOfAnotherPurposeCannotSaveAndNoRefOutlivesTheProgram) {
  const std::string plan = document("plan.quillabrandt", kEnvelope);
  const std::string cargo = document("cargo.csv", "a;b\n1;2\n");
  // Declared outside the first run so that its ref can be tried again in the second.
  std::string workspace;
  runProgram([&] {
    workspace = open("workspace", plan, {".quillabrandt"});
    const std::string import = open("cargo-table", cargo, {"csv"});
    // The chosen name has no extension, yet the file is read back below as report.pdf, so the
    // export is expected to add it.
    platform_->scriptFileAnswer((folder_ / "documents" / "report").string());
    const json exported = call("file_export",
                               frameOf({{"suggestedName", "report.pdf"}, {"content", {{"kind", "bytes"}, {"mediaType", "application/pdf"}}}},
                                       "%PDF-1.7\n%%EOF\n"),
                               true)
                              .envelope();
    // Stops before the lookups below, which are undefined on a const json when the key is missing.
    ASSERT_EQ(exported.value("ok", false), true) << exported;
    const std::string export_ref = exported["value"]["descriptor"]["ref"];
    for (const std::string& ref : {import, export_ref}) {
      SCOPED_TRACE(ref == import ? "an import ref" : "an export ref");
      EXPECT_EQ(saveExisting(ref).envelope(), failure("invalid_request"));
    }
    // A save let through on the import ref would have put kEnvelope in place of these rows.
    EXPECT_EQ(contents(cargo), "a;b\n1;2\n");
    EXPECT_EQ(contents((folder_ / "documents" / "report.pdf").string()), "%PDF-1.7\n%%EOF\n");
    expectStillAnswering();
  });
  // Repeated outside the script because a failed check in there does not end the test, and an
  // empty ref being refused would prove nothing about a restart.
  ASSERT_EQ(workspace.size(), 32u);
  runProgram([&] {  // started again: the first run's refs mean nothing
    EXPECT_EQ(read(workspace).envelope(), failure("invalid_request"));
    EXPECT_EQ(saveExisting(workspace).envelope(), failure("invalid_request"));
    EXPECT_EQ(contents(plan), kEnvelope);
    expectStillAnswering();
  });
}

}  // namespace
