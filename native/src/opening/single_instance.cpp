/*
 * Lets one process hold a folder's lock and passes a later launch's arguments to it over a Unix
 * socket. claimOrHandOver picks the folder and tries the lock: the winner gets an
 * InstanceListener, the loser shortens its arguments, sends them as one length-prefixed message
 * and waits for a one-byte answer. Nothing is accepted until start is called; its thread then
 * serves one connection at a time, checks the peer's user, decodes, answers and calls the handler.
 * Lock and socket share the folder, and only the lock's holder may replace or remove the socket.
 */
#include "opening/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qb::opening {
namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'B', 'H', '1'};
constexpr std::uint8_t kAcknowledged = 1;
constexpr std::size_t kHeaderBytes = 8;

// Highest byte first: 258 goes out as 0, 0, 1, 2.
void putLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Moves `at` only when four bytes are there. Callers must keep `at` within the size, or the
// unsigned subtraction wraps and the read runs past the end.
std::optional<std::uint32_t> takeLength(const std::vector<std::uint8_t>& in, std::size_t& at) {
  if (in.size() - at < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | in[at + static_cast<std::size_t>(i)];
  at += 4;
  return value;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // Needed because the deleted copy operations suppress the implicit moves. The source is left
  // with -1, so no descriptor is closed twice.
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

using Clock = std::chrono::steady_clock;

// Never negative, since poll takes a negative timeout as no limit: 250 ms past the deadline gives
// 0, and poll returns at once.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out, error,
// or when `wake_fd` (if any) becomes readable first.
bool waitFor(int fd, short events, Clock::time_point deadline, int wake_fd) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    const int count = wake_fd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, static_cast<nfds_t>(count), remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN) != 0) return false;
    // Hang-up and error count as ready, because the caller's next recv or send then reports what
    // happened.
    return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// Tries recv first and polls only when nothing is there, so `fd` must be non-blocking; otherwise
// recv itself could outlast the deadline and ignore the wake.
bool readExact(int fd, std::uint8_t* out, std::size_t size, Clock::time_point deadline, int wake_fd) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::recv(fd, out + done, size - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!waitFor(fd, POLLIN, deadline, wake_fd)) return false;
  }
  return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < size) {
    // With MSG_NOSIGNAL a peer that has gone gives an error here instead of SIGPIPE, which by
    // default ends the process.
    const ssize_t sent = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!waitFor(fd, POLLOUT, deadline, -1)) return false;
  }
  return true;
}

std::optional<uid_t> peerUid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The `>=` keeps a byte for the closing NUL: with Linux's 108-byte sun_path, 107 bytes fit. A
  // longer path is refused, as a cut one would name another file.
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

std::filesystem::path socketPathIn(const std::filesystem::path& folder) { return folder / "instance.sock"; }

}  // namespace

// The working directory travels as the first string and is part of the count. For "/tmp" and one
// argument "app" the count is 2, the body 4 + 8 + 7 = 19 bytes and the message 27.
std::vector<std::uint8_t> encodeHandOver(const HandOver& hand_over) {
  std::vector<std::uint8_t> body;
  putLength(body, static_cast<std::uint32_t>(hand_over.arguments.size() + 1));
  const auto put = [&body](const std::string& text) {
    putLength(body, static_cast<std::uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
  };
  put(hand_over.working_directory);
  for (const auto& argument : hand_over.arguments) put(argument);
  std::vector<std::uint8_t> message(std::begin(kMagic), std::end(kMagic));
  putLength(message, static_cast<std::uint32_t>(body.size()));
  message.insert(message.end(), body.begin(), body.end());
  return message;
}

namespace {

// The strings of a message body from `at` on. Strict: exactly `count` of
// them and nothing left over. Otherwise the leading strings that are whole
// (a message cut at the cap), at least the working directory.
std::optional<HandOver> decodeStrings(const std::vector<std::uint8_t>& message, std::size_t at, std::uint32_t count,
                                      bool strict) {
  HandOver out;
  bool have_directory = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    const auto size = takeLength(message, at);
    // Comparing with what is left, instead of adding the claimed size to `at`, keeps a huge length
    // from overflowing, and no string is built before its bytes are known to be there.
    if (!size || *size > message.size() - at) {
      // With a count of 3 and a cut inside the third string, the lenient form returns the
      // directory and one argument, the strict form nothing.
      if (strict || !have_directory) return std::nullopt;
      at = start;
      break;
    }
    std::string text(message.begin() + static_cast<std::ptrdiff_t>(at),
                     message.begin() + static_cast<std::ptrdiff_t>(at + *size));
    at += *size;
    if (!have_directory) {
      out.working_directory = std::move(text);
      have_directory = true;
    } else {
      out.arguments.push_back(std::move(text));
    }
  }
  if (strict && at != message.size()) return std::nullopt;
  return out;
}

std::size_t encodedSize(const std::string& text) { return 4 + text.size(); }

// Made with mode 0700 when missing; usable when it is a folder (not a link)
// of this user that no one else can reach.
bool privateFolder(const std::filesystem::path& folder) {
  // An existing entry goes on to the lstat check, which judges new and old folders alike. A mode
  // of 0750 leaves 050 under the mask and is refused.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// An existing folder (not a link) of this user with mode 0700.
bool ownedRuntimeFolder(const char* runtime_dir) {
  if (runtime_dir == nullptr || runtime_dir[0] != '/') return false;
  struct stat info {};
  if (::lstat(runtime_dir, &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// The folder and its missing parents, each made 0700.
bool makeFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  const auto parent = folder.parent_path();
  // Parents come first: for /a/b/c with only /a there, /a/b is made and then /a/b/c. The root is
  // its own parent, which ends the recursion.
  if (parent != folder && !parent.empty() && !makeFolders(parent)) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, error);
}

}  // namespace

std::optional<HandOver> decodeHandOver(const std::vector<std::uint8_t>& message) {
  if (message.size() < kHeaderBytes || message.size() > kHeaderBytes + kMaxHandOverBytes) return std::nullopt;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), message.begin())) return std::nullopt;
  std::size_t at = 4;
  const auto body_size = takeLength(message, at);
  if (!body_size || *body_size != message.size() - kHeaderBytes) return std::nullopt;
  const auto count = takeLength(message, at);
  // Zero is refused because the working directory is itself one of the strings; the `+ 1` allows
  // for it too.
  if (!count || *count == 0 || *count > kMaxHandOverArguments + 1) return std::nullopt;
  return decodeStrings(message, at, *count, true);
}

HandOver fittedHandOver(HandOver hand_over) {
  std::size_t size = 4 + encodedSize(hand_over.working_directory);  // the count, then the directory
  std::size_t kept = 0;
  // Stops at the first argument that does not fit, even if a later one would: with 20 bytes left,
  // 17 characters need 21 and end the list.
  for (const auto& argument : hand_over.arguments) {
    // The program path stays even when it alone is too long: the receiver
    // then cuts the message and still raises its window.
    if (kept > 0 && (kept == kMaxHandOverArguments || size + encodedSize(argument) > kMaxHandOverBytes)) break;
    size += encodedSize(argument);
    ++kept;
  }
  hand_over.arguments.resize(kept);
  return hand_over;
}

// Takes the first of three places that passes privateFolder. Both launches must arrive at the same
// folder, since the lock and the socket live in it. In the temp folder the user id keeps users
// apart: "demo" for user 1000 becomes "demo-1000".
std::optional<std::filesystem::path> instanceFolder(const InstanceFolders& folders, std::string_view name) {
  if (ownedRuntimeFolder(folders.runtime_dir)) {
    const auto folder = std::filesystem::path(folders.runtime_dir) / std::string(name);
    if (privateFolder(folder)) return folder;
  }
  if (!folders.temp_dir.empty()) {
    const auto folder = folders.temp_dir / (std::string(name) + "-" + std::to_string(::geteuid()));
    if (privateFolder(folder)) return folder;
  }
  if (folders.data_folder && folders.data_folder->is_absolute() && makeFolders(*folders.data_folder)) {
    const auto folder = *folders.data_folder / "run";
    if (privateFolder(folder)) return folder;
  }
  return std::nullopt;
}

InstanceListener::InstanceListener(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      socket_path_(std::move(socket_path)) {}

// The thread is joined before its descriptors close. The lock goes last, because once it is free a
// new process may bind its own socket at this path, and the unlink would remove that one. Must not
// run inside the handler, which is on the thread being joined.
InstanceListener::~InstanceListener() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // The thread never reads the eventfd, so it stays readable and ends both the poll for
    // connections and a wait in the middle of a message.
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  ::unlink(socket_path_.c_str());  // still under the lock
  ::close(listen_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  ::close(lock_fd_);
}

void InstanceListener::start(OnHandOver on_hand_over) { start(std::move(on_hand_over), ::geteuid()); }

void InstanceListener::start(OnHandOver on_hand_over, uid_t peer_uid) {
  // A second call while the thread runs changes nothing. Without the eventfd the destructor could
  // not end the poll, so no thread is started.
  if (thread_.joinable() || wake_fd_ < 0) return;
  // Stored before the thread exists, so serve needs no lock to read it. The handler runs on that
  // thread.
  on_hand_over_ = std::move(on_hand_over);
  thread_ = std::thread([this, peer_uid] { serve(peer_uid); });
}

void InstanceListener::serve(uid_t peer_uid) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    // readExact's deadline needs the non-blocking flag. Fd closes the connection at the end of
    // each turn, however serveOne returns.
    Fd connection(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.get() < 0) continue;
    serveOne(connection.get(), peer_uid);
  }
}

void InstanceListener::serveOne(int connection, uid_t peer_uid) {
  const auto uid = peerUid(connection);
  if (!uid || *uid != peer_uid) return;
  // One slow peer holds the others up for at most this long.
  const auto deadline = Clock::now() + kPeerDeadline;
  std::vector<std::uint8_t> message(kHeaderBytes);
  if (!readExact(connection, message.data(), kHeaderBytes, deadline, wake_fd_)) return;
  const std::uint32_t body = (std::uint32_t{message[4]} << 24) | (std::uint32_t{message[5]} << 16) |
                             (std::uint32_t{message[6]} << 8) | std::uint32_t{message[7]};
  if (!std::equal(std::begin(kMagic), std::end(kMagic), message.begin())) return;
  // A longer message is cut at the cap: the window is raised all the same
  // and the documents that arrived whole are opened.
  const bool cut = body > kMaxHandOverBytes;
  const std::size_t taken = cut ? kMaxHandOverBytes : body;
  message.resize(kHeaderBytes + taken);
  if (!readExact(connection, message.data() + kHeaderBytes, taken, deadline, wake_fd_)) return;
  std::optional<HandOver> hand_over;
  if (!cut) hand_over = decodeHandOver(message);
  // Also reached by an uncut message that the strict decoder refused, such as one with bytes left
  // over; its whole leading strings are still used. A count above the cap is lowered, so further
  // strings are ignored.
  if (!hand_over && message.size() >= kHeaderBytes + 4) {
    std::size_t at = kHeaderBytes;
    const auto count = takeLength(message, at);
    if (count && *count > 0) {
      hand_over = decodeStrings(message, at, std::min<std::uint32_t>(*count, kMaxHandOverArguments + 1), false);
    }
  }
  if (!hand_over) return;
  // Answered before the handler runs, so the sender does not wait for it. The hand-over goes on
  // even if the answer cannot be sent.
  writeAll(connection, &kAcknowledged, 1, deadline);
  if (on_hand_over_) on_hand_over_(std::move(*hand_over));
}

std::variant<InstanceClaim, std::string> claimInstance(const std::filesystem::path& folder) {
  const auto lock_path = folder / "instance.lock";
  // The kernel drops the lock when the process ends, even by a crash, so a leftover lock file does
  // not count as a running instance. O_CLOEXEC keeps the lock from living on in programs started
  // from here.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return std::string("the instance lock cannot be opened: ") + std::strerror(errno);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return InstanceClaim{AlreadyRunning{}};
    return std::string("the instance lock cannot be taken: ") + std::strerror(errno);
  }
  const auto socket_path = socketPathIn(folder);
  const auto address = socketAddress(socket_path);
  if (!address) return std::string("the instance socket path is too long");
  // A socket left by a process that ended is ours to replace: we hold the lock.
  ::unlink(socket_path.c_str());
  Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listening.get() < 0) return std::string("the instance socket cannot be made: ") + std::strerror(errno);
  if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listening.get(), 16) != 0) {
    return std::string("the instance socket cannot listen: ") + std::strerror(errno);
  }
  // The listener now owns both descriptors; on the error returns above, Fd closes them and so
  // gives up the lock. Clients can already connect and wait in the backlog until start is called.
  return InstanceClaim{std::make_unique<InstanceListener>(lock.release(), listening.release(), socket_path)};
}

bool sendHandOver(const std::filesystem::path& folder, const HandOver& hand_over, HandOverTiming timing) {
  const auto address = socketAddress(socketPathIn(folder));
  if (!address) return false;
  Fd connection;
  // The first process holds the lock a moment before it listens, so an early connect can fail and
  // is tried again on a new socket. With no attempts allowed, `connection` keeps -1 and the result
  // is false.
  for (int attempt = 0; attempt < timing.attempts; ++attempt) {
    Fd candidate(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (candidate.get() < 0) return false;
    if (::connect(candidate.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      connection = Fd(candidate.release());
      break;
    }
    std::this_thread::sleep_for(timing.retry_pause);
  }
  if (connection.get() < 0) return false;
  // Only a listener of our own user gets our paths.
  const auto uid = peerUid(connection.get());
  if (!uid || *uid != ::geteuid()) return false;
  const int flags = ::fcntl(connection.get(), F_GETFL);
  // Switched only after connect, which thus stays a plain blocking call; the transfers below need
  // the flag to keep their deadline.
  if (flags < 0 || ::fcntl(connection.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const auto deadline = Clock::now() + timing.deadline;
  const auto message = encodeHandOver(hand_over);
  if (!writeAll(connection.get(), message.data(), message.size(), deadline)) return false;
  std::uint8_t answer = 0;
  // True means that the listener took the message, not that its handler has finished.
  return readExact(connection.get(), &answer, 1, deadline, -1) && answer == kAcknowledged;
}

}  // namespace qb::opening

namespace qb::opening {

LaunchRole claimOrHandOver(const InstanceFolders& folders, const HandOver& hand_over, HandOverTiming timing) {
  const auto folder = instanceFolder(folders, kInstanceName);
  if (!folder) return std::string("no private folder for the instance lock can be made");
  auto claim = claimInstance(*folder);
  if (auto* error = std::get_if<std::string>(&claim)) return std::move(*error);
  auto& claimed = std::get<InstanceClaim>(claim);
  // A failed hand-over does not make this launch the first one: the lock is held elsewhere, so the
  // caller gets HandedOver with false.
  if (std::holds_alternative<AlreadyRunning>(claimed)) return HandedOver{sendHandOver(*folder, fittedHandOver(hand_over), timing)};
  return std::move(std::get<std::unique_ptr<InstanceListener>>(claimed));
}

}  // namespace qb::opening
