/*
 * Reads and writes whole files through the FsOps seam and reports failures as FileFailure values.
 * Both kinds of write go through writeFile: it opens the folder once, works inside it by
 * descriptor, fills a temporary file and then moves that to the target name, with a Placement
 * choosing how the move treats an existing entry. Both kinds of read end in readFileCappedAfter,
 * which takes size and digest from the bytes it actually got. Helpers pass errors up as negative
 * errno values, and classifyErrno expects the positive number, so the sign is flipped at that
 * boundary.
 */
#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "runtime/secure_random.hpp"

namespace qb::storage {
namespace {

constexpr int kTempNames = 8;
// Retries after the first try, so a rename is called at most six times and waits at most 40 + 80 +
// 120 + 160 + 200 = 600 ms.
constexpr int kRenameRetries = 5;
constexpr int kRetryStepMs = 40;
// 1 MiB, the most of an old file that verifyTarget holds at a time.
constexpr std::uint64_t kHashChunk = 1 << 20;

// The nanoseconds count forward even before 1970: half a second before it is -1 seconds and
// 500000000 nanoseconds.
FileTime fileTime(const timespec& time) {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::uint32_t>(time.tv_nsec)};
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Leaves `written` empty, which tells the caller that the target does not hold the new bytes.
WriteOutcome failed(FileFailure failure) { return {failure, std::nullopt, false}; }
WriteOutcome failedErrno(int negative) { return failed(classifyErrno(-negative)); }

struct Target {
  std::string folder;
  std::string name;
};

// The target's folder and name; none without a parent folder.
std::optional<Target> splitTarget(const std::string& path) {
  // "a/b.json" gives "a" and "b.json", and "/x" gives "/" and "x". A bare "x" has no slash and
  // "a/" leaves an empty name, so both give none.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  Target target{slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
  if (target.name.empty() || target.name == "." || target.name == "..") return std::nullopt;
  return target;
}

// Removes the temporary file unless the rename took it.
class TempFile {
 public:
  // Borrows the folder descriptor without closing it. The folder must outlive this object, since
  // the destructor unlinks through it; writeFile declares the folder first for that reason.
  TempFile(FsOps& ops, int folder) : ops_(ops), folder_(folder) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    close();
    if (!name_.empty()) ops_.unlinkAt(folder_, name_);  // best effort
  }

  // Creates ".qvl-<16 hex>.tmp" new; 0 or a negative errno.
  int create(mode_t mode) {
    for (int attempt = 0; attempt < kTempNames; ++attempt) {
      const auto hex = runtime::randomLowerHex(8);
      if (!hex) return -EIO;
      std::string name = ".qvl-" + *hex + ".tmp";
      // O_EXCL makes a name that exists, even as a link, answer -EEXIST, so a file of someone else
      // is never opened or emptied.
      const int fd = ops_.openAt(folder_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd >= 0) {
        // Set only once the file was created here, so the destructor cannot unlink an entry that
        // another process owns.
        name_ = std::move(name);
        fd_ = std::make_unique<FsDescriptor>(ops_, fd);
        return 0;
      }
      // Only a taken name is worth another random one; a full disk or a missing permission would
      // fail the same way again.
      if (fd != -EEXIST) return fd;
    }
    return -EEXIST;
  }
  int fd() const { return fd_ ? fd_->get() : -1; }
  // Can be called more than once: the first call gives the close's own answer, later ones 0. The
  // destructor relies on this after writeFile has closed the file.
  int close() { return fd_ ? fd_->reset() : 0; }
  const std::string& name() const { return name_; }
  // The rename took it.
  void keep() { name_.clear(); }

 private:
  FsOps& ops_;
  int folder_;
  // Not empty means that the destructor still has a file to remove.
  std::string name_;
  std::unique_ptr<FsDescriptor> fd_;
};

// Writes every byte, past short writes and interruptions; 0 or a negative errno.
int writeAll(FsOps& ops, int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (put == -EINTR) continue;
    if (put < 0) return static_cast<int>(put);
    if (put == 0) return -EIO;  // no progress: never spin
    // After a short write the next call starts where it stopped: with 10 bytes and 4 taken, it
    // offers the 6 from offset 4.
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

// A rename does not look at the target's mode, so a read-only target is
// refused here, before anything is written: the immutable flag, no write
// bit for anyone, or no write access for this process.
bool readOnlyTarget(FsOps& ops, int folder, const std::string& name, const FileStat& info) {
  // The mode is looked at apart from the access check because a privileged process may be granted
  // write access to a file of mode 0444.
  if (info.immutable || (info.mode & 0222) == 0) return true;
  const int access = ops.accessAt(folder, name, W_OK);
  // Other errors of the access check do not count as read-only; the later steps meet them and
  // report them under their own class.
  return access == -EACCES || access == -EROFS;
}

// Reads the target whole and compares it with the expected snapshot; the
// status of the file that was read, or a failure.
std::variant<FileStat, FileFailure> verifyTarget(FsOps& ops, int folder, const std::string& name,
                                                 const FileSnapshot& expected) {
  // O_NOFOLLOW turns a link into -ELOOP, and O_NONBLOCK keeps a FIFO put in the target's place
  // from blocking the open. A missing file is Changed, not NotFound, because the caller expected
  // one here.
  FsDescriptor file(ops, ops.openAt(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
  if (!file.valid()) return file.get() == -ENOENT ? FileFailure::Changed : classifyErrno(-file.get());
  FileStat info;
  if (const int e = ops.statFd(file.get(), info)) return classifyErrno(-e);
  if (!S_ISREG(info.mode)) return FileFailure::NotARegularFile;
  // A different size settles it without reading or hashing anything.
  if (info.size != expected.size) return FileFailure::Changed;
  // Hashed as it is read, so the old file is never held whole; one byte
  // past the size shows a file that grew.
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) return FileFailure::Other;
  // The extra byte also gives an empty file a buffer of 1, since a read of zero bytes would look
  // like the end of the file.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(info.size + 1, kHashChunk)));
  std::uint64_t got = 0;
  // For a reported size of 10 the buffer is 11. An unchanged file gives 10 and then 0, which ends
  // the loop; one that grew to 12 gives 11, which ends it with `got` past the size.
  while (got <= info.size) {
    const ssize_t n = ops.read(file.get(), chunk.data(), chunk.size());
    if (n == -EINTR) continue;
    if (n < 0) return classifyErrno(static_cast<int>(-n));
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
    EVP_DigestUpdate(hash.get(), chunk.data(), static_cast<std::size_t>(n));
  }
  if (got != info.size) return FileFailure::Changed;
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash.get(), digest.data(), &length) != 1) return FileFailure::Other;
  if (digest != expected.digest) return FileFailure::Changed;
  return info;
}

// The target must still be the very file that was verified.
std::optional<FileFailure> recheckTarget(FsOps& ops, int folder, const std::string& name, const FileStat& verified) {
  FileStat now;
  if (const int e = ops.statAt(folder, name, now)) return e == -ENOENT ? FileFailure::Changed : classifyErrno(-e);
  if (!S_ISREG(now.mode)) return FileFailure::NotARegularFile;
  // The change time catches a write whose modification time was set back, and device and inode
  // catch another file of equal size and times moved into place.
  if (now.size != verified.size || !sameTime(now.modified, verified.modified) || now.device != verified.device ||
      now.inode != verified.inode || !sameTime(now.changed, verified.changed)) {
    return FileFailure::Changed;
  }
  return std::nullopt;
}

// Decides whether writeFile looks at an existing target first, and which kind of rename ends it.
enum class Placement { Replace, NoClobber };

// Renames over the target, waiting 40, 80, ... 200 ms between tries while
// it is busy; 0 or a negative errno.
int renameWithRetry(FsOps& ops, int folder, const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    const int r = ops.renameAt(folder, from, to);
    if (r == 0) return 0;
    // Attempts 0 to 4 are followed by a wait; attempt 5 returns the busy error. Any other error is
    // returned at once.
    if ((r != -EBUSY && r != -ETXTBSY) || attempt == kRenameRetries) return r;
    ops.pause(std::chrono::milliseconds(kRetryStepMs * (attempt + 1)));
  }
}

// Moves `from` to a free name `to`; where the file system cannot rename
// without replacing, links and then unlinks. 0 or a negative errno.
int placeNoClobber(FsOps& ops, int folder, const std::string& from, const std::string& to) {
  const int r = ops.renameNoReplaceAt(folder, from, to);
  // Success and a taken name (-EEXIST) are final answers; only a missing capability leads to the
  // link.
  if (r != -EINVAL) return r;
  // A hard link also fails with -EEXIST on a taken name, so the fallback overwrites nothing
  // either. Until the unlink below, the file has both names.
  if (const int link = ops.linkAt(folder, from, to)) return link;
  if (const int unlink = ops.unlinkAt(folder, from)) {
    ops.unlinkAt(folder, to);  // undo: the name was free before
    return unlink;
  }
  return 0;
}

// `expected` is looked at only for Replace. Each early return before the move relies on the
// destructors: the temporary file goes first, then the folder closes.
WriteOutcome writeFile(FsOps& ops, const std::string& path, std::span<const std::uint8_t> bytes,
                       const std::optional<FileSnapshot>& expected, const WriteOptions& options,
                       Placement placement) {
  const auto target = splitTarget(path);
  if (!target) return failed(FileFailure::NotFound);
  FsDescriptor folder(ops, ops.openDirectory(target->folder));
  if (!folder.valid()) return failedErrno(folder.get());

  // Stays empty only when the caller gave no bits and there is no old file to take them from; the
  // umask then decides.
  std::optional<mode_t> mode = options.mode;
  std::optional<FileStat> verified;
  if (placement == Placement::Replace) {
    FileStat current;
    const int status = ops.statAt(folder.get(), target->name, current);
    if (status == -ENOENT) {
      if (expected) return failed(FileFailure::Changed);  // never re-created
    } else if (status < 0) {
      return failedErrno(status);
    } else {
      if (!S_ISREG(current.mode)) return failed(FileFailure::NotARegularFile);
      if (readOnlyTarget(ops, folder.get(), target->name, current)) return failed(FileFailure::ReadOnly);
      if (!mode) mode = current.mode & 0777;  // a save never widens a private file
      if (expected) {
        auto checked = verifyTarget(ops, folder.get(), target->name, *expected);
        if (const auto* failure = std::get_if<FileFailure>(&checked)) return failed(*failure);
        // Kept for the recheck before the rename: this is the status of the descriptor whose
        // content was hashed.
        verified = std::get<FileStat>(checked);
      }
    }
  }

  // Private while it is written; its final bits are set before the rename.
  TempFile temp(ops, folder.get());
  // Without chosen bits the file is created with 0666 and the kernel takes off the umask. -EEXIST
  // here speaks of the temporary names, not of the target, so it must not come out as a taken
  // name.
  if (const int e = temp.create(mode ? 0600 : 0666)) return e == -EEXIST ? failed(FileFailure::Other) : failedErrno(e);
  if (const int e = writeAll(ops, temp.fd(), bytes)) return failedErrno(e);
  // The content must reach the disk before the rename, or a power loss could leave the target's
  // name on a file with missing bytes.
  if (const int e = ops.sync(temp.fd())) return failedErrno(e);
  FileStat written;
  // Taken after the last write, so the modification time is final: the chmod and the rename move
  // only the change time.
  if (const int e = ops.statFd(temp.fd(), written)) return failedErrno(e);
  if (mode) {
    // Unlike the mode given at creation, this one is not cut by the umask, so the file gets
    // exactly these bits.
    if (const int e = ops.chmod(temp.fd(), *mode)) return failedErrno(e);
  }
  // A close can report a late write error, so its answer is checked while the target is still
  // untouched.
  if (const int e = temp.close()) return failedErrno(e);
  if (verified) {
    // Placed after the slow write and flush, so a change made to the target during them is
    // noticed.
    if (const auto failure = recheckTarget(ops, folder.get(), target->name, *verified)) return failed(*failure);
  }

  if (placement == Placement::Replace) {
    if (const int e = renameWithRetry(ops, folder.get(), temp.name(), target->name)) {
      const FileFailure failure = classifyErrno(-e);
      // An error without a class of its own becomes ReplaceFailed, which tells a failed move from
      // an unclassified error in an earlier step.
      return failed(failure == FileFailure::Other ? FileFailure::ReplaceFailed : failure);
    }
  } else {
    const int e = placeNoClobber(ops, folder.get(), temp.name(), target->name);
    // Not a failure, yet not durable() either. The temporary file still has its name, so the
    // destructor removes it.
    if (e == -EEXIST) return {std::nullopt, std::nullopt, true};
    if (e != 0) {
      const FileFailure failure = classifyErrno(-e);
      return failed(failure == FileFailure::Other ? FileFailure::ReplaceFailed : failure);
    }
  }
  temp.keep();

  WriteOutcome outcome;
  // The digest comes from the bytes in memory, without reading the file back. As verifyTarget
  // compares size and digest, this snapshot can be the `expected` of the next replace.
  outcome.written = FileSnapshot{written.size, sha256Of(bytes), fileTime(written.modified)};
  // Only a flushed folder keeps the rename over a power loss.
  if (ops.sync(folder.get()) != 0) outcome.failure = FileFailure::Other;
  return outcome;
}

}  // namespace

// Takes the positive errno. ELOOP stands with the wrong file types because an open with O_NOFOLLOW
// gives it for a link, and errors not listed, EIO among them, become Other.
FileFailure classifyErrno(int error) {
  switch (error) {
    case ENOENT: return FileFailure::NotFound;
    case EACCES:
    case EPERM: return FileFailure::PermissionDenied;
    case ENOTDIR:
    case EISDIR:
    case ELOOP: return FileFailure::NotARegularFile;
    case EROFS: return FileFailure::ReadOnly;
    case ENOSPC:
    case EDQUOT: return FileFailure::DiskFull;
    case EFBIG: return FileFailure::TooLarge;
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK: return FileFailure::Locked;
    default: return FileFailure::Other;
  }
}

// Hashes in one call what verifyTarget hashes in pieces; the digests are comparable, as SHA-256
// does not depend on how the input is split.
std::array<std::uint8_t, 32> sha256Of(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::variant<FrontedRead, FileFailure> readFileCappedAfter(FsOps& ops, const std::string& path, std::uint64_t cap,
                                                           const ReadFront& front) {
  // Non-blocking, so a FIFO answers at once instead of waiting for a writer.
  FsDescriptor file(ops, ops.openAt(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0));
  if (!file.valid()) return classifyErrno(-file.get());
  FileStat info;
  if (const int e = ops.statFd(file.get(), info)) return classifyErrno(-e);
  if (!S_ISREG(info.mode)) return FileFailure::NotARegularFile;
  // Refuses by the reported size before `front` is asked or a buffer is made; the check after the
  // loop covers a file that grows later.
  if (info.size > cap) return FileFailure::TooLarge;

  // One allocation: the front, the reported size and the byte that shows growth.
  FrontedRead read;
  read.snapshot.modified = fileTime(info.modified);
  const std::string head = front ? front(read.snapshot.modified) : std::string();
  read.content_offset = head.size();
  const std::uint64_t limit = cap + 1;
  const auto room = [&](std::uint64_t content) { return head.size() + static_cast<std::size_t>(content); };
  // With a front of 5 bytes, a file of 100 and a cap of 1000, this is 5 + 101 = 106 bytes, and an
  // unchanged file never needs more.
  const std::size_t first = room(std::min<std::uint64_t>(info.size + 1, limit));
  read.bytes.reserve(first);
  read.bytes.assign(head.begin(), head.end());
  read.bytes.resize(first);
  std::size_t got = 0;
  while (got < limit) {
    // Reached with a full buffer only when the file outgrew its reported size. It then grows by up
    // to 64 KiB, but not past cap + 1 content bytes.
    if (room(got) == read.bytes.size()) read.bytes.resize(room(std::min<std::uint64_t>(limit, got + 65536)));
    std::uint8_t* at = read.bytes.data() + room(got);
    const ssize_t n = ops.read(file.get(), at, read.bytes.size() - room(got));
    if (n == -EINTR) continue;
    if (n < 0) return classifyErrno(static_cast<int>(-n));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > cap) return FileFailure::TooLarge;
  // Cuts the unused tail, and has to come before the digest, because content() runs to the end of
  // the buffer.
  read.bytes.resize(room(got));
  read.snapshot.size = got;
  read.snapshot.digest = sha256Of(read.content());
  return read;
}

std::variant<CappedRead, FileFailure> readFileCapped(FsOps& ops, const std::string& path, std::uint64_t cap) {
  auto read = readFileCappedAfter(ops, path, cap, {});
  if (auto* failure = std::get_if<FileFailure>(&read)) return *failure;
  // Without a front the content starts at offset 0, so the buffer can be moved out as it is.
  auto& fronted = std::get<FrontedRead>(read);
  return CappedRead{std::move(fronted.bytes), fronted.snapshot};
}

std::variant<CappedRead, FileFailure> readFileCapped(const std::string& path, std::uint64_t cap) {
  return readFileCapped(systemFs(), path, cap);
}

WriteOutcome atomicReplace(FsOps& ops, const std::string& path, std::span<const std::uint8_t> bytes,
                           const std::optional<FileSnapshot>& expected, const WriteOptions& options) {
  return writeFile(ops, path, bytes, expected, options, Placement::Replace);
}

WriteOutcome atomicReplace(const std::string& path, std::span<const std::uint8_t> bytes,
                           const std::optional<FileSnapshot>& expected) {
  return atomicReplace(systemFs(), path, bytes, expected);
}

WriteOutcome writeNewFile(FsOps& ops, const std::string& path, std::span<const std::uint8_t> bytes,
                          const WriteOptions& options) {
  // No snapshot is passed: the name has to be free, so there is no old content to compare.
  return writeFile(ops, path, bytes, std::nullopt, options, Placement::NoClobber);
}

// Both names are taken relative to the one open folder, so a single folder flush covers the
// removal and the new entry.
WriteOutcome moveNoClobber(FsOps& ops, const std::string& folder, const std::string& from, const std::string& to) {
  FsDescriptor dir(ops, ops.openDirectory(folder));
  if (!dir.valid()) return failedErrno(dir.get());
  const int e = placeNoClobber(ops, dir.get(), from, to);
  if (e == -EEXIST) return {std::nullopt, std::nullopt, true};
  if (e != 0) return failedErrno(e);
  WriteOutcome outcome;
  // The move has already happened here, so Other means only that it may not survive a power loss.
  // `written` stays empty on success too, as no content is read.
  if (ops.sync(dir.get()) != 0) outcome.failure = FileFailure::Other;
  return outcome;
}

}  // namespace qb::storage
