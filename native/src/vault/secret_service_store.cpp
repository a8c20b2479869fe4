/*
 * Keeps named secrets in the desktop's Secret Service through libsecret's blocking calls, finding
 * items by their service and entry attributes. Each libsecret call that reaches the store runs
 * under a Deadline, whose watcher thread cancels it once the limit passes. Errors are translated
 * by secretServiceError and then go through failed, which remembers what they say about the store,
 * while a success marks it available again. info only reports that remembered state, guarded by
 * state_mutex_, and never contacts the store.
 */
#include "vault/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <openssl/crypto.h>

namespace qb::vault {
namespace {

const SecretSchema* schema() {
  // Built once, on first use, and kept for the life of the process, so the pointer handed to
  // libsecret stays valid.
  static const SecretSchema value = [] {
    SecretSchema s{};
    // libsecret reads the name as a C string, so kSecretSchemaName must be NUL-terminated.
    s.name = kSecretSchemaName.data();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"entry", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The null name ends the attribute list. The names and types above must agree with the name
    // and value pairs passed to every libsecret call below.
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// Counted in UTF-8 characters, not bytes; see firstCharacters.
constexpr std::size_t kDetailCharacters = 120;

// Cancels its cancellable when the limit passes before the call is done.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      // wait_for returns the predicate's value, so this branch runs only if the limit passed with
      // done_ still false. An early wake-up simply waits again.
      if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
        // Set before the cancel and under the mutex, so a caller whose call returns because of the
        // cancel finds passed() true.
        passed_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  // Wakes the watcher at once instead of letting it wait out the limit. The join must come before
  // the unref, since the watcher may still be using the cancellable.
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* cancellable() const { return cancellable_; }
  bool passed() {
    std::lock_guard lock(mutex_);
    return passed_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  bool passed_ = false;
  std::thread watcher_;
};

// Owns the GError a call may set. It must start as null, because GLib expects an empty error slot.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error != nullptr) g_error_free(error);
  }
};

void wipeAndFree(gpointer data) {
  // The length is not known here; the buffer is NUL-terminated by us.
  auto* bytes = static_cast<char*>(data);
  // valueOf puts the length in the word just before the data, so it is found by stepping back one
  // size_t.
  std::size_t* length = reinterpret_cast<std::size_t*>(bytes) - 1;
  // Covers the length word, the secret and the final NUL: with an 8-byte size_t, a 10-byte secret
  // means 19 bytes.
  OPENSSL_cleanse(length, *length + sizeof(std::size_t) + 1);
  // The allocation starts at the length word, so that pointer must be freed, not the data pointer.
  g_free(length);
}

// A SecretValue over a copy that is wiped when libsecret lets it go.
SecretValue* valueOf(const SecretBytes& bytes) {
  // One block holds the length, the bytes and a NUL. g_malloc ends the process when memory runs
  // out, so there is no null to check.
  auto* block = static_cast<std::size_t*>(g_malloc(sizeof(std::size_t) + bytes.size() + 1));
  *block = bytes.size();
  char* data = reinterpret_cast<char*>(block + 1);
  // An empty SecretBytes may have a null data pointer, which memcpy must not be given.
  if (bytes.size() > 0) std::memcpy(data, bytes.data(), bytes.size());
  data[bytes.size()] = '\0';
  // The value takes over the block and calls wipeAndFree when its last reference goes. The caller
  // owns one reference and must release it.
  return secret_value_new_full(data, static_cast<gssize>(bytes.size()), "application/octet-stream", wipeAndFree);
}

class SecretServiceStore final : public CredentialBackend {
 public:
  SecretServiceStore(std::string service, std::chrono::milliseconds limit)
      : service_(std::move(service)), limit_(limit) {}

  VaultStatus info() override {
    std::lock_guard lock(state_mutex_);
    return {VaultBackend::SecretService, state_, true, detail_};
  }

  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view name) override {
    const std::string entry(name);
    // First, without unlocking, how many items match: none is absent, more
    // than one is ambiguous. Then the lookup, which may prompt to unlock.
    {
      // The search and the lookup each get their own Deadline, so one read may take about twice
      // the limit.
      Deadline deadline(limit_);
      ErrorHolder error;
      GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, deadline.cancellable(), &error.error,
                                                 "service", service_.c_str(), "entry", entry.c_str(), nullptr);
      if (error.error != nullptr) return record(secretServiceError(error.error, deadline.passed()));
      const guint count = g_list_length(found);
      g_list_free_full(found, g_object_unref);
      // An absent entry is a successful answer, so it also marks the store available.
      if (count == 0) return succeeded(std::optional<SecretBytes>());
      if (count > 1) return record(VaultError{VaultError::Kind::Other, "credential store refused the entry"});
    }
    Deadline deadline(limit_);
    ErrorHolder error;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), deadline.cancellable(), &error.error, "service",
                                                            service_.c_str(), "entry", entry.c_str(), nullptr);
    if (error.error != nullptr) return record(secretServiceError(error.error, deadline.passed()));
    if (value == nullptr) {
      // The item is there but was not handed out: its collection is locked
      // and the unlock prompt was dismissed. Not "absent".
      if (deadline.passed()) return record(secretServiceError(nullptr, true));
      return record(VaultError{VaultError::Kind::Locked, {}});
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The data belongs to the value, so it is copied into a wiped buffer before the reference is
    // released.
    SecretBytes bytes(reinterpret_cast<const std::uint8_t*>(data), length);
    secret_value_unref(value);
    return succeeded(std::optional<SecretBytes>(std::move(bytes)));
  }

  std::optional<VaultError> set(std::string_view name, const SecretBytes& bytes) override {
    // Refused before the store is contacted, so the remembered state is left alone.
    if (bytes.size() > kMaxSecretBytes) return VaultError{VaultError::Kind::TooLarge, {}};
    const std::string entry(name);
    // The label is only the display name shown in keyring tools; lookups go by the attributes.
    const std::string label = service_ + " " + entry;
    SecretValue* value = valueOf(bytes);
    Deadline deadline(limit_);
    ErrorHolder error;
    const gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                          deadline.cancellable(), &error.error, "service", service_.c_str(), "entry",
                                          entry.c_str(), nullptr);
    // Releases our reference on success and failure alike; the copy is wiped once libsecret holds
    // none either.
    secret_value_unref(value);
    // A failure without a GError is still reported, as Unavailable.
    if (!stored || error.error != nullptr) return failed(secretServiceError(error.error, deadline.passed()));
    markAvailable();
    return std::nullopt;
  }

  std::optional<VaultError> remove(std::string_view name) override {
    const std::string entry(name);
    Deadline deadline(limit_);
    ErrorHolder error;
    // False without an error: there was nothing to delete.
    (void)secret_password_clear_sync(schema(), deadline.cancellable(), &error.error, "service", service_.c_str(),
                                     "entry", entry.c_str(), nullptr);
    if (error.error != nullptr) {
      // The item being gone already is the wanted result, so removal can be repeated without an
      // error.
      if (g_error_matches(error.error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) {
        markAvailable();
        return std::nullopt;
      }
      return failed(secretServiceError(error.error, deadline.passed()));
    }
    markAvailable();
    return std::nullopt;
  }

 private:
  template <class T>
  std::variant<std::optional<SecretBytes>, VaultError> succeeded(T value) {
    markAvailable();
    return value;
  }
  std::variant<std::optional<SecretBytes>, VaultError> record(VaultError error) {
    // An item that vanishes between the search and the lookup reads as absent, not as a failure.
    if (error.kind == VaultError::Kind::NotFound) return succeeded(std::optional<SecretBytes>());
    return *failed(std::move(error));
  }
  // Notes what the error says about the store and hands the same error back, so the result always
  // holds a value and record can dereference it.
  std::optional<VaultError> failed(VaultError error) {
    std::lock_guard lock(state_mutex_);
    switch (error.kind) {
      case VaultError::Kind::Unavailable:
        state_ = VaultState::Unavailable;
        detail_ = error.text;
        break;
      case VaultError::Kind::Locked:
        state_ = VaultState::Locked;
        detail_ = "credential store is locked";
        break;
      case VaultError::Kind::Denied:
        state_ = VaultState::Denied;
        detail_ = "access to the credential store was denied";
        break;
      default:
        break;  // too large, not found and other leave the state
    }
    return error;
  }
  // Any completed operation clears an earlier locked, denied or unavailable state along with its
  // detail.
  void markAvailable() {
    std::lock_guard lock(state_mutex_);
    state_ = VaultState::Available;
    detail_.reset();
  }

  const std::string service_;
  const std::chrono::milliseconds limit_;
  std::mutex state_mutex_;
  VaultState state_ = VaultState::Available;
  std::optional<std::string> detail_;
};

}  // namespace

// Cuts after `count` characters without splitting one: each step takes a byte and then the
// continuation bytes (10xxxxxx) that follow it. For "aéb" and a count of 2 it returns three bytes,
// "aé".
std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

VaultError secretServiceError(const GError* error, bool timed_out) {
  using Kind = VaultError::Kind;
  // Checked first, since a cancelled call may bring a generic cancellation error or none at all,
  // and the time-out is the real cause.
  if (timed_out) return {Kind::Unavailable, "credential store did not answer"};
  if (error == nullptr) return {Kind::Unavailable, "credential store unavailable"};
  // Error codes are only meaningful within their domain, so the domain is compared before the
  // code. Codes not listed fall through to the general answer at the end.
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return {Kind::Locked, {}};
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return {Kind::NotFound, {}};
      case SECRET_ERROR_PROTOCOL:
      case SECRET_ERROR_INVALID_FILE_FORMAT:
        return {Kind::Other, "stored secret is unreadable"};
      default:
        break;
    }
  }
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return {Kind::Denied, {}};
      case G_DBUS_ERROR_INVALID_ARGS:
        return {Kind::Other, "credential store refused the entry"};
      case G_DBUS_ERROR_NOT_SUPPORTED:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
        return {Kind::Unavailable, "credential store unavailable"};
      default:
        break;
    }
  }
  // No bus, nobody owning the name, no reply, a time-out, a closed
  // connection: the store cannot be reached; its own words say why.
  const char* message = error->message != nullptr ? error->message : "";
  std::string text = firstCharacters(message, kDetailCharacters);
  // The detail is never empty, even when the error carries no message.
  if (text.empty()) text = "credential store unavailable";
  return {Kind::Unavailable, std::move(text)};
}

// Copies the service name, so the view need not outlive the call. Nothing is contacted here: the
// state starts as available until an operation shows otherwise.
std::unique_ptr<CredentialBackend> makeSecretServiceStore(std::string_view service, std::chrono::milliseconds limit) {
  return std::make_unique<SecretServiceStore>(std::string(service), limit);
}

}  // namespace qb::vault
