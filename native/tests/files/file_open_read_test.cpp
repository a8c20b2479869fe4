// file_open and file_read through the dispatcher, as the page calls them:
// the headless platform's scripted dialogs choose files in a temporary
// folder, the bodies run on a real blocking pool, and the answers are the
// envelopes and frames the page receives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/host_commands.hpp"
#include "bridge/frame.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/hex.hpp"
#include "runtime/pooled_executor.hpp"
#include "storage/file_io.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qb::storage::FileSnapshot;
using qb::files::HandleClass;

// 75 times 1,048,576. The helpers send it as maxBytes by default, so a smaller limit reported in
// an answer must come from the purpose or the handle.
constexpr std::uint64_t kWorkspaceBytes = 78'643'200;

// What the page reads out of a file_read answer frame.
struct ReadAnswer {
  // The envelope, parsed, so comparisons do not depend on key order.
  json header;
  // The raw bytes that follow the header in the frame; the refusals checked below leave it empty.
  std::string payload;
};

// A test calls start, which dispatches a command, and then wait, which runs the headless main loop
// until the responder has stored an answer. Commands, dialog runner and test share one file
// service, so a test can also look at handles and the dialog guard directly.
class FileOpenReadTest : public ::testing::Test {
 protected:
  FileOpenReadTest() {
    // Process id and test name together give each test its own folder, even when several run at
    // once.
    folder_ = fs::temp_directory_path() /
              ("qb-open-read-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    qb::app::HostServices services;
    services.files = files_;
    services.dialogs = std::make_shared<qb::files::DialogRunner>(files_, platform_, executor_);
    qb::app::installHostCommands(dispatcher_, services);
  }
  ~FileOpenReadTest() override { fs::remove_all(folder_); }

  // Writing a name again truncates the file and replaces its content, which the rewrite test uses
  // to change a file behind its handle.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // One slot per command. The responder may fill it on a different thread from the one that waits,
  // hence the mutex.
  struct Pending {
    std::mutex mutex;
    std::optional<qb::bridge::Answer> answer;
  };

  // Returns without waiting for the answer, so a test can have two commands under way. The
  // responder shares ownership of the slot, which stays valid even if the caller drops it early.
  std::shared_ptr<Pending> start(const std::string& command, const json& input) {
    auto pending = std::make_shared<Pending>();
    qb::bridge::Invocation invocation;
    invocation.command = command;
    invocation.body = json{{"input", input}};
    invocation.responder = qb::bridge::Responder([this, pending](qb::bridge::Answer answer) {
      {
        // The answer is stored before the wake-up is posted; the other way round the loop could
        // wake, find nothing and have no further reason to look. The lock ends with the inner
        // block, so the woken thread can take it at once.
        std::lock_guard lock(pending->mutex);
        pending->answer = std::move(answer);
      }
      executor_.postToMain([] {});  // wakes the pumping test thread
    });
    dispatcher_.dispatch(std::move(invocation));
    return pending;
  }

  qb::bridge::Answer wait(const std::shared_ptr<Pending>& pending) {
    const bool arrived = platform_.runUntil([&] {
      std::lock_guard lock(pending->mutex);
      return pending->answer.has_value();
    });
    // runUntil gave up. Throwing fails the test here, where reading the empty optional would be
    // undefined.
    if (!arrived) throw std::runtime_error("no answer");
    std::lock_guard lock(pending->mutex);
    // Hands out a copy, so the slot keeps its answer.
    return *pending->answer;
  }

  json openAnswer(const std::shared_ptr<Pending>& pending) {
    auto answer = wait(pending);
    // The answer is an ordered_json; dumping and parsing it again gives a plain json, which
    // compares equal whatever the order of its keys.
    return json::parse(std::get<nlohmann::ordered_json>(answer).dump());
  }

  // file_open with the dialog choosing `path`, the filter as the page sends it.
  json openFile(const std::string& purpose, const std::string& path, std::uint64_t max_bytes) {
    // The workspace extensions are sent with a leading dot and the others without, so both
    // spellings pass through the command.
    const std::vector<std::string> extensions = purpose == "workspace"     ? std::vector<std::string>{".quillabrandt", ".json"}
                                                : purpose == "cargo-table" ? std::vector<std::string>{"csv", "xlsx"}
                                                                           : std::vector<std::string>{"pdf", "txt"};
    // The choice has to be queued before the command starts, since the dialog takes it when it is
    // shown.
    platform_.scriptFileAnswer(path);
    return openAnswer(start("file_open", openInput(purpose, extensions, max_bytes)));
  }

  static json openInput(const std::string& purpose, const std::vector<std::string>& extensions,
                        std::uint64_t max_bytes, const std::string& description = "Quillabrandt workspace") {
    return {{"purpose", purpose},
            {"accept", json::array({{{"description", description}, {"extensions", extensions}}})},
            {"maxBytes", max_bytes}};
  }

  // The ref of a workspace file opened through the dialog.
  std::string openWorkspace(const std::string& path, std::uint64_t max_bytes = kWorkspaceBytes) {
    const json answer = openFile("workspace", path, max_bytes);
    // Tests that merely need a ref stop here with the full answer in the message, instead of
    // failing later on a missing key.
    if (answer.value("ok", false) != true) throw std::runtime_error("not opened: " + answer.dump());
    return answer["value"]["ref"];
  }

  // An expected digest of nullopt leaves the key out of the request, while a json null is sent as
  // null. Both mean that nothing is expected.
  ReadAnswer read(const std::string& ref, std::uint64_t max_bytes = kWorkspaceBytes,
                  std::optional<json> expected_digest = std::nullopt) {
    json input = {{"ref", ref}, {"maxBytes", max_bytes}};
    if (expected_digest) input["expectedDigest"] = *expected_digest;
    const auto answer = wait(start("file_read", input));
    // Refusals of file_read arrive as frames too, with the error in the header, whereas file_open
    // answers plain JSON.
    const auto& frame = std::get<qb::bridge::Bytes>(answer);
    const auto layout = qb::bridge::frameLayout(frame);
    if (!layout) throw std::runtime_error("not a frame");
    return {json::parse(qb::bridge::frameHeaderText(frame, *layout)),
            std::string(frame.begin() + static_cast<std::ptrdiff_t>(layout->payloadOffset()), frame.end())};
  }

  // Envelopes are compared as a whole, so this form also asserts that the answer has no message
  // and no detail.
  static json error(const char* code) { return {{"ok", false}, {"error", {{"code", code}}}}; }
  static json error(const char* code, const char* message) {
    return {{"ok", false}, {"error", {{"code", code}, {"message", message}}}};
  }

  fs::path folder_;
  qb::platform::headless::HeadlessPlatform platform_;
  // Both callbacks use platform_, so the executor is declared after it. Members are destroyed in
  // reverse order, and the executor is gone before the platform it posts to.
  qb::runtime::PooledExecutor executor_{[this](std::function<void()> work) { platform_.postToMain(std::move(work)); },
                                        [this] { return platform_.onMainThread(); }};
  std::shared_ptr<qb::files::FileService> files_ = std::make_shared<qb::files::FileService>();
  // Holds on to executor_ and therefore comes after it.
  qb::bridge::Dispatcher dispatcher_{executor_};
};

TEST_F(FileOpenReadTest, TheCapIsTheSmallerOfThePurposesAndTheRequestsAndStaysWithTheHandle) {
  const std::string exact = write("exact.csv", std::string(10'000'000, 'a'));
  // The request allows 50,000,000 bytes but the purpose just 10,000,000. The smaller one counts,
  // and a file of exactly that size still opens.
  const json opened = openFile("cargo-table", exact, 50'000'000);
  EXPECT_EQ(opened["ok"], true) << opened;
  EXPECT_EQ(opened["value"]["kind"], "csv");

  const std::string over = write("over.csv", std::string(10'000'001, 'a'));
  EXPECT_EQ(openFile("cargo-table", over, 50'000'000),
            (json{{"ok", false}, {"error", {{"code", "file_too_large"}, {"detail", {{"limitBytes", 10'000'000}}}}}}));

  // Opened with 1,000, read with the workspace cap: the handle's cap holds,
  // so a byte more is too large rather than merely changed.
  const std::string small = write("small.quillabrandt", std::string(1000, ' '));
  const std::string ref = openWorkspace(small, 1000);
  std::ofstream(small, std::ios::app) << ' ';
  EXPECT_EQ(read(ref).header,
            (json{{"ok", false}, {"error", {{"code", "file_too_large"}, {"detail", {{"limitBytes", 1000}}}}}}));
}

TEST_F(FileOpenReadTest, RequestsRefusedBeforeAnyDialogShows) {
  // One bad entry is enough to refuse the whole list, as "exe" next to "json" shows, and the
  // purpose decides what is bad: "json" is fine for a workspace but not for a cargo table.
  const struct {
    json input;
    json answer;
  } cases[] = {
      {openInput("workspace", {}, kWorkspaceBytes), error("invalid_request", "no extensions")},
      {openInput("workspace", {"json", "exe"}, kWorkspaceBytes),
       error("invalid_request", "extension not allowed for this purpose")},
      {openInput("cargo-table", {"json"}, kWorkspaceBytes),
       error("invalid_request", "extension not allowed for this purpose")},
      {openInput("workspace", {"json"}, 0), error("invalid_request", "maxBytes must be positive")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openAnswer(start("file_open", c.input)), c.answer) << c.input;
  }
  // No answer was scripted either, so a request that got through to a dialog would be left waiting
  // for one.
  EXPECT_TRUE(platform_.fileDialogs().empty());
}

TEST_F(FileOpenReadTest, TheDialogHasOneFilterOfTheFirstLabelAndEveryExtension) {
  const std::string plan = write("Plan.quillabrandt", "{}");
  // Extensions lose their leading dots and capitals and are then deduplicated in order of first
  // appearance: ".JSON" and "json" become one "json", and "..QUILLABRANDT" becomes "quillabrandt".
  json input = openInput("workspace", {".JSON", "json", "..QUILLABRANDT"}, kWorkspaceBytes, "\x07 ");
  // The second group adds nothing new to the list, and its label is not used even though the first
  // one turns out blank.
  input["accept"].push_back({{"description", "Second"}, {"extensions", {"quillabrandt"}}});
  platform_.scriptFileAnswer(plan);
  EXPECT_EQ(openAnswer(start("file_open", input))["ok"], true);
  ASSERT_EQ(platform_.fileDialogs().size(), 1u);
  const auto& shown = platform_.fileDialogs()[0];
  EXPECT_EQ(shown.mode, qb::platform::FileDialog::Mode::Open);
  EXPECT_EQ(shown.title, "");
  ASSERT_EQ(shown.filters.size(), 1u);
  EXPECT_EQ(shown.filters[0].name, "Quillabrandt");  // a bell and a space leave nothing to show
  EXPECT_EQ(shown.filters[0].extensions, (std::vector<std::string>{"json", "quillabrandt"}));
}

TEST_F(FileOpenReadTest, TheChosenNameIsCheckedAfterTheDialogClosedAndACancelIsCancelled) {
  // The scripted dialog returns this path although the filter does not offer txt, so the command
  // has to check the chosen name itself.
  const std::string text = write("notes.txt", "{}");
  EXPECT_EQ(openFile("workspace", text, kWorkspaceBytes), error("invalid_extension"));
  EXPECT_EQ(platform_.fileDialogs().size(), 1u);
  // A refusal after the choice must still release the dialog guard, or no further dialog could
  // open.
  EXPECT_FALSE(files_->dialogOpen());
  EXPECT_EQ(files_->handleCount(), 0u);

  // A scripted nullopt is a cancel. Its answer carries "cancelled" in place of an error.
  platform_.scriptFileAnswer(std::nullopt);
  EXPECT_EQ(openAnswer(start("file_open", openInput("workspace", {"quillabrandt"}, kWorkspaceBytes))),
            (json{{"ok", false}, {"cancelled", true}}));
}

TEST_F(FileOpenReadTest, ASecondOpenWhileADialogShowsIsLockedAtOnce) {
  const std::string plan = write("plan.quillabrandt", "{}");
  const auto input = openInput("workspace", {"quillabrandt"}, kWorkspaceBytes);
  const auto first = start("file_open", input);
  // Nothing is scripted, so the first dialog stays open. Waiting until it shows ensures that the
  // second request really meets a dialog in progress.
  ASSERT_TRUE(platform_.runUntil([&] { return platform_.fileDialogs().size() == 1; }));
  EXPECT_EQ(openAnswer(start("file_open", input)), error("file_locked", "a file dialog is already open"));
  EXPECT_EQ(platform_.fileDialogs().size(), 1u);

  // The refused request must not have disturbed the first one, which now completes as usual.
  ASSERT_TRUE(platform_.answerOpenFileDialog(plan));
  EXPECT_EQ(openAnswer(first)["value"]["displayName"], "plan.quillabrandt");
}

TEST_F(FileOpenReadTest, AReadAnswersTheDescriptorAndTheBytesOnlyForTheRegisteredDigest) {
  // Letters outside ASCII take two bytes each here, so the payload comparison would expose any
  // change of encoding.
  const std::string content = "{\"name\":\"Склад\"}";
  const std::string path = write("PLAN.QUILLABRANDT", content);
  const json opened = openFile("workspace", path, kWorkspaceBytes);
  const std::string ref = opened["value"]["ref"];
  const std::string digest = opened["value"]["digest"];
  std::string upper = digest;
  // The digest is handed out in lower case and compared exactly, so the same value in capitals
  // counts as a different one.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const ReadAnswer good = read(ref, kWorkspaceBytes, digest);
  // The read returns the same descriptor as the open, with the same ref and modification time,
  // because the file was not touched in between.
  EXPECT_EQ(good.header, (json{{"ok", true}, {"value", {{"descriptor", opened["value"]}, {"encoding", "utf-8"}}}}));
  EXPECT_EQ(good.payload, content);
  EXPECT_EQ(read(ref, kWorkspaceBytes, nullptr).payload, content);  // null: no expectation

  // An empty string is an expectation that cannot be met, unlike null. A shortened digest is not
  // accepted as a partial match either.
  for (const json& wrong : {json(upper), json(digest.substr(1)), json(std::string(64, '0')), json("")}) {
    const ReadAnswer refused = read(ref, kWorkspaceBytes, wrong);
    EXPECT_EQ(refused.header, error("file_changed")) << wrong;
    EXPECT_EQ(refused.payload, "");
  }
  EXPECT_EQ(read(ref, 0).header, error("invalid_request", "maxBytes must be positive"));
  // Neither successful nor refused reads add or drop a handle.
  EXPECT_EQ(files_->handleCount(), 1u);
}

TEST_F(FileOpenReadTest, AForeignRewriteIsChangedUntilReopenedWhileATouchStillReads) {
  const std::string path = write("plan.quillabrandt", "{\"v\":1}");
  const std::string ref = openWorkspace(path);

  // Same size, new time: still the registered content.
  timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 500'000'000}};
  // UTIME_OMIT leaves the access time alone and the second entry sets the modification time. The
  // descriptor read next reports this new time, so it comes from the file as it is now, not from
  // the snapshot taken at opening.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const ReadAnswer touched = read(ref);
  EXPECT_EQ(touched.header["value"]["descriptor"]["modifiedAt"], "2023-11-14T22:13:20.5Z");
  EXPECT_EQ(touched.payload, "{\"v\":1}");

  // With the size unchanged, the content digest is what gives the rewrite away.
  write("plan.quillabrandt", "{\"v\":2}");  // same size, other bytes
  EXPECT_EQ(read(ref).header, error("file_changed"));
  // Asked twice on purpose: a refused read must not adopt the new content as the registered one.
  EXPECT_EQ(read(ref).header, error("file_changed"));
  // Opening again registers a second handle with a fresh snapshot, which is the way back to a
  // readable file.
  const std::string again = openWorkspace(path);
  EXPECT_EQ(read(again).payload, "{\"v\":2}");
  EXPECT_EQ(read(ref).header, error("file_changed"));  // the old handle keeps its snapshot
}

TEST_F(FileOpenReadTest, TextKindsMustBeStrictUtf8AndOtherKindsAreBytes) {
  const struct {
    const char* name;
    std::string content;
    const char* encoding;  // nullptr: "file is not UTF-8 text"
  } cases[] = {
      {"bom-and-nul.json", std::string("\xEF\xBB\xBF{\"a\":\"\0\"}", 12), "utf-8"},
      {"plan.quillabrandt", "{\"a\":\"\xF0\x9F\x93\xA6\"}", "utf-8"},
      {"cut.json", "{\"a\":\"\xE2\x82\"}", nullptr},
      {"overlong.json", "\xC0\xAF", nullptr},
      {"surrogate.quillabrandt", "\xED\xA0\x80", nullptr},
      {"beyond.json", "\xF4\x90\x80\x80", nullptr},
      {"scan.pdf", "%PDF-\xFF\xFE", "bytes"},
      {"notes.txt", "\xC0\xAF", "bytes"},
  };
  // The malformed rows cover a sequence cut short, an overlong form, a surrogate and F4 90 80 80,
  // which would be U+110000, one past the last code point. A byte-order mark and a NUL are valid
  // UTF-8 and come back unchanged.
  for (const auto& c : cases) {
    const std::string path = write(c.name, c.content);
    const auto extension = fs::path(path).extension();
    const bool workspace = extension == ".quillabrandt" || extension == ".json";
    // The purpose has to accept the extension, so the PDF and the text file are opened as imports.
    const json opened = workspace ? openFile("workspace", path, kWorkspaceBytes) : openFile("pdf-import", path, 10'000'000);
    // Malformed text still opens; its encoding is checked when the file is read.
    ASSERT_EQ(opened["ok"], true) << c.name << " " << opened;
    const ReadAnswer answer = read(opened["value"]["ref"]);
    if (c.encoding == nullptr) {
      EXPECT_EQ(answer.header, error("invalid_request", "file is not UTF-8 text")) << c.name;
      EXPECT_EQ(answer.payload, "") << c.name;
    } else {
      EXPECT_EQ(answer.header["value"]["encoding"], c.encoding) << c.name;
      // notes.txt holds the same two bytes as overlong.json and is returned untouched, since its
      // kind makes no promise about text.
      EXPECT_EQ(answer.payload, c.content) << c.name;
    }
  }
}

TEST_F(FileOpenReadTest, LinksFoldersAndPipesAreRefusedWithoutWaiting) {
  const std::string target = write("real.quillabrandt", "{}");
  fs::create_symlink(target, folder_ / "link.quillabrandt");
  fs::create_directory(folder_ / "folder.quillabrandt");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a command that simply opened it would hang.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.quillabrandt").c_str(), 0600), 0);
  for (const char* name : {"link.quillabrandt", "folder.quillabrandt", "pipe.quillabrandt"}) {
    EXPECT_EQ(openFile("workspace", (folder_ / name).string(), kWorkspaceBytes), error("symlink_refused")) << name;
  }
  EXPECT_EQ(files_->handleCount(), 0u);
}

TEST_F(FileOpenReadTest, UnknownEvictedAndExportRefsAreInvalidWithoutAMessage) {
  const std::string path = write("plan.quillabrandt", "{}");
  const std::string first = openWorkspace(path);
  EXPECT_EQ(read(first).payload, "{}");
  // Matches the two bytes in the file, so the export ref below is refused for its class and not
  // for changed content.
  const FileSnapshot snapshot{2, qb::storage::sha256Of(std::vector<std::uint8_t>{'{', '}'}), std::nullopt};
  // Registered directly with the service, because file_open is not asked for export handles in
  // these tests.
  const auto exported = files_->registerHandle({path, snapshot, kWorkspaceBytes, HandleClass::Export});
  const std::string export_ref = std::get<std::string>(exported);
  EXPECT_EQ(read(export_ref).header, error("invalid_request"));
  // 32 newer workspace handles push the first out (the export goes before it).
  for (int i = 0; i < 32; ++i) files_->registerHandle({path, snapshot, kWorkspaceBytes, HandleClass::Workspace});
  // Two handles existed before the loop. With 32 more there would be 34, so the registry has
  // dropped both of the earlier ones.
  EXPECT_EQ(read(first).header, error("invalid_request"));
  // Has the length of a real ref but was not handed out. It gets the same answer as an evicted
  // ref, so the page cannot tell the two apart.
  EXPECT_EQ(read(std::string(32, 'a')).header, error("invalid_request"));
  EXPECT_EQ(read("").header, error("invalid_request"));
}

TEST_F(FileOpenReadTest, ImportHandlesReadWithTheirOwnCap) {
  const std::string path = write("cargo.csv", "a;b\n1;2\n");
  // The file has 8 bytes and the request allows 5, far below the limit of the purpose, so here the
  // request decides.
  const json opened = openFile("cargo-table", path, 5);
  EXPECT_EQ(opened, (json{{"ok", false}, {"error", {{"code", "file_too_large"}, {"detail", {{"limitBytes", 5}}}}}}));
  const json whole = openFile("cargo-table", path, 50'000'000);
  // The limit also works on the read side: the handle would allow more, but this request asks for
  // at most 4 bytes.
  const ReadAnswer answer = read(whole["value"]["ref"], 4);
  EXPECT_EQ(answer.header, (json{{"ok", false}, {"error", {{"code", "file_too_large"}, {"detail", {{"limitBytes", 4}}}}}}));
  // The refused read did not harm the handle, and the larger default limit lets the same ref
  // through.
  const ReadAnswer bytes = read(whole["value"]["ref"]);
  // CSV is answered as bytes even though this content is plain ASCII; the kind decides, not the
  // content.
  EXPECT_EQ(bytes.header["value"]["encoding"], "bytes");
  EXPECT_EQ(bytes.payload, "a;b\n1;2\n");
}

}  // namespace
