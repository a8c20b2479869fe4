// Single-instance hand-over over the real socket: the message, the private
// folder, the lock, the peer check, and a second start of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opening/single_instance.hpp"

namespace {

using namespace qb::opening;
namespace fs = std::filesystem;

TEST(HandOverMessage, RoundTripsAndRefusesDamagedMessages) {
  const HandOver sample{"/home/u/docs", {"/usr/bin/quillabrandt", "a.quillabrandt", std::string("x\0y", 3), ""}};
  const auto message = encodeHandOver(sample);
  EXPECT_EQ(decodeHandOver(message), sample);

  auto wrong_magic = message;
  wrong_magic[0] = 'X';
  auto trailing = message;
  trailing.push_back(0);
  auto short_body = message;
  short_body.pop_back();
  auto no_strings = encodeHandOver({"", {}});
  no_strings[11] = 0;  // a count of 0: not even the working directory
  for (const auto& damaged : {wrong_magic, trailing, short_body, no_strings, std::vector<std::uint8_t>{'Q', 'B'}}) {
    EXPECT_FALSE(decodeHandOver(damaged));
  }
  HandOver too_many{"/", std::vector<std::string>(kMaxHandOverArguments + 1, "a")};
  EXPECT_FALSE(decodeHandOver(encodeHandOver(too_many)));
}

class Instance : public ::testing::Test {
 protected:
  Instance() {
    // Short: a socket path holds at most 107 bytes.
    static int next = 0;
    runtime_ = fs::path("/tmp") / ("qb-si-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }
  ~Instance() override { fs::remove_all(runtime_); }

  std::unique_ptr<InstanceListener> claimFirst() {
    auto folder = instanceFolder(runtime_.c_str(), kInstanceName);
    EXPECT_TRUE(folder);
    auto claim = claimInstance(*folder);
    auto* claimed = std::get_if<InstanceClaim>(&claim);
    EXPECT_NE(claimed, nullptr) << (claimed ? "" : std::get<std::string>(claim));
    auto* listener = claimed ? std::get_if<std::unique_ptr<InstanceListener>>(claimed) : nullptr;
    EXPECT_NE(listener, nullptr);
    return listener ? std::move(*listener) : nullptr;
  }

  // Records hand-overs from the listener's thread.
  InstanceListener::OnHandOver recorder() {
    return [this](HandOver h) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(h));
      arrived_.notify_all();
    };
  }
  std::vector<HandOver> waitForHandOvers(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= count; });
    return received_;
  }

  fs::path folder() const { return runtime_ / std::string(kInstanceName); }

  fs::path runtime_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HandOver> received_;
};

TEST_F(Instance, TheFolderIsPrivateAndOneThatOthersCanReachIsRefused) {
  const auto made = instanceFolder(runtime_.c_str(), kInstanceName);
  ASSERT_TRUE(made);
  struct stat info {};
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(made->c_str(), 0755);
  EXPECT_FALSE(instanceFolder(runtime_.c_str(), kInstanceName));
  fs::remove_all(*made);
  fs::create_directories(runtime_ / "elsewhere");
  ::chmod((runtime_ / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(runtime_ / "elsewhere", *made);
  EXPECT_FALSE(instanceFolder(runtime_.c_str(), kInstanceName));
}

TEST_F(Instance, ASecondClaimFindsTheFirstAndHandsOverItsDirectoryAndArguments) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder());
  const HandOver sent{"/home/u/work", {"/usr/bin/quillabrandt", "plan.quillabrandt", "--flag"}};
  const LaunchRole second = claimOrHandOver(runtime_.c_str(), sent);
  ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_TRUE(std::get<HandedOver>(second).taken);
  EXPECT_EQ(waitForHandOvers(1), (std::vector<HandOver>{sent}));
}

TEST_F(Instance, APeerOfAnotherUserIsRefusedWithoutAWord) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder(), ::geteuid() + 1);
  EXPECT_FALSE(sendHandOver(folder(), {"/", {"x", "a.quillabrandt"}}, {3, std::chrono::milliseconds(10),
                                                                        std::chrono::milliseconds(3000)}));
  first.reset();  // joins the listener: nothing can arrive later
  EXPECT_TRUE(received_.empty());
}

TEST_F(Instance, WithTheLockHeldButNobodyListeningTheSecondGivesUp) {
  auto made = instanceFolder(runtime_.c_str(), kInstanceName);
  ASSERT_TRUE(made);
  const int lock = ::open((*made / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const LaunchRole second =
      claimOrHandOver(runtime_.c_str(), {"/", {"x"}}, {3, std::chrono::milliseconds(5), std::chrono::milliseconds(500)});
  ::close(lock);
  ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_FALSE(std::get<HandedOver>(second).taken);
}

TEST_F(Instance, AListenerThatEndsFreesTheLockForTheNextFirstProcess) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first.reset();
  EXPECT_TRUE(claimFirst());
}

// The program itself, started a second time with no display at all.
std::optional<fs::path> programBinary() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path program = self.parent_path().parent_path() / "quillabrandt";
  if (!fs::exists(program)) return std::nullopt;
  return program;
}

int runProgram(const fs::path& program, const fs::path& runtime_dir, const fs::path& cwd,
               const std::vector<std::string>& arguments) {
  std::vector<std::string> env_text{"XDG_RUNTIME_DIR=" + runtime_dir.string(), "HOME=" + cwd.string(),
                                    "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::execve(program.c_str(), argv.data(), env.data());
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Instance, TheProgramStartedAgainWithoutADisplayHandsOverAndExits0) {
  const auto program = programBinary();
  if (!program) GTEST_SKIP() << "the desktop program is not built here";
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder());
  const fs::path cwd = runtime_ / "work";
  fs::create_directories(cwd);
  EXPECT_EQ(runProgram(*program, runtime_, cwd, {"plan.quillabrandt", "--automation"}), 0);
  const auto received = waitForHandOvers(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_directory, cwd.string());
  EXPECT_EQ(received[0].arguments, (std::vector<std::string>{program->string(), "plan.quillabrandt", "--automation"}));
}

TEST_F(Instance, TheProgramStartedAgainExits0AlsoWhenTheFirstDoesNotAnswer) {
  const auto program = programBinary();
  if (!program) GTEST_SKIP() << "the desktop program is not built here";
  auto made = instanceFolder(runtime_.c_str(), kInstanceName);
  ASSERT_TRUE(made);
  const int lock = ::open((*made / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(runProgram(*program, runtime_, runtime_, {"a.quillabrandt"}), 0);
  ::close(lock);
}

}  // namespace
