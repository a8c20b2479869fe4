/*
 * Sends single HTTPS requests through libcurl and blocks the calling thread until there is an
 * answer, a failure or an abort. Building a client first checks that libcurl has TLS and https and
 * accepts the settings. After that each send creates its own easy handle, multi handle and
 * exchange record, so concurrent sends share nothing here but the constant settings. The header
 * and body callbacks fill the record, and stop a transfer by returning 0 after noting the reason
 * in it. The send then turns that reason, or libcurl's own code, into an error kind.
 */
#include "http/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "runtime/utf8.hpp"
#include "vault/secret.hpp"

namespace qb::http {
namespace {

// libcurl's process-wide set-up, once, before the first handle.
CURLcode globalInit() {
  // A function-local static is initialised once even when threads race for it. The result is kept,
  // so a failed set-up is reported again on later calls, not retried.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Header lines may hold cookies or a key: wiped before libcurl frees them.
class HeaderList {
 public:
  HeaderList() = default;
  // A copy would share the list and free it twice.
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = list_; item != nullptr; item = item->next) {
      // A plain memset right before a free may be optimised away; this call is not.
      if (item->data != nullptr) OPENSSL_cleanse(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(list_);
  }
  bool add(const std::string& line) {
    // libcurl copies the line, so the caller may wipe its own. On failure it returns null and
    // leaves the old list as it was, so `list_` changes only on success; otherwise the earlier
    // lines would be neither wiped nor freed.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// One exchange on its own multi handle, so that an abort can wake the poll
// that waits on the network at once.
class MultiExchange {
 public:
  explicit MultiExchange(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
    if (multi_ != nullptr) added_ = curl_multi_add_handle(multi_, easy_) == CURLM_OK;
  }
  MultiExchange(const MultiExchange&) = delete;
  MultiExchange& operator=(const MultiExchange&) = delete;
  ~MultiExchange() {
    // An easy handle has to leave its multi handle before either is cleaned up, and is removed
    // only if it was added.
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  bool ready() const { return added_; }
  CURLM* multi() const { return multi_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

// What the callbacks collect during one transfer. The two flags say why a callback stopped it,
// because libcurl itself reports only a write error.
struct Exchange {
  std::uint64_t cap = 0;
  std::vector<Header> headers;
  std::vector<std::uint8_t> body;
  bool too_large = false;
  bool redirect = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  // A body of exactly `cap` bytes passes. With a cap of 10 and 8 bytes held, a chunk of 3 is
  // refused whole and none of it is stored.
  if (exchange.body.size() + length > exchange.cap) {
    exchange.too_large = true;
    return 0;  // ends the transfer; the rest is not read
  }
  exchange.body.insert(exchange.body.end(), data, data + length);
  return length;
}

// "HTTP/1.1 302 Found" → 302; 0 when the line is not a status line.
int statusOf(std::string_view line) {
  const auto space = line.find(' ');
  // Three digits must follow the space: "HTTP/2 200", which has no reason phrase, is just long
  // enough.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included. The data is not null-terminated, and returning anything but its length ends the
// transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    exchange.headers.clear();  // a new answer (after an interim one) starts
    const int status = statusOf(line);
    // Covers the whole 3xx range, so a 304 is refused like a 302.
    if (status >= 300 && status < 400) {
      // Refused as it stands: its headers and body are never read.
      exchange.redirect = true;
      return 0;
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  std::string name(line.substr(0, colon));
  // Lower case lets the comparison below, and later readers, match names exactly. The cast is
  // needed because tolower is undefined for negative values.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (name == "content-length") {
    // An announced length past the cap is refused before the body.
    std::uint64_t announced = 0;
    bool digits = !value.empty();
    for (const char c : value) {
      // Stops before the next digit could overflow 64 bits. A length that is malformed or too big
      // for the type is not refused here; the body callback still counts the bytes that arrive.
      if (c < '0' || c > '9' || announced > (UINT64_MAX - 9) / 10) {
        digits = false;
        break;
      }
      announced = announced * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits && announced > exchange.cap) {
      exchange.too_large = true;
      return 0;
    }
  }
  // Repeated names are not merged: two set-cookie lines stay two entries, in order of arrival.
  exchange.headers.emplace_back(std::move(name), runtime::utf8Lossy(value));
  return length;
}

// The settings every handle of the client carries; false when libcurl
// refuses one of them. Never set here: content decoding, a cookie file,
// .netrc or verbose output (which would print the headers).
bool configure(CURL* handle, const HttpClientSettings& settings) {
  bool ok = true;
  // One refusal keeps `ok` false for good, though the remaining options are still set.
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(handle, CURLOPT_USERAGENT, settings.user_agent.c_str()));
  set(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count())));
  set(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));  // many threads send at once
  set(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L));
  if (!settings.ca_bundle_pem.empty()) {
    // The blob's pointer is not const, hence the cast; with the copy flag libcurl takes its own
    // copy of the bytes. Without a bundle, libcurl's default certificates apply.
    curl_blob blob{const_cast<char*>(settings.ca_bundle_pem.data()), settings.ca_bundle_pem.size(), CURL_BLOB_COPY};
    set(curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob));
  }
  // "*" matches every host, so a proxy named in the environment is bypassed as well.
  if (settings.no_proxy) set(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"));
  return ok;
}

TransportError failure(TransportErrorKind kind) { return TransportError{kind, {}}; }

// The longest one poll waits; libcurl shortens it to its own time limits,
// and an abort wakes it at once.
constexpr int kPollMs = 1000;

class CurlClient final : public HttpTransport {
 public:
  explicit CurlClient(HttpClientSettings settings) : settings_(std::move(settings)) {}

  TransportResult send(PreparedRequest request, const AbortSignal& abort) override {
    // Exactly "https://": checked here as well as by libcurl, so nothing at
    // all is sent otherwise (libcurl itself would take "HTTPS://").
    if (!request.url.starts_with("https://")) return failure(TransportErrorKind::InsecureTransport);
    // An abort that came before the call ends it without creating a handle.
    if (abort.aborted()) return failure(TransportErrorKind::Aborted);
    Handle handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) return TransportError{TransportErrorKind::Internal, "the HTTP client could not start a request"};
    CURL* h = handle.get();

    // libcurl holds a bare pointer to this record, so it must live in this frame until the
    // transfer is over.
    Exchange exchange;
    exchange.cap = request.answer_cap;
    HeaderList headers;
    HeaderList resolve;
    bool ok = configure(h, settings_);
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    for (const auto& header : request.headers) {
      std::string line = header.name + ": " + header.value;
      ok = ok && headers.add(line);
      // Wiped whether or not the line was added; the list's copy is wiped by its destructor.
      vault::wipe(line);
    }
    ok = ok && headers.add("Expect:");  // no 100-continue round trip
    for (const auto& entry : settings_.resolve) ok = ok && resolve.add(entry);
    // libcurl keeps the list pointers without copying them. Both lists are therefore declared
    // before the multi handle and outlive the transfer.
    if (resolve.get() != nullptr) set(curl_easy_setopt(h, CURLOPT_RESOLVE, resolve.get()));
    set(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    // HEAD needs its own option: with only the method word changed, libcurl would wait for a body
    // that never comes.
    if (request.method == "GET") {
      set(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
    } else if (request.method == "HEAD") {
      set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
    } else {
      set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }
    if (request.body) {
      static const char kEmpty[] = "";
      // An empty vector may give a null pointer, which libcurl takes as "no data set" and not as a
      // body of zero bytes. The bytes are not copied, so `request` has to stay alive until the
      // transfer ends. The explicit size allows zero bytes in the body.
      const char* data = request.body->empty() ? kEmpty : reinterpret_cast<const char*>(request.body->data());
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size())));
      set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, data));
    }
    // Zero or less sets no limit on the whole request; the connect timeout still holds.
    if (request.timeout.count() > 0) {
      set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
    }
    set(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.answer_cap)));
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange));
    set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader));
    set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange));
    // A refused option or a failed list append ends up here, before anything has been sent.
    if (!ok) return TransportError{TransportErrorKind::Internal, "the HTTP client refused the request's settings"};

    // Declared after the easy handle and so destroyed before it, which lets the destructor detach
    // a handle that still exists.
    MultiExchange multi(h);
    if (!multi.ready()) return TransportError{TransportErrorKind::Internal, "the HTTP client could not start a request"};
    std::optional<CURLcode> done;
    {
      // Ends before the multi handle goes: the waker uses it.
      AbortCallback waker(abort, [m = multi.multi()] { curl_multi_wakeup(m); });
      // Each round checks for an abort, moves the transfer on, collects the result and then waits.
      // The waker only ends the wait; the check at the top is what stops the send. A wake-up that
      // comes before the poll makes the next poll return at once, so it is not lost.
      while (!done) {
        if (abort.aborted()) return failure(TransportErrorKind::Aborted);
        int running = 0;
        if (curl_multi_perform(multi.multi(), &running) != CURLM_OK)
          return TransportError{TransportErrorKind::Internal, "the HTTP client failed while sending"};
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.multi(), &queued)) {
          // The result is copied out at once, since the message belongs to libcurl and does not
          // outlast later calls.
          if (message->msg == CURLMSG_DONE && message->easy_handle == h) done = message->data.result;
        }
        if (done) break;
        // Nothing is running and no result came, so another round would wait for nothing.
        if (running == 0) return failure(TransportErrorKind::Network);
        if (curl_multi_poll(multi.multi(), nullptr, 0, kPollMs, nullptr) != CURLM_OK)
          return TransportError{TransportErrorKind::Internal, "the HTTP client failed while waiting"};
      }
    }
    if (*done != CURLE_OK) return mapCode(*done, exchange);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A second test on the status libcurl parsed itself, for a status line from which the header
    // callback read no number.
    if (status >= 300 && status < 400) return failure(TransportErrorKind::RedirectRefused);
    // An error status is still an answer: a 404 or 500 is returned with its headers and body.
    TransportAnswer answer;
    answer.status = static_cast<std::uint16_t>(status);
    answer.headers = std::move(exchange.headers);
    answer.body = std::move(exchange.body);
    return answer;
  }

 private:
  static TransportError mapCode(CURLcode code, const Exchange& exchange) {
    // The flags come first: a transfer stopped by a callback ends with a write error, which the
    // switch below would report as a network failure.
    if (exchange.redirect) return failure(TransportErrorKind::RedirectRefused);
    if (exchange.too_large) return failure(TransportErrorKind::ResponseTooLarge);
    switch (code) {
      case CURLE_OPERATION_TIMEDOUT:
        return failure(TransportErrorKind::Timeout);
      // Comes from the size limit given to libcurl, which can act before the callbacks have set a
      // flag.
      case CURLE_FILESIZE_EXCEEDED:
        return failure(TransportErrorKind::ResponseTooLarge);
      case CURLE_UNSUPPORTED_PROTOCOL:
        return failure(TransportErrorKind::InsecureTransport);
      case CURLE_OUT_OF_MEMORY:
      case CURLE_FAILED_INIT:
      case CURLE_BAD_FUNCTION_ARGUMENT:
      case CURLE_UNKNOWN_OPTION:
      case CURLE_NOT_BUILT_IN:
        // libcurl's own fixed description; it names no address or header.
        return TransportError{TransportErrorKind::Internal, curl_easy_strerror(code)};
      default:
        // A cut body, a refused certificate, a broken link.
        return failure(TransportErrorKind::Network);
    }
  }

  // Constant after construction, so sends on several threads can read it without a lock.
  const HttpClientSettings settings_;
};

}  // namespace

bool isHeaderValue(std::string_view text) {
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up could be negative and would be refused as control
    // characters. They are allowed, as is a tab; CR, LF and NUL are not, so a value cannot begin a
    // new header line.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

// Gives either a client or a text that says why there is none. The checks run before the client
// exists, so most set-up problems show here and not at the first request.
HttpClientBuild buildCurlClient(const HttpClientSettings& settings) {
  if (!isHeaderValue(settings.user_agent)) return std::string("the user agent is not a valid header value");
  if (globalInit() != CURLE_OK) return std::string("libcurl could not be initialised");
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0) return std::string("libcurl has no TLS support");
  bool https = false;
  // libcurl ends this array with a null pointer.
  for (const char* const* protocol = info->protocols; protocol != nullptr && *protocol != nullptr; ++protocol) {
    https = https || std::strcmp(*protocol, "https") == 0;
  }
  if (!https) return std::string("libcurl cannot speak https");
  // A handle that takes every setting proves the client can be built.
  Handle probe(curl_easy_init(), curl_easy_cleanup);
  if (!probe) return std::string("libcurl could not create a handle");
  // The probe is thrown away afterwards; each send configures a new handle the same way.
  if (!configure(probe.get(), settings)) return std::string("libcurl refused the client's settings");
  return std::shared_ptr<HttpTransport>(std::make_shared<CurlClient>(settings));
}

std::shared_ptr<HttpTransport> buildHttpTransport(const HttpClientSettings& settings, const HttpClientBuilder& build) {
  // An empty builder selects the libcurl client.
  HttpClientBuild built = build ? build(settings) : buildCurlClient(settings);
  if (auto* client = std::get_if<std::shared_ptr<HttpTransport>>(&built); client != nullptr && *client) {
    return std::move(*client);
  }
  auto* error = std::get_if<std::string>(&built);
  // The caller gets an object in every case, never null. A builder's error text is passed on to
  // the failing transport; a builder that returned a null client has no text, so a fixed one is
  // used.
  return std::make_shared<FailingTransport>(error != nullptr ? std::move(*error) : std::string("no HTTP client"));
}

}  // namespace qb::http
