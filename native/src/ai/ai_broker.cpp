#include "ai/ai_broker.hpp"

#include <string>

#include "protocol/protocol.hpp"

namespace qb::ai {

using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;

std::variant<AiAnswer, AppError> sendAiRequest(cloud::HttpTransport& transport, cloud::PreparedRequest request,
                                               const cloud::AbortSignal& abort) {
  auto result = transport.send(std::move(request), abort);
  if (auto* error = std::get_if<cloud::TransportError>(&result)) return cloud::mapTransportError(*error);
  const auto& answer = std::get<cloud::TransportAnswer>(result);
  // The client hands a redirect back unfollowed; the model service is
  // never reached through one.
  if (answer.status >= 300 && answer.status < 400) return AppError(ErrorCode::RedirectRefused);
  if (answer.body.empty()) return AppError(ErrorCode::MalformedResponse);
  const std::string_view text(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
  auto parsed = protocol::parseJsonText<protocol::Json>(text, protocol::RepeatedKeys::LastWins);
  if (std::holds_alternative<std::string>(parsed)) return AppError(ErrorCode::MalformedResponse);
  return AiAnswer{answer.status, std::move(std::get<protocol::Json>(parsed))};
}

protocol::Json writeAiResult(const AiAnswer& answer, std::optional<double> cost) {
  protocol::Json out = protocol::Json::object();
  out["status"] = answer.status;
  out["body"] = answer.body;
  out["cost"] = cost ? protocol::Json(*cost) : protocol::Json(nullptr);
  return out;
}

AiBroker::AiBroker(AiBrokerConfig config, std::shared_ptr<cloud::HttpTransport> transport,
                   std::shared_ptr<vault::CredentialVault> vault)
    : config_(std::move(config)), transport_(std::move(transport)), vault_(std::move(vault)) {}

CommandOutcome AiBroker::models(std::string_view provider, std::string_view request_id) {
  if (provider != kProvider) return CommandOutcome::failure(ErrorCode::InvalidRequest);
  if (!cloud::isRequestId(request_id)) return CommandOutcome::failure(ErrorCode::InvalidRequest);
  auto guard = registry_.registerInFlight(request_id);
  if (!guard) return CommandOutcome::failure(ErrorCode::AiBusy);

  cloud::PreparedRequest request;
  request.method = "GET";
  request.url = config_.provider_origin + "/api/v1/models";
  request.headers.emplace_back("accept", "application/json");
  request.timeout = config_.models_timeout;
  request.answer_cap = config_.answer_cap;
  auto result = sendAiRequest(*transport_, std::move(request), guard->abortSignal());
  if (auto* error = std::get_if<AppError>(&result)) {
    if (error->code == ErrorCode::Aborted) return CommandOutcome::cancelled();
    return CommandOutcome::failure(std::move(*error));
  }
  return CommandOutcome::success(writeAiResult(std::get<AiAnswer>(result), std::nullopt));
}

}  // namespace qb::ai
