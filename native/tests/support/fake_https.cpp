/*
 * Makes throwaway certificates and runs TLS servers on loopback that log what clients send.
 * TestPki builds two authorities and their leaves once, and useLeaf installs a leaf in either
 * server's context. FakeHttpsServer leaves HTTP to cpp-httplib and can change its handshakes while
 * running; RawTlsServer accepts by hand and lets a script write the bytes. Both log a request
 * before it is answered, from their own threads, so the log is locked. FakeModelService registers
 * its routes first and starts its server last, and its handlers share the key, scripted answers
 * and violations with the test thread under one mutex.
 */
#include "support/fake_https.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qb::testing {
namespace {

std::shared_ptr<EVP_PKEY> newKey() { return {EVP_EC_gen("P-256"), EVP_PKEY_free}; }

// Values are in OpenSSL's configuration syntax. The context names issuer and subject because
// "hash" is computed from the subject's public key and "keyid" is copied from the issuer's key
// identifier, so the key must be set on the certificate before this runs.
void extend(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("test certificate extension refused");
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, signed by `issuer` (itself when none).
KeyPair certify(const char* common_name, const KeyPair* issuer, const char* names) {
  // Serials must differ within one issuer. The counter has no lock; its callers all sit in the
  // TestPki constructor, which runs once.
  static long serial = 1;
  KeyPair out{newKey(), std::shared_ptr<X509>(X509_new(), X509_free)};
  X509* cert = out.cert.get();
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Valid from an hour ago, which tolerates a small clock difference, until a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, out.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1,
                             0);
  X509* signer = issuer != nullptr ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  extend(cert, signer, NID_subject_key_identifier, "hash");
  // The absence of names, not of an issuer, makes a certificate an authority that may sign others;
  // with names it becomes a server leaf that may not.
  if (names == nullptr) {
    extend(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    extend(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    extend(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    extend(cert, signer, NID_key_usage, "critical,digitalSignature");
    extend(cert, signer, NID_ext_key_usage, "serverAuth");
    extend(cert, signer, NID_subject_alt_name, names);
    extend(cert, signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers all fields and extensions set above; a later
  // change would invalidate it.
  X509_sign(cert, issuer != nullptr ? issuer->key.get() : out.key.get(), EVP_sha256());
  return out;
}

std::string pemOf(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The pointer is into the BIO's own buffer, so the text is copied out before the BIO is freed on
  // return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The context takes its own references to certificate and key, so the pair stays owned by TestPki.
// With Modern, the library's default versions and ciphers stay in place.
void useLeaf(SSL_CTX& context, Leaf leaf, TlsVersions versions) {
  const KeyPair& pair = TestPki::get().leaf(leaf);
  SSL_CTX_use_certificate(&context, pair.cert.get());
  SSL_CTX_use_PrivateKey(&context, pair.key.get());
  if (versions == TlsVersions::OnlyTls11) {
    // A server stuck on TLS 1.1, as an old one would be.
    SSL_CTX_set_security_level(&context, 0);
    // OpenSSL 3 does not complete a TLS 1.1 handshake at security level 1 or above, so without
    // level 0 the server would fail by itself instead of offering the old version.
    SSL_CTX_set_cipher_list(&context, "DEFAULT@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(&context, TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(&context, TLS1_1_VERSION);
  }
}

// Runs before the server picks its version and certificate, so a switch
// takes hold from the next link on.
int hostileHello(SSL* ssl, int*, void* arg) {
  // The argument is the server's own hostility_, read afresh for each handshake while a test may
  // be setting it, hence the atomic.
  switch (static_cast<const std::atomic<TlsHostility>*>(arg)->load()) {
    case TlsHostility::None:
      break;
    case TlsHostility::WrongName: {
      const KeyPair& pair = TestPki::get().leaf(Leaf::WrongName);
      // Set on this connection and not on the shared context, so going back to None restores the
      // usual leaf for the next one.
      SSL_use_certificate(ssl, pair.cert.get());
      SSL_use_PrivateKey(ssl, pair.key.get());
      break;
    }
    case TlsHostility::OnlyTls11:
      SSL_set_security_level(ssl, 0);
      SSL_set_cipher_list(ssl, "DEFAULT@SECLEVEL=0");
      SSL_set_min_proto_version(ssl, TLS1_1_VERSION);
      SSL_set_max_proto_version(ssl, TLS1_1_VERSION);
      break;
  }
  // The callback lets the handshake go on in each case; turning down the name or the version is
  // left to the client.
  return SSL_CLIENT_HELLO_SUCCESS;
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast
  // to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The authorities come first because the leaves are signed with their keys. The untrusted leaf
// carries the same names as the trusted one, so only its issuer can make a client refuse it. Only
// the first authority goes into the PEM.
TestPki::TestPki() {
  ca_ = certify("Quillabrandt Test CA", nullptr, nullptr);
  untrusted_ca_ = certify("Nobody's CA", nullptr, nullptr);
  trusted_ = certify("cloud.test", &ca_, "DNS:cloud.test,DNS:ai.test");
  wrong_name_ = certify("other.test", &ca_, "DNS:other.test");
  untrusted_ = certify("ai.test", &untrusted_ca_, "DNS:cloud.test,DNS:ai.test");
  ca_pem_ = pemOf(ca_.cert.get());
}

// A function-local static is built once even when threads race for it, and it is constant
// afterwards, so references from leaf() can be used without a lock.
const TestPki& TestPki::get() {
  static const TestPki pki;
  return pki;
}

const KeyPair& TestPki::leaf(Leaf which) const {
  switch (which) {
    case Leaf::Trusted:
      return trusted_;
    case Leaf::WrongName:
      return wrong_name_;
    case Leaf::Untrusted:
      return untrusted_;
  }
  return trusted_;
}

// The name must be given in lower case, as the servers store it: "cookie" finds the header,
// "Cookie" yields an empty string.
std::string SeenRequest::header(const std::string& name) const {
  const auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

void RequestLog::add(SeenRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

// Returns a copy taken under the lock, so a test can walk it while server threads go on adding.
std::vector<SeenRequest> RequestLog::all() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RequestLog::size() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

FakeHttpsServer::FakeHttpsServer(Leaf leaf, TlsVersions versions)
    : server_(std::make_unique<httplib::SSLServer>([this, leaf, versions](SSL_CTX& context) {
        useLeaf(context, leaf, versions);
        // Only the address is handed over here, as hostility_ is declared after server_ and is not
        // yet initialised; its value is read when a client connects.
        SSL_CTX_set_client_hello_cb(&context, hostileHello, &hostility_);
        return true;
      })) {
  // One request per connection: each request then needs a new handshake, so a changed TLS
  // hostility shows on the very next one.
  server_->set_keep_alive_max_count(1);
  server_->set_read_timeout(std::chrono::seconds(2));
  // Runs ahead of routing, so a request that no route matches is logged too. Unhandled lets the
  // routing carry on.
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    SeenRequest seen{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) seen.headers.emplace(lower(name), value);
    log_.add(std::move(seen));
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void FakeHttpsServer::start() {
  // Binding happens on the caller's thread, so the port is known, or the failure thrown, before
  // the accept loop starts.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake server could not listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost and the loop never end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the fake server did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The thread uses this object, so it must be joined before the members go. A server that was never
// started has no thread to join.
FakeHttpsServer::~FakeHttpsServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// False means the connection failed, though earlier bytes may already have gone out. An empty view
// writes nothing and returns true.
bool RawTlsServer::Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Waits in slices of 20 ms so that a stop is noticed soon; whatever the client still sends is read
// and dropped.
void RawTlsServer::Connection::hang() {
  char buffer[4096];
  while (!stopping()) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    if (SSL_read(ssl_, buffer, sizeof buffer) <= 0) return;  // the client went
  }
}

bool RawTlsServer::Connection::stopping() const { return stop_.load(); }

RawTlsServer::RawTlsServer(Script script)
    : script_(std::move(script)), context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that goes mid-write must not end the tests
  useLeaf(*context_, Leaf::Trusted, TlsVersions::Modern);
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
    throw std::runtime_error("the raw server could not listen");
  // The address was bound with port 0, so the system chose a free port, which is read back here.
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since run() uses the socket and the context at once.
  thread_ = std::thread([this] { run(); });
}

// The loop sees the flag within one 20 ms poll, unless a script is still running, which must
// return first. The socket is closed after the join, so the loop never polls a closed descriptor.
RawTlsServer::~RawTlsServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

// Serves one connection at a time on a single thread: while a script hangs, further clients wait
// in the listen queue.
void RawTlsServer::run() {
  while (!stop_) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    SSL* ssl = SSL_new(context_.get());
    SSL_set_fd(ssl, client);
    // A client that breaks off the handshake, as one refusing the certificate may, is neither
    // logged nor given to the script.
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buffer[4096];
      // Reads up to the blank line that ends the head; the 65,536 byte limit stops a client that
      // never sends one.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      SeenRequest seen;
      const auto line_end = head.find("\r\n");
      const std::string line = head.substr(0, line_end);
      const auto first = line.find(' ');
      const auto second = line.find(' ', first + 1);
      if (first != std::string::npos && second != std::string::npos) {
        seen.method = line.substr(0, first);
        seen.path = line.substr(first + 1, second - first - 1);
      }
      // Each step starts at the CRLF before a header. For "GET /a HTTP/1.1", "Host: x" and the
      // blank line, at is 15 and next is 24, so 7 characters from 17 on are "Host: x". The next
      // round finds an empty line, which has no colon, and the loop ends at 26.
      for (std::size_t at = line_end; at != std::string::npos && at + 2 < head.size();) {
        const auto next = head.find("\r\n", at + 2);
        const std::string header = head.substr(at + 2, next - at - 2);
        const auto colon = header.find(':');
        if (colon != std::string::npos) {
          std::string value = header.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          seen.headers.emplace(lower(header.substr(0, colon)), value);
        }
        at = next;
      }
      // Logged before the script runs, so a client that has its answer finds the request already
      // there. A client that sent nothing leaves an entry with an empty method and path.
      log_.add(std::move(seen));
      Connection connection(ssl, client, stop_);
      script_(connection);
    }
    // No close_notify: a script's cut is a cut.
    SSL_free(ssl);
    ::close(client);
  }
}

FakeModelService::FakeModelService() {
  using httplib::Request;
  using httplib::Response;
  // A scripted answer replaces the fallback for all later requests to the route, as it is not
  // removed after use. The lock covers the lookup only.
  auto reply = [this](const std::string& route, Response& response, const Reply& fallback) {
    Reply chosen = fallback;
    {
      std::lock_guard lock(mutex_);
      if (const auto found = replies_.find(route); found != replies_.end()) chosen = found->second;
    }
    response.status = chosen.status;
    response.set_content(chosen.body, "application/json");
  };
  // An empty violation marks a plain refusal, such as a wrong key: the client gets the standard
  // message and nothing is recorded.
  auto refuse = [this](Response& response, int status, const std::string& violation) {
    if (!violation.empty()) {
      std::lock_guard lock(mutex_);
      violations_.push_back(violation);
    }
    response.status = status;
    response.set_content(nlohmann::json{{"error", {{"message", violation.empty() ? "No auth credentials found" : violation}}}}.dump(),
                         "application/json");
  };
  // A hostile service: it quotes the key back wherever it can.
  auto echoed = [this](const Request& request, Response& response) {
    {
      std::lock_guard lock(mutex_);
      if (!echo_key_) return false;
    }
    std::string key = request.get_header_value("Authorization");
    if (key.starts_with("Bearer ")) key.erase(0, 7);
    response.status = 401;
    // For "Bearer abc" the message reads "Key abc is not valid", and abc is also the value of
    // "key" and both name and value inside "echo".
    response.set_content(nlohmann::json{{"error", {{"message", "Key " + key + " is not valid"}, {"key", key}}},
                                        {"echo", {{key, key}}}}
                             .dump(),
                         "application/json");
    return true;
  };
  auto authorized = [this](const Request& request) {
    std::lock_guard lock(mutex_);
    // Until acceptKey() has set a key, every request is refused, even one with an empty Bearer
    // value.
    return !key_.empty() && request.get_header_value("Authorization") == "Bearer " + key_;
  };
  server_.server().Get("/api/v1/models", [this, reply, refuse, authorized](const Request& request, Response& response) {
    if (request.has_header("Authorization")) return refuse(response, 400, "the model list carried a key");
    reply("models", response,
          {200, R"({"data":[{"id":"fake/model-a","name":"Model A","context_length":8000,)"
                R"("supported_parameters":["structured_outputs"],"architecture":{"output_modalities":["text"]},)"
                R"("pricing":{"prompt":"0.000001","completion":"0.000002","request":"0"}}]})"});
  });
  server_.server().Post("/api/v1/chat/completions", [this, reply, refuse, authorized, echoed](const Request& request, Response& response) {
    // Comes before the key check, so while echoing is on even the accepted key is answered 401.
    if (echoed(request, response)) return;
    if (!authorized(request)) return refuse(response, 401, "");
    // With exceptions off, bad JSON gives a discarded value, which the next line turns into a 400.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return refuse(response, 400, "the chat body is not a JSON object");
    // The parsed object keeps its keys sorted and dump() adds no spaces, so a byte comparison
    // checks both: {"b":1,"a":2} comes back as {"a":2,"b":1} and is refused.
    if (body.dump() != request.body) return refuse(response, 400, "the chat body is not compact with sorted keys");
    if (!body.contains("stream") || body["stream"] != false) return refuse(response, 400, "the chat asks for a stream");
    reply("chat", response,
          {200, R"({"choices":[{"finish_reason":"stop","message":{"content":"{\"reply\":\"ok\"}"}}],)"
                R"("usage":{"cost":0.0012}})"});
  });
  server_.server().Get("/api/v1/key", [this, reply, refuse, authorized](const Request& request, Response& response) {
    if (!authorized(request)) return refuse(response, 401, "");
    reply("key", response, {200, R"({"data":{"label":"fake","is_management_key":false,"is_provisioning_key":false}})"});
  });
  // Started only now, because requests arrive on other threads and the routes must be complete by
  // then.
  server_.start();
}

// Takes the bare key without "Bearer "; an empty one refuses all requests again.
void FakeModelService::acceptKey(std::string key) {
  std::lock_guard lock(mutex_);
  key_ = std::move(key);
}

void FakeModelService::echoKey(bool on) {
  std::lock_guard lock(mutex_);
  echo_key_ = on;
}

// The route name is not checked: anything but "models", "chat" or "key" is stored and never looked
// up.
void FakeModelService::script(const std::string& route, Reply reply) {
  std::lock_guard lock(mutex_);
  replies_[route] = std::move(reply);
}

std::vector<std::string> FakeModelService::violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

std::string resolveEntry(const std::string& host, int port) {
  return host + ":" + std::to_string(port) + ":127.0.0.1";
}

}  // namespace qb::testing
