// The recovery commands through the dispatcher: the frame head of every
// read outcome, commit frames the bridge refuses before the store sees
// them, clear, and the export of an unreadable original through the save
// dialog.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/recovery_commands.hpp"
#include "recovery/recovery_slot.hpp"
#include "support/fault_fs.hpp"
#include "support/pumped_dispatch.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Default payload of commit() and the body inside slot(). A read after a good commit must hand
// back exactly this text, so changing it changes both sides of those comparisons.
const std::string kEnvelope =
    R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":{}})";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Binary mode keeps the bytes unchanged for the byte-for-byte comparison. A file that cannot be
// opened gives an empty string, because both iterators are then at the end.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RecoveryCommands : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder, and
  // the first remove_all clears what an aborted run left behind. The recovery folder is
  // deliberately not created here: tests start from a store that has never written.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qb-recovery-commands-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folder_ = root_ / "recovery";
    install(folder_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // May be called again within a test: the handlers are registered anew on the same dispatcher, so
  // later calls reach the new store. `ops` is passed on by reference and has to stay alive as long
  // as the store.
  void install(std::optional<fs::path> folder, qb::storage::FsOps& ops = qb::storage::systemFs()) {
    store_ = std::make_shared<qb::recovery::RecoveryStoreState>(std::move(folder), ops);
    qb::app::installRecoveryCommands(host_.dispatcher, store_, host_.files, host_.dialogs);
  }
  // Writes past the store, straight to a slot file, and replaces what was there. The temporary
  // stream closes at the end of the statement, so the bytes are in the file before the next
  // command reads it.
  void put(const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Builds a slot image with the production builder, so a test can start from a well-formed file
  // and spoil a single detail of it.
  Bytes slot(std::uint64_t revision, std::optional<std::string> digest = std::nullopt) {
    return qb::recovery::buildRecoverySlot(revision, {"plan.quillabrandt", std::move(digest), "2026-01-31T08:15:00.000Z"},
                                           false, bytesOf(kEnvelope));
  }

  // The head as compact text and the payload of a read.
  std::pair<std::string, std::string> read() {
    const auto answer = host_.call("recovery_read", json::object());
    // Throws std::bad_variant_access, and so fails the test, when the command answers with JSON
    // instead of a frame. Read outcomes, errors included, are expected to arrive as frames.
    const auto& frame = std::get<qb::bridge::Bytes>(answer);
    const auto layout = qb::bridge::frameLayout(frame);
    // A frame that cannot be laid out becomes a text no expectation matches, so the comparison
    // fails with a readable value instead of dereferencing an empty optional.
    if (!layout) return {"(no frame)", ""};
    const auto payload = qb::bridge::framePayload(frame, *layout);
    return {std::string(qb::bridge::frameHeaderText(frame, *layout)), std::string(payload.begin(), payload.end())};
  }
  json commit(const json& header, std::string_view payload = kEnvelope) {
    return host_.callFrame("recovery_commit", header, payload);
  }

  fs::path root_;
  fs::path folder_;
  // Members are destroyed in reverse order, so it must stay declared above host_ and store_.
  qb::storage::FaultFs fault_{qb::storage::systemFs()};  // outlives the stores that use it
  qb::testing::PumpedDispatch host_;
  std::shared_ptr<qb::recovery::RecoveryStoreState> store_;
};

TEST_F(RecoveryCommands, TheReadHeadOfEveryOutcome) {
  EXPECT_EQ(read(), std::make_pair(std::string(R"({"status":"missing","record":null,"previous":null,"original":false})"),
                                   std::string()));

  // The head names no expectedRevision and the folder does not exist yet; the store makes it and
  // starts counting at 1.
  ASSERT_EQ(commit(json::parse(R"({"record":{"fileName":"plan.quillabrandt","savedAt":"2026-01-31T08:15:00.000Z"}})")),
            json::parse(R"({"ok":true,"value":{"revision":1}})"));
  const std::string digest(64, 'a');
  // Naming revision 1, the current one, lets the commit through. The result is revision 2, and the
  // next read reports revision 1 as `previous`.
  ASSERT_EQ(commit({{"record", {{"fileName", "b"}, {"savedDigest", digest}, {"savedAt", "t2"}}}, {"expectedRevision", 1}}),
            json::parse(R"({"ok":true,"value":{"revision":2}})"));
  EXPECT_EQ(read(), std::make_pair(R"({"status":"ready","record":{"revision":2,"fileName":"b","savedDigest":")" + digest +
                                       R"(","savedAt":"t2"},"previous":{"revision":1,"savedAt":"2026-01-31T08:15:00.000Z"},"original":false})",
                                   kEnvelope));

  // The two commits went to different slot files: slot-a holds revision 1 and slot-b revision 2.
  // Spoiling slot-a therefore keeps the record but turns `previous` to null and adds the fallback
  // error.
  put("slot-a.qvlr", bytesOf("torn"));
  EXPECT_EQ(read().first,
            R"({"status":"ready","record":{"revision":2,"fileName":"b","savedDigest":")" + digest +
                R"(","savedAt":"t2"},"previous":null,"error":{"code":"recovery_corrupt","message":"a damaged copy was kept aside; the latest valid copy is shown","detail":{"fallback":true}},"original":false})");

  // With both slots damaged there is no record left, but an original to export. originalBytes is
  // 4, the length of "torn" in slot-a, not 8 for the text in slot-b.
  put("slot-b.qvlr", bytesOf("torn too"));
  EXPECT_EQ(read(), std::make_pair(std::string(R"({"status":"corrupt","record":null,"previous":null,"error":{"code":"recovery_corrupt"},"original":true,"originalBytes":4})"),
                                   std::string()));
  fs::remove(folder_ / "slot-a.qvlr");
  fs::remove(folder_ / "slot-b.qvlr");
  // A directory under a slot name counts as damage but has no bytes to offer, so `original` is
  // false and originalBytes is left out.
  fs::create_directory(folder_ / "slot-a.qvlr");  // damaged, and no candidate can be read
  EXPECT_EQ(read().first, R"({"status":"corrupt","record":null,"previous":null,"error":{"code":"recovery_corrupt"},"original":false})");
}

TEST_F(RecoveryCommands, ReadsLockedAndUnavailableAsStatuses) {
  fs::create_directories(folder_);
  // flock locks belong to the open file description, so a second open in this same process
  // conflicts with the store just as another process would. The folder has to exist first, because
  // open creates only the file.
  const int other = ::open((folder_ / "recovery.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(read().first, R"({"status":"locked","record":null,"previous":null,"error":{"code":"recovery_locked"},"original":false})");
  // The same lock shows up differently here: clear answers with an error envelope, while a read
  // reports it as a status inside its frame.
  EXPECT_EQ(host_.envelopeOf(host_.call("recovery_clear", json{{"input", {{"expectedRevision", 1}}}})),
            json::parse(R"({"ok":false,"error":{"code":"recovery_locked"}})"));
  ::close(other);

  install(std::nullopt);
  EXPECT_EQ(read().first, R"({"status":"unavailable","record":null,"previous":null,"error":{"code":"recovery_unavailable"},"original":false})");
}

TEST_F(RecoveryCommands, AReadThatFailsMidwayAnswersUnavailable) {
  // The hook throws from inside the store's file access, so the command has to turn an exception
  // into a status. put() writes through a plain stream and does not trigger it.
  fault_.before(qb::storage::FsCall::Read, 1, [] { throw std::runtime_error("injected"); });
  put("slot-a.qvlr", slot(1));
  install(folder_, fault_);
  const std::string unavailable =
      R"({"status":"unavailable","record":null,"previous":null,"error":{"code":"recovery_unavailable"},"original":false})";
  EXPECT_EQ(read(), std::make_pair(unavailable, std::string()));
  EXPECT_EQ(read().first, unavailable);  // the store stays unusable
}

TEST_F(RecoveryCommands, RefusesMalformedCommitsBeforeTheStoreIsEntered) {
  auto raw = [](std::string bytes) { return Bytes(bytes.begin(), bytes.end()); };
  const std::string head = R"({"record":{"fileName":"a","savedAt":"t"}})";
  auto framed = [&](const std::string& header) {
    const Bytes frame = qb::bridge::encodeFrame(header, bytesOf(kEnvelope));
    return frame;
  };
  Bytes long_header = framed(std::string(65537, ' '));
  Bytes past_end = framed(head);
  past_end[0] = static_cast<std::uint8_t>(past_end.size());  // longer than what follows
  past_end[1] = 0x10;
  // The variant selects how the body travels: Bytes go as a binary body, json as a JSON one. The
  // last case carries a head that would be valid in a frame and is refused for its kind of body
  // alone.
  const std::vector<std::pair<std::string, std::variant<json, Bytes>>> cases = {
      {"short body", raw("\x01\x00\x00")},
      {"header over 65,536 bytes", long_header},
      {"header past the end", past_end},
      {"extra key in the head", framed(R"({"record":{"fileName":"a","savedAt":"t"},"x":1})")},
      {"extra key in the record", framed(R"({"record":{"fileName":"a","savedAt":"t","x":1}})")},
      {"a revision that is not an integer", framed(R"({"record":{"fileName":"a","savedAt":"t"},"expectedRevision":1.5})")},
      {"a JSON body", json{{"input", json::parse(head)}}},
  };
  for (const auto& [name, body] : cases) {
    EXPECT_EQ(host_.envelopeOf(host_.call("recovery_commit", body)), json::parse(R"({"ok":false,"error":{"code":"invalid_request"}})"))
        << name;
  }
  // An accepted commit would have created the folder, so its absence shows that the refusals came
  // before the store did any work.
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(store_->locked());
}

TEST_F(RecoveryCommands, ClearsTheNamedRevision) {
  ASSERT_EQ(commit(json::parse(R"({"record":{"fileName":"a","savedAt":"t"},"expectedRevision":null})"))["ok"], true);
  // A revision other than the current one is refused and the answer names the current one, 1. The
  // record survives, since the next clear with 1 succeeds.
  EXPECT_EQ(host_.envelopeOf(host_.call("recovery_clear", json{{"input", {{"expectedRevision", 2}}}})),
            json::parse(R"({"ok":false,"error":{"code":"recovery_conflict","detail":{"currentRevision":1}}})"));
  EXPECT_EQ(host_.envelopeOf(host_.call("recovery_clear", json{{"input", {{"expectedRevision", 1}}}})),
            json::parse(R"({"ok":true,"value":null})"));
  // Once cleared there is no revision to match, so repeating the clear is a conflict. The missing
  // revision is reported as false, not as null or 0.
  EXPECT_EQ(host_.envelopeOf(host_.call("recovery_clear", json{{"input", {{"expectedRevision", 1}}}})),
            json::parse(R"({"ok":false,"error":{"code":"recovery_conflict","detail":{"currentRevision":false}}})"));
}

TEST_F(RecoveryCommands, ExportsTheUnreadableOriginalByteForByte) {
  auto exportOriginal = [&] {
    return host_.envelopeOf(host_.call("recovery_export_original", json{{"input", {{"suggestedName", "Plan: copy"}}}}));
  };
  // Nothing damaged exists yet. The dialog count at the end of the test shows that this refusal
  // came before any dialog was opened.
  EXPECT_EQ(exportOriginal(), json::parse(R"({"ok":false,"error":{"code":"not_found"}})"));

  Bytes damaged = slot(3);
  // Flipping one bit leaves the length unchanged, so only the content check can notice the damage.
  damaged.back() ^= 1;  // the digest no longer matches
  put("slot-a.qvlr", damaged);
  // The 20 characters are exactly the status member with its comma. The read also matters for the
  // export, which later compares the file with what was read.
  ASSERT_EQ(read().first.substr(0, 20), R"({"status":"corrupt",)");
  // The scripted answer has no extension; the export adds it, so "saved" becomes "saved.qvlr" on
  // disk and in the descriptor.
  host_.platform.scriptFileAnswer((root_ / "saved").string());
  const json exported = exportOriginal();
  ASSERT_EQ(exported["ok"], true) << exported;
  EXPECT_EQ(exported["value"]["delivery"], "durable");
  EXPECT_EQ(exported["value"]["descriptor"]["displayName"], "saved.qvlr");
  // The copy must contain the flipped bit too: the export passes on the damaged bytes and repairs
  // nothing.
  EXPECT_EQ(readAll(root_ / "saved.qvlr"), std::string(damaged.begin(), damaged.end()));
  const auto& dialog = host_.platform.fileDialogs().back();
  // The colon of "Plan: copy" is replaced by an underscore and the extension is appended.
  EXPECT_EQ(dialog.suggested_name, "Plan_ copy.qvlr");
  EXPECT_EQ(dialog.filters[0].name, "Quillabrandt recovery copy");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"qvlr"});

  // The damaged file was replaced since it was read.
  put("slot-a.qvlr", bytesOf("something else"));
  EXPECT_EQ(exportOriginal(), json::parse(R"({"ok":false,"error":{"code":"file_changed"}})"));
  // Still the one dialog of the successful export: the changed file was noticed before the user
  // was asked for a place.
  EXPECT_EQ(host_.platform.fileDialogs().size(), 1u);
}

}  // namespace
