#pragma once
// The http area: the host's one HTTP client, shared by the cloud and AI
// brokers, as this transport (one HTTPS exchange per call, bounded in time
// and size, stoppable through the request's abort signal, never following a
// redirect), its libcurl implementation (http/http_client.hpp) and the
// registry of requests in flight that the page may stop
// (http/in_flight.hpp). Server certificates are always verified; there is
// no setting that turns the check off.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http/in_flight.hpp"
#include "protocol/protocol.hpp"

namespace qb::http {

// Header values may hold session cookies or a key: they are wiped when the
// header goes.
struct Header {
  std::string name;
  std::string value;

  Header(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  Header(const Header&) = default;
  Header(Header&& other) noexcept;
  Header& operator=(const Header& other);
  Header& operator=(Header&& other) noexcept;
  ~Header();
  bool operator==(const Header& other) const { return name == other.name && value == other.value; }
};

struct PreparedRequest {
  std::string method;
  std::string url;
  std::vector<Header> headers;  // sent in this order, after the client's own
  std::optional<std::vector<std::uint8_t>> body;
  std::chrono::milliseconds timeout{0};  // the whole exchange
  std::uint64_t answer_cap = 0;          // the largest accepted answer body
};

struct TransportAnswer {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // in the order received, names in lower case
  std::vector<std::uint8_t> body;
};

enum class TransportErrorKind {
  Network,            // no usable answer: resolution, link, TLS, a broken exchange, anything else
  Timeout,            // the time-out passed before the answer was complete
  Aborted,            // the abort signal fired first
  RedirectRefused,    // the answer was a redirect
  ResponseTooLarge,   // the body is, or would become, larger than the cap
  InsecureTransport,  // the URL is not an https URL
  Internal,           // a failure inside the host, with its description
};

struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Network;
  std::string message;  // only for Internal
  bool operator==(const TransportError&) const = default;
};

using TransportResult = std::variant<TransportAnswer, TransportError>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Blocks until the exchange ends; callers run it on the blocking pool.
  virtual TransportResult send(PreparedRequest request, const AbortSignal& abort) = 0;
};

// Takes the place of the client when it cannot be built: every request fails
// at once as a network failure and nothing is sent. The build error is kept
// for diagnosis only.
class FailingTransport final : public HttpTransport {
 public:
  explicit FailingTransport(std::string build_error) : build_error_(std::move(build_error)) {}
  const std::string& buildError() const { return build_error_; }
  TransportResult send(PreparedRequest request, const AbortSignal& abort) override;

 private:
  std::string build_error_;
};

// The error code of a transport failure. Only an internal failure carries a
// message; a network failure's own description is not passed on.
protocol::AppError mapTransportError(const TransportError& error);

}  // namespace qb::http
