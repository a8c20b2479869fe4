// The file service's start-up pieces: extensions and kinds, descriptors, the
// handle registry, the dialog guard and the open-and-register step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_service.hpp"

namespace {

namespace fs = std::filesystem;
using qb::files::FileError;
using qb::protocol::ErrorCode;
using qb::files::FileFailure;
using qb::files::FileService;
using qb::files::HandleClass;

// The two functions are checked as a pair: the extension taken from a path, then the kind derived
// from it. A missing extension and an empty one are different results: the only dot in ".json"
// opens the name, so there is no extension, while "plan." ends in its dot and yields "". Both come
// out as kind "other".
TEST(PathExtension, TakesTheTextAfterTheLastDotOfTheFinalComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> extension;
    std::string_view kind;
  };
  // Trailing separators and a final "." component are skipped, so "dir/plan.json/." still answers
  // for plan.json, whereas ".." counts as a component without an extension. A dot in a folder name
  // has no effect, as "dir.d/file" shows, and an extension that is not valid UTF-8 is treated as
  // absent.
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
    // The view points into extension, which lives until the end of the iteration, so nothing
    // dangles during the call.
    EXPECT_EQ(qb::files::fileKindOfExtension(extension ? std::optional<std::string_view>(*extension) : std::nullopt),
              c.kind)
        << c.path;
  }
}

TEST(FileDescriptor, NamesTheFileAndWritesItsTimeInUtc) {
  struct Case {
    qb::files::FileTime time;
    std::optional<std::string> text;
  };
  // Trailing zeros of the fraction are dropped: 500000000 nanoseconds print as ".5" and zero
  // nanoseconds print no fraction. The last two rows lie just outside the four-digit years:
  // 253402300800 is the first second of year 10000 and -62167219201 the last one before year 0000,
  // so neither has a text.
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
  // The stray byte ff becomes U+FFFD, which is EF BF BD in UTF-8, so the name can be put into
  // JSON.
  EXPECT_EQ(qb::files::displayNameOf(std::string("/x/bad\xff.json")), "bad\xEF\xBF\xBD.json");
  EXPECT_EQ(qb::files::displayNameOf("/"), "");

  // No modification time is set here, which is why the JSON below carries "modifiedAt":null; the
  // key is written even without a value. The 32 digest bytes of 0xab become 64 hex digits.
  qb::files::FileSnapshot snapshot;
  snapshot.size = 3;
  snapshot.digest.fill(0xab);
  std::string digest;
  for (int i = 0; i < 32; ++i) digest += "ab";
  const auto descriptor = qb::files::describeHandle("0123", "/d/plan.QUILLABRANDT", snapshot);
  // Comparing the dumped text pins the order of the keys as well as their values. The kind comes
  // from the lowered extension while the display name keeps its capitals.
  EXPECT_EQ(descriptor.toJson().dump(), R"({"ref":"0123","displayName":"plan.QUILLABRANDT","size":3,"digest":")" +
                                            digest + R"(","modifiedAt":null,"kind":"quillabrandt"})");
}

qb::files::FileHandleEntry entry(std::string path) { return {std::move(path), {}, 100, HandleClass::Workspace}; }

TEST(HandleRegistry, KeepsThirtyTwoHandlesAndEvictsTheOldestNotBeingSaved) {
  qb::files::HandleRegistry registry;
  std::vector<std::string> refs;
  // std::get throws if add answers a failure, so a refused registration among the first 32 ends
  // the test here.
  for (int i = 0; i < 32; ++i) refs.push_back(std::get<std::string>(registry.add(entry("/f" + std::to_string(i)))));
  EXPECT_EQ(registry.size(), 32u);
  for (const auto& ref : refs) EXPECT_EQ(ref.size(), 32u);

  // The oldest handle is marked busy before the 33rd is added, so eviction has to pass over
  // refs[0] and take refs[1].
  registry.setBusy(refs[0], true);
  const auto newest = std::get<std::string>(registry.add(entry("/f32")));
  EXPECT_EQ(registry.size(), 32u);
  EXPECT_TRUE(registry.lookup(refs[0], HandleClass::Workspace));   // being saved: kept
  EXPECT_FALSE(registry.lookup(refs[1], HandleClass::Workspace));  // the oldest other one went
  EXPECT_EQ(registry.lookup(newest, HandleClass::Workspace)->path, "/f32");
  EXPECT_FALSE(registry.lookup(newest, HandleClass::Import));  // the class must match too
}

// With 32 busy handles there is nothing to evict, so add must answer Locked and leave the registry
// as it was, rather than grow past its limit or drop a handle in use.
TEST(HandleRegistry, RefusesARegistrationWhenEveryHandleIsBeingSaved) {
  qb::files::HandleRegistry registry;
  for (int i = 0; i < 32; ++i) {
    registry.setBusy(std::get<std::string>(registry.add(entry("/f" + std::to_string(i)))), true);
  }
  EXPECT_EQ(std::get<FileFailure>(registry.add(entry("/more"))), FileFailure::Locked);
  EXPECT_EQ(registry.size(), 32u);
}

TEST(FileService, ShowsOneFileDialogAtATime) {
  FileService service;
  {
    // The lease sits in a named variable so that it lives to the end of this block. Its
    // destruction there is what closes the guard, as the check after the block shows.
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
  // The process id keeps concurrent runs apart, and the first remove_all clears what an earlier
  // run with the same id may have left.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qb-files-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const std::string& name, const std::string& content) {
    const auto path = folder_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is used.
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  // The default cap of 100 bytes is the limit that the 100-byte and 101-byte files of the error
  // test are measured against.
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
  EXPECT_EQ(descriptor.digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(descriptor.kind, "quillabrandt");
  // The next line dereferences the optional, so this has to stop the test. The write time is not
  // known beforehand, hence only the UTC suffix is compared.
  ASSERT_TRUE(descriptor.modified_at);
  EXPECT_EQ(descriptor.modified_at->back(), 'Z');
  // The ref handed out must lead back to the entry with the path, cap and snapshot that a later
  // read relies on.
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
  fs::create_directory(folder_ / "folder.quillabrandt");
  // The link points at a file that opens without trouble, so its refusal can only come from being
  // a link. A folder gets the same code.
  fs::create_symlink(exact, folder_ / "link.quillabrandt");
  struct Case {
    std::string path;
    FileError error;
  };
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
  // The one handle belongs to the successful open just above; the six refused ones left none
  // behind.
  EXPECT_EQ(service_.handleCount(), 1u);  // nothing else was registered
}

TEST(FileFailures, MapToTheirErrorCodes) {
  // ReadOnly shares its code with a plain denial, so the detail is what tells the page the two
  // apart.
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::ReadOnly),
            (FileError{ErrorCode::PermissionDenied, {{"readOnly", true}}, ""}));
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::UnknownHandle).code, ErrorCode::InvalidRequest);
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::ReplaceFailed).code, ErrorCode::ReplaceFailed);
  EXPECT_EQ(qb::files::fileFailureError(FileFailure::Other).code, ErrorCode::WriteFailed);
  EXPECT_EQ(qb::files::classifyErrno(ENOENT), FileFailure::NotFound);
  EXPECT_EQ(qb::files::classifyErrno(EACCES), FileFailure::PermissionDenied);
  EXPECT_EQ(qb::files::classifyErrno(EROFS), FileFailure::ReadOnly);
  EXPECT_EQ(qb::files::classifyErrno(ENOSPC), FileFailure::DiskFull);
  EXPECT_EQ(qb::files::classifyErrno(ELOOP), FileFailure::NotARegularFile);
  // An errno without a mapping of its own falls back to Other, which becomes WriteFailed above.
  EXPECT_EQ(qb::files::classifyErrno(EIO), FileFailure::Other);
}

}  // namespace
