// The Secret Service store against real buses. tools/test.sh runs these in a
// private session bus with an unlocked keyring daemon; without one they
// fail, they never skip.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/backend_contract.hpp"
#include "vault/secret_service_store.hpp"

// POSIX leaves this declaration to the program. PrivateBus passes it to posix_spawnp so the daemon
// inherits this process's environment.
extern char** environ;

namespace qb::vault {
namespace {

using namespace std::chrono_literals;

// Has the shape of the contract's BackendFactory, so it can be handed straight to
// expectBackendContract.
std::unique_ptr<CredentialBackend> realStore(std::string_view service) {
  return makeSecretServiceStore(service, 10s);
}

class RealSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyring must answer before anything here means something.
    auto store = realStore("com.quillabrandt.test");
    // A fatal failure in SetUp keeps the test body from running, so a missing keyring shows up
    // here and not as a misleading contract failure.
    ASSERT_EQ(store->set("fixture.probe", SecretBytes(std::string_view("probe"))), std::nullopt)
        << "no Secret Service on this bus: run these through tools/test.sh";
    ASSERT_EQ(qb::testing::readBack(*store, "fixture.probe"), "probe");
    ASSERT_EQ(store->remove("fixture.probe"), std::nullopt);
    // The store has just completed a write, a read and a removal, so it has to report itself
    // available with no detail text.
    EXPECT_EQ(store->info(), (VaultStatus{VaultBackend::SecretService, VaultState::Available, true, std::nullopt}));
  }
};

// Both service names live in one keyring, which lets the contract prove that equal entry names
// under different services stay apart.
TEST_F(RealSecretService, KeepsTheBackendContract) {
  qb::testing::expectBackendContract(realStore, "com.quillabrandt.test", "com.quillabrandt.test.other");
}

// Runs last in its own group: it leaves the default collection locked. No
// prompter answers here, which is the path of a dismissed unlock prompt.
TEST_F(RealSecretService, LockedCollectionReadsAsLockedNotAbsent) {
  auto store = realStore("com.quillabrandt.test");
  // Written while the collection is still unlocked: the entry has to exist, or a later "absent"
  // answer would be correct and the test would prove nothing.
  ASSERT_EQ(store->set("locked.entry", SecretBytes(std::string_view("kept"))), std::nullopt);
  // The Secret Service's own Lock call on the default collection.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // The streamed message is evaluated only when the assertion fails, which is when GLib has set
  // error; on success error is still null.
  ASSERT_NE(bus, nullptr) << error->message;
  GVariant* alias = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "ReadAlias",
                                                g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(alias, nullptr) << error->message;
  const gchar* path = nullptr;
  // The & in the format borrows the string from alias instead of copying it, so alias has to stay
  // referenced until the Lock call has been built from path.
  g_variant_get(alias, "(&o)", &path);
  // The Secret Service answers "/" when no collection carries the alias, and then there would be
  // nothing to lock.
  ASSERT_STRNE(path, "/");
  const gchar* paths[] = {path};
  GVariant* locked = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
      g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(locked, nullptr) << error->message;
  g_variant_unref(locked);
  g_variant_unref(alias);
  g_object_unref(bus);

  auto short_wait = makeSecretServiceStore("com.quillabrandt.test", 5s);
  // readBack would record any error as a test failure, so the result is examined directly. An
  // absent entry would arrive as an empty optional, the variant's other alternative, and fail the
  // next assertion.
  const auto read = short_wait->get("locked.entry");
  ASSERT_TRUE(std::holds_alternative<VaultError>(read));
  EXPECT_EQ(std::get<VaultError>(read).kind, VaultError::Kind::Locked) << std::get<VaultError>(read).text;
  EXPECT_EQ(short_wait->info(), (VaultStatus{VaultBackend::SecretService, VaultState::Locked, true,
                                             std::string("credential store is locked")}));
}

// In a fresh process (the bus connection is made once per process).
int childReadsWithLimit(std::chrono::milliseconds limit, const char* expected_text) {
  // Runs only inside a death test's child and reports through its exit code, where each failed
  // check has its own number. A mismatch in EXPECT_EXIT therefore tells which check broke.
  auto store = makeSecretServiceStore("com.quillabrandt.test", limit);
  const auto read = store->get("any.entry");
  const auto* error = std::get_if<VaultError>(&read);
  // A null error means the read succeeded, even if only to say that the entry is absent; without a
  // reachable store that is as wrong as an error of another kind.
  if (error == nullptr || error->kind != VaultError::Kind::Unavailable) return 2;
  // This is the line EXPECT_EXIT matches on stderr. It comes before the text checks so that their
  // failures show the offending text too.
  std::fprintf(stderr, "detail: %s\n", error->text.c_str());
  if (expected_text != nullptr && error->text != expected_text) return 3;
  // Counts UTF-8 characters, not bytes, in step with the 120-character cut checked in MapByKind.
  if (error->text.empty() || g_utf8_strlen(error->text.c_str(), -1) > 120) return 4;
  // Asked after the failed read: info() has to give the same reason as get().
  const VaultStatus status = store->info();
  if (status.state != VaultState::Unavailable || status.detail != error->text) return 5;
  return 0;
}

TEST(SecretServiceBus, NoBusIsUnavailable) {
  // The threadsafe style starts the test binary afresh for the child instead of only forking, so
  // the child does not inherit a bus connection an earlier test has made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The address is replaced before the child's first use of the bus, because a connection already
  // made would ignore it. _Exit passes the code on without running exit handlers.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qb-no-bus", 1);
        std::_Exit(childReadsWithLimit(5s, nullptr));
      },
      ::testing::ExitedWithCode(0), "detail: ");
}

// A bus daemon of our own, ended with the test.
class PrivateBus {
 public:
  // Starts the daemon with its stdout on a pipe and waits for the address line it prints. If any
  // step fails, address_ stays empty, and that is what the caller checks.
  PrivateBus() {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    // posix_spawnp returns an error number and may leave pid_ unspecified on failure, so it is
    // reset for the destructor.
    if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before reading; otherwise a daemon that died
    // early would never produce end of file and the loop below would hang.
    close(out[1]);
    char buffer[512];
    std::string line;
    ssize_t got = 0;
    // The line may arrive in pieces, so reading continues until a newline, end of file or an
    // error.
    while (line.find('\n') == std::string::npos && (got = read(out[0], buffer, sizeof buffer)) > 0)
      line.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    if (const auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
  }
  ~PrivateBus() {
    // The guard matters: kill with -1 would signal every process this one may signal. waitpid then
    // reaps the daemon.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Owns the store's name and never answers a call.
GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  // A GDBus filter owns the message it is given: dropping it means releasing it and returning
  // null. Only incoming calls are dropped, so replies to the stub's own requests still get
  // through.
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

int childAgainstSilentStore(const char* address) {
  GError* error = nullptr;
  // A separate connection, because g_bus_get_sync would set up the process's shared session
  // connection before the address is changed below.
  GDBusConnection* stub = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (stub == nullptr) return 10;
  GVariant* owned = g_dbus_connection_call_sync(stub, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (owned == nullptr) return 11;
  g_variant_unref(owned);
  // Without the filter GDBus would answer calls to unknown objects with an error at once, and the
  // time limit would never be reached.
  g_dbus_connection_add_filter(stub, dropCalls, nullptr, nullptr);
  setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  return childReadsWithLimit(300ms, "credential store did not answer");
}

TEST(SecretServiceBus, AStoreThatNeverAnswersIsUnavailableAtTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this body again: it uses the parent's bus.
  std::unique_ptr<PrivateBus> bus;
  // The variable carries the address from parent to child. The parent finds it unset, starts the
  // daemon and sets it; the child inherits it and skips that block. The parent's bus pointer keeps
  // the daemon alive until EXPECT_EXIT returns.
  const char* address = std::getenv("QB_TEST_SILENT_BUS");
  if (address == nullptr) {
    bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << "dbus-daemon did not start";
    setenv("QB_TEST_SILENT_BUS", bus->address().c_str(), 1);
    address = std::getenv("QB_TEST_SILENT_BUS");
  }
  EXPECT_EXIT(std::_Exit(childAgainstSilentStore(address)), ::testing::ExitedWithCode(0), "detail: ");
}

TEST(SecretServiceErrors, MapByKind) {
  const struct {
    GQuark domain;
    int code;
    const char* message;
    // When true, the store's own wording replaces GLib's text, as in the cancelled case; a timeout
    // GLib reports itself keeps its message.
    bool timed_out;
    VaultError expected;
  } cases[] = {
      {SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "locked", false, {VaultError::Kind::Locked, {}}},
      {G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "no", false, {VaultError::Kind::Denied, {}}},
      {SECRET_ERROR, SECRET_ERROR_PROTOCOL, "bad", false, {VaultError::Kind::Other, "stored secret is unreadable"}},
      {G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "x", false,
       {VaultError::Kind::Other, "credential store refused the entry"}},
      {G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "The name is not activatable", false,
       {VaultError::Kind::Unavailable, "The name is not activatable"}},
      {G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY, "No reply", false, {VaultError::Kind::Unavailable, "No reply"}},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached", false,
       {VaultError::Kind::Unavailable, "Timeout was reached"}},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, "Operation was cancelled", true,
       {VaultError::Kind::Unavailable, "credential store did not answer"}},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, c.message);
    EXPECT_EQ(secretServiceError(error, c.timed_out), c.expected) << c.message;
    g_error_free(error);
  }
  // A long text is cut to 120 characters, never inside one.
  std::string long_text;
  // Each character takes two bytes, so 130 of them make 260 bytes and the first 120 end at byte
  // 240. A cut by bytes would keep only 60.
  for (int i = 0; i < 130; ++i) long_text += "\xc3\xa9";
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, long_text.c_str());
  EXPECT_EQ(secretServiceError(error, false).text, long_text.substr(0, 240));
  g_error_free(error);
  // The third character takes three bytes, so the result is five bytes long. The literal is split
  // because c and d are hex digits and would be read as part of the escape.
  EXPECT_EQ(firstCharacters("ab\xe2\x80\xa6" "cd", 3), "ab\xe2\x80\xa6");
}

}  // namespace
}  // namespace qb::vault
