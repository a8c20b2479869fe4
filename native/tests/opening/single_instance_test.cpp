// Single-instance hand-over over the real socket: the message, the private
// folder, the lock, the peer check, and a second start of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opening/open_queue.hpp"
#include "opening/single_instance.hpp"

namespace {

using namespace qb::opening;
namespace fs = std::filesystem;

TEST(HandOverMessage, RoundTripsAndRefusesDamagedMessages) {
  // The sample holds an argument with a NUL inside and an empty one. Both survive only if strings
  // are carried by length and not by a terminator.
  const HandOver sample{"/home/u/docs", {"/usr/bin/quillabrandt", "a.quillabrandt", std::string("x\0y", 3), ""}};
  const auto message = encodeHandOver(sample);
  EXPECT_EQ(decodeHandOver(message), sample);

  auto wrong_magic = message;
  wrong_magic[0] = 'X';
  auto trailing = message;
  // One byte too many is refused just like one too few: a message has to end exactly where its
  // contents do.
  trailing.push_back(0);
  auto short_body = message;
  short_body.pop_back();
  auto no_strings = encodeHandOver({"", {}});
  no_strings[11] = 0;  // a count of 0: not even the working directory
  // The two-byte message breaks off at the very start, so the decoder has to check the size before
  // it looks at any field.
  for (const auto& damaged : {wrong_magic, trailing, short_body, no_strings, std::vector<std::uint8_t>{'Q', 'B'}}) {
    EXPECT_FALSE(decodeHandOver(damaged));
  }
  // The encoder writes one argument more than the cap without complaint and it is the decoder that
  // refuses. A sender therefore has to shorten its list first, which is the work of
  // fittedHandOver.
  HandOver too_many{"/", std::vector<std::string>(kMaxHandOverArguments + 1, "a")};
  EXPECT_FALSE(decodeHandOver(encodeHandOver(too_many)));
}

// Gives each test its own set of candidate folders and a thread-safe record of hand-overs. The
// listener calls back on its own thread, so received_ is read and written under mutex_ for as long
// as a listener is alive.
class Instance : public ::testing::Test {
 protected:
  Instance() {
    // Short: a socket path holds at most 107 bytes.
    static int next = 0;
    // The process id separates test runs going on at the same time, and the counter separates the
    // tests within one process.
    base_ = fs::path("/tmp") / ("qb-si-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    fs::remove_all(base_);
    runtime_ = base_ / "run";
    fs::create_directories(runtime_);
    // The data folder is deliberately left out here: when the choice falls through to it,
    // instanceFolder has to create it together with its "run" subfolder.
    fs::create_directories(base_ / "tmp");
    ::chmod(base_.c_str(), 0700);
    ::chmod(runtime_.c_str(), 0700);
  }
  ~Instance() override { fs::remove_all(base_); }

  // A private stand-in for the runtime folder, the temporary folder and
  // the data folder.
  InstanceFolders folders() const { return {runtime_.c_str(), base_ / "tmp", base_ / "data"}; }
  // The user id in the name gives each user a separate folder below a temporary folder that users
  // may share.
  fs::path tempFallback() const { return base_ / "tmp" / (std::string(kInstanceName) + "-" + std::to_string(::geteuid())); }
  fs::path dataFallback() const { return base_ / "data" / "run"; }

  // Takes the first process's role and unpacks the nested result: the claim is either an error
  // text or an InstanceClaim, and the latter holds a listener only if the lock was free. Any other
  // outcome records a failure and gives null, so callers assert the pointer before starting it.
  std::unique_ptr<InstanceListener> claimFirst() {
    auto folder = instanceFolder(folders(), kInstanceName);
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
    // The callback holds the fixture by its address, so the listener must end before the fixture
    // does. A listener local to the test body meets this, as the body's locals go before the
    // fixture is destroyed.
    return [this](HandOver h) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(h));
      arrived_.notify_all();
    };
  }
  // Waits until at least count hand-overs are in, and gives up after 20 seconds. On a timeout it
  // returns what there is, so the caller's comparison fails and the run does not hang. The result
  // is a copy made under the lock.
  std::vector<HandOver> waitForHandOvers(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= count; });
    return received_;
  }

  fs::path folder() const { return runtime_ / std::string(kInstanceName); }

  fs::path base_;
  fs::path runtime_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HandOver> received_;
};

// How each candidate is spoilt, and which folder is chosen then.
struct FolderCase {
  const char* name;
  bool needs_chown;
  std::function<void(const fs::path& runtime, const fs::path& temp_fallback, const fs::path& base)> spoil;
  int chosen;  // 0 runtime, 1 temporary folder, 2 data folder, -1 none
};

TEST_F(Instance, TheFolderIsTheFirstPrivateCandidateAndNeverOneOthersCanReach) {
  // Only the number matters: chown accepts an id that belongs to no account, so no second user has
  // to exist.
  const auto other_uid = ::geteuid() + 4242;
  // The target is made a private folder of this user, so that being a link is the one thing wrong
  // with the candidate.
  const auto link_to = [](const fs::path& target, const fs::path& link) {
    fs::create_directories(target);
    ::chmod(target.c_str(), 0700);
    fs::create_directory_symlink(target, link);
  };
  const std::vector<FolderCase> cases = {
      {"all usable", false, [](auto&, auto&, auto&) {}, 0},
      {"runtime folder missing", false, [](auto& runtime, auto&, auto&) { fs::remove_all(runtime); }, 1},
      {"runtime folder open to others", false, [](auto& runtime, auto&, auto&) { ::chmod(runtime.c_str(), 0755); }, 1},
      {"runtime subfolder open to others", false,
       [](auto& runtime, auto&, auto&) {
         // The runtime folder itself stays private; just the subfolder is open. The candidate must
         // be passed over, not repaired by tightening its mode.
         fs::create_directory(runtime / std::string(kInstanceName));
         ::chmod((runtime / std::string(kInstanceName)).c_str(), 0755);
       },
       1},
      {"runtime subfolder a link", false,
       [&](auto& runtime, auto&, auto& base) { link_to(base / "elsewhere", runtime / std::string(kInstanceName)); }, 1},
      {"fallback a link", false,
       [&](auto& runtime, auto& temp, auto& base) {
         // The runtime folder has to go first, or it would be chosen and the spoilt fallback would
         // never be looked at.
         fs::remove_all(runtime);
         link_to(base / "elsewhere", temp);
       },
       2},
      {"fallback open to others", false,
       [](auto& runtime, auto& temp, auto&) {
         fs::remove_all(runtime);
         fs::create_directory(temp);
         ::chmod(temp.c_str(), 0777);
       },
       2},
      {"fallback made by another user", true,
       [&](auto& runtime, auto& temp, auto&) {
         fs::remove_all(runtime);
         fs::create_directory(temp);
         ::chmod(temp.c_str(), 0700);
         // A failed ASSERT inside a lambda leaves the lambda, not the test; the row's checks still
         // run and fail on their own.
         ASSERT_EQ(::chown(temp.c_str(), other_uid, other_uid), 0);
       },
       2},
      {"data folder a file too", false,
       [](auto& runtime, auto& temp, auto& base) {
         fs::remove_all(runtime);
         ::symlink("/", temp.c_str());
         // A plain file sits where the data folder belongs, so nothing can be created below it.
         // With the runtime folder gone and the fallback a link, no candidate remains.
         std::ofstream(base / "data") << "not a folder";
       },
       -1},
  };
  const bool can_chown = ::geteuid() == 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.needs_chown && !can_chown) continue;  // only root can give a folder away
    // Links, modes and owners of the previous row would spoil the next one, so each row starts
    // from a freshly built tree.
    fs::remove_all(base_);
    fs::create_directories(runtime_);
    fs::create_directories(base_ / "tmp");
    ::chmod(runtime_.c_str(), 0700);
    row.spoil(runtime_, tempFallback(), base_);
    // The order has to match the numbers in FolderCase::chosen, which index this array: a 1 there
    // means tempFallback().
    const fs::path expected[] = {runtime_ / std::string(kInstanceName), tempFallback(), dataFallback()};
    const auto chosen = instanceFolder(folders(), kInstanceName);
    if (row.chosen < 0) {
      EXPECT_FALSE(chosen);
      continue;
    }
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, expected[row.chosen]);
    // lstat looks at the path itself. With stat, a link to a private folder would pass as a
    // folder.
    struct stat info {};
    ASSERT_EQ(::lstat(chosen->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
}

// With each fallback in turn, two launches still settle on one folder: the
// second finds the first and hands its documents over.
TEST_F(Instance, WithAnUnusableFolderTheSecondLaunchStillReachesTheFirst) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"runtime folder missing", [&] { fs::remove_all(runtime_); }},
      {"fallback a link", [&] {
         fs::remove_all(runtime_);
         fs::create_directories(base_ / "elsewhere");
         ::chmod((base_ / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(base_ / "elsewhere", tempFallback());
       }},
      {"fallback of another user", [&] {
         fs::remove_all(runtime_);
         fs::create_directory(tempFallback());
         ::chmod(tempFallback().c_str(), 0700);
         // Without root the chown fails. The folder is then removed, so the row still runs, as one
         // where the temporary fallback does not exist yet.
         if (::chown(tempFallback().c_str(), ::geteuid() + 4242, ::geteuid() + 4242) != 0) fs::remove_all(tempFallback());
       }},
  };
  for (const auto& [name, spoil] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(base_);
    fs::create_directories(runtime_);
    fs::create_directories(base_ / "tmp");
    ::chmod(runtime_.c_str(), 0700);
    spoil();
    // The first launch becomes the listener, so its own message is not sent to anyone. The role
    // must stay alive until the end of the row, because it owns the listener.
    LaunchRole first = claimOrHandOver(folders(), {"/", {"quillabrandt"}});
    auto* listener = std::get_if<std::unique_ptr<InstanceListener>>(&first);
    ASSERT_NE(listener, nullptr);
    {
      std::lock_guard lock(mutex_);
      // The record is shared by all rows. Without this the wait below would be satisfied at once
      // by the previous row's hand-over.
      received_.clear();
    }
    (*listener)->start(recorder());
    const HandOver sent{"/home/u", {"quillabrandt", "plan.quillabrandt"}};
    // The second launch gets no hint about where the first one is; it has to arrive at the same
    // folder from the same candidates.
    const LaunchRole second = claimOrHandOver(folders(), sent);
    ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
    EXPECT_TRUE(std::get<HandedOver>(second).taken);
    EXPECT_EQ(waitForHandOvers(1), (std::vector<HandOver>{sent}));
  }
}

TEST_F(Instance, ASecondClaimFindsTheFirstAndHandsOverItsDirectoryAndArguments) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder());
  const HandOver sent{"/home/u/work", {"/usr/bin/quillabrandt", "plan.quillabrandt", "--flag"}};
  const LaunchRole second = claimOrHandOver(folders(), sent);
  ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_TRUE(std::get<HandedOver>(second).taken);
  EXPECT_EQ(waitForHandOvers(1), (std::vector<HandOver>{sent}));
}

TEST(HandOverMessage, ALaunchOverTheCapsKeepsItsLeadingArguments) {
  const std::string program = "/usr/bin/quillabrandt";
  std::vector<std::string> many{program};
  // With the program path this makes 1 + 1,024 = 1,025 arguments.
  for (int i = 0; i < 1024; ++i) many.push_back("p" + std::to_string(i) + ".quillabrandt");
  // Three such strings make 300 KiB and pass the 256 KiB cap, while two make 200 KiB and fit. The
  // program path and two of them stay, hence the 3 in that row.
  const std::string wide(100 * 1024, 'w');
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::size_t kept;
  } cases[] = {
      {"1,025 arguments", many, kMaxHandOverArguments},
      {"over 256 KiB", {program, wide, wide, wide}, 3},
      {"a program path over the cap alone", {std::string(300 * 1024, 'x'), "a.quillabrandt"}, 1},
      {"within both caps", {program, "a.quillabrandt"}, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto fitted = fittedHandOver({"/home/u", row.arguments});
    EXPECT_EQ(fitted.working_directory, "/home/u");
    ASSERT_EQ(fitted.arguments.size(), row.kept);
    // Shortening drops whole arguments from the end. What remains is an unchanged prefix, with no
    // string cut and none moved.
    EXPECT_TRUE(std::equal(fitted.arguments.begin(), fitted.arguments.end(), row.arguments.begin()));
    // In the row with one kept argument, that argument alone is over the byte cap. The program
    // path is kept all the same, so decoding such a message is not asked for.
    if (row.kept > 1) {
      EXPECT_TRUE(decodeHandOver(encodeHandOver(fitted)));
    }
  }
}

TEST_F(Instance, ALaunchWith1025ArgumentsIsTakenAndBringsItsFirstEightDocuments) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder());
  std::vector<std::string> arguments{"/usr/bin/quillabrandt"};
  for (int i = 0; i < 1024; ++i) arguments.push_back("p" + std::to_string(i) + ".quillabrandt");
  const LaunchRole second = claimOrHandOver(folders(), {"/home/u", arguments});
  ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_TRUE(std::get<HandedOver>(second).taken);
  const auto received = waitForHandOvers(1);
  ASSERT_EQ(received.size(), 1u);
  std::vector<std::string> first_eight;
  // The arguments are dropped from the end and the documents collected from the front, so the cut
  // cannot cost the first eight: p0 to p7, joined to the sender's folder and not to the
  // listener's.
  for (int i = 0; i < 8; ++i) first_eight.push_back("/home/u/p" + std::to_string(i) + ".quillabrandt");
  EXPECT_EQ(collectWorkspacePaths(received[0].arguments, received[0].working_directory), first_eight);
}

// A peer that sends more than the cap in one message (an older or foreign
// sender) is answered, and the strings that arrived whole are kept.
TEST_F(Instance, AMessageOverTheByteCapIsAnsweredWithWhatArrivedWhole) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  first->start(recorder());
  HandOver big{"/home/u", {"quillabrandt", "a.quillabrandt"}};
  // Forty strings of 8,192 + 13 bytes come to 328,200 bytes; the assertion below confirms that
  // this is beyond what the listener will read.
  for (int i = 0; i < 40; ++i) big.arguments.push_back(std::string(8 * 1024, 'x') + ".quillabrandt");
  const auto message = encodeHandOver(big);
  ASSERT_GT(message.size(), kMaxHandOverBytes + 8);
  // A bare socket plays the peer, so the message goes out just as it was encoded, without passing
  // through claimOrHandOver.
  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(peer, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder() / "instance.sock").string();
  // The extra byte copies the terminating NUL. The path has to fit sun_path with it, which relies
  // on the fixture's short base folder.
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The listener stops reading at the cap; what is left is never read.
  std::size_t sent = 0;
  while (sent < kMaxHandOverBytes + 8) {
    // send may take fewer bytes than offered, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a connection closed early into an error the assertion can report, where
    // SIGPIPE would end the whole test program.
    const ssize_t n = ::send(peer, message.data() + sent, kMaxHandOverBytes + 8 - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  std::uint8_t answer = 0;
  EXPECT_EQ(::recv(peer, &answer, 1, 0), 1);
  EXPECT_EQ(answer, 1);
  ::close(peer);
  const auto received = waitForHandOvers(1);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].working_directory, "/home/u");
  // Three means that the two short arguments and at least one long one came through. The upper
  // bound below it shows that the rest, including any string cut off at the end, was left out.
  ASSERT_GE(received[0].arguments.size(), 3u);
  EXPECT_LT(received[0].arguments.size(), big.arguments.size());
  EXPECT_TRUE(std::equal(received[0].arguments.begin(), received[0].arguments.end(), big.arguments.begin()));
}

TEST_F(Instance, APeerOfAnotherUserIsRefusedWithoutAWord) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  // The second argument is the user id the listener accepts. Asking for a different one makes this
  // very process the stranger, so the test needs neither root nor a second account.
  first->start(recorder(), ::geteuid() + 1);
  EXPECT_FALSE(sendHandOver(folder(), {"/", {"x", "a.quillabrandt"}}, {3, std::chrono::milliseconds(10),
                                                                        std::chrono::milliseconds(3000)}));
  first.reset();  // joins the listener: nothing can arrive later
  // Read without the mutex: the listener's thread has ended, so nobody else can touch the record.
  EXPECT_TRUE(received_.empty());
}

TEST_F(Instance, WithTheLockHeldButNobodyListeningTheSecondGivesUp) {
  auto made = instanceFolder(folders(), kInstanceName);
  ASSERT_TRUE(made);
  // Takes the lock the way a first process would, but opens no socket. flock belongs to the open
  // file, not to the process, so the claim below, which opens the file anew, is blocked even
  // within this same process.
  const int lock = ::open((*made / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const LaunchRole second =
      claimOrHandOver(folders(), {"/", {"x"}}, {3, std::chrono::milliseconds(5), std::chrono::milliseconds(500)});
  ::close(lock);
  ASSERT_TRUE(std::holds_alternative<HandedOver>(second));
  // Giving up is still a HandedOver, with taken false. The second launch must not become a
  // listener while another process holds the lock.
  EXPECT_FALSE(std::get<HandedOver>(second).taken);
}

TEST_F(Instance, AListenerThatEndsFreesTheLockForTheNextFirstProcess) {
  auto first = claimFirst();
  ASSERT_TRUE(first);
  // Destroying the listener has to release the lock as well, or the next claim in the same folder
  // would find it held and claimFirst would return null.
  first.reset();
  EXPECT_TRUE(claimFirst());
}

// The program itself, started a second time with no display at all.
std::optional<fs::path> programBinary() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // The program is looked for one level above the test binary's folder: for /b/tests/t that is
  // /b/quillabrandt. If it is not there, the tests that need it are skipped.
  const fs::path program = self.parent_path().parent_path() / "quillabrandt";
  if (!fs::exists(program)) return std::nullopt;
  return program;
}

int runProgram(const fs::path& program, const fs::path& runtime_dir, const fs::path& cwd,
               const std::vector<std::string>& arguments) {
  // The child gets these three variables and nothing else, so no display setting of the caller
  // reaches it. XDG_RUNTIME_DIR leads it to the folder where the test holds the lock.
  std::vector<std::string> env_text{"XDG_RUNTIME_DIR=" + runtime_dir.string(), "HOME=" + cwd.string(),
                                    "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  // The pointers lead into the strings of env_text, so that vector must be complete before this
  // loop and stay unchanged until execve. The arguments below follow the same rule.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Everything that allocates is done before the fork. A listener thread may be running in the
  // parent and hold the allocator's lock at that moment, so the child limits itself to chdir,
  // execve and _exit.
  const pid_t child = ::fork();
  if (child == 0) {
    // Separate codes tell a failed chdir (120) from a failed execve (121). _exit leaves without
    // running the exit handlers copied from the test program.
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::execve(program.c_str(), argv.data(), env.data());
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no exit status, being 0 to 255, can equal.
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
  // The option arrives along with the document: the sender passes its arguments on unfiltered, and
  // picking out the workspace files is left to the receiver.
  EXPECT_EQ(received[0].arguments, (std::vector<std::string>{program->string(), "plan.quillabrandt", "--automation"}));
}

TEST_F(Instance, TheProgramStartedAgainExits0AlsoWhenTheFirstDoesNotAnswer) {
  const auto program = programBinary();
  if (!program) GTEST_SKIP() << "the desktop program is not built here";
  auto made = instanceFolder(folders(), kInstanceName);
  ASSERT_TRUE(made);
  const int lock = ::open((*made / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // The lock is held here and nobody listens, so the hand-over cannot succeed. The program must
  // exit with 0 even so, and not report the silence as its own failure.
  EXPECT_EQ(runProgram(*program, runtime_, runtime_, {"a.quillabrandt"}), 0);
  ::close(lock);
}

}  // namespace
