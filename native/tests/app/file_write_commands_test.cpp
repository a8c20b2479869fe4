// file_export and file_save through the dispatcher, over a temp folder and
// the headless platform's scripted dialogs: the frame as the page sends it,
// the blocking pool, the dialog on the main thread and the real writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/file_write_commands.hpp"
#include "storage/file_io.hpp"
#include "support/fault_fs.hpp"
#include "support/pumped_dispatch.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qb::storage::FsCall;
using Bytes = std::vector<std::uint8_t>;

// 75 * 1024 * 1024 = 78,643,200 bytes, or 75 MiB. The tests expect the same number as `limitBytes`
// in a refusal and as the `byte_cap` of a handle made by a save, so it must match the limit the
// commands apply.
constexpr std::size_t kWorkspaceCap = 78'643'200;

// `data` is pasted in unescaped, so it must itself be JSON text: `{"n":1}` gives a file that ends
// in `"data":{"n":1}}`. Different data gives different contents and so a different digest, which
// the save tests rely on.
std::string envelope(std::string_view data = "{}") {
  return R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":)" +
         std::string(data) + "}";
}

// Binary mode keeps the bytes as they are on disk. A missing file reads as an empty string, so
// comparing with non-empty text also fails when the file is gone.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a new host and an empty folder. The helpers build the request headers, send them
// through the dispatcher and return the whole JSON answer; the tests then compare that answer with
// what really lies in the folder.
class FileWriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder.
    // Removing the folder first clears what a crashed run with the same id may have left.
    folder_ = fs::temp_directory_path() / ("qb-file-write-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The commands are installed over `fault_` instead of the plain file system, so a hook that a
    // test sets later still reaches their calls.
    qb::app::installFileWriteCommands(dispatcher_, files_, dialogs_, fault_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  // The order of a directory iterator is unspecified, hence the sort. Every entry is listed, so
  // comparing with the expected names also shows that no temporary file was left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  json send(const std::string& command, const json& header, std::string_view payload) {
    return host_.callFrame(command, header, payload);
  }

  json exportFile(const std::string& suggested, const std::string& media_type, std::string_view payload,
                  const std::string& kind = "bytes") {
    return send("file_export", {{"suggestedName", suggested}, {"content", {{"kind", kind}, {"mediaType", media_type}}}},
                payload);
  }
  // Without a digest the `expectedDigest` member is left out altogether, not sent as null. Such a
  // save is still checked against what the handle knows of its file.
  json saveExisting(const std::string& ref, std::optional<std::string> digest, std::string_view payload,
                    const std::string& kind = "text") {
    json target = {{"kind", "existing"}, {"ref", ref}};
    if (digest) target["expectedDigest"] = *digest;
    return send("file_save", {{"target", target}, {"content", {{"kind", kind}, {"mediaType", "application/json"}}}},
                payload);
  }
  // The page sends extensions with their leading dot, while the handle and the dialog filters use
  // them without it.
  json saveNew(const std::string& suggested, std::string_view payload, std::vector<std::string> extensions = {".quillabrandt"}) {
    return send("file_save",
                {{"target",
                  {{"kind", "new"},
                   {"suggestedName", suggested},
                   {"accept", {{"description", "Quillabrandt workspace"}, {"extensions", extensions}}}}},
                 {"content", {{"kind", "text"}, {"mediaType", "application/json"}}}},
                payload);
  }
  // A workspace handle over a file holding `text`, as file_open leaves it.
  json opened(const std::string& name, const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened and its digest taken below.
    std::ofstream(folder_ / name, std::ios::binary) << text;
    auto described = qb::files::openRegisteredFile(*files_, at(name), {"quillabrandt", "json"}, kWorkspaceCap,
                                                   qb::files::HandleClass::Workspace);
    // `std::get` throws if the open was refused, which fails the test at this point. Going through
    // text gives a plain `nlohmann::json`, whose comparison ignores member order.
    return json::parse(std::get<qb::files::FileDescriptor>(described).toJson().dump());
  }
  // This is the complete answer, so equality with it also proves that no message or detail was
  // sent along.
  static json failure(const std::string& code) { return {{"ok", false}, {"error", {{"code", code}}}}; }

  fs::path folder_;
  // Must stay above the four members that follow: they are initialised from it, and members are
  // built in the order they are declared.
  qb::testing::PumpedDispatch host_;
  qb::platform::headless::HeadlessPlatform& platform_ = host_.platform;
  qb::bridge::Dispatcher& dispatcher_ = host_.dispatcher;
  std::shared_ptr<qb::files::FileService> files_ = host_.files;
  std::shared_ptr<qb::files::DialogRunner> dialogs_ = host_.dialogs;
  // Passes calls on to the real file system. `before(call, n, hook)` runs a hook ahead of the nth
  // call of one kind, to change the folder at that moment or to throw.
  qb::storage::FaultFs fault_{qb::storage::systemFs()};
};

TEST_F(FileWriteCommands, ExportsThroughTheSaveDialogAndRegistersAnExportHandle) {
  const std::string pdf = "%PDF-1.7\n%%EOF\n";
  // The chosen name has no extension, so `.pdf` is appended from the media type and the file
  // becomes `plan.pdf`.
  platform_.scriptFileAnswer(at("plan"));
  const json answer = exportFile("Report: Q1", "application/pdf", pdf);
  // ASSERT, not EXPECT: the lines below index a const JSON value, which requires that the members
  // exist.
  ASSERT_EQ(answer["ok"], true) << answer;
  EXPECT_EQ(answer["value"]["delivery"], "durable");
  const json& descriptor = answer["value"]["descriptor"];
  EXPECT_EQ(descriptor["displayName"], "plan.pdf");
  EXPECT_EQ(descriptor["kind"], "pdf");
  EXPECT_EQ(descriptor["size"], pdf.size());
  EXPECT_EQ(readAll(folder_ / "plan.pdf"), pdf);
  EXPECT_TRUE(files_->lookupHandle(descriptor["ref"].get<std::string>(), qb::files::HandleClass::Export));

  ASSERT_EQ(platform_.fileDialogs().size(), 1u);
  const auto& dialog = platform_.fileDialogs()[0];
  EXPECT_EQ(dialog.mode, qb::platform::FileDialog::Mode::Save);
  EXPECT_EQ(dialog.title, "");
  // The colon of `Report: Q1` is replaced by an underscore, and the extension is added before the
  // dialog shows the name.
  EXPECT_EQ(dialog.suggested_name, "Report_ Q1.pdf");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "PDF");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"pdf"});
}

TEST_F(FileWriteCommands, RefusedContentNeverOpensADialog) {
  // A PDF needs its `%%EOF` trailer as well as its header, and an empty CSV is refused too. The
  // third payload has both PDF markers, so there it is the `text` kind that is refused, as its
  // message shows.
  EXPECT_EQ(exportFile("a", "application/pdf", "%PDF-no trailer"), failure("invalid_request"));
  EXPECT_EQ(exportFile("a", "text/csv", ""), failure("invalid_request"));
  EXPECT_EQ(exportFile("a", "application/pdf", "%PDF-%%EOF", "text"),
            (json{{"ok", false}, {"error", {{"code", "invalid_request"}, {"message", "unsupported export media type"}}}}));
  EXPECT_TRUE(platform_.fileDialogs().empty());
  // A refusal must not leave the dialog marked as open, or later exports would be held up by a
  // dialog that was never shown.
  EXPECT_FALSE(files_->dialogOpen());
}

TEST_F(FileWriteCommands, AnAppendedNameIsWrittenOnlyWhileItIsFree) {
  std::ofstream(folder_ / "plan.csv") << "kept";
  // The dialog answers `plan`, not `plan.csv`, so nobody chose the file that the appended name
  // would overwrite. The export must refuse and keep it.
  platform_.scriptFileAnswer(at("plan"));
  const json taken = exportFile("x", "text/csv", "a,b\n");
  EXPECT_EQ(taken, (json{{"ok", false}, {"error", {{"code", "invalid_extension"}, {"detail", {{"existingAppendedName", true}}}}}}));
  EXPECT_EQ(readAll(folder_ / "plan.csv"), "kept");

  // Another program creates the name between the check and the rename:
  // its file is kept and the export refused.
  fault_.before(FsCall::Rename, 1, [this] { std::ofstream(folder_ / "late.csv") << "theirs"; });
  // `late.csv` is still free when the name is checked. The hook creates it just ahead of the
  // rename, so only a rename that refuses to replace can keep the other program's bytes.
  platform_.scriptFileAnswer(at("late"));
  EXPECT_EQ(exportFile("x", "text/csv", "a,b\n"), taken);
  EXPECT_EQ(readAll(folder_ / "late.csv"), "theirs");
  EXPECT_EQ(names(), (std::vector<std::string>{"late.csv", "plan.csv"}));  // no temporary file left
}

TEST_F(FileWriteCommands, CancellingFreesTheDialogForTheNextOne) {
  // `std::nullopt` scripts a cancelled dialog. The answer then carries `cancelled` and no error,
  // so the page can tell it from a failure.
  platform_.scriptFileAnswer(std::nullopt);
  EXPECT_EQ(exportFile("a", "application/json", "{}"), (json{{"ok", false}, {"cancelled", true}}));
  platform_.scriptFileAnswer(at("data.json"));
  // This export would fail if the cancelled dialog were still counted as open. `data.json` already
  // has its extension, so nothing is appended.
  EXPECT_EQ(exportFile("a", "application/json", "{}")["ok"], true);
  EXPECT_EQ(platform_.fileDialogs().size(), 2u);
  EXPECT_EQ(readAll(folder_ / "data.json"), "{}");
}

TEST_F(FileWriteCommands, SavesUpToTheWorkspaceCap) {
  const json descriptor = opened("plan.quillabrandt", envelope());
  std::string largest = envelope();
  // JSON allows white space after the value, so padding with spaces brings the file to exactly the
  // cap while it still parses as a workspace.
  largest.resize(kWorkspaceCap, ' ');
  const json saved = saveExisting(descriptor["ref"], descriptor["digest"].get<std::string>(), largest);
  // Only the first 300 characters go into the failure message, so an unexpectedly long answer does
  // not flood the test output.
  ASSERT_EQ(saved["ok"], true) << saved.dump().substr(0, 300);
  EXPECT_EQ(saved["value"]["replaced"], true);
  EXPECT_EQ(saved["value"]["descriptor"]["size"], kWorkspaceCap);
  EXPECT_EQ(fs::file_size(folder_ / "plan.quillabrandt"), kWorkspaceCap);

  // One byte more, 78,643,201, is over the limit. The text is still valid JSON and no digest is
  // sent, so size is the only reason left to refuse it.
  largest.push_back(' ');
  EXPECT_EQ(saveExisting(descriptor["ref"], std::nullopt, largest),
            (json{{"ok", false}, {"error", {{"code", "file_too_large"}, {"detail", {{"limitBytes", kWorkspaceCap}}}}}}));
}

TEST_F(FileWriteCommands, EachSaveIsVerifiedAgainstTheLastOne) {
  // The ref stays the same over all saves, while each answer brings a new digest. A caller must
  // send the newest digest with its next save.
  const json descriptor = opened("plan.quillabrandt", envelope());
  const std::string ref = descriptor["ref"];
  const json first = saveExisting(ref, descriptor["digest"].get<std::string>(), envelope("{\"n\":1}"));
  ASSERT_EQ(first["ok"], true) << first;
  EXPECT_EQ(first["value"]["descriptor"]["ref"], ref);
  const json second = saveExisting(ref, first["value"]["descriptor"]["digest"].get<std::string>(), envelope("{\"n\":2}"));
  ASSERT_EQ(second["ok"], true) << second;
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"n\":2}"));

  // The first save's digest is stale now; a malformed one reads the same.
  const std::string stale = first["value"]["descriptor"]["digest"];
  // This is the current digest in capitals. It is refused like a stale one, because digests are
  // compared exactly and not by the value they spell.
  std::string upper = second["value"]["descriptor"]["digest"];
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  for (const std::string& digest : {stale, upper, std::string("00")}) {
    EXPECT_EQ(saveExisting(ref, digest, envelope("{\"n\":3}")), failure("file_changed")) << digest;
  }
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"n\":2}"));

  // Another program rewrote the file: the handle refuses to save over it.
  std::ofstream(folder_ / "plan.quillabrandt", std::ios::binary | std::ios::trunc) << envelope("{\"theirs\":1}");
  // No digest is sent, so the refusal comes from the handle itself: the file no longer matches
  // what was last opened or saved through it.
  EXPECT_EQ(saveExisting(ref, std::nullopt, envelope("{\"n\":4}")), failure("file_changed"));
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"theirs\":1}"));
}

TEST_F(FileWriteCommands, OneSaveAtATimePerHandleAndTwoHandlesStayConsistent) {
  const json descriptor = opened("plan.quillabrandt", envelope());
  const std::string ref = descriptor["ref"];
  {
    // A save through this ref is running.
    auto running = files_->beginHandleWrite(ref);
    // The lease lives in `running` until the closing brace. The save inside the block finds the
    // handle busy, and the one further down, through the same ref, goes through once the lease is
    // gone.
    ASSERT_TRUE(std::holds_alternative<qb::files::FileService::WriteLease>(running));
    EXPECT_EQ(saveExisting(ref, std::nullopt, envelope("{\"n\":1}")), failure("file_locked"));
  }
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope());

  // A second handle on the same file keeps its own digest. The save through the first handle makes
  // that digest stale, so the second is refused instead of silently undoing `{"n":1}`.
  const json other = opened("plan.quillabrandt", envelope());
  ASSERT_EQ(saveExisting(ref, std::nullopt, envelope("{\"n\":1}"))["ok"], true);
  EXPECT_EQ(saveExisting(other["ref"], other["digest"].get<std::string>(), envelope("{\"n\":2}")),
            failure("file_changed"));
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"n\":1}"));
}

TEST_F(FileWriteCommands, RefusesWhatIsNotAWorkspaceSave) {
  // A `.json` file can be opened as a workspace but not saved in place: the save is refused by
  // extension even though its contents are a valid workspace.
  const json json_handle = opened("plan.json", envelope());
  EXPECT_EQ(saveExisting(json_handle["ref"], std::nullopt, envelope()), failure("invalid_extension"));
  EXPECT_EQ(readAll(folder_ / "plan.json"), envelope());

  const json descriptor = opened("plan.quillabrandt", envelope());
  EXPECT_EQ(saveExisting(descriptor["ref"], std::nullopt, "{\"format\":\"other\"}"), failure("invalid_request"));
  const json use_export = {
      {"ok", false},
      {"error", {{"code", "invalid_request"}, {"message", "file_save writes workspace text; use file_export"}}}};
  EXPECT_EQ(saveExisting(descriptor["ref"], std::nullopt, envelope(), "bytes"), use_export);
  // This ref was not given out by `files_`. It is answered as a bad request, with nothing to say
  // whether such a handle ever existed.
  EXPECT_EQ(saveExisting("0123456789abcdef0123456789abcdef", std::nullopt, envelope()), failure("invalid_request"));
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope());
  // The extension list comes from the page, so the command checks it before any dialog opens.
  EXPECT_EQ(saveNew("a", envelope(), {".json"}),
            (json{{"ok", false}, {"error", {{"code", "invalid_request"}, {"message", "extension not allowed for this purpose"}}}}));
  EXPECT_TRUE(platform_.fileDialogs().empty());
}

TEST_F(FileWriteCommands, AReadOnlyTargetIsLeftAsItWas) {
  const json descriptor = opened("plan.quillabrandt", envelope());
  // Replacing a file by rename needs write access to the folder only, so the system would allow it
  // here. The refusal has to come from looking at the file's own mode.
  fs::permissions(folder_ / "plan.quillabrandt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(saveExisting(descriptor["ref"], std::nullopt, envelope("{\"n\":1}")),
            (json{{"ok", false}, {"error", {{"code", "permission_denied"}, {"detail", {{"readOnly", true}}}}}}));
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope());
  EXPECT_EQ(names(), std::vector<std::string>{"plan.quillabrandt"});
}

TEST_F(FileWriteCommands, SavesAsANewFileAndBindsItsHandle) {
  platform_.scriptFileAnswer(at("plan"));
  // An empty suggestion falls back to `workspace`, and the extension is added as usual.
  const json saved = saveNew("", envelope());
  ASSERT_EQ(saved["ok"], true) << saved;
  EXPECT_EQ(saved["value"]["replaced"], false);
  EXPECT_EQ(platform_.fileDialogs().back().suggested_name, "workspace.quillabrandt");
  EXPECT_EQ(platform_.fileDialogs().back().filters[0].name, "Quillabrandt workspace");
  const json& descriptor = saved["value"]["descriptor"];
  EXPECT_EQ(descriptor["displayName"], "plan.quillabrandt");
  auto entry = files_->lookupHandle(descriptor["ref"].get<std::string>(), qb::files::HandleClass::Workspace);
  ASSERT_TRUE(entry);
  // The new handle must carry the same cap as an opened one, or later saves through it would
  // follow another limit.
  EXPECT_EQ(entry->byte_cap, kWorkspaceCap);

  // The new handle saves over its file; choosing an existing file replaces it.
  ASSERT_EQ(saveExisting(descriptor["ref"], descriptor["digest"].get<std::string>(), envelope("{\"n\":1}"))["ok"], true);
  // Here the dialog returns the full name of the existing file, so that very file was chosen and
  // may be replaced. With a bare `plan`, as in the last step, the same file is protected.
  platform_.scriptFileAnswer(at("plan.quillabrandt"));
  const json again = saveNew("plan", envelope("{\"n\":2}"));
  EXPECT_EQ(again["value"]["replaced"], true);
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"n\":2}"));

  // "plan" beside plan.quillabrandt: nothing written.
  platform_.scriptFileAnswer(at("plan"));
  EXPECT_EQ(saveNew("plan", envelope("{\"n\":3}")),
            (json{{"ok", false}, {"error", {{"code", "invalid_extension"}, {"detail", {{"existingAppendedName", true}}}}}}));
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope("{\"n\":2}"));
  EXPECT_EQ(names(), std::vector<std::string>{"plan.quillabrandt"});
}

// Another user who can read a file with the sealed AI key can try passwords
// on it offline: such a file is its owner's alone, however it is written.
TEST_F(FileWriteCommands, AFileWithTheSealedKeyIsPrivateAndOthersFollowTheUmask) {
  // Marked `includesSecrets`, with `encryption` and `ciphertext` in place of `data`. It is the one
  // text in this test that must end up private.
  const std::string sealed =
      R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":true,"encryption":{},"ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})";
  // The umask belongs to the whole process, so it applies whichever thread does the write. With
  // 022 a file created as 0666 becomes 0644, the `shared` mode below. The old value is put back at
  // the end for the other tests.
  const mode_t umask_before = ::umask(022);
  const auto saveNewAs = [&](const std::string& name, const std::string& text) {
    platform_.scriptFileAnswer(at(name));
    return saveNew(name, text);
  };
  const auto saveOver = [&](const std::string& name, fs::perms before, const std::string& text) {
    const json descriptor = opened(name, envelope());
    // The mode is set after the handle was opened and directly on the file, which the umask does
    // not affect. The save therefore meets exactly `before`.
    fs::permissions(folder_ / name, before);
    return saveExisting(descriptor["ref"], std::nullopt, text);
  };
  const auto exportAs = [&](const std::string& name, const std::string& type, const std::string& bytes) {
    platform_.scriptFileAnswer(at(name));
    return exportFile(name, type, bytes);
  };
  const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const auto owners = fs::perms::owner_read | fs::perms::owner_write;
  // The rules behind the rows: sealed text always ends as 0600, even over a 0644 file; a new file
  // without it follows the umask; a save without it keeps the mode it finds, so 0600 is not
  // widened to 0644. The lambdas run in the loop, so each file is made in its own turn.
  const struct {
    const char* name;
    std::string file;
    std::function<json()> write;
    fs::perms expected;
  } cases[] = {
      {"a new file with the sealed key", "sealed.quillabrandt", [&] { return saveNewAs("sealed.quillabrandt", sealed); }, owners},
      {"a new file without it", "plain.quillabrandt", [&] { return saveNewAs("plain.quillabrandt", envelope()); }, shared},
      {"the sealed key saved over a shared file", "over.quillabrandt",
       [&] { return saveOver("over.quillabrandt", shared, sealed); }, owners},
      {"a save without it over a shared file", "kept.quillabrandt",
       [&] { return saveOver("kept.quillabrandt", shared, envelope("{\"n\":1}")); }, shared},
      {"a save without it over a private file", "private.quillabrandt",
       [&] { return saveOver("private.quillabrandt", owners, envelope("{\"n\":1}")); }, owners},
      {"a JSON export of a file with the sealed key", "sealed.json",
       [&] { return exportAs("sealed.json", "application/json", sealed); }, owners},
      {"a JSON export without it", "plain.json", [&] { return exportAs("plain.json", "application/json", envelope()); },
       shared},
      {"a PDF export", "plan.pdf", [&] { return exportAs("plan.pdf", "application/pdf", "%PDF-1.7\n%%EOF\n"); }, shared},
  };
  // The checks in the loop are EXPECTs because a failed ASSERT would return at once and skip
  // restoring the umask.
  for (const auto& c : cases) {
    const json answer = c.write();
    EXPECT_EQ(answer["ok"], true) << c.name << ": " << answer;
    EXPECT_EQ(fs::status(folder_ / c.file).permissions(), c.expected) << c.name;
  }
  ::umask(umask_before);
}

TEST_F(FileWriteCommands, AThrowMidwayAnswersInternalAndFreesTheHandle) {
  const json descriptor = opened("plan.quillabrandt", envelope());
  // The throw comes at the first file creation, after the save has claimed the handle but before
  // the target is touched.
  fault_.before(FsCall::Create, 1, [] { throw std::runtime_error("injected"); });
  // The answer is the bare code: the text of the exception is not passed on to the page.
  EXPECT_EQ(saveExisting(descriptor["ref"], std::nullopt, envelope("{\"n\":1}")), failure("internal"));
  // The contents are unchanged, so the digest from the first open still fits the save that
  // follows.
  EXPECT_EQ(readAll(folder_ / "plan.quillabrandt"), envelope());
  // Not busy any more: the next save goes through.
  EXPECT_EQ(saveExisting(descriptor["ref"], descriptor["digest"].get<std::string>(), envelope("{\"n\":1}"))["ok"], true);
}

}  // namespace
