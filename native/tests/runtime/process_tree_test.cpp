// Finding the page's web process among our descendants and telling whether
// it runs in namespaces of its own, over a small folder laid out like /proc.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/process_tree.hpp"

namespace {

namespace fs = std::filesystem;
using qb::runtime::descendantsRunning;
using qb::runtime::inOtherNamespaces;

class FakeProc {
 public:
  FakeProc() {
    std::string pattern = (fs::temp_directory_path() / "qb-proc-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  FakeProc(const FakeProc&) = delete;
  FakeProc& operator=(const FakeProc&) = delete;
  ~FakeProc() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // One process: its stat line, its arguments and its namespace links
  // ("mnt:[1]" style, as the kernel writes them).
  FakeProc& add(int pid, int parent, const std::string& comm, const std::vector<std::string>& arguments,
                const std::string& mnt = "mnt:[1]", const std::string& net = "net:[1]") {
    const fs::path folder = root_ / std::to_string(pid);
    fs::create_directories(folder / "ns");
    std::ofstream(folder / "stat") << pid << " (" << comm << ") S " << parent << " 1 1 0 -1 4194560\n";
    std::string joined;
    for (const auto& argument : arguments) joined += argument + '\0';
    std::ofstream(folder / "cmdline", std::ios::binary) << joined;
    fs::create_symlink(mnt, folder / "ns" / "mnt");
    fs::create_symlink(net, folder / "ns" / "net");
    return *this;
  }

  std::string path() const { return root_.string(); }

 private:
  fs::path root_;
};

constexpr auto kWeb = "WebKitWebProcess";

TEST(ProcessTree, FindsThePageProcessBelowTheProgramThroughItsLauncher) {
  FakeProc proc;
  proc.add(1, 0, "init", {"/sbin/init"})
      .add(100, 1, "quillabrandt", {"/opt/q/quillabrandt", "--automation"})
      .add(101, 100, "WebKitNetworkP", {"/usr/lib/webkit/WebKitNetworkProcess", "2", "9"})
      // The sandbox launcher runs the page's process with its own path among its arguments.
      .add(102, 100, "bwrap", {"/usr/bin/bwrap", "--args", "20", "--", "/usr/lib/webkit/WebKitWebProcess"})
      .add(103, 102, "bwrap", {"/usr/bin/bwrap", "--args", "20", "--", "/usr/lib/webkit/WebKitWebProcess"})
      .add(104, 103, "WebKitWebProces", {"/usr/lib/webkit/WebKitWebProcess", "4", "12"}, "mnt:[9]", "net:[9]")
      // Another program's page process, and a name with a parenthesis of its own.
      .add(200, 1, "WebKitWebProces", {"/usr/lib/webkit/WebKitWebProcess", "4", "12"})
      .add(105, 100, "a) S 1 (b", {"WebKitWebProcess"});
  EXPECT_EQ(descendantsRunning(proc.path(), 100, kWeb), (std::vector<int>{104, 105}));
  EXPECT_EQ(descendantsRunning(proc.path(), 102, kWeb), (std::vector<int>{104}));
  EXPECT_TRUE(descendantsRunning(proc.path(), 200, kWeb).empty());
  EXPECT_TRUE(descendantsRunning(proc.path() + "/missing", 100, kWeb).empty());
}

TEST(ProcessTree, TellsOwnNamespacesFromSharedOnes) {
  FakeProc proc;
  proc.add(100, 1, "quillabrandt", {"quillabrandt"}, "mnt:[1]", "net:[1]")
      .add(101, 100, "confined", {kWeb}, "mnt:[2]", "net:[3]")
      .add(102, 100, "shares", {kWeb}, "mnt:[1]", "net:[1]")
      .add(103, 100, "half", {kWeb}, "mnt:[2]", "net:[1]");
  const std::vector<std::string> kinds = {"mnt", "net"};
  EXPECT_TRUE(inOtherNamespaces(proc.path(), 101, 100, kinds));
  EXPECT_FALSE(inOtherNamespaces(proc.path(), 102, 100, kinds));
  EXPECT_FALSE(inOtherNamespaces(proc.path(), 103, 100, kinds));
  EXPECT_TRUE(inOtherNamespaces(proc.path(), 103, 100, {"mnt"}));
  // A link that cannot be read confirms nothing.
  EXPECT_FALSE(inOtherNamespaces(proc.path(), 101, 100, {"mnt", "pid"}));
  EXPECT_FALSE(inOtherNamespaces(proc.path(), 999, 100, {"mnt"}));
}

// The real /proc: a child started under the page process's name is found
// below this test, and nowhere else.
TEST(ProcessTree, ReadsTheSystemsOwnFolder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char* const arguments[] = {const_cast<char*>(kWeb), const_cast<char*>("30"), nullptr};
    ::execv("/bin/sleep", arguments);
    ::_exit(127);
  }
  // Until the child has replaced itself with the program, its arguments are ours.
  std::vector<int> found;
  for (int tries = 0; tries < 500 && found.empty(); ++tries) {
    found = descendantsRunning("/proc", ::getpid(), kWeb);
    if (found.empty()) ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(found, std::vector<int>{child});
  EXPECT_TRUE(descendantsRunning("/proc", child, kWeb).empty());
}

}  // namespace
