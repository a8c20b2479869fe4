/*
 * Carries out the seam's calls with the matching Linux system calls, one each except for the
 * directory listing and the pause. The results pass through unchanged, save that a failure becomes
 * a negative errno; retries and short counts are left to the caller. The one shared object keeps
 * no state of its own.
 */
#include "storage/fs_ops.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace qb::storage {
namespace {

// Wrap the system call directly: another call in between could overwrite errno before it is read
// here.
int answer(int result) { return result < 0 ? -errno : result; }

void fromStatx(const struct statx& info, FileStat& out) {
  out.mode = info.stx_mode;
  out.size = info.stx_size;
  // Major number in the upper 32 bits, minor in the lower: 8 and 1 give 8 * 2^32 + 1 =
  // 34359738369, so different pairs never collide.
  out.device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  out.inode = info.stx_ino;
  out.modified = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
  out.changed = {static_cast<time_t>(info.stx_ctime.tv_sec), static_cast<long>(info.stx_ctime.tv_nsec)};
  // The mask says whether the file system reports this flag at all; where it does not, the file
  // counts as not immutable.
  out.immutable = (info.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 &&
                  (info.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

// Fills `out` only on success; after an error it keeps what the caller had in it.
int statxAt(int folder, const char* name, int flags, FileStat& out) {
  struct statx info {};
  if (::statx(folder, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &info) != 0) return -errno;
  fromStatx(info, out);
  return 0;
}

class SystemFs final : public FsOps {
 public:
  int openDirectory(const std::string& path) override {
    return answer(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  int openAt(int folder, const std::string& name, int flags, mode_t mode) override {
    return answer(::openat(folder, name.c_str(), flags, mode));
  }
  int statAt(int folder, const std::string& name, FileStat& out) override {
    return statxAt(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, out);
  }
  // An empty name with AT_EMPTY_PATH asks about the open file itself, so a rename of its path
  // makes no difference.
  int statFd(int fd, FileStat& out) override { return statxAt(fd, "", AT_EMPTY_PATH, out); }
  int accessAt(int folder, const std::string& name, int mode) override {
    return answer(::faccessat(folder, name.c_str(), mode, AT_EACCESS));
  }
  ssize_t read(int fd, void* buffer, std::size_t count) override {
    const ssize_t got = ::read(fd, buffer, count);
    return got < 0 ? -errno : got;
  }
  ssize_t write(int fd, const void* buffer, std::size_t count) override {
    const ssize_t put = ::write(fd, buffer, count);
    return put < 0 ? -errno : put;
  }
  int sync(int fd) override { return answer(::fsync(fd)); }
  int chmod(int fd, mode_t mode) override { return answer(::fchmod(fd, mode)); }
  int renameAt(int folder, const std::string& from, const std::string& to) override {
    return answer(::renameat(folder, from.c_str(), folder, to.c_str()));
  }
  int renameNoReplaceAt(int folder, const std::string& from, const std::string& to) override {
    // The kernel checks the name and renames in one step, so no other process can take the name in
    // between.
    return answer(::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE));
  }
  int linkAt(int folder, const std::string& from, const std::string& to) override {
    return answer(::linkat(folder, from.c_str(), folder, to.c_str(), 0));
  }
  int unlinkAt(int folder, const std::string& name) override { return answer(::unlinkat(folder, name.c_str(), 0)); }
  int close(int fd) override { return answer(::close(fd)); }
  int makeDirectory(const std::string& path, mode_t mode) override { return answer(::mkdir(path.c_str(), mode)); }
  // The lock belongs to the open file, not to the process, and goes when its last descriptor is
  // closed.
  int lockExclusive(int fd) override { return answer(::flock(fd, LOCK_EX | LOCK_NB)); }
  int listDirectory(int folder, std::vector<std::string>& names) override {
    // A copy of the descriptor, since closedir closes the one it reads.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -errno;
    // The copy shares its read position with `folder`, so the stream is rewound before reading;
    // otherwise a second listing of the same folder would start at the end.
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      const int error = errno;
      ::close(copy);
      return -error;
    }
    ::rewinddir(dir);
    names.clear();
    // readdir answers null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Saved before closedir can change it. Zero means the end was reached; otherwise `names` holds
    // the entries read up to the error.
    const int error = errno;
    ::closedir(dir);
    return -error;
  }
  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

FsOps& systemFs() {
  // Built on the first call, which the language makes safe across threads, and alive until the
  // program ends.
  static SystemFs fs;
  return fs;
}

}  // namespace qb::storage
