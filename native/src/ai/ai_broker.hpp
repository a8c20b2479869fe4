#pragma once
// The AI broker: talks to the model service on the user's own key, which
// only the host reads from the vault. Building it sends nothing and reads
// no key.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cloud/http_transport.hpp"
#include "cloud/in_flight.hpp"
#include "config/services.hpp"
#include "protocol/protocol.hpp"
#include "vault/vault.hpp"

namespace qb::ai {

inline constexpr std::string_view kProvider = "openrouter";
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
// `malformed_response`.
std::variant<AiAnswer, protocol::AppError> sendAiRequest(cloud::HttpTransport& transport,
                                                       cloud::PreparedRequest request,
                                                       const cloud::AbortSignal& abort);

// {"status","body","cost"}
protocol::Json writeAiResult(const AiAnswer& answer, std::optional<double> cost);

class AiBroker {
 public:
  AiBroker(AiBrokerConfig config, std::shared_ptr<cloud::HttpTransport> transport,
           std::shared_ptr<vault::CredentialVault> vault);

  const AiBrokerConfig& config() const { return config_; }
  cloud::InFlightRegistry& registry() { return registry_; }

  // The provider's model list; sends no key. Blocks for the exchange: run it
  // on the blocking pool. An abort answers cancelled.
  protocol::CommandOutcome models(std::string_view provider, std::string_view request_id);

  // Sets the abort signal of a running request; any other id changes nothing.
  void abort(std::string_view request_id) { registry_.cancel(request_id); }

 private:
  const AiBrokerConfig config_;
  const std::shared_ptr<cloud::HttpTransport> transport_;
  const std::shared_ptr<vault::CredentialVault> vault_;  // the key's store, for the chat and key check
  cloud::InFlightRegistry registry_;
};

}  // namespace qb::ai
