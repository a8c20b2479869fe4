#pragma once
// A seam that passes calls to another one, except those it was told to
// fail: the N-th call of a kind answers an errno, for one call or for
// several in a row, and a hook may run just before a chosen call (a test
// changes the file there, as another program would). Pauses are recorded,
// not slept. For tests.
#include <functional>
#include <map>
#include <vector>

#include "storage/fs_ops.hpp"

namespace qb::storage {

class FaultFs final : public FsOps {
 public:
  static constexpr int kEvery = -1;  // fail every call from the N-th on

  explicit FaultFs(FsOps& inner) : inner_(inner) {}

  // Calls nth, nth + 1, ... nth + times - 1 of `kind` (counted from 1) answer
  // -error and do nothing.
  void fail(FsCall kind, int nth, int error, int times = 1);
  // Runs `hook` just before the nth call of `kind` is made.
  void before(FsCall kind, int nth, std::function<void()> hook);
  // Runs `hook` just before the nth call of any kind (counted from 1 over
  // all calls); a crash test ends the process there.
  void beforeCallNumber(int nth, std::function<void()> hook) {
    any_nth_ = nth;
    any_hook_ = std::move(hook);
  }
  // Writes put at most this many bytes each (short writes).
  void limitWrites(std::size_t bytes) { write_limit_ = bytes; }

  int calls(FsCall kind) const;
  // Whether any call was failed.
  bool failed() const { return failed_; }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }

  int openDirectory(const std::string& path) override;
  int openAt(int folder, const std::string& name, int flags, mode_t mode) override;
  int statAt(int folder, const std::string& name, FileStat& out) override;
  int statFd(int fd, FileStat& out) override;
  int accessAt(int folder, const std::string& name, int mode) override;
  ssize_t read(int fd, void* buffer, std::size_t count) override;
  ssize_t write(int fd, const void* buffer, std::size_t count) override;
  int sync(int fd) override;
  int chmod(int fd, mode_t mode) override;
  int renameAt(int folder, const std::string& from, const std::string& to) override;
  int renameNoReplaceAt(int folder, const std::string& from, const std::string& to) override;
  int linkAt(int folder, const std::string& from, const std::string& to) override;
  int unlinkAt(int folder, const std::string& name) override;
  int close(int fd) override;
  int makeDirectory(const std::string& path, mode_t mode) override;
  int lockExclusive(int fd) override;
  int listDirectory(int folder, std::vector<std::string>& names) override;
  void pause(std::chrono::milliseconds duration) override { pauses_.push_back(duration); }

 private:
  struct Fault {
    int nth;
    int error;
    int times;
  };
  // Counts the call; the negative errno to answer, or 0 to go ahead.
  int enter(FsCall kind);

  FsOps& inner_;
  std::map<FsCall, int> counts_;
  std::multimap<FsCall, Fault> faults_;
  std::multimap<FsCall, std::pair<int, std::function<void()>>> hooks_;
  int total_ = 0;
  int any_nth_ = 0;
  std::function<void()> any_hook_;
  std::size_t write_limit_ = 0;
  bool failed_ = false;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace qb::storage
