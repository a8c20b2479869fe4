/*
 * Puts a counting step in front of file-system calls that are otherwise handed to the wrapped
 * `inner_`. The overrides here first call `enter`, which counts the call, runs the hooks due and
 * picks a planned error; a nonzero result goes back as the answer. Faults and hooks are matched by
 * call number, so a test registers them before the call they aim at is reached.
 */
#include "support/fault_fs.hpp"

#include <fcntl.h>

#include <algorithm>

namespace qb::storage {

void FaultFs::fail(FsCall kind, int nth, int error, int times) { faults_.emplace(kind, Fault{nth, error, times}); }

void FaultFs::before(FsCall kind, int nth, std::function<void()> hook) {
  hooks_.emplace(kind, std::make_pair(nth, std::move(hook)));
}

// Includes calls that were made to fail, since `enter` counts before it looks at the faults. A
// kind not called yet gives 0 without adding an entry.
int FaultFs::calls(FsCall kind) const {
  const auto it = counts_.find(kind);
  return it == counts_.end() ? 0 : it->second;
}

int FaultFs::enter(FsCall kind) {
  // Counted over all kinds from 1, so the initial `any_nth_` of 0 never matches. This hook runs
  // before the per-kind count goes up, so `calls(kind)` read inside it leaves out the current
  // call.
  if (++total_ == any_nth_ && any_hook_) any_hook_();
  const int n = ++counts_[kind];
  // Hooks come before faults, so a hook also runs ahead of a call that is about to fail.
  for (auto [it, end] = hooks_.equal_range(kind); it != end; ++it) {
    if (it->second.first == n && it->second.second) it->second.second();
  }
  for (auto [it, end] = faults_.equal_range(kind); it != end; ++it) {
    const Fault& fault = it->second;
    // With nth 3 and times 2, calls 3 and 4 fail and call 5 passes, as 5 < 3 + 2 is false. Where
    // ranges of one kind overlap, the fault registered first gives the error.
    if (n >= fault.nth && (fault.times == kEvery || n < fault.nth + fault.times)) {
      failed_ = true;
      return -fault.error;
    }
  }
  return 0;
}

int FaultFs::openDirectory(const std::string& path) {
  if (const int e = enter(FsCall::Open)) return e;
  return inner_.openDirectory(path);
}
int FaultFs::openAt(int folder, const std::string& name, int flags, mode_t mode) {
  // Opening with O_CREAT counts as Create alone, so it does not shift the numbering of Open, which
  // plain opens share with `openDirectory`.
  if (const int e = enter((flags & O_CREAT) != 0 ? FsCall::Create : FsCall::Open)) return e;
  return inner_.openAt(folder, name, flags, mode);
}
int FaultFs::statAt(int folder, const std::string& name, FileStat& out) {
  if (const int e = enter(FsCall::Stat)) return e;
  return inner_.statAt(folder, name, out);
}
int FaultFs::statFd(int fd, FileStat& out) {
  if (const int e = enter(FsCall::Stat)) return e;
  return inner_.statFd(fd, out);
}
int FaultFs::accessAt(int folder, const std::string& name, int mode) {
  if (const int e = enter(FsCall::Access)) return e;
  return inner_.accessAt(folder, name, mode);
}
ssize_t FaultFs::read(int fd, void* buffer, std::size_t count) {
  if (const int e = enter(FsCall::Read)) return e;
  return inner_.read(fd, buffer, count);
}
ssize_t FaultFs::write(int fd, const void* buffer, std::size_t count) {
  if (const int e = enter(FsCall::Write)) return e;
  // A limit of 0 means no limit. With a limit of 4, a 10-byte write passes on 4 bytes, and the
  // caller must write the rest in further calls, which are counted too.
  return inner_.write(fd, buffer, write_limit_ != 0 ? std::min(count, write_limit_) : count);
}
int FaultFs::sync(int fd) {
  if (const int e = enter(FsCall::Sync)) return e;
  return inner_.sync(fd);
}
int FaultFs::chmod(int fd, mode_t mode) {
  if (const int e = enter(FsCall::Chmod)) return e;
  return inner_.chmod(fd, mode);
}
int FaultFs::renameAt(int folder, const std::string& from, const std::string& to) {
  if (const int e = enter(FsCall::Rename)) return e;
  return inner_.renameAt(folder, from, to);
}
int FaultFs::renameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
  // Shares the Rename count with `renameAt`, so the nth rename may be of either form.
  if (const int e = enter(FsCall::Rename)) return e;
  return inner_.renameNoReplaceAt(folder, from, to);
}
int FaultFs::linkAt(int folder, const std::string& from, const std::string& to) {
  if (const int e = enter(FsCall::Link)) return e;
  return inner_.linkAt(folder, from, to);
}
int FaultFs::unlinkAt(int folder, const std::string& name) {
  if (const int e = enter(FsCall::Unlink)) return e;
  return inner_.unlinkAt(folder, name);
}
int FaultFs::makeDirectory(const std::string& path, mode_t mode) {
  if (const int e = enter(FsCall::Mkdir)) return e;
  return inner_.makeDirectory(path, mode);
}
int FaultFs::lockExclusive(int fd) {
  if (const int e = enter(FsCall::Lock)) return e;
  return inner_.lockExclusive(fd);
}
int FaultFs::listDirectory(int folder, std::vector<std::string>& names) {
  if (const int e = enter(FsCall::List)) return e;
  return inner_.listDirectory(folder, names);
}
int FaultFs::close(int fd) {
  // A failed close still releases the descriptor, as on Linux.
  if (const int e = enter(FsCall::Close)) {
    inner_.close(fd);
    return e;
  }
  return inner_.close(fd);
}

}  // namespace qb::storage
