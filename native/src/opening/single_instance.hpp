#pragma once
// One running process per user: the first process holds a lock file and
// listens on a Unix-domain socket, both in a per-user folder of mode 0700;
// a second process hands its working directory and arguments over that
// socket and ends. All of it runs before the window system starts.
//
// Checked on both ends: the folder must be ours and private, the listener
// serves only peers of its own user id and reads at most kMaxHandOverBytes
// within kPeerDeadline (a longer message is cut to what fits), and the
// second process talks only to a listener of its own user id.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace qb::opening {

// The compiled configuration's identifier; the folder is named after it.
inline constexpr std::string_view kInstanceName = "com.quillabrandt.desktop";
inline constexpr std::size_t kMaxHandOverBytes = 256 * 1024;
inline constexpr std::size_t kMaxHandOverArguments = 1024;
inline constexpr std::chrono::milliseconds kPeerDeadline{2000};

struct HandOver {
  std::string working_directory;
  std::vector<std::string> arguments;  // program path first
  bool operator==(const HandOver&) const = default;
};

// "QBH1", a 32-bit big-endian length, then the strings (working directory
// first), each as a 32-bit big-endian length and its bytes.
std::vector<std::uint8_t> encodeHandOver(const HandOver& hand_over);
// None for a wrong header, a length beyond the cap, or bytes left over.
std::optional<HandOver> decodeHandOver(const std::vector<std::uint8_t>& message);
// The leading arguments that fit both caps once encoded; the working
// directory and the program path always stay. A launch with too much on its
// command line still raises the window and opens its first documents.
HandOver fittedHandOver(HandOver hand_over);

// Where the lock and the socket may live, tried in this order:
//   `runtime_dir`/`name` when `runtime_dir` exists, is ours and is 0700;
//   `temp_dir`/`name`-<uid> when it is (or is made) ours, 0700 and no link;
//   `data_folder`/run, made when missing.
// Someone else's folder, a link or one others can enter would let them read
// the paths or stand in for the listener; an unusable candidate is passed
// over so that every process of the user settles on the same one.
struct InstanceFolders {
  const char* runtime_dir = nullptr;  // $XDG_RUNTIME_DIR
  std::filesystem::path temp_dir = "/tmp";
  std::optional<std::filesystem::path> data_folder;
};
std::optional<std::filesystem::path> instanceFolder(const InstanceFolders& folders, std::string_view name);

// The first process's side. Connections wait in the socket's backlog until
// start(); the destructor stops the thread and releases the lock.
class InstanceListener {
 public:
  using OnHandOver = std::function<void(HandOver)>;  // runs on the listener's thread

  InstanceListener(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Serves peers whose user id is `peer_uid` (normally our own).
  void start(OnHandOver on_hand_over, uid_t peer_uid);
  void start(OnHandOver on_hand_over);

 private:
  void serve(uid_t peer_uid);
  void serveOne(int connection, uid_t peer_uid);

  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::filesystem::path socket_path_;
  OnHandOver on_hand_over_;
  std::thread thread_;
};

struct AlreadyRunning {};
using InstanceClaim = std::variant<std::unique_ptr<InstanceListener>, AlreadyRunning>;

// Takes the lock (non-blocking, close-on-exec) and, holding it, binds the
// socket; AlreadyRunning when another process holds the lock. An error
// text when neither can be settled.
std::variant<InstanceClaim, std::string> claimInstance(const std::filesystem::path& folder);

struct HandOverTiming {
  int attempts = 40;
  std::chrono::milliseconds retry_pause{25};
  std::chrono::milliseconds deadline{10'000};
};

// The second process's side: connects (retrying while the first process
// is still starting), sends, and waits for the acknowledgement. True when
// the first process took the message.
bool sendHandOver(const std::filesystem::path& folder, const HandOver& hand_over, HandOverTiming timing = {});

}  // namespace qb::opening

namespace qb::opening {

struct HandedOver {
  bool taken = false;  // whether the running process acknowledged it
};
using LaunchRole = std::variant<std::unique_ptr<InstanceListener>, HandedOver, std::string>;

// The start of every process: the first one gets the listener; a later one
// hands `hand_over` (fitted to the caps) to it and must then end with code
// 0, taken or not; an error text when no folder or lock can be settled. The
// process must not run on its own then: it might be a second instance.
LaunchRole claimOrHandOver(const InstanceFolders& folders, const HandOver& hand_over, HandOverTiming timing = {});

}  // namespace qb::opening
