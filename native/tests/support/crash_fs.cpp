/*
 * Simulates a file system in memory that can lose power at a chosen call. Each node holds live
 * state, which calls read and change, and durable state, which sync copies from the live one;
 * cutPower puts the durable state back. The operations that mimic system calls pass through
 * enter(), which counts them and triggers the cut, and they report errors as negative errno
 * values. makeFolder, putFile, contents and list bypass that count, so a test can prepare the tree
 * and inspect it after the cut. Descriptors and folder entries refer to nodes by id, so a node
 * outlives its names.
 */
#include "support/crash_fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qb::storage {
namespace {

// resolve starts here, so the node made by the constructor has to receive this id.
constexpr std::uint64_t kRoot = 1;

// Empty parts and "." vanish, so "/a//./b" gives a and b, while "/" and "" give nothing and mean
// the root. ".." gets no special treatment and counts as an ordinary name.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // With no slash left, find returns npos and min turns it into the path's end; start then moves
    // past the size and ends the loop.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

}  // namespace

CrashFs::CrashFs() { addNode(true, 0755); }

// Links the node nowhere; the caller adds the entry, and chooses whether it is durable too. Nodes
// are not erased again, since open descriptors or durable entries may still need them after an
// unlink.
std::uint64_t CrashFs::addNode(bool folder, mode_t mode) {
  const std::uint64_t id = next_node_++;
  Node& node = nodes_[id];
  node.folder = folder;
  node.mode = mode & 07777;
  // Time is a counter that grows with each stamp, so later changes compare as newer without a real
  // clock.
  node.modified = node.changed = clock_++;
  return id;
}

// Walks the live entries. Nullopt covers both a missing part and a file used as a folder, so
// callers can't tell those apart.
std::optional<std::uint64_t> CrashFs::resolve(const std::string& path) const {
  std::uint64_t at = kRoot;
  for (const auto& part : components(path)) {
    const Node& node = nodes_.at(at);
    if (!node.folder) return std::nullopt;
    const auto it = node.entries.find(part);
    if (it == node.entries.end()) return std::nullopt;
    at = it->second;
  }
  return at;
}

// Creates missing parents as well and writes each new entry to both maps, so the folders survive a
// cut without a sync.
void CrashFs::makeFolder(const std::string& path) {
  std::uint64_t at = kRoot;
  for (const auto& part : components(path)) {
    auto& node = nodes_.at(at);
    auto it = node.entries.find(part);
    if (it == node.entries.end()) {
      const std::uint64_t id = addNode(true, 0755);
      nodes_.at(at).entries[part] = id;
      nodes_.at(at).durable_entries[part] = id;
      at = id;
    } else {
      at = it->second;
    }
  }
}

// The file starts out fully durable, as if written long before the test. The path needs at least
// one component, because the last one is taken as the name. An existing name is pointed at a new
// node, and descriptors open on the old one keep it.
void CrashFs::putFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode) {
  auto parts = components(path);
  const std::string name = parts.back();
  parts.pop_back();
  std::string folder;
  for (const auto& part : parts) folder += "/" + part;
  makeFolder(folder);
  const std::uint64_t parent = *resolve(folder);
  const std::uint64_t id = addNode(false, mode);
  nodes_.at(id).data = nodes_.at(id).durable_data = bytes;
  nodes_.at(parent).entries[name] = id;
  nodes_.at(parent).durable_entries[name] = id;
}

// Shows live data, which after a cut equals what was durable. An empty file gives an empty vector,
// not nullopt.
std::optional<std::vector<std::uint8_t>> CrashFs::contents(const std::string& path) const {
  const auto id = resolve(path);
  if (!id || nodes_.at(*id).folder) return std::nullopt;
  return nodes_.at(*id).data;
}

std::vector<std::string> CrashFs::list(const std::string& folder) const {
  std::vector<std::string> names;
  const auto id = resolve(folder);
  if (!id) return names;
  for (const auto& [name, node] : nodes_.at(*id).entries) names.push_back(name);
  return names;
}

// Data and names revert independently. If a file is written without sync, renamed, and only its
// folder is synced, the new name survives but the unsynced bytes do not. Mode and times have no
// durable copy and keep their last values.
void CrashFs::cutPower() {
  dead_ = true;
  open_.clear();
  for (auto& [id, node] : nodes_) {
    node.data = node.durable_data;
    node.entries = node.durable_entries;
  }
}

bool CrashFs::enter() {
  if (dead_) return false;
  ++calls_;
  // The call that reaches the limit does not take effect: with cut_at_ at 3, calls 1 and 2 run and
  // the third returns -EIO. Zero means no cut.
  if (cut_at_ != 0 && calls_ >= cut_at_) {
    cutPower();
    return false;
  }
  return true;
}

// Finds the parent folder and last name without requiring that the entry exists, as creation
// needs. AT_FDCWD takes a whole path, resolved from the root; a descriptor takes one plain name.
// The outputs count only when the result is 0.
int CrashFs::locate(int folder, const std::string& name, std::uint64_t& parent, std::string& entry) const {
  if (folder == AT_FDCWD) {
    auto parts = components(name);
    if (parts.empty()) return -EINVAL;
    entry = parts.back();
    parts.pop_back();
    std::string path;
    for (const auto& part : parts) path += "/" + part;
    const auto id = resolve(path);
    if (!id) return -ENOENT;
    parent = *id;
  } else {
    const auto it = open_.find(folder);
    if (it == open_.end()) return -EBADF;
    if (name.empty() || name.find('/') != std::string::npos) return -EINVAL;
    parent = it->second.node;
    entry = name;
  }
  if (!nodes_.at(parent).folder) return -ENOTDIR;
  return 0;
}

int CrashFs::locateExisting(int folder, const std::string& name, std::uint64_t& parent, std::string& entry) const {
  if (const int e = locate(folder, name, parent, entry)) return e;
  return nodes_.at(parent).entries.count(entry) != 0 ? 0 : -ENOENT;
}

// The node id serves as inode, so a file keeps its identity over a rename and hard links compare
// as the same file. Clock ticks stand in for seconds.
void CrashFs::fill(std::uint64_t id, FileStat& out) const {
  const Node& node = nodes_.at(id);
  out = {};
  out.mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
  out.size = node.data.size();
  out.device = 1;
  out.inode = id;
  out.modified = {static_cast<time_t>(node.modified), 0};
  out.changed = {static_cast<time_t>(node.changed), 0};
}

int CrashFs::openDirectory(const std::string& path) {
  if (!enter()) return -EIO;
  const auto id = resolve(path);
  if (!id) return -ENOENT;
  if (!nodes_.at(*id).folder) return -ENOTDIR;
  open_[next_fd_] = {*id, 0};
  return next_fd_++;
}

int CrashFs::openAt(int folder, const std::string& name, int flags, mode_t mode) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locate(folder, name, parent, entry)) return e;
  Node& dir = nodes_.at(parent);
  std::uint64_t id = 0;
  const auto it = dir.entries.find(entry);
  if (it != dir.entries.end()) {
    // Exclusive creation has to fail before anything is truncated or opened.
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return -EEXIST;
    id = it->second;
    if (nodes_.at(id).folder && (flags & O_ACCMODE) != O_RDONLY) return -EISDIR;
    // Clears only the live bytes; a cut before the next sync brings the old content back.
    if ((flags & O_TRUNC) != 0) nodes_.at(id).data.clear();
  } else {
    if ((flags & O_CREAT) == 0) return -ENOENT;
    id = addNode(false, mode);
    // Only the live entry is made, so the new file's name is lost in a cut unless the folder is
    // synced first.
    nodes_.at(parent).entries[entry] = id;
    nodes_.at(parent).modified = clock_++;
  }
  open_[next_fd_] = {id, 0};
  return next_fd_++;
}

int CrashFs::statAt(int folder, const std::string& name, FileStat& out) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locateExisting(folder, name, parent, entry)) return e;
  fill(nodes_.at(parent).entries.at(entry), out);
  return 0;
}

int CrashFs::statFd(int fd, FileStat& out) {
  if (!enter()) return -EIO;
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  fill(it->second.node, out);
  return 0;
}

int CrashFs::accessAt(int folder, const std::string& name, int mode) {
  FileStat info;
  // statAt already passes through enter(), so calling it here as well would count this operation
  // twice and shift the cut point.
  if (const int e = statAt(folder, name, info)) return e;
  if ((mode & W_OK) != 0 && (info.mode & 0200) == 0) return -EACCES;
  return 0;
}

ssize_t CrashFs::read(int fd, void* buffer, std::size_t count) {
  if (!enter()) return -EIO;
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  const Node& node = nodes_.at(it->second.node);
  if (node.folder) return -EISDIR;
  // Another descriptor may have truncated the file, so the offset is clamped to its size. With 10
  // bytes, offset 8 and count 4, this reads 2; the next read returns 0, meaning end of file.
  const std::size_t at = std::min(it->second.offset, node.data.size());
  const std::size_t n = std::min(count, node.data.size() - at);
  std::memcpy(buffer, node.data.data() + at, n);
  it->second.offset = at + n;
  return static_cast<ssize_t>(n);
}

ssize_t CrashFs::write(int fd, const void* buffer, std::size_t count) {
  if (!enter()) return -EIO;
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  Node& node = nodes_.at(it->second.node);
  if (node.folder) return -EISDIR;
  const std::size_t at = it->second.offset;
  // Grows the file only when the write passes its end: 3 bytes, offset 2 and count 4 give 6. A gap
  // left by a truncation is filled with zeros.
  if (node.data.size() < at + count) node.data.resize(at + count);
  std::memcpy(node.data.data() + at, buffer, count);
  it->second.offset = at + count;
  node.modified = node.changed = clock_++;
  return static_cast<ssize_t>(count);
}

// A file's sync keeps its bytes but not its name; a folder's sync keeps its names but not the
// bytes behind them. Replacing a file durably therefore takes a sync of the file before the rename
// and one of the folder after it.
int CrashFs::sync(int fd) {
  if (!enter()) return -EIO;
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  Node& node = nodes_.at(it->second.node);
  if (node.folder) {
    node.durable_entries = node.entries;
  } else {
    node.durable_data = node.data;
  }
  return 0;
}

int CrashFs::chmod(int fd, mode_t mode) {
  if (!enter()) return -EIO;
  const auto it = open_.find(fd);
  if (it == open_.end()) return -EBADF;
  Node& node = nodes_.at(it->second.node);
  node.mode = mode & 07777;
  node.changed = clock_++;
  return 0;
}

// Stays within one folder: the target must be a plain name beside the source. Only live entries
// change, so a cut before the folder's sync restores the old names.
int CrashFs::rename(int folder, const std::string& from, const std::string& to, bool replace) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locateExisting(folder, from, parent, entry)) return e;
  auto& entries = nodes_.at(parent).entries;
  const auto source = entries.find(entry);
  if (to.empty() || to.find('/') != std::string::npos) return -EINVAL;
  const auto target = entries.find(to);
  if (target != entries.end()) {
    if (!replace) return -EEXIST;
    if (nodes_.at(target->second).folder) return -EISDIR;
  }
  // The id is copied first because erase invalidates the iterator. A replaced file loses this
  // name, but its node stays for open descriptors and the durable entry.
  const std::uint64_t id = source->second;
  entries.erase(source);
  entries[to] = id;
  nodes_.at(id).changed = clock_++;
  return 0;
}

int CrashFs::renameAt(int folder, const std::string& from, const std::string& to) {
  return rename(folder, from, to, true);
}

int CrashFs::renameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
  return rename(folder, from, to, false);
}

int CrashFs::linkAt(int folder, const std::string& from, const std::string& to) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locateExisting(folder, from, parent, entry)) return e;
  auto& entries = nodes_.at(parent).entries;
  const auto source = entries.find(entry);
  if (entries.count(to) != 0) return -EEXIST;
  // Both names now share one node, so a write through either is seen through both.
  entries[to] = source->second;
  return 0;
}

int CrashFs::unlinkAt(int folder, const std::string& name) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locateExisting(folder, name, parent, entry)) return e;
  auto& entries = nodes_.at(parent).entries;
  const auto it = entries.find(entry);
  if (nodes_.at(it->second).folder) return -EISDIR;
  // Removes just this name. Until the folder is synced the durable entry remains, and a cut brings
  // the file back.
  entries.erase(it);
  return 0;
}

int CrashFs::makeDirectory(const std::string& path, mode_t mode) {
  if (!enter()) return -EIO;
  std::uint64_t parent = 0;
  std::string entry;
  if (const int e = locate(AT_FDCWD, path, parent, entry)) return e;
  if (nodes_.at(parent).entries.count(entry) != 0) return -EEXIST;
  const std::uint64_t id = addNode(true, mode);
  nodes_.at(parent).entries[entry] = id;  // kept over a power loss once the parent is flushed
  return 0;
}

int CrashFs::lockExclusive(int fd) {
  if (!enter()) return -EIO;
  return open_.count(fd) != 0 ? 0 : -EBADF;  // one process: the lock is always free
}

int CrashFs::listDirectory(int folder, std::vector<std::string>& names) {
  if (!enter()) return -EIO;
  const auto it = open_.find(folder);
  if (it == open_.end()) return -EBADF;
  const Node& node = nodes_.at(it->second.node);
  if (!node.folder) return -ENOTDIR;
  // Cleared only once the descriptor has proved good, so on an error the caller's list is
  // untouched.
  names.clear();
  for (const auto& [name, id] : node.entries) names.push_back(name);
  return 0;
}

int CrashFs::close(int fd) {
  if (!enter()) return -EIO;
  // Closing flushes nothing. Descriptor numbers are not handed out again, so using a closed one
  // gives -EBADF instead of reaching another file.
  return open_.erase(fd) != 0 ? 0 : -EBADF;
}

}  // namespace qb::storage
