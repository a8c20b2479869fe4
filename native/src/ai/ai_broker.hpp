#pragma once
// The AI broker: talks to the model service on the user's own key, which
// only the host reads, through the credential state. Building it sends
// nothing and reads no key.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "config/services.hpp"
#include "http/http_transport.hpp"
#include "http/in_flight.hpp"
#include "protocol/protocol.hpp"
#include "runtime/executor.hpp"
#include "vault/credential_state.hpp"

namespace qb::ai {

inline constexpr std::string_view kProvider = "openrouter";
// What stands in the answer wherever the provider echoed the key.
inline constexpr std::string_view kRedacted = "[redacted]";
// The key check's answer is a small record.
inline constexpr std::uint64_t kKeyCheckAnswerCap = 65536;

struct AiBrokerConfig {
  std::string provider_origin{config::kModelServiceOrigin};
  std::chrono::milliseconds models_timeout{20000};
  std::chrono::milliseconds chat_timeout{90000};
  std::uint64_t request_cap = 4194304;
  std::uint64_t answer_cap = 2500000;
};

// A usable answer of the model service: its status, whatever it is, and its
// body parsed as JSON.
struct AiAnswer {
  std::uint16_t status = 0;
  protocol::Json body;
};

// Sends through the transport; failures become their error codes, a
// redirect answer is `redirect_refused`, and an empty or non-JSON body is
// `malformed_response`. Every occurrence of `secret` (the key the request
// carried) in the parsed answer becomes "[redacted]", so a provider that
// echoes the key never hands it to the page.
std::variant<AiAnswer, protocol::AppError> sendAiRequest(http::HttpTransport& transport,
                                                       http::PreparedRequest request,
                                                       const http::AbortSignal& abort,
                                                       std::string_view secret = {});

// {"status","body","cost"}; `cost` is a number or null.
protocol::Json writeAiResult(const AiAnswer& answer, protocol::Json cost);

// The outgoing chat body, compact with every object's members in name
// order and `stream` false, or `invalid_request` for a body outside the
// closed set of rules (or `request_too_large` past `cap` bytes).
std::variant<std::string, protocol::AppError> checkedChatBody(const nlohmann::json& body, std::uint64_t cap);

class AiBroker {
 public:
  AiBroker(AiBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
           std::shared_ptr<vault::CredentialState> credentials);

  const AiBrokerConfig& config() const { return config_; }
  http::InFlightRegistry& registry() { return registry_; }

  // Each blocks for its exchange: run them off the main thread, outside the
  // blocking pool for the two that load the key there.

  // The provider's model list; sends no key. An abort answers cancelled.
  protocol::CommandOutcome models(std::string_view provider, std::string_view request_id);

  // One chat completion on the stored key. An abort answers cancelled.
  protocol::CommandOutcome chat(runtime::Executor& executor, std::string_view provider, std::string_view request_id,
                                std::string_view kind, const nlohmann::json& body);

  // Whether the model service takes the stored key as an API key. Nothing
  // when it does; an abort is the error `aborted`.
  std::optional<protocol::AppError> checkKey(runtime::Executor& executor, std::string_view provider,
                                             std::string_view request_id);

  // The key, loaded on the blocking pool, or the abort, whichever comes
  // first; a key that arrives after the abort is wiped unused.
  std::variant<vault::SecretBytes, protocol::AppError> awaitAiKey(runtime::Executor& executor,
                                                                 std::string_view provider,
                                                                 const http::AbortSignal& abort);

  // Sets the abort signal of a running request; any other id changes nothing.
  void abort(std::string_view request_id) { registry_.cancel(request_id); }

 private:
  const AiBrokerConfig config_;
  const std::shared_ptr<http::HttpTransport> transport_;
  const std::shared_ptr<vault::CredentialState> credentials_;
  http::InFlightRegistry registry_;
};

}  // namespace qb::ai
