// The recovery store over a real folder: choosing the current copy,
// revisions, quarantine, clear and the sweep; then every operation under
// injected failures and cut power, checked by a fresh store afterwards; then
// the folder lock between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recovery/recovery_store_state.hpp"
#include "storage/file_io.hpp"
#include "support/crash_fs.hpp"
#include "support/fault_fs.hpp"

namespace {

namespace fs = std::filesystem;
using qb::storage::FsCall;
using qb::protocol::AppError;
using qb::protocol::ErrorCode;
using qb::recovery::RecordFields;
using qb::recovery::RecoveryStoreState;
using Bytes = std::vector<std::uint8_t>;

// With `secrets` set, `n` is ignored and encryption and ciphertext take the place of the data.
// Otherwise `n` is the sole difference between two envelopes, so a test can tell from the bytes
// which commit it is looking at.
std::string envelope(int n, bool secrets = false) {
  return R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":)" +
         std::string(secrets ? "true" : "false") +
         (secrets ? R"(,"encryption":{},"ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA"})" : R"(,"data":{"n":)" + std::to_string(n) + "}}");
}
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Commits and prepared slots share these fields. That is why a slot written by commit can be
// compared byte for byte with slotText: any field that differed would change the image.
const RecordFields kFields{"plan.quillabrandt", std::nullopt, "2026-01-31T08:15:00.000Z"};

// Revision and contents are separate arguments, so two slots can carry the same revision with
// different envelopes, as the tie test needs (revision 3 with 30 and with 31).
Bytes slotImage(std::uint64_t revision, int n) {
  return qb::recovery::buildRecoverySlot(revision, kFields, false, bytesOf(envelope(n)));
}
std::string slotText(std::uint64_t revision, int n) {
  const Bytes image = slotImage(revision, n);
  return {image.begin(), image.end()};
}

// Everything in a folder, name to bytes.
using Listing = std::map<std::string, std::string>;
// A folder that does not exist gives an empty listing instead of an exception, so callers can use
// it before the store has made anything. A subfolder is listed by a marker, not by its contents.
// The map keeps names in byte order, which the tests on damaged copies depend on.
Listing listing(const fs::path& folder) {
  Listing out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().filename().string()] =
        entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Reports a refusal as a failure that does not stop the test, then answers 0. As the first commit
// gives revision 1, a caller's comparison with the expected revision fails too.
std::uint64_t revisionOf(const std::variant<std::uint64_t, AppError>& answer) {
  if (const auto* error = std::get_if<AppError>(&answer)) {
    ADD_FAILURE() << "refused: " << qb::protocol::errorCodeName(error->code);
    return 0;
  }
  return std::get<std::uint64_t>(answer);
}

// The process id in the root's name keeps test processes running side by side apart. SetUp works
// out the path of the folder but does not create it, so a test that never calls put() sees the
// store make the folder itself. A forked child inherits the finished path and so works in its
// parent's folder.
class RecoveryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qb-recovery-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    folder_ = root_ / "data" / "recovery";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates missing folders with default permissions and overwrites a file of the same name. A
  // test about the permissions the store gives its folders must therefore not call this first.
  void put(const std::string& name, const Bytes& bytes) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
  }
  void put(const std::string& name, const std::string& text) { put(name, bytesOf(text)); }
  // Each call gives a separate store, which takes the folder lock at its first command and not
  // here. The store keeps using `ops`, so a FaultFs passed in must be declared before the store in
  // order to outlive it.
  std::unique_ptr<RecoveryStoreState> store(qb::storage::FsOps& ops = qb::storage::systemFs()) {
    return std::make_unique<RecoveryStoreState>(folder_, ops);
  }
  // Names come in the byte order of the listing, not in order of age: "-0-1.qvlr" sorts before
  // "-0.qvlr" because '-' is a smaller byte than '.'.
  std::vector<std::string> damagedCopies() const {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : listing(folder_)) {
      if (name.starts_with("damaged-")) names.push_back(name);
    }
    return names;
  }

  fs::path root_;
  fs::path folder_;
};

TEST_F(RecoveryStore, ReadsTheNewerSlotAndWritesOverTheOlder) {
  put("slot-a.qvlr", slotImage(4, 4));
  put("slot-b.qvlr", slotImage(5, 5));
  auto s = store();
  const auto read = s->read();
  EXPECT_EQ(read.status, "ready");
  ASSERT_TRUE(read.record && read.previous);
  EXPECT_EQ(read.record->revision, 5u);
  EXPECT_EQ(read.record->envelope, bytesOf(envelope(5)));
  EXPECT_EQ(read.previous->revision, 4u);
  EXPECT_FALSE(read.error);

  // The current copy is revision 5 in slot b, so the commit based on 5 writes revision 6 into slot
  // a. Slot b must stay byte for byte the same: it is the copy to fall back on if the write does
  // not finish.
  EXPECT_EQ(revisionOf(s->commit(kFields, 5, bytesOf(envelope(6)))), 6u);
  const auto files = listing(folder_);
  EXPECT_EQ(files.at("slot-a.qvlr"), slotText(6, 6));
  EXPECT_EQ(files.at("slot-b.qvlr"), slotText(5, 5));
  // put() created this slot with default permissions, so owner read and write alone must come from
  // the commit.
  EXPECT_EQ(fs::status(folder_ / "slot-a.qvlr").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RecoveryStore, ATieMakesSlotZeroCurrent) {
  put("slot-a.qvlr", slotImage(3, 30));
  put("slot-b.qvlr", slotImage(3, 31));
  auto s = store();
  // Both slots say revision 3, so the envelope shows which one was chosen: 30 is slot a. The
  // commit then has to go to slot b, as writing to slot a would destroy the copy just shown as
  // current.
  EXPECT_EQ(s->read().record->envelope, bytesOf(envelope(30)));
  EXPECT_EQ(revisionOf(s->commit(kFields, 3, bytesOf(envelope(4)))), 4u);
  EXPECT_EQ(listing(folder_).at("slot-b.qvlr"), slotText(4, 4));
}

TEST_F(RecoveryStore, EveryCommitNamesTheRevisionItWasBasedOn) {
  auto s = store();
  const auto fresh = s->read();
  EXPECT_EQ(fresh.status, "missing");
  EXPECT_FALSE(fresh.record || fresh.previous || fresh.error || fresh.original_bytes);
  // When there is no copy the conflict carries false in place of a number, so a caller can tell
  // "nothing stored" from any revision.
  const AppError no_copy = AppError(ErrorCode::RecoveryConflict).withDetail({{"currentRevision", false}});
  // An expected revision of 0 is not the same as none. On an empty store 0 is a conflict, while
  // nullopt is accepted and starts at revision 1.
  EXPECT_EQ(std::get<AppError>(s->commit(kFields, 0, bytesOf(envelope(1)))), no_copy);
  EXPECT_EQ(revisionOf(s->commit(kFields, std::nullopt, bytesOf(envelope(1)))), 1u);
  EXPECT_TRUE(listing(folder_).count("slot-a.qvlr"));
  // The store made its folder, and the folders above it, private.
  EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  const Listing before = listing(folder_);
  const AppError stale = AppError(ErrorCode::RecoveryConflict).withDetail({{"currentRevision", 1}});
  // With revision 1 stored, a missing, a lower and a higher expectation are all refused with the
  // same answer, which names the revision the caller should have based its commit on.
  for (const std::optional<std::uint64_t> expected : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0),
                                                      std::optional<std::uint64_t>(2)}) {
    EXPECT_EQ(std::get<AppError>(s->commit(kFields, expected, bytesOf(envelope(2)))), stale);
  }
  // clear follows the same rule as commit and gives the same conflict. The listing compared below
  // also covers the lock file, so a refused command may not leave any trace in the folder.
  EXPECT_EQ(s->clear(7).value(), stale);
  EXPECT_EQ(listing(folder_), before);
}

TEST_F(RecoveryStore, RefusesRecordsItMustNotKeepAndChangesNothing) {
  auto s = store();
  ASSERT_EQ(revisionOf(s->commit(kFields, std::nullopt, bytesOf(envelope(1)))), 1u);
  const Listing before = listing(folder_);
  struct Case {
    std::string name;
    RecordFields fields;
    std::string envelope;
    ErrorCode code;
  };
  const std::vector<Case> cases = {
      {"an envelope with the AI key", kFields, envelope(0, true), ErrorCode::InvalidRequest},
      {"a plain envelope with the AI key in the clear", kFields,
       R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,)"
       R"("data":{"personalAI":{"settings":{"apiKey":"sk-or-v1-in-the-clear"}}}})",
       ErrorCode::InvalidRequest},
      {"not an envelope", kFields, "{}", ErrorCode::InvalidRequest},
      {"a name with a slash", {"a/b", std::nullopt, "t"}, envelope(2), ErrorCode::InvalidRequest},
      {"a malformed digest", {"a", "ABC", "t"}, envelope(2), ErrorCode::InvalidRequest},
      {"a time with a space", {"a", std::nullopt, "1 2"}, envelope(2), ErrorCode::InvalidRequest},
  };
  for (const auto& c : cases) {
    // Each case names revision 1, which is the current one, so a conflict cannot be the reason for
    // the refusal and the code must come from checking the record itself.
    const auto answer = s->commit(c.fields, 1, bytesOf(c.envelope));
    // This has to stop the test on failure, because std::get on the wrong alternative would throw
    // and hide which case was accepted.
    ASSERT_TRUE(std::holds_alternative<AppError>(answer)) << c.name;
    EXPECT_EQ(std::get<AppError>(answer).code, c.code) << c.name;
  }
  std::string huge = envelope(2);
  // Pads a valid envelope with spaces to 75 × 1,048,576 + 1 bytes. Trailing spaces are still valid
  // JSON, so size is the one thing left to refuse.
  huge.resize(78'643'201, ' ');
  EXPECT_EQ(std::get<AppError>(s->commit(kFields, 1, bytesOf(huge))).code, ErrorCode::FileTooLarge);
  EXPECT_EQ(listing(folder_), before);
}

TEST_F(RecoveryStore, ADamagedSlotBesideAValidOneIsShownThenMovedAside) {
  put("slot-a.qvlr", slotImage(3, 3));
  put("slot-b.qvlr", "torn");
  auto s = store();
  const auto read = s->read();
  EXPECT_EQ(read.status, "ready");
  EXPECT_EQ(read.record->revision, 3u);
  ASSERT_TRUE(read.error);
  EXPECT_EQ(*read.error, AppError(ErrorCode::RecoveryCorrupt, "a damaged copy was kept aside; the latest valid copy is shown")
                             .withDetail({{"fallback", true}}));
  EXPECT_EQ(listing(folder_).at("slot-b.qvlr"), "torn");  // left where it is

  // Slot b holds no valid copy, so it is the target. Its bytes are moved to a damaged- name before
  // revision 4 takes the place, and slot a with revision 3 is not touched.
  EXPECT_EQ(revisionOf(s->commit(kFields, 3, bytesOf(envelope(4)))), 4u);
  const auto copies = damagedCopies();
  ASSERT_EQ(copies.size(), 1u);
  // The number before the extension is the slot the copy came from, here 1 for slot b.
  EXPECT_TRUE(copies[0].ends_with("-1.qvlr")) << copies[0];
  EXPECT_EQ(listing(folder_).at(copies[0]), "torn");
  // Both slots are valid now, so the fallback notice is gone, although the damaged copy is still
  // in the folder under its own name.
  EXPECT_EQ(s->read().error, std::nullopt);
}

TEST_F(RecoveryStore, BothDamagedOffersTheOriginalAndAFreshCommitStartsAgain) {
  put("slot-a.qvlr", "first torn copy");
  put("slot-b.qvlr", "second");
  auto s = store();
  const auto read = s->read();
  EXPECT_EQ(read.status, "corrupt");
  EXPECT_EQ(read.error, AppError(ErrorCode::RecoveryCorrupt));
  EXPECT_FALSE(read.record);
  // This is the size of slot a's content, 15 bytes. Slot b's has 6, so the figure also shows which
  // of the two is being offered.
  EXPECT_EQ(read.original_bytes, std::string("first torn copy").size());
  EXPECT_TRUE(s->holdsUnreadableOriginal());

  // Damaged slots do not count as a current copy. The commit must therefore expect none, and
  // numbering starts again at 1 even though both slot files exist.
  EXPECT_EQ(revisionOf(s->commit(kFields, std::nullopt, bytesOf(envelope(1)))), 1u);
  // Both torn slots are moved aside by this one commit, not just the one it writes to, which
  // leaves slot b absent.
  EXPECT_EQ(damagedCopies().size(), 2u);
  EXPECT_FALSE(listing(folder_).count("slot-b.qvlr"));
  // The next read finds a valid copy and lets the original go.
  EXPECT_EQ(s->read().status, "ready");
  EXPECT_FALSE(s->holdsUnreadableOriginal());
}

TEST_F(RecoveryStore, KeepsTheThreeNewestDamagedCopiesByTimeAndNumber) {
  fs::create_directories(folder_);
  auto& ops = qb::storage::systemFs();
  // Two in one millisecond keep both names.
  for (int i = 0; i < 2; ++i) {
    put("slot-a.qvlr", "copy " + std::to_string(i));
    ASSERT_EQ(qb::recovery::quarantineDamagedSlot(ops, folder_.string(), 0, 1000), std::nullopt);
  }
  // "copy 0" took the plain name and "copy 1" the one with the added -1, because the first name
  // was in use. The listing shows them the other way round, as it sorts by bytes.
  EXPECT_EQ(damagedCopies(), (std::vector<std::string>{"damaged-0000000000001000-0-1.qvlr", "damaged-0000000000001000-0.qvlr"}));
  put("slot-b.qvlr", "copy 2");
  ASSERT_EQ(qb::recovery::quarantineDamagedSlot(ops, folder_.string(), 1, 1000), std::nullopt);
  put("slot-a.qvlr", "copy 3");
  // This makes a fourth copy that is also the oldest, so it is removed by the very call that moved
  // it aside. Being the latest to arrive does not protect a copy; its time decides.
  ASSERT_EQ(qb::recovery::quarantineDamagedSlot(ops, folder_.string(), 0, 999), std::nullopt);
  // The oldest is the one of 999 ms, then …-0.qvlr before its -1: by name
  // -0-1 would have gone first.
  EXPECT_EQ(damagedCopies(), (std::vector<std::string>{"damaged-0000000000001000-0-1.qvlr", "damaged-0000000000001000-0.qvlr",
                                                       "damaged-0000000000001000-1.qvlr"}));
  put("slot-a.qvlr", "copy 4");
  ASSERT_EQ(qb::recovery::quarantineDamagedSlot(ops, folder_.string(), 0, 2000), std::nullopt);
  const Listing files = listing(folder_);
  EXPECT_EQ(damagedCopies(), (std::vector<std::string>{"damaged-0000000000001000-0-1.qvlr", "damaged-0000000000001000-1.qvlr",
                                                       "damaged-0000000000002000-0.qvlr"}));
  EXPECT_EQ(files.at("damaged-0000000000001000-0-1.qvlr"), "copy 1");
  EXPECT_EQ(files.at("damaged-0000000000002000-0.qvlr"), "copy 4");
}

TEST_F(RecoveryStore, ClearDeletesTheOtherSlotFirstAndMovesDamagedOnesAside) {
  put("slot-a.qvlr", slotImage(4, 4));
  put("slot-b.qvlr", slotImage(5, 5));
  // Declared before the store because the store refers to it: locals are destroyed in reverse
  // order, so the store goes first.
  qb::storage::FaultFs fault(qb::storage::systemFs());
  auto s = store(fault);
  // The second deletion fails: the older copy is gone already, the current one stays.
  fault.fail(FsCall::Unlink, 2, EIO);
  ASSERT_TRUE(s->clear(5));
  // Had the current slot been deleted first, the failure would have left revision 4 behind and an
  // older copy would have come back as current.
  EXPECT_EQ(s->read().record->revision, 5u);
  EXPECT_FALSE(listing(folder_).count("slot-a.qvlr"));
  // The failed clear left revision 5 in place, so the same call can simply be repeated with the
  // same expected revision.
  EXPECT_EQ(s->clear(5), std::nullopt);
  EXPECT_EQ(s->read().status, "missing");
  // Clearing an empty store is a conflict and not a silent success, since revision 5 is no longer
  // there.
  EXPECT_EQ(s->clear(5).value(),
            AppError(ErrorCode::RecoveryConflict).withDetail({{"currentRevision", false}}));

  put("slot-a.qvlr", "torn");
  put("slot-b.qvlr", slotImage(2, 2));
  // The valid slot is deleted, but the torn one becomes a damaged copy, as its bytes may be all
  // that is left of something the user wants back.
  EXPECT_EQ(s->clear(2), std::nullopt);
  EXPECT_EQ(damagedCopies().size(), 1u);
  EXPECT_EQ(s->read().status, "missing");
}

TEST_F(RecoveryStore, TheFirstCommandSweepsLeftoverTemporaryFiles) {
  // The sweep needs both the .qvl- prefix and the .tmp suffix. The two files below that have just
  // one of them must survive.
  put(".qvl-0123456789abcdef.tmp", "half");
  put(".qvl-x.tmp", "half");
  put(".qvl-x", "kept");
  put("notes.tmp", "kept");
  auto s = store();
  // Constructing the store does not take the lock. The first command does, and it sweeps the
  // folder in the same step.
  EXPECT_FALSE(s->locked());
  EXPECT_EQ(s->read().status, "missing");
  EXPECT_TRUE(s->locked());
  EXPECT_EQ(listing(folder_), (Listing{{".qvl-x", "kept"}, {"notes.tmp", "kept"}, {"recovery.lock", ""}}));
  EXPECT_EQ(fs::status(folder_ / "recovery.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RecoveryStore, AnOperationAbandonedMidwayLeavesTheStoreUnavailable) {
  put("slot-a.qvlr", slotImage(1, 1));
  qb::storage::FaultFs fault(qb::storage::systemFs());
  auto s = store(fault);
  ASSERT_EQ(s->read().status, "ready");
  // calls() counts from the start of this FaultFs, including those made by the read above, so
  // adding one picks the next Create call, which falls inside the commit.
  fault.before(FsCall::Create, fault.calls(FsCall::Create) + 1, [] { throw std::runtime_error("injected"); });
  EXPECT_THROW(s->commit(kFields, 1, bytesOf(envelope(2))), std::runtime_error);
  // The folder is in an unknown state for this store: every command refuses.
  EXPECT_EQ(s->read().status, "unavailable");
  EXPECT_EQ(std::get<AppError>(s->commit(kFields, 1, bytesOf(envelope(2)))).code, ErrorCode::RecoveryUnavailable);
  EXPECT_EQ(s->clear(1), AppError(ErrorCode::RecoveryUnavailable));
}

TEST_F(RecoveryStore, WithoutAFolderOrWithAnUnusableOneEveryCommandIsUnavailable) {
  RecoveryStoreState none(std::nullopt);
  // With no folder configured there is nothing to lock or read, yet every command still gives an
  // ordinary answer instead of throwing.
  EXPECT_EQ(none.read().status, "unavailable");
  EXPECT_EQ(std::get<AppError>(none.commit(kFields, std::nullopt, bytesOf(envelope(1)))).code,
            ErrorCode::RecoveryUnavailable);
  fs::create_directories(root_);
  // A plain file named "data" stands where the parent folder should be, so the recovery folder
  // below it cannot be created.
  std::ofstream(root_ / "data") << "a file where the folder should be";
  auto s = store();
  const auto read = s->read();
  EXPECT_EQ(read.status, "unavailable");
  EXPECT_EQ(read.error, AppError(ErrorCode::RecoveryUnavailable));
}

// ---- failures and power cuts

struct Scenario {
  std::string name;
  // Files are placed through a callback, so the same layout can be built in the real folder or
  // inside a CrashFs.
  std::function<void(const std::function<void(const std::string&, const Bytes&)>& put)> setup;
  bool clear = false;  // the operation: clear, or a commit on top of the current copy
};

std::vector<Scenario> scenarios() {
  return {
      {"fresh folder", [](auto&) {}},
      {"one valid slot", [](auto& put) { put("slot-a.qvlr", slotImage(3, 3)); }},
      {"two valid slots", [](auto& put) {
         // Slot b is current, so a commit writes over slot a. The "clear" scenario uses the same
         // two slots with the other operation.
         put("slot-a.qvlr", slotImage(4, 4));
         put("slot-b.qvlr", slotImage(5, 5));
       }},
      {"damaged target", [](auto& put) {
         // The commit must write where the torn copy lies, so moving that copy aside becomes part
         // of the sequence being interrupted.
         put("slot-a.qvlr", slotImage(3, 3));
         put("slot-b.qvlr", bytesOf("torn"));
       }},
      {"both damaged", [](auto& put) {
         put("slot-a.qvlr", bytesOf("torn a"));
         put("slot-b.qvlr", bytesOf("torn b"));
       }},
      {"fourth quarantine", [](auto& put) {
         // Gives the times 1001, 1002 and 1003, all far older than the clock's own. Moving slot b
         // aside then makes a fourth copy, and the commit also has to delete the oldest.
         for (int i = 1; i <= 3; ++i) put("damaged-000000000000100" + std::to_string(i) + "-1.qvlr", bytesOf("old"));
         put("slot-a.qvlr", slotImage(3, 3));
         put("slot-b.qvlr", bytesOf("torn"));
       }},
      {"clear", [](auto& put) {
         put("slot-a.qvlr", slotImage(4, 4));
         put("slot-b.qvlr", slotImage(5, 5));
       }, true},
  };
}

// What a store over the folder sees: the current revision (0 for none)
// and its envelope.
struct Seen {
  std::string status;
  std::uint64_t revision = 0;
  Bytes envelope;
};
Seen see(RecoveryStoreState& store) {
  // For a new store this is the first command, so it takes the lock and sweeps temporary files.
  // Anything the callers check in the folder afterwards is seen after that sweep.
  const auto read = store.read();
  Seen seen{std::string(read.status), read.record ? read.record->revision : 0, {}};
  if (read.record) seen.envelope = read.record->envelope;
  return seen;
}

// Runs the scenario's operation; whether it answered success.
bool operate(RecoveryStoreState& store, const Scenario& scenario, std::uint64_t current, std::optional<AppError>& error) {
  if (scenario.clear) {
    error = store.clear(current);
    return !error;
  }
  // Seen uses 0 for "no copy", while commit wants nullopt for it. The envelope's number is the
  // revision it should get, so on top of revision 5 it commits envelope(6) and checkAfter can work
  // out the expected bytes.
  auto answer = store.commit(kFields, current == 0 ? std::nullopt : std::optional<std::uint64_t>(current),
                             bytesOf(envelope(static_cast<int>(current) + 1)));
  if (auto* refused = std::get_if<AppError>(&answer)) {
    error = *refused;
    return false;
  }
  EXPECT_EQ(std::get<std::uint64_t>(answer), current + 1);  // rises by exactly one
  return true;
}

// The invariants after an operation that answered `succeeded`, seen by a
// fresh store: never an older revision, never "corrupt" while a valid copy
// existed, a success is there to read, no damaged copy lost below three and
// no temporary file left after the first command.
void checkAfter(const Scenario& scenario, const Seen& before, bool succeeded, const Seen& after,
                std::size_t damaged_before, std::size_t damaged_after, bool temp_left, const std::string& where) {
  SCOPED_TRACE(scenario.name + " " + where);
  EXPECT_FALSE(temp_left);
  // Three is the most that is kept, so a larger count may shrink to three: the fourth quarantine
  // starts with three copies and one torn slot, and 4 may become 3 but not 2.
  EXPECT_GE(damaged_after, std::min<std::size_t>(damaged_before, 3));
  if (scenario.clear) {
    if (succeeded) {
      EXPECT_EQ(after.status, "missing");
    } else {
      // A clear that failed may still have deleted everything, for instance when a later step
      // failed, so "missing" is allowed. With slots 4 and 5, seeing 4 is not: the older copy must
      // never become current.
      EXPECT_TRUE(after.revision == before.revision || after.status == "missing") << after.revision;
    }
    return;
  }
  // Revision 0 also covers the scenario with both slots damaged, where "corrupt" is the right
  // answer until a commit has succeeded.
  if (before.revision != 0) {
    EXPECT_NE(after.status, "corrupt");
  }
  // A refused commit may still have put its record in place, so from revision 5 both 5 and 6 are
  // accepted. A success narrows this to 6 below.
  EXPECT_TRUE(after.revision == before.revision || after.revision == before.revision + 1) << after.revision;
  if (succeeded) {
    EXPECT_EQ(after.revision, before.revision + 1);
    EXPECT_EQ(after.envelope, bytesOf(envelope(static_cast<int>(before.revision) + 1)));
  }
  // If the revision did not move, its contents must not have moved either. Revision 0 has no
  // envelope to compare.
  if (after.revision == before.revision && before.revision != 0) {
    EXPECT_EQ(after.envelope, before.envelope);
  }
}

class RecoveryFaults : public RecoveryStore {
 protected:
  // The scenario's folder; none at all for a fresh one.
  void reset(const Scenario& scenario) {
    // Removes the lock file along with the rest, so each run starts as the first command on its
    // folder.
    fs::remove_all(root_);
    scenario.setup([this](const std::string& name, const Bytes& bytes) { put(name, bytes); });
  }
  // Damaged copies and damaged slots: what must never be lost below three.
  static std::size_t damagedCount(qb::storage::FsOps& ops, const std::string& folder,
                                  const std::vector<std::string>& names) {
    // Damaged copies and damaged slots are added together, so moving a torn slot aside leaves the
    // total as it was, and a loss shows at whatever point the operation stopped. The names come
    // from the caller, as they may be those of a CrashFs.
    std::size_t n = 0;
    for (const auto& name : names) n += name.starts_with("damaged-") ? 1 : 0;
    for (int slot = 0; slot < 2; ++slot) {
      n += std::holds_alternative<qb::recovery::SlotDamaged>(qb::recovery::readRecoverySlot(ops, folder, slot)) ? 1 : 0;
    }
    return n;
  }
  std::size_t damagedCount() const {
    // Reads through the system's own file calls and not through a FaultFs, so counting neither
    // uses up nor triggers an injected failure.
    std::vector<std::string> names;
    for (const auto& [name, bytes] : listing(folder_)) names.push_back(name);
    return damagedCount(qb::storage::systemFs(), folder_.string(), names);
  }
  bool tempLeft() const {
    for (const auto& [name, bytes] : listing(folder_)) {
      if (name.starts_with(".qvl-")) return true;
    }
    return false;
  }
  // What the scenario holds before the operation, read by a store of its own.
  Seen before(const Scenario& scenario) {
    // The read adds a lock file to the folder, so tests that go on to use the real folder call
    // reset again before the operation.
    reset(scenario);
    auto s = store();
    return see(*s);
  }
  static int totalCalls(const qb::storage::FaultFs& fault) {
    int total = 0;
    // Relies on the kinds being numbered from 0 without gaps and on List being the last. A kind
    // added after it would be left out of the total.
    for (int kind = 0; kind <= static_cast<int>(FsCall::List); ++kind) total += fault.calls(static_cast<FsCall>(kind));
    return total;
  }
};

// In the manner of an I/O-error loop: the operation runs as the first
// command of a process (the lock, the sweep and all), once to count its
// calls, then once for every call of every kind failed with each error.
TEST_F(RecoveryFaults, EveryFailedCallAnswersAFailureAndLeavesAReadableStore) {
  // Only these kinds are made to fail. Others, such as List, go through unchanged.
  const std::vector<FsCall> kinds = {FsCall::Mkdir, FsCall::Open,   FsCall::Create, FsCall::Write,
                                     FsCall::Sync,  FsCall::Rename, FsCall::Link,   FsCall::Unlink};
  int runs = 0;
  for (const auto& scenario : scenarios()) {
    const Seen was = before(scenario);
    reset(scenario);
    qb::storage::FaultFs counter(qb::storage::systemFs());
    {
      auto s = store(counter);
      std::optional<AppError> error;
      // A run without faults must succeed, or the counts taken from it would not cover the whole
      // operation.
      ASSERT_TRUE(operate(*s, scenario, was.revision, error)) << scenario.name;
    }
    for (const FsCall kind : kinds) {
      for (int n = 1; n <= counter.calls(kind); ++n) {
        for (const int error_number : {ENOSPC, EIO, EACCES}) {
          reset(scenario);
          const std::size_t damaged_before = damagedCount();
          const std::string where = "call kind " + std::to_string(static_cast<int>(kind)) + " #" + std::to_string(n) +
                                    " errno " + std::to_string(error_number);
          // A new FaultFs for every run starts its count at zero, so #n means the same call as in
          // the counting run.
          qb::storage::FaultFs fault(qb::storage::systemFs());
          fault.fail(kind, n, error_number);
          std::optional<AppError> refused;
          bool succeeded = false;
          {
            // The inner scope ends this store, and with it its hold on the lock, before the fresh
            // store opens the same folder.
            auto s = store(fault);
            succeeded = operate(*s, scenario, was.revision, refused);
          }
          if (refused) {
            // A file failure's own code, the store unusable when its lock
            // could not be taken, or the conflict a slot that could not be
            // read as valid leads to; never internal.
            const ErrorCode code = refused->code;
            EXPECT_TRUE(code == qb::files::fileFailureError(qb::storage::classifyErrno(error_number)).code ||
                        code == ErrorCode::ReplaceFailed || code == ErrorCode::WriteFailed ||
                        code == ErrorCode::NotFound || code == ErrorCode::RecoveryConflict ||
                        code == ErrorCode::RecoveryUnavailable)
                << scenario.name << " " << where << ": " << qb::protocol::errorCodeName(code);
          }
          auto fresh = store();
          const Seen after = see(*fresh);
          checkAfter(scenario, was, succeeded, after, damaged_before, damagedCount(), tempLeft(), where);
          ++runs;
        }
      }
    }
  }
  // Guards against loops that quietly run empty. With three errors per call, more than 300 runs
  // means over 100 different calls were failed.
  EXPECT_GT(runs, 300);
}

TEST_F(RecoveryFaults, APowerCutAtAnyCallKeepsTheNewOrThePreviousCopy) {
  const std::string folder = "/data/recovery";
  for (const auto& scenario : scenarios()) {
    auto build = [&](qb::storage::CrashFs& crash) {
      // Only the parent folder is made here, so in the fresh scenario the store has to create the
      // recovery folder itself, and that creation is cut short as well.
      crash.makeFolder("/data");
      scenario.setup([&](const std::string& name, const Bytes& bytes) { crash.putFile(folder + "/" + name, bytes, 0600); });
    };
    // The starting state is read from the real folder. It holds for the CrashFs too, because both
    // are filled by the same setup.
    const Seen was = before(scenario);
    int calls = 0;
    {
      qb::storage::CrashFs crash;
      build(crash);
      RecoveryStoreState s(fs::path(folder), crash);
      std::optional<AppError> error;
      ASSERT_TRUE(operate(s, scenario, was.revision, error)) << scenario.name;
      calls = crash.callCount();
    }
    // Going one past the last call lets the operation finish and answer success before power is
    // lost. checkAfter then demands that the new revision was already flushed.
    for (int k = 1; k <= calls + 1; ++k) {
      qb::storage::CrashFs crash;
      build(crash);
      const std::size_t damaged_before = damagedCount(crash, folder, crash.list(folder));
      bool succeeded = false;
      {
        RecoveryStoreState s(fs::path(folder), crash);
        // Setup and the count of damaged copies have already used this CrashFs, so the cut is
        // placed k calls from here and not from its beginning.
        crash.cutPowerAt(crash.callCount() + k);
        std::optional<AppError> error;
        succeeded = operate(s, scenario, was.revision, error);
        crash.cutPower();  // whatever was not flushed is lost, finished or not
        crash.powerOn();
      }
      RecoveryStoreState fresh(fs::path(folder), crash);
      const Seen after = see(fresh);
      bool temp_left = false;
      // Listed after see(), so the fresh store's sweep has run and a remaining .qvl- file is one
      // it missed.
      for (const auto& name : crash.list(folder)) temp_left = temp_left || name.starts_with(".qvl-");
      checkAfter(scenario, was, succeeded, after, damaged_before, damagedCount(crash, folder, crash.list(folder)),
                 temp_left, "power cut at call " + std::to_string(k));
    }
  }
}

TEST_F(RecoveryFaults, AProcessEndedAtAnyCallKeepsTheNewOrThePreviousCopy) {
  for (const auto& scenario : scenarios()) {
    const Seen was = before(scenario);
    reset(scenario);
    int calls = 0;
    {
      qb::storage::FaultFs counter(qb::storage::systemFs());
      {
        auto s = store(counter);
        std::optional<AppError> error;
        ASSERT_TRUE(operate(*s, scenario, was.revision, error)) << scenario.name;
      }
      // Taken after the store is gone, so any calls made while closing it are counted as points to
      // stop at as well.
      calls = totalCalls(counter);
    }
    for (int k = 1; k <= calls; ++k) {
      reset(scenario);
      const std::size_t damaged_before = damagedCount();
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        qb::storage::FaultFs fault(qb::storage::systemFs());
        // _exit runs no destructors and no test teardown, so the folder stays just as it was
        // before call k, and the child cannot delete the folder its parent is about to check.
        fault.beforeCallNumber(k, [] { ::_exit(0); });
        RecoveryStoreState s(folder_, fault);
        std::optional<AppError> error;
        operate(s, scenario, was.revision, error);
        ::_exit(1);  // the operation ended before call k
      }
      int status = 0;
      // The child has to be gone before the folder is opened again, since its lock lasts until the
      // process ends.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      auto fresh = store();
      const Seen after = see(*fresh);
      // Ended midway: whichever copy is there must be whole.
      checkAfter(scenario, was, false, after, damaged_before, damagedCount(), tempLeft(),
                 "process ended before call " + std::to_string(k));
    }
  }
}

// ---- the folder lock between processes

// Starts this test binary again as a helper that holds the store of
// `folder` (and, asked to, starts a child of its own); answers its pid and
// the line it printed once it held the lock.
struct Helper {
  pid_t pid = -1;
  std::string line;
};
Helper startHolder(const fs::path& folder, bool spawn_child) {
  int out[2];
  // The default pid of -1 tells the caller that nothing was started.
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::setenv("QB_RECOVERY_HOLD", folder.c_str(), 1);
    ::setenv("QB_RECOVERY_HOLD_SPAWN", spawn_child ? "1" : "0", 1);
    ::execl("/proc/self/exe", "host_tests", "--gtest_filter=RecoveryLockHelper.DISABLED_HoldsTheStore",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  Helper helper{pid, {}};
  // The helper writes one line once it holds the lock; gtest's own output follows.
  FILE* in = ::fdopen(out[0], "r");
  char buffer[256];
  // Skips what the test framework prints before the helper's line. The parent has closed its own
  // write end, so if the helper dies early the loop ends and `line` stays empty instead of the
  // read waiting forever.
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    const std::string text(buffer);
    if (text.starts_with("held")) {
      helper.line = text;
      break;
    }
  }
  // Keeps reading so the helper can never block on a full pipe. The thread is detached because it
  // ends only when every holder of the write end is gone, which includes the helper's own child.
  std::thread([in] {
    char sink[256];
    while (std::fgets(sink, sizeof sink, in) != nullptr) {
    }
    std::fclose(in);
  }).detach();
  return helper;
}

// The DISABLED_ prefix keeps this out of normal runs, where it would wait forever. startHolder
// runs it by name with the flag that allows disabled tests.
TEST(RecoveryLockHelper, DISABLED_HoldsTheStore) {
  const char* folder = std::getenv("QB_RECOVERY_HOLD");
  ASSERT_NE(folder, nullptr);
  RecoveryStoreState store{fs::path(folder)};
  // This read is what takes the lock, so it must come before the "held" line is printed.
  ASSERT_EQ(store.read().status, "missing");
  pid_t child = 0;
  if (std::string(std::getenv("QB_RECOVERY_HOLD_SPAWN")) == "1") {
    // Until the child has started its program it still shares the lock's
    // descriptor: a close-on-exec pipe tells when it has.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    child = ::fork();
    if (child == 0) {
      ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(started[1]);
    char byte = 0;
    // The read returns 0 once the last write end closes, which happens when the child's exec
    // succeeds. Without this wait the holder could be killed while the child still had the lock's
    // descriptor, and the folder would look locked.
    ASSERT_EQ(::read(started[0], &byte, 1), 0);
  }
  std::printf("held %d\n", static_cast<int>(child));
  // Output to a pipe is buffered in full, and the loop below never returns, so without the flush
  // the parent would wait for this line forever.
  std::fflush(stdout);
  for (;;) ::pause();  // until killed
}

Seen readBy(const fs::path& folder) {
  // A store that found the folder locked does not try again, so each look needs a new one. It
  // gives up any lock it took when this returns.
  RecoveryStoreState store(folder);
  return see(store);
}

TEST_F(RecoveryStore, ASecondProcessIsLockedOutUntilTheHolderDies) {
  const Helper holder = startHolder(folder_, false);
  ASSERT_GT(holder.pid, 0);
  ASSERT_FALSE(holder.line.empty());
  RecoveryStoreState second(folder_);
  EXPECT_EQ(second.read().status, "locked");
  EXPECT_EQ(second.read().error, AppError(ErrorCode::RecoveryLocked));
  EXPECT_EQ(std::get<AppError>(second.commit(kFields, std::nullopt, bytesOf(envelope(1)))).code,
            ErrorCode::RecoveryLocked);

  // SIGKILL leaves the holder no chance to release anything itself, so the lock must go with the
  // process. The wait below makes sure it has ended before the folder is tried again.
  ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
  // This store never retries for its whole life; a new one gets the lock.
  EXPECT_EQ(second.read().status, "locked");
  EXPECT_EQ(readBy(folder_).status, "missing");
}

TEST_F(RecoveryStore, AChildOfTheHolderDoesNotKeepTheLock) {
  const Helper holder = startHolder(folder_, true);
  ASSERT_GT(holder.pid, 0);
  // Drops the five characters of "held ", so "held 4321" gives 4321. std::stoi stops at the line's
  // end.
  const pid_t grandchild = static_cast<pid_t>(std::stoi(holder.line.substr(5)));
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(readBy(folder_).status, "locked");
  ASSERT_EQ(::kill(holder.pid, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder.pid, nullptr, 0), holder.pid);
  // Signal 0 delivers nothing and only asks whether the process exists. The next check means
  // something only while it does: the lock is free although the holder's child lives on.
  EXPECT_EQ(::kill(grandchild, 0), 0);  // still running
  EXPECT_EQ(readBy(folder_).status, "missing");
  ::kill(grandchild, SIGKILL);
}

}  // namespace
