// The two storage primitives, the capped read and the atomic replace with
// its no-clobber forms, on the real file system and under injected faults,
// ended processes and power losses; failures are checked as the file
// commands report them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/file_service.hpp"
#include "storage/file_io.hpp"
#include "support/crash_fs.hpp"
#include "support/fault_fs.hpp"

namespace {

namespace fs = std::filesystem;
using qb::files::FileError;
using qb::storage::FileFailure;
using qb::storage::FsCall;
using qb::protocol::ErrorCode;
using Bytes = std::vector<std::uint8_t>;

// A temp folder on the real file system with one target file.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qb-file-io-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    target_ = (folder_ / "plan.quillabrandt").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
  void put(const std::string& path, const Bytes& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(content.data()),
                                                                 static_cast<std::streamsize>(content.size()));
  }
  Bytes contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  qb::storage::FileSnapshot snapshotOf(const std::string& path) {
    return std::get<qb::storage::CappedRead>(qb::storage::readFileCapped(path, 1 << 20)).snapshot;
  }
  // Names in the folder other than the target.
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder_)) {
      if (item.path().string() != target_) names.push_back(item.path().filename().string());
    }
    return names;
  }
  static bool isTemp(const std::string& name) {
    return name.size() == 25 && name.starts_with(".qvl-") && name.ends_with(".tmp") &&
           name.find_first_not_of("0123456789abcdef", 5) == 21;
  }
  mode_t modeOf(const std::string& path) const {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  fs::path folder_;
  std::string target_;
  const Bytes old_ = bytes(std::string(3000, 'o'));
  const Bytes new_ = bytes(std::string(5000, 'n'));
};

TEST_F(FileIo, ReplacesAVerifiedFileDurably) {
  put(target_, old_);
  const auto expected = snapshotOf(target_);
  const auto same = qb::storage::atomicReplace(target_, old_, expected);  // an identical rewrite passes
  ASSERT_TRUE(same.durable());
  EXPECT_EQ(same.written->digest, expected.digest);

  const auto outcome = qb::storage::atomicReplace(target_, new_, same.written);
  ASSERT_TRUE(outcome.durable());
  EXPECT_EQ(contents(target_), new_);
  EXPECT_EQ(*outcome.written, snapshotOf(target_));  // size, digest and time of what is on disk
  EXPECT_TRUE(strays().empty());

  // A new file, and writes cut short on the way.
  fs::remove(target_);
  qb::storage::FaultFs shorts(qb::storage::systemFs());
  shorts.limitWrites(700);
  ASSERT_TRUE(qb::storage::atomicReplace(shorts, target_, new_, std::nullopt).durable());
  EXPECT_EQ(contents(target_), new_);
  EXPECT_GT(shorts.calls(FsCall::Write), 7);
}

TEST_F(FileIo, RefusesATargetThatChangedAfterItWasVerified) {
  const Bytes intruder = bytes(std::string(3000, 'x'));
  struct Case {
    std::string name;
    std::function<void(const std::string&)> change;  // between the verification and the rename
    std::optional<Bytes> left;                       // the target afterwards; none: absent
  };
  const std::vector<Case> cases = {
      {"mtime touched",
       [](const std::string& path) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       old_},
      {"same size renamed over, mtime restored",
       [&](const std::string& path) {
         struct stat before {};
         ::stat(path.c_str(), &before);
         const std::string other = (folder_ / "other").string();
         put(other, intruder);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, other.c_str(), times, 0);
         ::rename(other.c_str(), path.c_str());
       },
       intruder},
      {"deleted", [](const std::string& path) { ::unlink(path.c_str()); }, std::nullopt},
  };
  for (const auto& c : cases) {
    put(target_, old_);
    const auto expected = snapshotOf(target_);
    qb::storage::FaultFs seam(qb::storage::systemFs());
    seam.before(FsCall::Write, 1, [&] { c.change(target_); });
    const auto outcome = qb::storage::atomicReplace(seam, target_, new_, expected);
    EXPECT_EQ(outcome.failure, FileFailure::Changed) << c.name;
    EXPECT_FALSE(outcome.written) << c.name;
    if (c.left) {
      EXPECT_EQ(contents(target_), *c.left) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(target_)) << c.name;  // never re-created
    }
    EXPECT_TRUE(strays().empty()) << c.name;
  }

  // Changed before the save started: another size, the same size with
  // other bytes, or gone.
  put(target_, old_);
  auto expected = snapshotOf(target_);
  put(target_, intruder);
  EXPECT_EQ(qb::storage::atomicReplace(target_, new_, expected).failure, FileFailure::Changed);
  expected.size = 1;
  EXPECT_EQ(qb::storage::atomicReplace(target_, new_, expected).failure, FileFailure::Changed);
  fs::remove(target_);
  EXPECT_EQ(qb::storage::atomicReplace(target_, new_, expected).failure, FileFailure::Changed);
  EXPECT_FALSE(fs::exists(target_));

  // Grown while it was being read for the verification.
  put(target_, old_);
  expected = snapshotOf(target_);
  qb::storage::FaultFs growing(qb::storage::systemFs());
  growing.before(FsCall::Read, 1, [&] { std::ofstream(target_, std::ios::binary | std::ios::app) << "more"; });
  EXPECT_EQ(qb::storage::atomicReplace(growing, target_, new_, expected).failure, FileFailure::Changed);
  EXPECT_EQ(contents(target_).size(), old_.size() + 4);
  EXPECT_TRUE(strays().empty());
}

TEST_F(FileIo, RefusesTargetsThatAreNotPlainWritableFiles) {
  put(target_, old_);
  const auto expected = snapshotOf(target_);
  const std::string folder = (folder_ / "folder.quillabrandt").string();
  const std::string link = (folder_ / "link.quillabrandt").string();
  const std::string fifo = (folder_ / "pipe.quillabrandt").string();
  fs::create_directory(folder);
  fs::create_symlink(target_, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const auto& path : {folder, link, fifo}) {
    for (const bool verified : {false, true}) {
      const auto outcome =
          qb::storage::atomicReplace(path, new_, verified ? std::optional(expected) : std::nullopt);
      EXPECT_EQ(outcome.failure, FileFailure::NotARegularFile) << path;
    }
  }
  EXPECT_EQ(contents(target_), old_);  // the link's target is untouched
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(qb::storage::atomicReplace("plan.quillabrandt", new_, std::nullopt).failure, FileFailure::NotFound);

  ::chmod(target_.c_str(), 0444);
  const auto read_only = qb::storage::atomicReplace(target_, new_, expected);
  EXPECT_EQ(read_only.failure, FileFailure::ReadOnly);
  EXPECT_EQ(qb::files::fileFailureError(*read_only.failure),
            (FileError{ErrorCode::PermissionDenied, {{"readOnly", true}}, ""}));
  EXPECT_EQ(contents(target_), old_);
  EXPECT_EQ(modeOf(target_), 0444u);
  for (const auto& name : strays()) EXPECT_FALSE(isTemp(name)) << name;
}

TEST_F(FileIo, KeepsThePermissionsOfTheFileItReplaces) {
  put(target_, old_);
  ::chmod(target_.c_str(), 0600);
  ASSERT_TRUE(qb::storage::atomicReplace(target_, new_, snapshotOf(target_)).durable());
  EXPECT_EQ(modeOf(target_), 0600u);
  ::chmod(target_.c_str(), 0640);
  ASSERT_TRUE(qb::storage::atomicReplace(target_, old_, std::nullopt).durable());
  EXPECT_EQ(modeOf(target_), 0640u);

  const mode_t mask = ::umask(022);
  const std::string fresh = (folder_ / "fresh.json").string();
  ASSERT_TRUE(qb::storage::atomicReplace(fresh, new_, std::nullopt).durable());
  EXPECT_EQ(modeOf(fresh), 0644u);  // 0666 less the umask
  const std::string slot = (folder_ / "slot.qvlr").string();
  ASSERT_TRUE(qb::storage::atomicReplace(qb::storage::systemFs(), slot, new_, std::nullopt, {0600}).durable());
  EXPECT_EQ(modeOf(slot), 0600u);
  ::umask(mask);
}

TEST_F(FileIo, WritesNewFilesWithoutClobbering) {
  put(target_, old_);
  const auto taken = qb::storage::writeNewFile(qb::storage::systemFs(), target_, new_);
  EXPECT_TRUE(taken.name_taken);
  EXPECT_FALSE(taken.durable());
  EXPECT_EQ(contents(target_), old_);
  const std::string dangling = (folder_ / "dangling.pdf").string();
  fs::create_symlink(folder_ / "nowhere", dangling);
  EXPECT_TRUE(qb::storage::writeNewFile(qb::storage::systemFs(), dangling, new_).name_taken);

  // Where the file system cannot rename without replacing: link, then unlink.
  for (const bool fallback : {false, true}) {
    const std::string fresh = (folder_ / (fallback ? "b.pdf" : "a.pdf")).string();
    qb::storage::FaultFs seam(qb::storage::systemFs());
    if (fallback) seam.fail(FsCall::Rename, 1, EINVAL, qb::storage::FaultFs::kEvery);
    const auto outcome = qb::storage::writeNewFile(seam, fresh, new_);
    ASSERT_TRUE(outcome.durable()) << fallback;
    EXPECT_EQ(contents(fresh), new_);
    EXPECT_EQ(seam.calls(FsCall::Link), fallback ? 1 : 0);
    qb::storage::FaultFs again(qb::storage::systemFs());
    if (fallback) again.fail(FsCall::Rename, 1, EINVAL, qb::storage::FaultFs::kEvery);
    EXPECT_TRUE(qb::storage::writeNewFile(again, fresh, old_).name_taken) << fallback;
    EXPECT_EQ(contents(fresh), new_);
  }
  for (const auto& name : strays()) EXPECT_FALSE(isTemp(name)) << name;

  // Moving a damaged copy aside never overwrites an older one.
  const std::string slot = (folder_ / "slot-a.qvlr").string();
  put(slot, old_);
  put((folder_ / "damaged-1.qvlr").string(), new_);
  EXPECT_TRUE(qb::storage::moveNoClobber(qb::storage::systemFs(), folder_.string(), "slot-a.qvlr", "damaged-1.qvlr")
                  .name_taken);
  EXPECT_TRUE(qb::storage::moveNoClobber(qb::storage::systemFs(), folder_.string(), "slot-a.qvlr", "damaged-2.qvlr")
                  .durable());
  EXPECT_EQ(contents((folder_ / "damaged-1.qvlr").string()), new_);
  EXPECT_EQ(contents((folder_ / "damaged-2.qvlr").string()), old_);
  EXPECT_FALSE(fs::exists(slot));
}

TEST_F(FileIo, ReadsWithinTheCap) {
  put(target_, old_);
  const auto exact = qb::storage::readFileCapped(target_, old_.size());
  ASSERT_TRUE(std::holds_alternative<qb::storage::CappedRead>(exact));
  EXPECT_EQ(std::get<qb::storage::CappedRead>(exact).bytes, old_);
  EXPECT_EQ(std::get<qb::storage::CappedRead>(exact).snapshot.digest, qb::storage::sha256Of(old_));
  EXPECT_EQ(std::get<FileFailure>(qb::storage::readFileCapped(target_, old_.size() - 1)), FileFailure::TooLarge);

  // The file grows past the cap after its size was taken.
  qb::storage::FaultFs seam(qb::storage::systemFs());
  seam.before(FsCall::Read, 1, [&] { std::ofstream(target_, std::ios::binary | std::ios::app) << "more"; });
  EXPECT_EQ(std::get<FileFailure>(qb::storage::readFileCapped(seam, target_, old_.size() + 2)), FileFailure::TooLarge);
  EXPECT_LE(seam.calls(FsCall::Read), 2);

  // A FIFO without a writer answers at once instead of waiting.
  const std::string fifo = (folder_ / "pipe.json").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(std::get<FileFailure>(qb::storage::readFileCapped(fifo, 100)), FileFailure::NotARegularFile);
}

TEST_F(FileIo, AnswersEveryInjectedFaultAndLeavesTheTargetWhole) {
  struct Fault {
    int error;
    int times;
  };
  const std::vector<Fault> faults = {{ENOSPC, 1}, {EIO, 1}, {EDQUOT, 1}, {EBUSY, 1}, {EEXIST, 8}};
  const auto code = [](FsCall kind, int error) {
    switch (error) {
      case ENOSPC:
      case EDQUOT: return ErrorCode::DiskFull;
      case EBUSY: return ErrorCode::FileLocked;
      default: return kind == FsCall::Rename ? ErrorCode::ReplaceFailed : ErrorCode::WriteFailed;
    }
  };
  for (const FsCall kind : {FsCall::Write, FsCall::Sync, FsCall::Rename, FsCall::Create, FsCall::Unlink}) {
    for (const auto& fault : faults) {
      for (const bool verified : {false, true}) {
        for (int n = 1;; ++n) {
          ASSERT_LT(n, 20);
          const std::string where = std::to_string(static_cast<int>(kind)) + " errno " + std::to_string(fault.error) +
                                    " call " + std::to_string(n) + (verified ? " verified" : "");
          put(target_, old_);
          const auto expected = snapshotOf(target_);
          qb::storage::FaultFs seam(qb::storage::systemFs());
          seam.fail(kind, n, fault.error, kind == FsCall::Create ? fault.times : 1);
          const auto outcome =
              qb::storage::atomicReplace(seam, target_, new_, verified ? std::optional(expected) : std::nullopt);
          EXPECT_TRUE(strays().empty()) << where;
          if (!seam.failed()) {  // past the last call of this kind
            EXPECT_TRUE(outcome.durable()) << where;
            EXPECT_EQ(contents(target_), new_) << where;
            break;
          }
          const bool retried = kind == FsCall::Rename && fault.error == EBUSY;
          const bool another_name = kind == FsCall::Create && fault.error == EEXIST && fault.times < 8;
          if (retried || another_name) {
            EXPECT_TRUE(outcome.durable()) << where;
            EXPECT_EQ(contents(target_), new_) << where;
            if (retried) {
              EXPECT_EQ(seam.pauses(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(40)});
            }
            continue;
          }
          ASSERT_TRUE(outcome.failure) << where;  // never success
          if (kind == FsCall::Sync && n == 2) {
            // The folder flush after the rename: the new file is in place,
            // but not known to survive a power loss.
            EXPECT_EQ(qb::files::fileFailureError(*outcome.failure).code, ErrorCode::WriteFailed) << where;
            EXPECT_EQ(contents(target_), new_) << where;
            EXPECT_EQ(outcome.written, snapshotOf(target_)) << where;
            continue;
          }
          EXPECT_EQ(qb::files::fileFailureError(*outcome.failure).code, code(kind, fault.error)) << where;
          EXPECT_EQ(contents(target_), old_) << where;
          EXPECT_FALSE(outcome.written) << where;
        }
      }
    }
  }
}

TEST_F(FileIo, NoClobberWritesUndoWhatTheyDidOnEveryFault) {
  for (const FsCall kind : {FsCall::Write, FsCall::Sync, FsCall::Create, FsCall::Link, FsCall::Unlink}) {
    for (const int error : {ENOSPC, EIO}) {
      for (int n = 1;; ++n) {
        ASSERT_LT(n, 20);
        const std::string where = std::to_string(static_cast<int>(kind)) + " errno " + std::to_string(error) +
                                  " call " + std::to_string(n);
        fs::remove(target_);
        qb::storage::FaultFs seam(qb::storage::systemFs());
        seam.fail(FsCall::Rename, 1, EINVAL, qb::storage::FaultFs::kEvery);  // the link fallback
        seam.fail(kind, n, error);
        const auto outcome = qb::storage::writeNewFile(seam, target_, new_);
        EXPECT_TRUE(strays().empty()) << where;
        const bool after_placing = kind == FsCall::Sync && n == 2;
        if (seam.calls(kind) < n) {
          EXPECT_TRUE(outcome.durable()) << where;
          EXPECT_EQ(contents(target_), new_) << where;
          break;
        }
        ASSERT_TRUE(outcome.failure) << where;
        EXPECT_FALSE(outcome.name_taken) << where;
        EXPECT_EQ(fs::exists(target_), after_placing) << where;
      }
    }
  }
}

TEST_F(FileIo, GivesUpOnAPersistentlyBusyTarget) {
  put(target_, old_);
  qb::storage::FaultFs seam(qb::storage::systemFs());
  seam.fail(FsCall::Rename, 1, EBUSY, qb::storage::FaultFs::kEvery);
  const auto outcome = qb::storage::atomicReplace(seam, target_, new_, snapshotOf(target_));
  EXPECT_EQ(qb::files::fileFailureError(*outcome.failure).code, ErrorCode::FileLocked);
  using std::chrono::milliseconds;
  EXPECT_EQ(seam.pauses(), (std::vector<milliseconds>{milliseconds(40), milliseconds(80), milliseconds(120),
                                                       milliseconds(160), milliseconds(200)}));
  EXPECT_EQ(seam.calls(FsCall::Rename), 6);
  EXPECT_EQ(contents(target_), old_);
  EXPECT_TRUE(strays().empty());
}

TEST_F(FileIo, AProcessEndedAtAnyCallLeavesTheOldOrTheNewFile) {
  for (const bool verified : {false, true}) {
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100);
      put(target_, old_);
      const auto expected = snapshotOf(target_);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        qb::storage::FaultFs seam(qb::storage::systemFs());
        seam.beforeCallNumber(k, [] { ::_exit(0); });
        const auto outcome =
            qb::storage::atomicReplace(seam, target_, new_, verified ? std::optional(expected) : std::nullopt);
        ::_exit(outcome.durable() ? 3 : 4);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      const Bytes now = contents(target_);
      EXPECT_TRUE(now == old_ || now == new_) << k;
      for (const auto& name : strays()) {
        EXPECT_TRUE(isTemp(name)) << name;
        fs::remove(folder_ / name);
      }
      if (code != 0) {  // the replace ran to its end before call k
        EXPECT_EQ(code, 3) << k;
        EXPECT_EQ(now, new_);
        break;
      }
    }
  }
}

TEST(PowerLoss, AtAnyCallLeavesTheOldOrTheNewFileAndKeepsWhatWasAnswered) {
  const std::string path = "/home/u/plan.quillabrandt";
  const Bytes old_bytes(3000, 'o');
  const Bytes new_bytes(5000, 'n');
  enum class Start { Verified, Unverified, NoFile };
  for (const Start start : {Start::Verified, Start::Unverified, Start::NoFile}) {
    for (int k = 1;; ++k) {
      ASSERT_LT(k, 100);
      qb::storage::CrashFs disk;
      disk.makeFolder("/home/u");
      std::optional<qb::storage::FileSnapshot> expected;
      if (start != Start::NoFile) {
        disk.putFile(path, old_bytes);
        if (start == Start::Verified) {
          expected = std::get<qb::storage::CappedRead>(qb::storage::readFileCapped(disk, path, 1 << 20)).snapshot;
        }
      }
      disk.cutPowerAt(disk.callCount() + k);
      const auto outcome = qb::storage::atomicReplace(disk, path, new_bytes, expected);
      const bool ran_to_end = !disk.powerCut();
      disk.cutPower();  // if not during the replace, then right after its answer
      const auto now = disk.contents(path);
      const std::string where = std::to_string(static_cast<int>(start)) + " call " + std::to_string(k);
      if (start == Start::NoFile) {
        EXPECT_TRUE(!now || *now == new_bytes) << where;
      } else {
        EXPECT_TRUE(now && (*now == old_bytes || *now == new_bytes)) << where;
      }
      if (outcome.durable()) {
        EXPECT_EQ(now, new_bytes) << where;
      }
      for (const auto& name : disk.list("/home/u")) {
        if (name != "plan.quillabrandt") {
          EXPECT_TRUE(name.starts_with(".qvl-") && name.ends_with(".tmp")) << name;
        }
      }
      if (ran_to_end) {
        EXPECT_TRUE(outcome.durable()) << where;
        break;
      }
    }
  }
}

}  // namespace
