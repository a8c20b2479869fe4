/*
 * Checks the parts around a transport that need no network: the mapping of transport errors to the
 * JSON errors handed on, the transport that stands in for a client that could not be built, the
 * form of request ids, and the registry of running requests. The registry tests follow one path:
 * registering an id gives a guard, the guard hands out an abort signal, cancelling by id sets that
 * signal and wakes its callbacks, and the end of the guard frees the id. A callback is tied to a
 * signal, so its own lifetime and that of the guard both decide whether it is still called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "http/http_transport.hpp"
#include "http/in_flight.hpp"
#include "protocol/protocol.hpp"

namespace qb::http {
namespace {

using protocol::writeAppError;
using protocol::writeCompact;

// The whole JSON text is compared, so an extra member fails as well. Of the kinds here only
// Internal carries its message through; the Network case with a cookie in its text comes out the
// same as the one with none.
TEST(CloudTransportErrors, MapToTheirErrorCodes) {
  const struct {
    TransportError error;
    const char* json;
  } cases[] = {
      {{TransportErrorKind::Timeout, {}}, R"({"code":"timeout"})"},
      {{TransportErrorKind::Aborted, {}}, R"({"code":"aborted"})"},
      {{TransportErrorKind::RedirectRefused, {}}, R"({"code":"redirect_refused"})"},
      {{TransportErrorKind::ResponseTooLarge, {}}, R"({"code":"response_too_large"})"},
      {{TransportErrorKind::InsecureTransport, {}}, R"({"code":"insecure_transport"})"},
      {{TransportErrorKind::Internal, "client could not be set up"},
       R"({"code":"internal","message":"client could not be set up"})"},
      // A network failure's own description is never passed on.
      {{TransportErrorKind::Network, "Could not resolve host: cloud.example; cookie=secret"}, R"({"code":"network"})"},
      {{TransportErrorKind::Network, {}}, R"({"code":"network"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeCompact(writeAppError(mapTransportError(c.error))), c.json);
}

TEST(CloudFailingTransport, FailsEveryRequestAtOnceAsANetworkFailure) {
  FailingTransport transport("invalid user agent");
  EXPECT_EQ(transport.buildError(), "invalid user agent");
  PreparedRequest request{"GET", "https://cloud.example/api/cloud/config", {{"accept", "application/json"}},
                          std::nullopt, std::chrono::milliseconds(30000), 262144};
  const auto result = transport.send(std::move(request), AbortSignal());
  ASSERT_TRUE(std::holds_alternative<TransportError>(result));
  // The extra parentheses keep the macro from taking the comma inside the braces as the start of
  // another argument.
  EXPECT_EQ(std::get<TransportError>(result), (TransportError{TransportErrorKind::Network, {}}));
}

// Most refused cases differ from a valid id in one spot. The version digit is accepted as 1, 4 and
// 8 and refused as 0 and 9. In "0f8fad5bd-9cb-..." the length is still 36 and only the first dash
// has moved, so counting characters is not enough.
TEST(CloudRequestId, IsTheCanonicalUuidForm) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5b-d9cb-169f-8165-70867728950e", true},
      {"0f8fad5b-d9cb-869f-b165-70867728950e", true},
      {"0f8fad5b-d9cb-069f-a165-70867728950e", false},  // version digit 0
      {"0f8fad5b-d9cb-969f-a165-70867728950e", false},  // version digit 9
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant c
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},   // 35 characters
      {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRequestId(c.text), c.valid) << c.text;
}

TEST(CloudInFlightRegistry, RefusesARunningIdAndFreesItWhenTheRequestEnds) {
  InFlightRegistry registry;
  auto first = registry.registerInFlight("a");
  ASSERT_TRUE(first);
  EXPECT_TRUE(registry.running("a"));
  // The second try gives an empty result and leaves the first registration as it was: the id is
  // free only after the first guard is reset below.
  EXPECT_FALSE(registry.registerInFlight("a"));
  // The guard is a temporary and dies at the end of this statement, which is what releases "b".
  EXPECT_TRUE(registry.registerInFlight("b"));  // released again at once
  EXPECT_FALSE(registry.running("b"));
  first.reset();
  EXPECT_FALSE(registry.running("a"));
  EXPECT_TRUE(registry.registerInFlight("a"));
}

TEST(CloudInFlightRegistry, CancelSetsTheSignalOfTheRunningRequestOnly) {
  InFlightRegistry registry;
  auto guard = registry.registerInFlight("r");
  ASSERT_TRUE(guard);
  registry.cancel("other");
  EXPECT_FALSE(guard->abortSignal().aborted());
  // With a limit of zero, waitFor reports the present state without blocking: false before the
  // abort, true after it.
  EXPECT_FALSE(guard->abortSignal().waitFor(std::chrono::milliseconds(0)));
  registry.cancel("r");
  EXPECT_TRUE(guard->abortSignal().aborted());
  EXPECT_TRUE(guard->abortSignal().waitFor(std::chrono::milliseconds(0)));
  const AbortSignal copy = guard->abortSignal();  // a receiver handed on keeps the state
  guard.reset();
  EXPECT_TRUE(copy.aborted());
  registry.cancel("r");  // finished: nothing happens
  // The id is the same but the signal is new. If the abort of the earlier request stuck to the id,
  // a later request under it would be refused before it began.
  auto again = registry.registerInFlight("r");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->abortSignal().aborted());
}

// The waker of a running request: called once by the abort, at once when
// the abort came before it, never after its registration or the request is
// gone; and an exception on the way out still frees the id.
TEST(CloudInFlightRegistry, AbortCallbacksWakeOnlyWhileTheyAreRegistered) {
  InFlightRegistry registry;
  {
    auto guard = registry.registerInFlight("r");
    ASSERT_TRUE(guard);
    // Each callback adds its own amount, so the sum tells which ones ran: 1 for the first, 100 for
    // the dropped one, 10 for the late one. One abort gives 1, and the late registration makes it
    // 11.
    int woken = 0;
    AbortCallback first(guard->abortSignal(), [&] { ++woken; });
    {
      AbortCallback dropped(guard->abortSignal(), [&] { woken += 100; });
    }
    EXPECT_EQ(woken, 0);
    registry.cancel("r");
    // A second cancel of the same running request must not call the waker again.
    registry.cancel("r");
    EXPECT_EQ(woken, 1);
    // Registered after the abort: woken at once, in the registering thread.
    AbortCallback late(guard->abortSignal(), [&] { woken += 10; });
    EXPECT_EQ(woken, 11);
  }
  {
    auto guard = registry.registerInFlight("r");
    ASSERT_TRUE(guard);
    const AbortSignal kept = guard->abortSignal();
    guard.reset();  // answered
    int woken = 0;
    AbortCallback after(kept, [&] { ++woken; });
    // The id has no running request any more, so this cancel has no signal to set, and the kept
    // one stays as it was.
    registry.cancel("r");
    EXPECT_EQ(woken, 0);
    EXPECT_FALSE(kept.aborted());
  }
  try {
    auto guard = registry.registerInFlight("r");
    ASSERT_TRUE(guard);
    AbortCallback waker(guard->abortSignal(), [] {});
    // Unwinding destroys the waker before the guard, the reverse of their order above: the
    // callback is taken off while its request still exists, then the id is freed.
    throw std::runtime_error("the request failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(registry.running("r"));
  EXPECT_TRUE(registry.registerInFlight("r"));
}

TEST(CloudInFlightRegistry, AnAbortFromAnotherThreadWakesAWaiter) {
  InFlightRegistry registry;
  auto guard = registry.registerInFlight("r");
  ASSERT_TRUE(guard);
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  // The callback runs in the cancelling thread. It sets the flag under the mutex the waiter holds
  // while checking, so a wake-up cannot fall between the check and the wait.
  AbortCallback waker(guard->abortSignal(), [&] {
    std::lock_guard lock(mutex);
    woken = true;
    changed.notify_all();
  });
  std::thread aborter([&] { registry.cancel("r"); });
  std::unique_lock lock(mutex);
  // A safety limit only: the abort wakes the wait.
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return woken; }));
  // The lock is given up before the join because the callback needs this mutex. Had the wait run
  // out, joining with the lock held could leave both threads waiting for each other.
  lock.unlock();
  aborter.join();
}

}  // namespace
}  // namespace qb::http
