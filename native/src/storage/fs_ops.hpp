#pragma once
// The file-system calls under the capped read, the atomic replace
// (storage/file_io.hpp) and the recovery store, behind one seam so tests can
// fail any call or cut the power at any call. Descriptors are plain ints;
// every call answers like the system call but with the error as a negative
// errno (-ENOENT), never through `errno`.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qb::storage {

// What the seam's calls are counted and failed by.
enum class FsCall {
  Open,    // a folder, or a file without O_CREAT
  Create,  // openAt with O_CREAT
  Stat,
  Access,
  Read,
  Write,
  Sync,
  Chmod,
  Rename,
  Link,
  Unlink,
  Close,
  Mkdir,
  Lock,
  List,
};

struct FileStat {
  mode_t mode = 0;  // type and permission bits, as st_mode
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec modified{};
  timespec changed{};  // the status-change time
  bool immutable = false;
};

class FsOps {
 public:
  virtual ~FsOps() = default;

  // Opens a folder O_DIRECTORY|O_CLOEXEC, following links.
  virtual int openDirectory(const std::string& path) = 0;
  // openat(2); `folder` may be AT_FDCWD with a whole path.
  virtual int openAt(int folder, const std::string& name, int flags, mode_t mode) = 0;
  // The entry itself, never what a link points to.
  virtual int statAt(int folder, const std::string& name, FileStat& out) = 0;
  virtual int statFd(int fd, FileStat& out) = 0;
  // faccessat(2) with the effective ids.
  virtual int accessAt(int folder, const std::string& name, int mode) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, std::size_t count) = 0;
  virtual int sync(int fd) = 0;
  virtual int chmod(int fd, mode_t mode) = 0;
  virtual int renameAt(int folder, const std::string& from, const std::string& to) = 0;
  // Fails with -EEXIST when `to` exists; -EINVAL where the file system
  // cannot do it.
  virtual int renameNoReplaceAt(int folder, const std::string& from, const std::string& to) = 0;
  virtual int linkAt(int folder, const std::string& from, const std::string& to) = 0;
  virtual int unlinkAt(int folder, const std::string& name) = 0;
  virtual int close(int fd) = 0;
  // mkdir(2) of one folder; -EEXIST when the name is taken.
  virtual int makeDirectory(const std::string& path, mode_t mode) = 0;
  // flock(LOCK_EX | LOCK_NB): -EWOULDBLOCK while another open file holds it.
  virtual int lockExclusive(int fd) = 0;
  // The names in an open folder, without "." and "..".
  virtual int listDirectory(int folder, std::vector<std::string>& names) = 0;
  // The wait between two tries of a busy rename.
  virtual void pause(std::chrono::milliseconds duration) = 0;
};

// The real calls.
FsOps& systemFs();

// Closes a descriptor of the seam when it goes out of scope.
class FsDescriptor {
 public:
  FsDescriptor(FsOps& ops, int fd) : ops_(&ops), fd_(fd) {}
  FsDescriptor(const FsDescriptor&) = delete;
  FsDescriptor& operator=(const FsDescriptor&) = delete;
  ~FsDescriptor() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; the close's own answer.
  int reset() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ops_->close(fd) : 0;
  }

 private:
  FsOps* ops_;
  int fd_;
};

}  // namespace qb::storage
