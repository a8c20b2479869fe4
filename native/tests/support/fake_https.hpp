#pragma once
// Fake HTTPS services on loopback for the transport, the brokers and the
// real program's tests. Every key and certificate is made at run time:
// a test CA with leaves for cloud.test and ai.test, a leaf of that CA for
// another name, and a leaf of a CA nobody trusts. Nothing here goes out
// of 127.0.0.1.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace httplib {
class SSLServer;
}

namespace qb::testing {

struct KeyPair {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
};

enum class Leaf {
  Trusted,    // cloud.test and ai.test, from the test CA
  WrongName,  // other.test, from the test CA
  Untrusted,  // ai.test and cloud.test, from a CA nobody trusts
};

// Made once per process.
class TestPki {
 public:
  static const TestPki& get();
  const std::string& caPem() const { return ca_pem_; }  // what the client trusts
  const KeyPair& leaf(Leaf which) const;

 private:
  TestPki();
  KeyPair ca_, untrusted_ca_, trusted_, wrong_name_, untrusted_;
  std::string ca_pem_;
};

// What a server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

class RequestLog {
 public:
  void add(SeenRequest request);
  std::vector<SeenRequest> all() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;
};

enum class TlsVersions { Modern, OnlyTls11 };

// What a running server's handshakes do from the next link on, so that a
// program already pointed at it meets a bad certificate or an old TLS.
enum class TlsHostility { None, WrongName, OnlyTls11 };

// cpp-httplib's TLS server on 127.0.0.1 with scripted handlers.
class FakeHttpsServer {
 public:
  explicit FakeHttpsServer(Leaf leaf = Leaf::Trusted, TlsVersions versions = TlsVersions::Modern);
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;
  ~FakeHttpsServer();

  // Add handlers before start().
  httplib::SSLServer& server() { return *server_; }
  void start();
  int port() const { return port_; }
  const RequestLog& log() const { return log_; }
  void setTlsHostility(TlsHostility hostility) { hostility_ = hostility; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  RequestLog log_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<TlsHostility> hostility_{TlsHostility::None};
};

// A TLS server of its own over OpenSSL for what a well-behaved server never
// does: each connection's request head is recorded, then `script` writes
// what it likes. Scripts that hang end when the server stops or the
// client goes.
class RawTlsServer {
 public:
  class Connection {
   public:
    bool write(std::string_view bytes);
    // Waits until the client closes or the server stops.
    void hang();
    bool stopping() const;

   private:
    friend class RawTlsServer;
    Connection(SSL* ssl, int fd, const std::atomic<bool>& stop) : ssl_(ssl), fd_(fd), stop_(stop) {}
    SSL* ssl_;
    int fd_;
    const std::atomic<bool>& stop_;
  };
  using Script = std::function<void(Connection&)>;

  explicit RawTlsServer(Script script);
  RawTlsServer(const RawTlsServer&) = delete;
  RawTlsServer& operator=(const RawTlsServer&) = delete;
  ~RawTlsServer();
  int port() const { return port_; }
  const RequestLog& log() const { return log_; }

 private:
  void run();
  Script script_;
  std::shared_ptr<SSL_CTX> context_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  RequestLog log_;
  std::thread thread_;
};

// The model service on a FakeHttpsServer: the three routes, scripted
// answers, and the checks of what the program must send. A request that
// breaks a rule is answered 400 and named in violations().
class FakeModelService {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  FakeModelService();
  int port() const { return server_.port(); }
  FakeHttpsServer& https() { return server_; }
  // While set, every chat answer quotes the Bearer value it was sent, in a
  // message and as a member name, whatever the key.
  void echoKey(bool on);
  const RequestLog& log() const { return server_.log(); }
  // The key the fake accepts: any other Bearer answers 401.
  void acceptKey(std::string key);
  // Replaces the answer of "models", "chat" or "key".
  void script(const std::string& route, Reply reply);
  std::vector<std::string> violations() const;

 private:
  FakeHttpsServer server_;
  mutable std::mutex mutex_;
  std::string key_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> violations_;
  bool echo_key_ = false;
};

// "host:port:127.0.0.1" for the client's resolve list.
std::string resolveEntry(const std::string& host, int port);

}  // namespace qb::testing
