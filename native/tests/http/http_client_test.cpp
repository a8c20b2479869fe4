// The libcurl client: what it refuses to build with, and what it refuses to
// send. A loopback listener shows whether anything reached the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "http/http_client.hpp"
#include "http/in_flight.hpp"

namespace qb::http {
namespace {

// A TCP listener on 127.0.0.1 that never speaks TLS.
class Loopback {
 public:
  Loopback() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    // The address was bound with port 0, which lets the kernel pick a free port. Only getsockname
    // tells which one it was, and every URL of the tests is built from it.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // The object owns its descriptor and closes it when it goes; a copy would close the same number
  // a second time, perhaps after another socket has taken it.
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  ~Loopback() { ::close(fd_); }

  std::string url(std::string_view scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/api/cloud/config";
  }
  // Whether a connection is waiting: a client's connect completes into the
  // backlog before anyone accepts it.
  bool reached() const {
    // A time limit of 0 only looks and never waits, so this has to be asked after send has
    // returned. On a listening socket POLLIN means that a connection can be accepted.
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  }
  // Accepts one connection and closes it at once.
  void acceptAndHangUp() const {
    const int client = acceptOne();
    if (client >= 0) ::close(client);
  }
  // Accepts one connection and answers its TLS handshake with `context`;
  // true when the handshake completed.
  bool acceptTls(SSL_CTX* context) const {
    const int client = acceptOne();
    if (client < 0) return false;
    SSL* ssl = SSL_new(context);
    // SSL_set_fd does not hand over the socket: SSL_free leaves it open, which is why the
    // descriptor is closed separately below.
    SSL_set_fd(ssl, client);
    // The socket blocks, so this waits for the client's part of the handshake. Only 1 stands for a
    // completed one; 0 and negative values are failures.
    const bool completed = SSL_accept(ssl) == 1;
    SSL_free(ssl);
    ::close(client);
    return completed;
  }

 private:
  // A client that never came must not hang the test: a safety limit only.
  int acceptOne() const {
    pollfd waiting{fd_, POLLIN, 0};
    // After 20 seconds without a client this gives -1, which both callers treat as no connection,
    // so the server thread ends and can be joined.
    if (::poll(&waiting, 1, 20000) != 1) return -1;
    return ::accept(fd_, nullptr, nullptr);
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
};

HttpClientSettings agent(std::string user_agent) {
  HttpClientSettings settings;
  settings.user_agent = std::move(user_agent);
  return settings;
}

// A client that cannot be built is recorded as a failure with its error text and comes back as
// null. The tests therefore assert on the pointer before they use it.
std::shared_ptr<HttpTransport> client() {
  auto built = buildCurlClient(agent("Quillabrandt-Desktop/0.22.0 (linux; x64)"));
  if (auto* error = std::get_if<std::string>(&built)) ADD_FAILURE() << *error;
  auto* transport = std::get_if<std::shared_ptr<HttpTransport>>(&built);
  return transport != nullptr ? *transport : nullptr;
}

PreparedRequest request(std::string url, std::string method = "GET") {
  return {std::move(method), std::move(url), {{"cookie", "s=secret"}}, std::nullopt,
          std::chrono::milliseconds(10000), 1024};
}

// An answer where a failure was due is recorded here, and the test goes on with Internal. No
// caller in these tests expects that kind, so the comparison there fails too.
TransportErrorKind failureOf(const TransportResult& result) {
  const auto* error = std::get_if<TransportError>(&result);
  EXPECT_NE(error, nullptr) << "an answer came back";
  return error != nullptr ? error->kind : TransportErrorKind::Internal;
}

// Tab, the empty text and bytes above 0x7f pass; CR, LF, NUL and DEL do not. The NUL case gives
// its length, 3 + 1 + 4 = 8 bytes, because a string made from the bare literal would end at "nul"
// and be valid.
TEST(CloudHttpClient, HeaderValuesRefuseControlCharacters) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"Quillabrandt-Desktop/0.22.0 (linux; x64)", true},
      {"tab\tinside", true},
      {"", true},
      {"caf\xc3\xa9", true},
      {"line\r\nx-injected: 1", false},
      {"line\nbreak", false},
      {std::string("nul\0byte", 8), false},
      {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHeaderValue(c.text), c.valid) << c.text;
}

// The same invalid agent is seen through two builders: buildCurlClient returns the error text,
// while buildHttpTransport always has a transport to give here and keeps the text in it. Sending
// through that one fails as Network although the address is https.
TEST(CloudHttpClient, BuildsWithAValidUserAgentAndRefusesAnInvalidOne) {
  auto good = client();
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(dynamic_cast<FailingTransport*>(good.get()), nullptr);

  const auto bad = buildCurlClient(agent("Quillabrandt-Desktop/0.22.0 (linux;\r\nx-injected: 1)"));
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_EQ(std::get<std::string>(bad), "the user agent is not a valid header value");

  // In the setup step's hands the refused client becomes the failing one.
  auto transport = buildHttpTransport(agent("bad\nagent"));
  auto* failing = dynamic_cast<FailingTransport*>(transport.get());
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(failing->buildError(), "the user agent is not a valid header value");
  EXPECT_EQ(failureOf(transport->send(request("https://quillabrandt.example/"), AbortSignal())),
            TransportErrorKind::Network);
}

TEST(CloudHttpClient, SendsNothingToAnAddressThatIsNotHttps) {
  auto transport = client();
  ASSERT_NE(transport, nullptr);
  Loopback server;
  // The URLs carry the listener's real port, so a client that did connect would be seen. The
  // upper-case "HTTP" shows that the refusal does not hang on the spelling.
  for (const char* scheme : {"http", "ftp", "ws", "HTTP"}) {
    EXPECT_EQ(failureOf(transport->send(request(server.url(scheme)), AbortSignal())),
              TransportErrorKind::InsecureTransport)
        << scheme;
  }
  EXPECT_EQ(failureOf(transport->send(request("127.0.0.1/x"), AbortSignal())), TransportErrorKind::InsecureTransport);
  // Nobody accepts in this test, so a connection from any round of the loop would still be waiting
  // in the backlog; one look at the end covers them all.
  EXPECT_FALSE(server.reached());
}

TEST(CloudHttpClient, AnAbortedRequestIsNotSent) {
  auto transport = client();
  ASSERT_NE(transport, nullptr);
  Loopback server;
  InFlightRegistry registry;
  auto guard = registry.registerInFlight("r");
  ASSERT_TRUE(guard);
  // The abort is set before send is called, and the address is https, so the refusal can come
  // neither from the scheme nor from a wait that was broken off.
  registry.cancel("r");
  EXPECT_EQ(failureOf(transport->send(request(server.url("https")), guard->abortSignal())),
            TransportErrorKind::Aborted);
  EXPECT_FALSE(server.reached());
}

TEST(CloudHttpClient, AServerThatBreaksTheSecureChannelIsANetworkFailure) {
  auto transport = client();
  ASSERT_NE(transport, nullptr);
  Loopback server;
  // send blocks until the exchange is over, so the other end needs its own thread. It is joined
  // before the result is judged, and before the listener it refers to goes away.
  std::thread hang_up([&server] { server.acceptAndHangUp(); });
  const auto result = transport->send(request(server.url("https"), "POST"), AbortSignal());
  hang_up.join();
  EXPECT_EQ(failureOf(result), TransportErrorKind::Network);
}

// A server context with a fresh self-signed certificate for 127.0.0.1: a
// certificate no system store trusts.
std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> selfSignedContext() {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // The field counts from zero: 2 means an X.509 version 3 certificate.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Both times are offsets in seconds from now, so the certificate is valid for one hour from the
  // moment it is made. Its date gives the client no reason to refuse it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  // The name still belongs to the certificate and must not be freed. Setting it as the issuer as
  // well copies it, which makes subject and issuer equal, as a self-signed certificate needs.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Signing comes last because the signature covers the fields set above; a change after it would
  // leave the signature invalid.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  // The context takes its own references to the certificate and the key, so the local owners may
  // release theirs when this function returns.
  SSL_CTX_use_certificate(context.get(), cert.get());
  SSL_CTX_use_PrivateKey(context.get(), key.get());
  return context;
}

TEST(CloudHttpClient, AServerCertificateTheSystemStoreDoesNotTrustIsRefused) {
  auto transport = client();
  ASSERT_NE(transport, nullptr);
  auto context = selfSignedContext();
  ASSERT_NE(context, nullptr);
  Loopback server;
  // Starts as true so that the false expected at the end can only come from the server thread's
  // own result.
  std::atomic<bool> completed{true};
  std::thread tls([&] { completed = server.acceptTls(context.get()); });
  const auto result = transport->send(request(server.url("https")), AbortSignal());
  tls.join();
  EXPECT_EQ(failureOf(result), TransportErrorKind::Network);
  EXPECT_FALSE(completed);  // the client broke off the handshake
}

}  // namespace
}  // namespace qb::http
