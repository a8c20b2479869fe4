#pragma once
// An in-memory file system whose power can be cut: file contents survive
// only once their file was flushed, and a create, rename, link or unlink
// only once its folder was flushed. Cutting the power before the k-th call
// stops everything from that call on (each answers -EIO) and drops what was
// not flushed. Paths are absolute, without links. For tests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "storage/fs_ops.hpp"

namespace qb::storage {

class CrashFs final : public FsOps {
 public:
  CrashFs();

  // Set-up, flushed at once.
  void makeFolder(const std::string& path);
  void putFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode = 0644);
  // What a reader sees now.
  std::optional<std::vector<std::uint8_t>> contents(const std::string& path) const;
  std::vector<std::string> list(const std::string& folder) const;

  // The power fails just before the k-th call (counted from 1 over all calls).
  void cutPowerAt(int k) { cut_at_ = k; }
  // The power fails now.
  void cutPower();
  bool powerCut() const { return dead_; }
  // The power is back: calls work again on what survived.
  void powerOn() {
    dead_ = false;
    cut_at_ = 0;
  }
  int callCount() const { return calls_; }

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
  void pause(std::chrono::milliseconds) override {}

 private:
  struct Node {
    bool folder = false;
    mode_t mode = 0644;
    std::vector<std::uint8_t> data, durable_data;
    std::map<std::string, std::uint64_t> entries, durable_entries;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
  };
  struct Open {
    std::uint64_t node;
    std::size_t offset = 0;
  };
  // False once the power is cut; counts the call.
  bool enter();
  std::optional<std::uint64_t> resolve(const std::string& path) const;
  // The folder node and the entry name for (folder fd, name); negative errno on failure.
  int locate(int folder, const std::string& name, std::uint64_t& parent, std::string& entry) const;
  // The same, for an entry that must exist.
  int locateExisting(int folder, const std::string& name, std::uint64_t& parent, std::string& entry) const;
  std::uint64_t addNode(bool folder, mode_t mode);
  void fill(std::uint64_t node, FileStat& out) const;
  int rename(int folder, const std::string& from, const std::string& to, bool replace);

  std::map<std::uint64_t, Node> nodes_;
  std::map<int, Open> open_;
  std::uint64_t next_node_ = 1;
  int next_fd_ = 3;
  std::int64_t clock_ = 1;
  int calls_ = 0;
  int cut_at_ = 0;
  bool dead_ = false;
};

}  // namespace qb::storage
