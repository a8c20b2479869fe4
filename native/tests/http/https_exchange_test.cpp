// The libcurl client against fake HTTPS services on loopback, with a CA
// made for the test run: what it accepts, what it refuses and when it
// stops reading.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/http_client.hpp"
#include "http/in_flight.hpp"
#include "support/fake_https.hpp"

namespace qb::http {
namespace {

using namespace std::chrono_literals;
using qb::testing::FakeHttpsServer;
using qb::testing::Leaf;
using qb::testing::RawTlsServer;
using qb::testing::TestPki;
using qb::testing::TlsVersions;

// The cap on the answer's body, in bytes, that requests made by get() carry. The bodies below are
// sized from it, so that they lie exactly on it, one byte past it or far beyond.
constexpr std::uint64_t kCap = 1024;

// The client trusts the CA of the test run and gets fixed entries for the two test names on this
// one port. A test that starts a second server therefore has to build a second client.
std::shared_ptr<HttpTransport> clientFor(int port) {
  HttpClientSettings settings;
  settings.user_agent = "Quillabrandt-Desktop/0.22.0 (linux; x64)";
  settings.ca_bundle_pem = TestPki::get().caPem();
  settings.resolve = {qb::testing::resolveEntry("ai.test", port), qb::testing::resolveEntry("cloud.test", port)};
  settings.no_proxy = true;
  auto built = buildCurlClient(settings);
  if (auto* error = std::get_if<std::string>(&built)) ADD_FAILURE() << *error;
  auto* transport = std::get_if<std::shared_ptr<HttpTransport>>(&built);
  return transport != nullptr ? *transport : nullptr;
}

// Twenty seconds is far more than a loopback exchange needs. When a test expects another outcome,
// a stall shows up as "timeout" and fails the comparison instead of passing for the right refusal.
PreparedRequest get(int port, std::string path = "/x", std::chrono::milliseconds timeout = 20s) {
  return {"GET", "https://ai.test:" + std::to_string(port) + path, {{"accept", "application/json"}}, std::nullopt,
          timeout, kCap};
}

// Turns either outcome into one text, so that a failed comparison reads plainly. An answer
// includes its status, as in "answer 200", so a wrong status fails too. The switch has no default,
// which lets the compiler warn when a new kind is missing from it.
std::string kindName(const TransportResult& result) {
  if (const auto* answer = std::get_if<TransportAnswer>(&result)) return "answer " + std::to_string(answer->status);
  switch (std::get<TransportError>(result).kind) {
    case TransportErrorKind::Network: return "network";
    case TransportErrorKind::Timeout: return "timeout";
    case TransportErrorKind::Aborted: return "aborted";
    case TransportErrorKind::RedirectRefused: return "redirect refused";
    case TransportErrorKind::ResponseTooLarge: return "too large";
    case TransportErrorKind::InsecureTransport: return "insecure";
    case TransportErrorKind::Internal: return "internal";
  }
  return "?";
}

// The version a client that also offers TLS 1.1 agrees with the server on,
// or 0 when no handshake completes.
int negotiatedWithAnOldClient(int port) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  // At its higher security levels current OpenSSL does not offer TLS 1.1, whatever the lowest
  // version is set to. Both the context and the cipher list are put at level 0 so that the old
  // version is really offered.
  SSL_CTX_set_security_level(context.get(), 0);
  SSL_CTX_set_cipher_list(context.get(), "DEFAULT@SECLEVEL=0");
  // Only the lower bound is set. Newer versions stay on offer, so the result is TLS 1.1 only when
  // the server will go no higher. An OpenSSL client context does not verify the certificate by
  // default, so the test CA plays no part here.
  SSL_CTX_set_min_proto_version(context.get(), TLS1_1_VERSION);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  int version = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL* ssl = SSL_new(context.get());
    SSL_set_fd(ssl, fd);
    // The version is read only after a completed handshake; a failed connect or handshake leaves
    // the 0.
    if (SSL_connect(ssl) == 1) version = SSL_version(ssl);
    SSL_free(ssl);
  }
  ::close(fd);
  return version;
}

// Each refused row differs from the first in one thing: the issuer, the name or the protocol
// version. All three refusals look the same to the caller, a plain network failure.
TEST(HttpsExchange, OnlyATrustedCertificateForTheNameOverModernTlsIsAccepted) {
  const struct {
    Leaf leaf;
    TlsVersions versions;
    const char* expected;
  } cases[] = {
      {Leaf::Trusted, TlsVersions::Modern, "answer 200"},
      {Leaf::Untrusted, TlsVersions::Modern, "network"},
      {Leaf::WrongName, TlsVersions::Modern, "network"},
      {Leaf::Trusted, TlsVersions::OnlyTls11, "network"},
  };
  for (const auto& c : cases) {
    FakeHttpsServer server(c.leaf, c.versions);
    server.server().Get("/x", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    server.start();
    auto transport = clientFor(server.port());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(kindName(transport->send(get(server.port()), AbortSignal())), c.expected)
        << static_cast<int>(c.leaf) << "/" << static_cast<int>(c.versions);
    // Refused during the handshake: no request reached the server.
    EXPECT_EQ(server.log().size(), std::string(c.expected) == "answer 200" ? 1u : 0u);
    // The old server is really there for a client that still speaks TLS 1.1.
    if (c.versions == TlsVersions::OnlyTls11) {
      // Without this, a server that failed to start its old protocol would give the same
      // "network", and the row would prove nothing about the client.
      EXPECT_EQ(negotiatedWithAnOldClient(server.port()), TLS1_1_VERSION);
    }
  }
}

// Host, port and path are those of a request that would work, so only the scheme can be the
// reason. URL schemes normally ignore case, and the client is stricter than that: "HTTPS" is
// refused like "http", before the server sees anything.
TEST(HttpsExchange, TheSchemeMustBeExactlyLowerCaseHttps) {
  FakeHttpsServer server;
  server.start();
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  for (const char* scheme : {"HTTPS", "Https", "http"}) {
    auto request = get(server.port());
    request.url = std::string(scheme) + "://ai.test:" + std::to_string(server.port()) + "/x";
    EXPECT_EQ(kindName(transport->send(std::move(request), AbortSignal())), "insecure") << scheme;
  }
  EXPECT_EQ(server.log().size(), 0u);
}

TEST(HttpsExchange, RedirectsAreRefusedWithTheirBodyUnread) {
  FakeHttpsServer server;
  // Bodies far past the cap: reading them would be a refusal for size.
  const std::string big(100 * kCap, 'x');
  server.server().Get("/found", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "https://ai.test/elsewhere");
    response.set_content(big, "text/plain");
  });
  // A 304 has no address to go to, yet it is refused like the 302: the status decides, not the
  // Location header.
  server.server().Get("/not-modified", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 304;
    response.set_content(big, "text/plain");
  });
  server.start();
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(kindName(transport->send(get(server.port(), "/found"), AbortSignal())), "redirect refused");
  EXPECT_EQ(kindName(transport->send(get(server.port(), "/not-modified"), AbortSignal())), "redirect refused");
  EXPECT_EQ(server.log().size(), 2u);  // nothing was followed
}

// The limit itself is allowed: 1024 bytes arrive in full, 1025 are refused.
TEST(HttpsExchange, AnswersAreHeldToTheCap) {
  FakeHttpsServer server;
  server.server().Get("/exact", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kCap, 'a'), "application/octet-stream");
  });
  server.server().Get("/over", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(std::string(kCap + 1, 'a'), "application/octet-stream");
  });
  server.start();
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  const auto exact = transport->send(get(server.port(), "/exact"), AbortSignal());
  ASSERT_EQ(kindName(exact), "answer 200");
  EXPECT_EQ(std::get<TransportAnswer>(exact).body.size(), kCap);
  EXPECT_EQ(kindName(transport->send(get(server.port(), "/over"), AbortSignal())), "too large");
}

TEST(HttpsExchange, AnAnnouncedLengthPastTheCapIsRefusedBeforeTheBody) {
  // The body never comes: waiting for it would end in the time-out.
  RawTlsServer server([](RawTlsServer::Connection& c) {
    // The header announces 1025 bytes and none follow. The client can tell only from this number,
    // and "too large" instead of "timeout" shows that it did so without waiting.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kCap + 1) + "\r\n\r\n");
    c.hang();
  });
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(kindName(transport->send(get(server.port(), "/x", 20s), AbortSignal())), "too large");
}

// A chunked answer announces no total, so the client has to count what arrives. The chunk size is
// written in hex: 100 is 256 bytes, so four chunks fill the cap of 1024 and the fifth goes past
// it.
TEST(HttpsExchange, AnEndlessChunkedBodyIsCutAtTheCap) {
  RawTlsServer server([](RawTlsServer::Connection& c) {
    if (!c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    const std::string chunk = "100\r\n" + std::string(256, 'z') + "\r\n";
    // The server would go on forever. The loop ends when a write fails because the client has hung
    // up, or when the server is being stopped.
    while (!c.stopping() && c.write(chunk)) {
    }
  });
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(kindName(transport->send(get(server.port()), AbortSignal())), "too large");
}

TEST(HttpsExchange, ACutBodyIsANetworkFailureAndSilenceATimeout) {
  RawTlsServer cut([](RawTlsServer::Connection& c) {
    // Half of the announced 100 bytes come before the handler returns. The 50 that did arrive must
    // not be passed off as a complete answer.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(50, 'a'));
  });
  auto transport = clientFor(cut.port());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(kindName(transport->send(get(cut.port()), AbortSignal())), "network");

  RawTlsServer silent([](RawTlsServer::Connection& c) { c.hang(); });
  // The first client's name entries carry the port of the other server, so this one needs its own
  // client.
  transport = clientFor(silent.port());
  ASSERT_NE(transport, nullptr);
  // The short limit keeps the test quick, since here the time-out is the expected outcome and has
  // to run to its end.
  EXPECT_EQ(kindName(transport->send(get(silent.port(), "/x", 300ms), AbortSignal())), "timeout");
}

TEST(HttpsExchange, AnAbortEndsTheExchangeAndAnEarlierOneSendsNothing) {
  RawTlsServer silent([](RawTlsServer::Connection& c) { c.hang(); });
  auto transport = clientFor(silent.port());
  ASSERT_NE(transport, nullptr);
  InFlightRegistry registry;
  {
    auto guard = registry.registerInFlight("early");
    // The signal is set before send begins, so the client must look at it before it connects; the
    // empty log shows that no request arrived.
    registry.cancel("early");
    EXPECT_EQ(kindName(transport->send(get(silent.port()), guard->abortSignal())), "aborted");
    EXPECT_EQ(silent.log().size(), 0u);
  }
  // This guard lives until the end of the test, past the join, so the id is still registered when
  // the other thread cancels it.
  auto guard = registry.registerInFlight("late");
  std::thread aborter([&] {
    // Aborts once the server holds the request.
    while (silent.log().size() == 0) std::this_thread::sleep_for(1ms);
    registry.cancel("late");
  });
  // The limit of 60 seconds keeps the time-out out of the way: the exchange can end early only
  // through the abort.
  EXPECT_EQ(kindName(transport->send(get(silent.port(), "/x", 60s), guard->abortSignal())), "aborted");
  aborter.join();
}

TEST(HttpsExchange, HeadersComeBackInOrderAsTextAndCookiesAreNeverReturned) {
  RawTlsServer server([](RawTlsServer::Connection& c) {
    c.write(
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nSet-Cookie: session=s1; Secure\r\nX-Name: caf\xff\r\n"
        "X-Twice: 1\r\nx-twice: 2\r\n\r\n{}");
  });
  auto transport = clientFor(server.port());
  ASSERT_NE(transport, nullptr);
  // The second round goes through the same client after the first answer has set a cookie. A
  // client that stored it would send it now, which the look at the logged requests below would
  // find.
  for (int round = 0; round < 2; ++round) {
    const auto result = transport->send(get(server.port()), AbortSignal());
    ASSERT_EQ(kindName(result), "answer 200");
    const auto& headers = std::get<TransportAnswer>(result).headers;
    // The byte ff is not valid UTF-8 and comes back as the replacement character, ef bf bd. The
    // name was sent as "X-Name" and is matched in lower case.
    EXPECT_THAT(headers, ::testing::Contains(Header{"x-name", "caf\xef\xbf\xbd"}));
    std::vector<std::string> twice;
    for (const auto& h : headers)
      if (h.name == "x-twice") twice.push_back(h.value);
    // The two lines differ in the case of their name but count as one header sent twice: both
    // values are kept, neither joined nor overwritten, in the order they were sent.
    EXPECT_THAT(twice, ::testing::ElementsAre("1", "2"));
  }
  const auto seen = server.log().all();
  // One request for each round. The loop below would pass on an empty log, so the count has to be
  // settled first.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_FALSE(request.has("cookie"));
    EXPECT_EQ(request.header("user-agent"), "Quillabrandt-Desktop/0.22.0 (linux; x64)");
    EXPECT_EQ(request.header("accept"), "application/json");
  }
}

}  // namespace
}  // namespace qb::http
