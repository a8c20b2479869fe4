#pragma once
// The storage area: how the host's saved state reaches the disk and comes
// back, for the file commands, the recovery store, the vault and the
// workspace secrets alike. This header holds the two primitives, the capped
// read and the atomic replace (with its no-clobber forms), over the
// file-system seam (storage/fs_ops.hpp), and what they report. Blocking:
// they run on the blocking pool.
//
// A replace writes a temporary ".qvl-<16 hex>.tmp" beside the target,
// flushes it, checks that the target is still what was verified, renames
// it over the target and flushes the folder. Until the rename the target is
// untouched; the temporary file is removed on every failure.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "storage/fs_ops.hpp"

namespace qb::storage {

// A last-write time since 1970-01-01 UTC (negative seconds before it).
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
};

struct FileSnapshot {
  std::uint64_t size = 0;
  std::array<std::uint8_t, 32> digest{};  // SHA-256 of the content
  std::optional<FileTime> modified;
  bool operator==(const FileSnapshot&) const = default;
};

// Failure classes of every file operation, in their fixed order.
enum class FileFailure {
  NotFound,
  PermissionDenied,
  ReadOnly,
  DiskFull,
  TooLarge,
  InvalidContent,
  Changed,
  NotARegularFile,
  UnknownHandle,
  Locked,
  ReplaceFailed,
  Other,
};

FileFailure classifyErrno(int error);

struct CappedRead {
  std::vector<std::uint8_t> bytes;
  FileSnapshot snapshot;
};

std::array<std::uint8_t, 32> sha256Of(std::span<const std::uint8_t> bytes);

// Reads a regular file (a symbolic link itself is refused) of at most `cap`
// bytes, never more than cap + 1: over the system's file system, or over
// the seam.
std::variant<CappedRead, FileFailure> readFileCapped(const std::string& path, std::uint64_t cap);

std::variant<CappedRead, FileFailure> readFileCapped(FsOps& ops, const std::string& path, std::uint64_t cap);

// The same read into a buffer that starts with the bytes `front` gives, so
// an answer can be built around the content without copying it. `front` is
// asked once, after the file was opened and checked and before any byte is
// read, with the last-write time the snapshot will carry.
using ReadFront = std::function<std::string(const std::optional<FileTime>& modified)>;
struct FrontedRead {
  std::vector<std::uint8_t> bytes;  // the front, then the content
  std::size_t content_offset = 0;
  FileSnapshot snapshot;  // of the content alone
  std::span<const std::uint8_t> content() const { return std::span(bytes).subspan(content_offset); }
};
std::variant<FrontedRead, FileFailure> readFileCappedAfter(FsOps& ops, const std::string& path, std::uint64_t cap,
                                                           const ReadFront& front);

struct WriteOptions {
  // Permission bits of the written file. None: a replaced file keeps the
  // target's bits, a new one gets 0666 less the umask.
  std::optional<mode_t> mode;
};

// The bits of a file that carries a secret: readable by its owner alone,
// whatever the umask or the file it replaces allowed.
inline constexpr mode_t kPrivateFileMode = 0600;
inline WriteOptions privateWhen(bool secret) {
  WriteOptions options;
  if (secret) options.mode = kPrivateFileMode;
  return options;
}

struct WriteOutcome {
  // None: written, and the file and then its folder flushed (durable).
  std::optional<FileFailure> failure;
  // Set once the target holds the new bytes, even when the folder flush
  // after the rename failed (then `failure` is Other).
  std::optional<FileSnapshot> written;
  // The no-clobber forms only: something already has the name; nothing
  // was written.
  bool name_taken = false;

  bool durable() const { return !failure && !name_taken; }
};

// Replaces (or creates) the file at `path`. With `expected`, the target must
// still have that size and digest, and must not change (size, times, device
// and inode) between that check and the rename; otherwise Changed.
WriteOutcome atomicReplace(FsOps& ops, const std::string& path, std::span<const std::uint8_t> bytes,
                           const std::optional<FileSnapshot>& expected, const WriteOptions& options = {});
WriteOutcome atomicReplace(const std::string& path, std::span<const std::uint8_t> bytes,
                           const std::optional<FileSnapshot>& expected);

// Writes a file under a name that must be free: `name_taken` when anything
// has it, even a dangling link.
WriteOutcome writeNewFile(FsOps& ops, const std::string& path, std::span<const std::uint8_t> bytes,
                          const WriteOptions& options = {});

// Renames `from` to `to` inside `folder`, never over an existing entry
// (`name_taken` then), and flushes the folder.
WriteOutcome moveNoClobber(FsOps& ops, const std::string& folder, const std::string& from, const std::string& to);

}  // namespace qb::storage
