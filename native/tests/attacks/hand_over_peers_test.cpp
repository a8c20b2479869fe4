// Hostile peers of the single-instance listener: a peer that connects and
// never writes, one that stops inside the header, one that announces more
// than it sends, one that sends a cut message and leaves, and messages that
// are not hand-overs. Each is dropped without an acknowledgement within the
// peer deadline, nothing of it is handed on, and the next good launch is
// served all the same.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "opening/single_instance.hpp"

namespace {

using namespace qb::opening;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// How long past the deadline a drop may take on a loaded machine.
constexpr std::chrono::milliseconds kSlack{1500};

class HostilePeers : public ::testing::Test {
 protected:
  HostilePeers() {
    static int next = 0;
    base_ = fs::path("/tmp") / ("qb-peer-" + std::to_string(::getpid()) + "-" + std::to_string(next++));
    fs::remove_all(base_);
    fs::create_directories(base_ / "run");
    ::chmod(base_.c_str(), 0700);
    ::chmod((base_ / "run").c_str(), 0700);
    folders_ = {(base_ / "run").c_str(), base_ / "tmp", base_ / "data"};
    folder_ = *instanceFolder(folders_, kInstanceName);
    auto claim = claimInstance(folder_);
    listener_ = std::move(std::get<std::unique_ptr<InstanceListener>>(std::get<InstanceClaim>(claim)));
    listener_->start([this](HandOver h) {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(h));
      arrived_.notify_all();
    });
  }
  ~HostilePeers() override {
    listener_.reset();
    fs::remove_all(base_);
  }

  int connectPeer() {
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "instance.sock").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return peer;
  }

  // What the listener did with the connection: the byte it answered, or
  // none when it closed it; waits at most `limit`.
  struct Outcome {
    bool closed = false;
    std::optional<std::uint8_t> answer;
    Clock::duration after{};
  };
  static Outcome awaitDrop(int peer, Clock::time_point since, std::chrono::milliseconds limit) {
    Outcome out;
    pollfd fd{peer, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(limit.count())) == 1) {
      std::uint8_t byte = 0;
      const ssize_t n = ::recv(peer, &byte, 1, 0);
      out.closed = n <= 0;
      if (n == 1) out.answer = byte;
    }
    out.after = Clock::now() - since;
    return out;
  }

  std::vector<HandOver> waitForHandOvers(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return received_.size() >= count; });
    return received_;
  }

  fs::path base_;
  InstanceFolders folders_;
  fs::path folder_;
  std::unique_ptr<InstanceListener> listener_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<HandOver> received_;
};

Bytes bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(HostilePeers, EachIsDroppedWithinTheDeadlineAndTheNextLaunchIsServed) {
  const Bytes magic{'Q', 'B', 'H', '1'};
  const Bytes good = encodeHandOver({"/home/u", {"quillabrandt", "a.quillabrandt"}});
  const struct {
    const char* name;
    Bytes sent;
    bool leaves;  // closes its side after sending
  } cases[] = {
      {"connects and never writes", {}, false},
      {"stops inside the header", {'Q', 'B'}, false},
      {"announces 4 GiB and sends 16 bytes", join({magic, bigEndian(0xFFFFFFFF), Bytes(16, 'x')}), false},
      {"announces its length and sends half", Bytes(good.begin(), good.begin() + good.size() / 2), false},
      {"sends a cut message and leaves", Bytes(good.begin(), good.end() - 3), true},
      {"sends another protocol's header", join({Bytes{'G', 'E', 'T', ' '}, Bytes(4, 0)}), false},
      {"hands over no strings at all", join({magic, bigEndian(4), bigEndian(0)}), false},
      {"names a string longer than its message", join({magic, bigEndian(12), bigEndian(1), bigEndian(0x7FFFFFFF), Bytes(4, 'x')}), false},
  };
  std::size_t served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int peer = connectPeer();
    const auto since = Clock::now();
    if (!c.sent.empty()) {
      ASSERT_EQ(::send(peer, c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
    }
    if (c.leaves) ::shutdown(peer, SHUT_WR);
    const Outcome outcome = awaitDrop(peer, since, kPeerDeadline + kSlack);
    ::close(peer);
    EXPECT_TRUE(outcome.closed) << "still open after " << std::chrono::duration_cast<std::chrono::milliseconds>(outcome.after).count() << " ms";
    EXPECT_FALSE(outcome.answer.has_value());
    EXPECT_LE(outcome.after, kPeerDeadline + kSlack);

    const HandOver next{"/home/u/" + std::to_string(served), {"quillabrandt", "b.quillabrandt"}};
    EXPECT_TRUE(sendHandOver(folder_, next));
    ++served;
    const auto received = waitForHandOvers(served);
    ASSERT_EQ(received.size(), served);  // nothing of the hostile peer was handed on
    EXPECT_EQ(received.back(), next);
  }
}

// A silent peer holds a launch that comes right behind it up for at most
// the deadline.
TEST_F(HostilePeers, ASilentPeerHoldsTheNextLaunchUpForAtMostTheDeadline) {
  const int silent = connectPeer();
  const auto since = Clock::now();
  const HandOver launch{"/home/u", {"quillabrandt", "c.quillabrandt"}};
  bool taken = false;
  std::thread second([&] { taken = sendHandOver(folder_, launch); });
  const auto received = waitForHandOvers(1);
  const auto waited = Clock::now() - since;
  second.join();
  ::close(silent);
  EXPECT_TRUE(taken);
  EXPECT_EQ(received, (std::vector<HandOver>{launch}));
  EXPECT_LE(waited, kPeerDeadline + kSlack);
}

}  // namespace
