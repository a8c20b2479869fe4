// The file service: extensions and kinds, accept filters and labels,
// descriptors, the handle registry and its write leases, the dialog guard
// and runner, and the open-and-register step. The file primitives under it
// are tested with storage (tests/storage/file_io_test.cpp).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "platform/file_patterns.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/pooled_executor.hpp"

namespace {

namespace fs = std::filesystem;
using qb::files::FileError;
using qb::protocol::ErrorCode;
using qb::storage::FileFailure;
using qb::files::FileService;
using qb::files::HandleClass;
using Bytes = std::vector<std::uint8_t>;

// The checks climb from pure functions on paths, times, filters and labels to the stateful
// FileService, where a file becomes a registered handle whose ref is the key for later lookups and
// write leases. Registry tests use made-up paths through entry() and ofClass(), while
// OpenRegisteredFile works on real files in a temporary folder. Leases for dialogs and writes are
// tied to scope, so several tests open a block just to see the state change when it closes.
// DialogRunnerTest adds threads: a pool thread waits in the runner while the test thread pumps the
// headless platform until the answer arrives.
TEST(PathExtension, TakesTheTextAfterTheLastDotOfTheFinalComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> extension;
    std::string_view kind;
  };
  // No extension (nullopt) and an empty one ("plan.") are different answers. A dot that opens the
  // name starts no extension, so ".json" has none, but in "..json" the last dot is the second
  // character and "json" follows it. A trailing slash or "/." is dropped before the final
  // component is taken. Text that is not valid UTF-8 gives nullopt.
  const std::vector<Case> cases = {
      {"report.PDF", "pdf", "pdf"},
      {"/home/u/plan.QuillaBrandt", "quillabrandt", "quillabrandt"},
      {"archive.tar.gz", "gz", "other"},
      {".json", std::nullopt, "other"},
      {"README", std::nullopt, "other"},
      {"plan.", "", "other"},
      {"..", std::nullopt, "other"},
      {"/a/..", std::nullopt, "other"},
      {"/", std::nullopt, "other"},
      {"", std::nullopt, "other"},
      {"dir.d/file", std::nullopt, "other"},
      {"dir/plan.quillabrandt/", "quillabrandt", "quillabrandt"},
      {"dir/plan.json/.", "json", "json"},
      {"..json", "json", "json"},
      {"data.Ü", "Ü", "other"},  // only ASCII letters are lowered
      {std::string("bad.\xff\xfe"), std::nullopt, "other"},
      {"C:\\a\\b.quillabrandt", "quillabrandt", "quillabrandt"},
  };
  for (const auto& c : cases) {
    const auto extension = qb::files::pathExtensionLower(c.path);
    EXPECT_EQ(extension, c.extension) << c.path;
    // The string_view borrows from `extension`, which lives until the end of the loop body. An
    // extension can be found and still be of kind "other", as with "gz".
    EXPECT_EQ(qb::files::fileKindOfExtension(extension ? std::optional<std::string_view>(*extension) : std::nullopt),
              c.kind)
        << c.path;
  }
}

TEST(FileDescriptor, NamesTheFileAndWritesItsTimeInUtc) {
  struct Case {
    qb::storage::FileTime time;
    std::optional<std::string> text;
  };
  // The fraction loses its trailing zeros, so 500000000 ns prints as ".5", and zero nanoseconds
  // print no fraction at all. Second -1 has to round down into the previous day. The last two rows
  // lie one second outside the years 0000 to 9999, which a four-digit year cannot hold, so they
  // give no text.
  const std::vector<Case> cases = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1700000000, 0}, "2023-11-14T22:13:20Z"},
      {{1700000000, 500000000}, "2023-11-14T22:13:20.5Z"},
      {{1700000000, 123456789}, "2023-11-14T22:13:20.123456789Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{253402300799, 0}, "9999-12-31T23:59:59Z"},
      {{253402300800, 0}, std::nullopt},
      {{-62167219201, 0}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qb::files::rfc3339(c.time), c.text) << c.time.seconds;

  EXPECT_EQ(qb::files::displayNameOf("/home/u/Plan A.quillabrandt"), "Plan A.quillabrandt");
  // The stray byte 0xff is replaced by U+FFFD, three bytes in UTF-8, because the display name ends
  // up in JSON, which must be valid UTF-8.
  EXPECT_EQ(qb::files::displayNameOf(std::string("/x/bad\xff.json")), "bad\xEF\xBF\xBD.json");
  EXPECT_EQ(qb::files::displayNameOf("/"), "");

  qb::storage::FileSnapshot snapshot;
  snapshot.size = 3;
  // Each of the 32 digest bytes prints as two lowercase hex digits, so the expected text is "ab"
  // 32 times, 64 characters in all.
  snapshot.digest.fill(0xab);
  std::string digest;
  for (int i = 0; i < 32; ++i) digest += "ab";
  const auto descriptor = qb::files::describeHandle("0123", "/d/plan.QUILLABRANDT", snapshot);
  // The whole dump is compared as text, so the order of the keys counts too. The snapshot was
  // given no modification time, and the key stays in the output as null instead of being left out.
  // The kind comes from the lowered extension while displayName keeps its capitals.
  EXPECT_EQ(descriptor.toJson().dump(), R"({"ref":"0123","displayName":"plan.QUILLABRANDT","size":3,"digest":")" +
                                            digest + R"(","modifiedAt":null,"kind":"quillabrandt"})");
}

// A Workspace handle with an empty snapshot and a cap of 100 bytes. The paths passed in are made
// up, since the registry tests need no file behind them.
qb::files::FileHandleEntry entry(std::string path) { return {std::move(path), {}, 100, HandleClass::Workspace}; }

TEST(HandleRegistry, KeepsThirtyTwoHandlesAndEvictsTheOldestNotBeingSaved) {
  qb::files::HandleRegistry registry;
  std::vector<std::string> refs;
  // std::get throws if add() answered with a failure instead of a ref, so a refused registration
  // fails the test right here.
  for (int i = 0; i < 32; ++i) refs.push_back(std::get<std::string>(registry.add(entry("/f" + std::to_string(i)))));
  EXPECT_EQ(registry.size(), 32u);
  // This 32 is the length of the ref text and has nothing to do with the limit of 32 handles.
  for (const auto& ref : refs) EXPECT_EQ(ref.size(), 32u);

  // refs[0] is the oldest and would be the next to go. Marking it busy takes it out of the choice,
  // so the 33rd registration has to drop refs[1].
  registry.setBusy(refs[0], true);
  const auto newest = std::get<std::string>(registry.add(entry("/f32")));
  EXPECT_EQ(registry.size(), 32u);
  EXPECT_TRUE(registry.lookup(refs[0], HandleClass::Workspace));   // being saved: kept
  EXPECT_FALSE(registry.lookup(refs[1], HandleClass::Workspace));  // the oldest other one went
  EXPECT_EQ(registry.lookup(newest, HandleClass::Workspace)->path, "/f32");
  EXPECT_FALSE(registry.lookup(newest, HandleClass::Import));  // the class must match too
}

TEST(HandleRegistry, RefusesARegistrationWhenEveryHandleIsBeingSaved) {
  qb::files::HandleRegistry registry;
  for (int i = 0; i < 32; ++i) {
    registry.setBusy(std::get<std::string>(registry.add(entry("/f" + std::to_string(i)))), true);
  }
  // With all 32 slots busy there is nothing to evict, so the new handle is refused. The registry
  // neither grows past its limit nor drops a handle in the middle of a save.
  EXPECT_EQ(std::get<FileFailure>(registry.add(entry("/more"))), FileFailure::Locked);
  EXPECT_EQ(registry.size(), 32u);
}

TEST(FileService, ShowsOneFileDialogAtATime) {
  FileService service;
  {
    // The lease holds the gate for as long as `first` lives. The closing brace of this block is
    // what frees it for the checks below.
    auto first = service.acquireDialog();
    ASSERT_TRUE(std::holds_alternative<FileService::DialogLease>(first));
    EXPECT_TRUE(service.dialogOpen());
    const auto second = service.acquireDialog();
    ASSERT_TRUE(std::holds_alternative<FileError>(second));
    EXPECT_EQ(std::get<FileError>(second), (FileError{ErrorCode::FileLocked, nullptr, "a file dialog is already open"}));
  }
  EXPECT_FALSE(service.dialogOpen());
  EXPECT_TRUE(std::holds_alternative<FileService::DialogLease>(service.acquireDialog()));
}

class OpenRegisteredFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. The
    // remove_all() after it clears what an earlier run with the same id may have left.
    folder_ = fs::temp_directory_path() / ("qb-files-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    // Binary mode keeps the bytes on disk equal to `content`, which the size and digest checks
    // rely on. The stream is a temporary, so the file is flushed and closed by the end of this
    // statement, before anyone opens the path.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The one allowed extension is given in lower case, and a name such as "Plan.QUILLABRANDT" still
  // passes because its extension is lowered before the comparison.
  std::variant<qb::files::FileDescriptor, FileError> open(const std::string& path, std::uint64_t cap = 100) {
    return qb::files::openRegisteredFile(service_, path, {"quillabrandt"}, cap, HandleClass::Workspace);
  }

  fs::path folder_;
  FileService service_;
};

TEST_F(OpenRegisteredFile, RegistersTheFileAndDescribesIt) {
  const auto path = write("Plan.QUILLABRANDT", "abc");
  const auto opened = open(path);
  ASSERT_TRUE(std::holds_alternative<qb::files::FileDescriptor>(opened));
  const auto& descriptor = std::get<qb::files::FileDescriptor>(opened);
  EXPECT_EQ(descriptor.display_name, "Plan.QUILLABRANDT");
  EXPECT_EQ(descriptor.size, 3u);
  // The SHA-256 of the three bytes "abc" in lowercase hex.
  EXPECT_EQ(descriptor.digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(descriptor.kind, "quillabrandt");
  ASSERT_TRUE(descriptor.modified_at);
  EXPECT_EQ(descriptor.modified_at->back(), 'Z');
  // The ref in the descriptor is the key to the registered entry, which also keeps the full path,
  // the cap and the snapshot for later use. The descriptor itself carries just the display name.
  const auto registered = service_.lookupHandle(descriptor.ref, HandleClass::Workspace);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->path, path);
  EXPECT_EQ(registered->byte_cap, 100u);
  EXPECT_EQ(registered->snapshot.size, 3u);
}

TEST_F(OpenRegisteredFile, AnswersTheFileErrorCodes) {
  const auto exact = write("exact.quillabrandt", std::string(100, 'x'));
  const auto large = write("large.quillabrandt", std::string(101, 'x'));
  const auto text = write("notes.txt", "x");
  const auto bare = write("README", "x");
  // The folder and the link both have the allowed extension, so it is their file type that gets
  // them refused. The link even points to a file that opens without error, which shows that it is
  // not followed.
  fs::create_directory(folder_ / "folder.quillabrandt");
  fs::create_symlink(exact, folder_ / "link.quillabrandt");
  struct Case {
    std::string path;
    FileError error;
  };
  // large.quillabrandt is one byte over the cap of 100, and the error reports that cap as
  // limitBytes. A folder shares the SymlinkRefused code with a link.
  const std::vector<Case> cases = {
      {large, {ErrorCode::FileTooLarge, {{"limitBytes", 100}}, ""}},
      {text, {ErrorCode::InvalidExtension, nullptr, ""}},
      {bare, {ErrorCode::InvalidExtension, nullptr, ""}},
      {(folder_ / "missing.quillabrandt").string(), {ErrorCode::NotFound, nullptr, ""}},
      {(folder_ / "folder.quillabrandt").string(), {ErrorCode::SymlinkRefused, nullptr, ""}},
      {(folder_ / "link.quillabrandt").string(), {ErrorCode::SymlinkRefused, nullptr, ""}},
  };
  for (const auto& c : cases) {
    const auto opened = open(c.path);
    ASSERT_TRUE(std::holds_alternative<FileError>(opened)) << c.path;
    EXPECT_EQ(std::get<FileError>(opened), c.error) << c.path;
  }
  EXPECT_TRUE(std::holds_alternative<qb::files::FileDescriptor>(open(exact)));  // exactly the cap is fine
  EXPECT_EQ(service_.handleCount(), 1u);  // nothing else was registered
}

TEST(FileFailures, MapOperatingSystemErrorsToTheirCodes) {
  struct Case {
    int error;
    FileError answer;
  };
  // A read-only file system has the same code as missing rights; the readOnly detail is what tells
  // the two apart.
  const FileError read_only{ErrorCode::PermissionDenied, {{"readOnly", true}}, ""};
  // EIO and EEXIST have no code of their own here and come out as WriteFailed. EFBIG gives
  // FileTooLarge without limitBytes, because an errno value says nothing about a cap.
  const std::vector<Case> cases = {
      {ENOENT, {ErrorCode::NotFound, nullptr, ""}},
      {EACCES, {ErrorCode::PermissionDenied, nullptr, ""}},
      {EPERM, {ErrorCode::PermissionDenied, nullptr, ""}},
      {EROFS, read_only},
      {ENOSPC, {ErrorCode::DiskFull, nullptr, ""}},
      {EDQUOT, {ErrorCode::DiskFull, nullptr, ""}},
      {EFBIG, {ErrorCode::FileTooLarge, nullptr, ""}},
      {ENOTDIR, {ErrorCode::SymlinkRefused, nullptr, ""}},
      {EISDIR, {ErrorCode::SymlinkRefused, nullptr, ""}},
      {ELOOP, {ErrorCode::SymlinkRefused, nullptr, ""}},
      {EBUSY, {ErrorCode::FileLocked, nullptr, ""}},
      {ETXTBSY, {ErrorCode::FileLocked, nullptr, ""}},
      {EWOULDBLOCK, {ErrorCode::FileLocked, nullptr, ""}},
      {EIO, {ErrorCode::WriteFailed, nullptr, ""}},
      {EEXIST, {ErrorCode::WriteFailed, nullptr, ""}},
  };
  for (const auto& c : cases) {
    // The mapping takes two steps: classifyErrno() turns the errno value into a FileFailure, and
    // fileFailureError() turns that into the error that is answered.
    EXPECT_EQ(qb::files::fileFailureError(qb::storage::classifyErrno(c.error)), c.answer) << c.error;
  }
  // These failures are passed in directly, not through an errno value. An unknown handle and
  // invalid content share InvalidRequest.
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::UnknownHandle), (FileError{ErrorCode::InvalidRequest, nullptr, ""}));
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::InvalidContent).code, ErrorCode::InvalidRequest);
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::Changed).code, ErrorCode::FileChanged);
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::ReplaceFailed).code, ErrorCode::ReplaceFailed);
}

TEST(AcceptFilters, NormaliseToAllowedExtensionsInFirstSeenOrder) {
  using qb::files::FileAccept;
  const std::vector<std::string> workspace = {"quillabrandt", "json"};
  const std::vector<std::string> cargo = {"xlsx", "csv"};
  struct Case {
    std::vector<FileAccept> filters;
    std::vector<std::string> allowed;
    std::variant<std::vector<std::string>, FileError> answer;
  };
  const FileError not_allowed{ErrorCode::InvalidRequest, nullptr, "extension not allowed for this purpose"};
  const FileError none{ErrorCode::InvalidRequest, nullptr, "no extensions"};
  // Leading dots are stripped, letters lowered and repeats dropped across all filters, so ".JSON",
  // "json", "..QUILLABRANDT" becomes json, quillabrandt. The order is that of the filters, not of
  // the allowed list, which has quillabrandt first. A trailing dot stays, so "jsoN." is refused.
  // "..." shrinks to an empty extension, which counts as not allowed, while filters that list
  // nothing at all get "no extensions".
  const std::vector<Case> cases = {
      {{{"Plans", {".JSON", "json", "..QUILLABRANDT"}}}, workspace, std::vector<std::string>{"json", "quillabrandt"}},
      {{{"Tables", {"csv"}}, {"Sheets", {"XLSX", ".csv"}}}, cargo, std::vector<std::string>{"csv", "xlsx"}},
      {{{"Plans", {}}}, workspace, none},
      {{}, workspace, none},
      {{{"Programs", {"exe"}}}, workspace, not_allowed},
      {{{"Plans", {"json", "exe"}}}, workspace, not_allowed},  // one bad extension refuses all
      {{{"Plans", {" json"}}}, workspace, not_allowed},        // white space is not removed
      {{{"Plans", {"..."}}}, workspace, not_allowed},          // only dots: empty
      {{{"Plans", {"jsoN."}}}, workspace, not_allowed},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(qb::files::normalizeAccept(cases[i].filters, cases[i].allowed), cases[i].answer) << i;
  }
}

TEST(AcceptFilters, CleanTheirLabels) {
  const std::string letters(100, 'a');
  std::string cyrillic;
  for (int i = 0; i < 90; ++i) cyrillic += "\xD0\x96";  // Ж, two bytes each
  struct Case {
    std::string text;
    std::string label;
  };
  // Blank text only decides whether the fallback is used; the spaces around "  word  " are kept.
  // In "\a " the control character is dropped first, and the lone space left counts as blank. The
  // length 13 takes in the literal's closing NUL, which is dropped with the other control
  // characters. In the last row 79 letters and "c" make 80, so "d" is cut.
  const std::vector<Case> cases = {
      {letters, std::string(80, 'a')},
      {cyrillic, cyrillic.substr(0, 160)},  // 80 characters, not 80 bytes
      {"\a ", "Fallback"},
      {"  word  ", "  word  "},
      {"", "Fallback"},
      {"\xC2\xA0\xE3\x80\x80", "Fallback"},                  // no-break and ideographic spaces only
      {std::string("Pl\x01" "an\x7F\xC2\x85\xC2\x9F" "s\n", 13), "Plans"},  // C0, DEL and C1 dropped
      {std::string(79, 'b') + "\t\x01" + "cd", std::string(79, 'b') + "c"},  // dropped ones do not count
  };
  for (const auto& c : cases) EXPECT_EQ(qb::files::cleanFilterLabel(c.text, "Fallback"), c.label) << c.text;
}

TEST(FilePatterns, MatchTheExtensionInAnyCase) {
  // fnmatch() without flags tells capitals from small letters, so each letter becomes a pair in
  // brackets. The pattern has to match the whole name, which rules out "plan.quillabrandt.bak",
  // and its dot rules out a bare "quillabrandt".
  const std::string pattern = qb::platform::caseBlindPattern("quillabrandt");
  EXPECT_EQ(pattern, "*.[qQ][uU][iI][lL][lL][aA][bB][rR][aA][nN][dD][tT]");
  for (const char* name : {"Plan.QUILLABRANDT", "plan.quillabrandt", "a.QuillaBrandt"}) {
    EXPECT_EQ(::fnmatch(pattern.c_str(), name, 0), 0) << name;
  }
  for (const char* name : {"plan.quillabrandt.bak", "plan.json", "quillabrandt"}) {
    EXPECT_NE(::fnmatch(pattern.c_str(), name, 0), 0) << name;
  }
  // A star inside the extension stands for itself: "a*" matches the name "x.A*" but not "x.Ab".
  EXPECT_EQ(::fnmatch(qb::platform::caseBlindPattern("a*").c_str(), "x.A*", 0), 0);
  EXPECT_NE(::fnmatch(qb::platform::caseBlindPattern("a*").c_str(), "x.Ab", 0), 0);
}

qb::files::FileHandleEntry ofClass(std::string path, HandleClass handle_class) {
  return {std::move(path), {}, 100, handle_class};
}

TEST(HandleRegistry, EvictsExportsThenImportsThenWorkspaces) {
  qb::files::HandleRegistry registry;
  const auto workspace = std::get<std::string>(registry.add(ofClass("/plan", HandleClass::Workspace)));
  const auto import = std::get<std::string>(registry.add(ofClass("/cargo.csv", HandleClass::Import)));
  std::vector<std::string> exports;
  // With the two handles above, 42 registrations meet 32 slots, so ten must go. All ten are
  // exports, numbers 0 to 9, although the workspace and the import are older. That puts the border
  // between exports[9] and exports[10].
  for (int i = 0; i < 40; ++i) {
    exports.push_back(std::get<std::string>(registry.add(ofClass("/e" + std::to_string(i), HandleClass::Export))));
  }
  EXPECT_EQ(registry.size(), 32u);
  EXPECT_TRUE(registry.lookup(workspace, HandleClass::Workspace));
  EXPECT_TRUE(registry.lookup(import, HandleClass::Import));
  EXPECT_FALSE(registry.lookup(exports[9], HandleClass::Export));  // the oldest exports went first
  EXPECT_TRUE(registry.lookup(exports[10], HandleClass::Export));

  // Without exports, imports go before workspaces.
  qb::files::HandleRegistry mixed;
  const auto first = std::get<std::string>(mixed.add(ofClass("/w0", HandleClass::Workspace)));
  std::vector<std::string> imports;
  // One workspace and 31 imports fill the registry exactly, so adding "/w1" forces one eviction.
  // The oldest import goes, although "/w0" was registered before it.
  for (int i = 0; i < 31; ++i) {
    imports.push_back(std::get<std::string>(mixed.add(ofClass("/i" + std::to_string(i), HandleClass::Import))));
  }
  mixed.add(ofClass("/w1", HandleClass::Workspace));
  EXPECT_TRUE(mixed.lookup(first, HandleClass::Workspace));
  EXPECT_FALSE(mixed.lookup(imports[0], HandleClass::Import));
}

TEST(HandleRegistry, TheThirtyThirdRegistrationEvictsTheOldest) {
  FileService service;
  std::vector<std::string> refs;
  // No handle is busy here, so the 33rd registration drops the very first.
  for (int i = 0; i < 33; ++i) {
    refs.push_back(std::get<std::string>(service.registerHandle(entry("/f" + std::to_string(i)))));
  }
  EXPECT_EQ(service.handleCount(), 32u);
  EXPECT_FALSE(service.lookupHandle(refs[0], HandleClass::Workspace));
  EXPECT_TRUE(service.lookupHandle(refs[1], HandleClass::Workspace));
  // An evicted ref answers like one that never existed.
  EXPECT_EQ(std::get<FileFailure>(service.beginHandleWrite(refs[0])), FileFailure::UnknownHandle);
}

TEST(HandleWrites, HoldTheHandleBusyUntilTheLeaseEnds) {
  FileService service;
  const auto ref = std::get<std::string>(service.registerHandle(entry("/plan")));
  const auto import = std::get<std::string>(service.registerHandle(ofClass("/cargo.csv", HandleClass::Import)));
  // An Import handle cannot be opened for writing, and the answer is the same as for a ref that
  // does not exist.
  EXPECT_EQ(std::get<FileFailure>(service.beginHandleWrite(import)), FileFailure::UnknownHandle);

  qb::storage::FileSnapshot written;
  written.size = 7;
  written.digest.fill(7);
  {
    // beginHandleWrite() marks the handle busy, and the mark lasts as long as `lease`, so a second
    // writer gets Locked in the meantime.
    auto lease = std::get<FileService::WriteLease>(service.beginHandleWrite(ref));
    EXPECT_EQ(lease.entry().path, "/plan");
    EXPECT_EQ(std::get<FileFailure>(service.beginHandleWrite(ref)), FileFailure::Locked);
    // finish() stores the new snapshot at once, so the lookup below sees it while the lease is
    // still held. It does not end the lease; leaving the block does.
    lease.finish(written);
    EXPECT_EQ(service.lookupHandle(ref, HandleClass::Workspace)->snapshot, written);
  }
  // A save that throws still clears the mark and keeps the old snapshot.
  try {
    // The throw destroys the lease while the stack unwinds, and finish() was never called. The
    // busy mark must go, and the snapshot must still be the one from the save before.
    auto lease = std::get<FileService::WriteLease>(service.beginHandleWrite(ref));
    throw std::runtime_error("injected");
  } catch (const std::runtime_error&) {
  }
  auto again = service.beginHandleWrite(ref);
  ASSERT_TRUE(std::holds_alternative<FileService::WriteLease>(again));
  EXPECT_EQ(std::get<FileService::WriteLease>(again).entry().snapshot, written);
}

// The dialog runner on the headless platform: the test thread is the main
// thread and pumps it; the runner is called from the blocking pool.
class DialogRunnerTest : public ::testing::Test {
 protected:
  // Written on a pool thread and read on the test thread, hence the mutex. An empty outer optional
  // means that no answer has come yet; inside it, an empty path means a cancel and a FileError a
  // refusal. gate_open_at_answer starts as true, so a check for false passes only after the worker
  // has stored what it saw.
  struct Answer {
    std::mutex mutex;
    std::optional<std::variant<std::optional<std::string>, FileError>> value;
    bool gate_open_at_answer = true;
  };

  std::shared_ptr<Answer> choose(qb::platform::FileDialog dialog) {
    auto answer = std::make_shared<Answer>();
    // The lambda shares ownership of `answer`, so the worker can still write to it if the test
    // stops early. It is mutable so that the dialog can be moved out of the capture.
    executor_.spawnBlocking([this, answer, dialog = std::move(dialog)]() mutable {
      auto value = runner_.choose(std::move(dialog));
      {
        std::lock_guard lock(answer->mutex);
        // Read after choose() has returned, this shows whether the runner let go of the gate
        // before it answered.
        answer->gate_open_at_answer = files_->dialogOpen();
        answer->value = std::move(value);
      }
      executor_.postToMain([] {});  // wakes the pumping test thread
    });
    return answer;
  }
  bool arrived(const std::shared_ptr<Answer>& answer) {
    // The pumping is needed for more than the wait: the runner's work for the main thread runs
    // only while this thread pumps the platform.
    return platform_.runUntil([&] {
      std::lock_guard lock(answer->mutex);
      return answer->value.has_value();
    });
  }

  // The order of these members matters. The executor's callbacks use platform_, and runner_ is
  // built from the three members above it. Members are destroyed in reverse order, so platform_
  // goes last.
  qb::platform::headless::HeadlessPlatform platform_;
  qb::runtime::PooledExecutor executor_{[this](std::function<void()> work) { platform_.postToMain(std::move(work)); },
                                        [this] { return platform_.onMainThread(); }};
  std::shared_ptr<FileService> files_ = std::make_shared<FileService>();
  qb::files::DialogRunner runner_{files_, platform_, executor_};
};

TEST_F(DialogRunnerTest, ShowsTheDialogAndFreesTheGateBeforeAnswering) {
  qb::platform::FileDialog save;
  save.mode = qb::platform::FileDialog::Mode::Save;
  save.title = "Save";
  save.filters = {{"Quillabrandt workspace", {"quillabrandt"}}};
  save.suggested_name = "Plan A.quillabrandt";
  // The answer is scripted before the dialog is asked for, so it is ready when the dialog shows.
  // The cancel test below scripts none, and its dialog stays open until it is answered.
  platform_.scriptFileAnswer("/home/u/Plan A.quillabrandt");
  const auto answer = choose(save);
  ASSERT_TRUE(arrived(answer));
  // Reading without the lock is fine here, because arrived() has seen the value under it and the
  // worker does not write to the answer again.
  EXPECT_EQ(std::get<std::optional<std::string>>(*answer->value), "/home/u/Plan A.quillabrandt");
  EXPECT_FALSE(answer->gate_open_at_answer);
  ASSERT_EQ(platform_.fileDialogs().size(), 1u);
  const auto& shown = platform_.fileDialogs()[0];
  EXPECT_EQ(shown.mode, qb::platform::FileDialog::Mode::Save);
  EXPECT_EQ(shown.suggested_name, "Plan A.quillabrandt");
  ASSERT_EQ(shown.filters.size(), 1u);
  EXPECT_EQ(shown.filters[0].name, "Quillabrandt workspace");
  EXPECT_EQ(shown.filters[0].extensions, std::vector<std::string>{"quillabrandt"});
}

TEST_F(DialogRunnerTest, RefusesASecondDialogAtOnceAndAnswersACancel) {
  const auto first = choose({});
  // Waits until the first dialog is on screen and so holds the gate. Without this, the two pool
  // tasks could run in either order and the second might win.
  ASSERT_TRUE(platform_.runUntil([&] { return platform_.fileDialogs().size() == 1; }));
  const auto second = choose({});
  // The second answer comes while the first dialog is still open, which shows that the request is
  // refused and not queued.
  ASSERT_TRUE(arrived(second));
  EXPECT_EQ(std::get<FileError>(*second->value), (FileError{ErrorCode::FileLocked, nullptr, "a file dialog is already open"}));
  EXPECT_EQ(platform_.fileDialogs().size(), 1u);  // the second never showed

  // An empty path stands for the user's cancel. It reaches the caller as an empty optional, not as
  // a FileError.
  ASSERT_TRUE(platform_.answerOpenFileDialog(std::nullopt));
  ASSERT_TRUE(arrived(first));
  EXPECT_EQ(std::get<std::optional<std::string>>(*first->value), std::nullopt);
  EXPECT_FALSE(first->gate_open_at_answer);
  EXPECT_FALSE(files_->dialogOpen());
  // On the main thread it would wait for itself.
  EXPECT_EQ(std::get<FileError>(runner_.choose({})).code, ErrorCode::Internal);
}

}  // namespace
