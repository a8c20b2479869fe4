#include "ai/ai_broker.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include <openssl/crypto.h>

#include "protocol/protocol.hpp"

namespace qb::ai {

using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;

namespace {

// Every occurrence of `secret` in the strings and member names of `value`.
void redact(protocol::Json& value, std::string_view secret) {
  const auto scrub = [secret](std::string& text) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
      text.replace(at, secret.size(), kRedacted);
  };
  if (value.is_string()) {
    scrub(value.get_ref<std::string&>());
  } else if (value.is_array()) {
    for (auto& item : value) redact(item, secret);
  } else if (value.is_object()) {
    protocol::Json rebuilt = protocol::Json::object();
    for (auto& [name, member] : value.items()) {
      std::string key = name;
      scrub(key);
      redact(member, secret);
      rebuilt[key] = std::move(member);
    }
    value = std::move(rebuilt);
  }
}

// `usage.cost` as the provider wrote it when it is a finite number not
// below zero; null otherwise.
protocol::Json reportedCost(const protocol::Json& body) {
  if (!body.is_object()) return nullptr;
  const auto usage = body.find("usage");
  if (usage == body.end() || !usage->is_object()) return nullptr;
  const auto cost = usage->find("cost");
  if (cost == usage->end() || !cost->is_number()) return nullptr;
  const double value = cost->get<double>();
  if (!std::isfinite(value) || value < 0) return nullptr;
  return *cost;
}

bool isModelByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

bool isString(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

bool isFalse(const nlohmann::json& value) { return value.is_boolean() && !value.get<bool>(); }
bool isTrue(const nlohmann::json& value) { return value.is_boolean() && value.get<bool>(); }

bool isFiniteAtLeastZero(const nlohmann::json& value) {
  return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() >= 0;
}

// Exactly these members, each present.
bool hasExactly(const nlohmann::json& object, std::initializer_list<const char*> names) {
  if (!object.is_object() || object.size() != names.size()) return false;
  for (const char* name : names)
    if (!object.contains(name)) return false;
  return true;
}

// The interface sends pictures of pages only as JPEG data: an address of
// any other kind would have the provider fetch it.
constexpr std::string_view kImageData = "data:image/jpeg;base64,";

bool isContentPart(const nlohmann::json& part) {
  if (!part.is_object()) return false;
  const auto type = part.find("type");
  if (type == part.end()) return false;
  if (isString(*type, "text")) return true;
  if (!isString(*type, "image_url")) return false;
  const auto image = part.find("image_url");
  if (image == part.end() || !image->is_object()) return false;
  const auto url = image->find("url");
  return url != image->end() && url->is_string() && url->get_ref<const std::string&>().starts_with(kImageData);
}

bool isMessage(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  const auto role = message.find("role");
  if (role == message.end() ||
      !(isString(*role, "user") || isString(*role, "assistant") || isString(*role, "system")))
    return false;
  const auto content = message.find("content");
  if (content == message.end()) return false;
  if (content->is_string()) return true;
  if (!content->is_array() || content->empty()) return false;
  for (const auto& part : *content)
    if (!isContentPart(part)) return false;
  return true;
}

bool followsChatRules(const nlohmann::json& body) {
  static constexpr std::string_view kMembers[] = {"model",  "messages", "response_format", "max_tokens",
                                                  "stream", "provider", "temperature",     "reasoning"};
  for (const auto& [name, value] : body.items()) {
    bool known = false;
    for (const auto member : kMembers) known = known || name == member;
    if (!known) return false;
  }
  const auto model = body.find("model");
  if (model == body.end() || !model->is_string()) return false;
  const auto& id = model->get_ref<const std::string&>();
  if (id.empty() || id.size() > 160) return false;
  for (const char c : id)
    if (!isModelByte(c)) return false;

  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array() || messages->empty() || messages->size() > 64) return false;
  for (const auto& message : *messages)
    if (!isMessage(message)) return false;

  // A whole number as written: 100.0 and 1e2 are read as fractions.
  const auto tokens = body.find("max_tokens");
  if (tokens == body.end() || !tokens->is_number_integer()) return false;
  if (tokens->is_number_unsigned() ? tokens->get<std::uint64_t>() > 4000
                                   : (tokens->get<std::int64_t>() < 1 || tokens->get<std::int64_t>() > 4000))
    return false;

  if (const auto stream = body.find("stream"); stream != body.end() && !isFalse(*stream)) return false;

  const auto provider = body.find("provider");
  if (provider == body.end() || !hasExactly(*provider, {"sort", "allow_fallbacks", "require_parameters", "max_price"}))
    return false;
  if (!isString(provider->at("sort"), "price") || !isFalse(provider->at("allow_fallbacks")) ||
      !isTrue(provider->at("require_parameters")))
    return false;
  const auto& price = provider->at("max_price");
  if (!hasExactly(price, {"prompt", "completion", "request"})) return false;
  if (!isFiniteAtLeastZero(price.at("prompt")) || !isFiniteAtLeastZero(price.at("completion"))) return false;
  if (!price.at("request").is_number() || price.at("request").get<double>() != 0) return false;

  const auto format = body.find("response_format");
  if (format == body.end() || !format->is_object()) return false;
  if (const auto type = format->find("type"); type == format->end() || !isString(*type, "json_schema")) return false;
  const auto schema = format->find("json_schema");
  if (schema == format->end() || !schema->is_object()) return false;
  if (const auto strict = schema->find("strict"); strict == schema->end() || !isTrue(*strict)) return false;
  if (const auto inner = schema->find("schema"); inner == schema->end() || !inner->is_object()) return false;

  if (const auto temperature = body.find("temperature"); temperature != body.end()) {
    if (!temperature->is_number()) return false;
    const double t = temperature->get<double>();
    if (!std::isfinite(t) || t < 0 || t > 2) return false;
  }
  if (const auto reasoning = body.find("reasoning"); reasoning != body.end()) {
    if (!hasExactly(*reasoning, {"enabled"}) || !isFalse(reasoning->at("enabled"))) return false;
  }
  return true;
}

// The answer of a failed step; an abort is the cancelled form. Out of line
// and alone under the pragma: GCC 12 takes the temporary variant made from
// an AppError for a value that may be read uninitialised (it is not).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
[[gnu::noinline]] CommandOutcome failedStep(AppError error) {
  if (error.code == ErrorCode::Aborted) return CommandOutcome::cancelled();
  return CommandOutcome::failure(std::move(error));
}

[[gnu::noinline]] CommandOutcome refused(ErrorCode code) { return CommandOutcome::failure(code); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// "Bearer " and the key, in one buffer that never grows (so no copy is left
// behind) and that the header wipes when it goes.
http::Header bearer(const vault::SecretBytes& key) {
  std::string value;
  value.reserve(7 + key.size());
  value.append("Bearer ");
  value.append(key.view());
  return http::Header("authorization", std::move(value));
}

}  // namespace

std::variant<AiAnswer, AppError> sendAiRequest(http::HttpTransport& transport, http::PreparedRequest request,
                                               const http::AbortSignal& abort, std::string_view secret) {
  auto result = transport.send(std::move(request), abort);
  if (auto* error = std::get_if<http::TransportError>(&result)) return http::mapTransportError(*error);
  auto& answer = std::get<http::TransportAnswer>(result);
  // The transport refuses redirects; a transport of another kind is held
  // to the same rule.
  if (answer.status >= 300 && answer.status < 400) return AppError(ErrorCode::RedirectRefused);
  if (answer.body.empty()) return AppError(ErrorCode::MalformedResponse);
  const std::string_view text(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
  auto parsed = protocol::parseJsonText<protocol::Json>(text, protocol::RepeatedKeys::LastWins);
  // The raw answer may echo the key.
  if (!secret.empty()) OPENSSL_cleanse(answer.body.data(), answer.body.size());
  if (std::holds_alternative<std::string>(parsed)) return AppError(ErrorCode::MalformedResponse);
  auto& body = std::get<protocol::Json>(parsed);
  if (!secret.empty()) redact(body, secret);
  return AiAnswer{answer.status, std::move(body)};
}

protocol::Json writeAiResult(const AiAnswer& answer, protocol::Json cost) {
  protocol::Json out = protocol::Json::object();
  out["status"] = answer.status;
  out["body"] = answer.body;
  out["cost"] = std::move(cost);
  return out;
}

std::variant<std::string, AppError> checkedChatBody(const nlohmann::json& body, std::uint64_t cap) {
  if (!body.is_object() || !followsChatRules(body)) return AppError(ErrorCode::InvalidRequest);
  // The body is held in name order, so it is written with sorted members.
  nlohmann::json outgoing = body;
  outgoing["stream"] = false;
  std::string text;
  try {
    text = outgoing.dump();
  } catch (const nlohmann::json::exception&) {
    return AppError(ErrorCode::InvalidRequest);  // text that is not UTF-8
  }
  if (text.size() > cap) return AppError(ErrorCode::RequestTooLarge);
  return text;
}

AiBroker::AiBroker(AiBrokerConfig config, std::shared_ptr<http::HttpTransport> transport,
                   std::shared_ptr<vault::CredentialState> credentials)
    : config_(std::move(config)), transport_(std::move(transport)), credentials_(std::move(credentials)) {}

CommandOutcome AiBroker::models(std::string_view provider, std::string_view request_id) {
  if (provider != kProvider) return refused(ErrorCode::InvalidRequest);
  if (!http::isRequestId(request_id)) return refused(ErrorCode::InvalidRequest);
  auto guard = registry_.registerInFlight(request_id);
  if (!guard) return refused(ErrorCode::AiBusy);

  http::PreparedRequest request;
  request.method = "GET";
  request.url = config_.provider_origin + "/api/v1/models";
  request.headers.emplace_back("accept", "application/json");
  request.timeout = config_.models_timeout;
  request.answer_cap = config_.answer_cap;
  auto result = sendAiRequest(*transport_, std::move(request), guard->abortSignal());
  guard.reset();
  if (auto* error = std::get_if<AppError>(&result)) return failedStep(std::move(*error));
  return CommandOutcome::success(writeAiResult(std::get<AiAnswer>(result), nullptr));
}

std::variant<vault::SecretBytes, AppError> AiBroker::awaitAiKey(runtime::Executor& executor,
                                                                std::string_view provider,
                                                                const http::AbortSignal& abort) {
  struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    bool aborted = false;
    bool abandoned = false;
    std::optional<std::variant<vault::SecretBytes, AppError>> loaded;
  };
  auto race = std::make_shared<Race>();
  http::AbortCallback waker(abort, [race] {
    std::lock_guard lock(race->mutex);
    race->aborted = true;
    race->changed.notify_all();
  });
  {
    std::lock_guard lock(race->mutex);
    if (race->aborted) return AppError(ErrorCode::Aborted);  // aborted before it began: nothing is read
  }
  executor.spawnBlocking([race, credentials = credentials_, provider = std::string(provider)] {
    std::variant<vault::SecretBytes, AppError> key = AppError(ErrorCode::Internal);
    try {
      key = credentials->loadAiKey(provider);
    } catch (...) {
      // Stays internal.
    }
    std::lock_guard lock(race->mutex);
    if (race->abandoned) return;  // the key wipes itself here, unused
    race->loaded = std::move(key);
    race->changed.notify_all();
  });
  std::unique_lock lock(race->mutex);
  race->changed.wait(lock, [&] { return race->aborted || race->loaded.has_value(); });
  // When both are there, the abort wins: the page has given up on this one.
  if (race->aborted) {
    race->abandoned = true;
    race->loaded.reset();
    return AppError(ErrorCode::Aborted);
  }
  auto key = std::move(*race->loaded);
  race->loaded.reset();
  return key;
}

CommandOutcome AiBroker::chat(runtime::Executor& executor, std::string_view provider, std::string_view request_id,
                              std::string_view kind, const nlohmann::json& body) {
  if (provider != kProvider) return refused(ErrorCode::InvalidRequest);
  if (kind != "dialogue" && kind != "document") return refused(ErrorCode::InvalidRequest);
  // Checked, written and measured before anything is registered or loaded.
  auto outgoing = checkedChatBody(body, config_.request_cap);
  if (auto* error = std::get_if<AppError>(&outgoing)) return failedStep(std::move(*error));
  if (!http::isRequestId(request_id)) return refused(ErrorCode::InvalidRequest);
  auto guard = registry_.registerInFlight(request_id);
  if (!guard) return refused(ErrorCode::AiBusy);

  auto loaded = awaitAiKey(executor, provider, guard->abortSignal());
  if (auto* error = std::get_if<AppError>(&loaded)) return failedStep(std::move(*error));
  const auto& key = std::get<vault::SecretBytes>(loaded);
  const std::string& text = std::get<std::string>(outgoing);

  http::PreparedRequest request;
  request.method = "POST";
  request.url = config_.provider_origin + "/api/v1/chat/completions";
  request.headers.emplace_back("accept", "application/json");
  request.headers.emplace_back("content-type", "application/json");
  request.headers.push_back(bearer(key));
  request.body = std::vector<std::uint8_t>(text.begin(), text.end());
  request.timeout = config_.chat_timeout;
  request.answer_cap = config_.answer_cap;
  auto result = sendAiRequest(*transport_, std::move(request), guard->abortSignal(), key.view());
  guard.reset();
  if (auto* error = std::get_if<AppError>(&result)) return failedStep(std::move(*error));
  const auto& answer = std::get<AiAnswer>(result);
  return CommandOutcome::success(writeAiResult(answer, reportedCost(answer.body)));
}

std::optional<AppError> AiBroker::checkKey(runtime::Executor& executor, std::string_view provider,
                                           std::string_view request_id) {
  if (provider != kProvider || !http::isRequestId(request_id)) return AppError(ErrorCode::InvalidRequest);
  auto guard = registry_.registerInFlight(request_id);
  if (!guard) return AppError(ErrorCode::AiBusy);
  auto loaded = awaitAiKey(executor, provider, guard->abortSignal());
  if (auto* error = std::get_if<AppError>(&loaded)) return std::move(*error);
  const auto& key = std::get<vault::SecretBytes>(loaded);

  http::PreparedRequest request;
  request.method = "GET";
  request.url = config_.provider_origin + "/api/v1/key";
  request.headers.emplace_back("accept", "application/json");
  request.headers.push_back(bearer(key));
  request.timeout = config_.models_timeout;
  request.answer_cap = kKeyCheckAnswerCap;
  auto result = sendAiRequest(*transport_, std::move(request), guard->abortSignal(), key.view());
  guard.reset();
  if (auto* error = std::get_if<AppError>(&result)) return std::move(*error);
  const auto& answer = std::get<AiAnswer>(result);
  if (answer.status >= 200 && answer.status <= 299) {
    const auto data = answer.body.is_object() ? answer.body.find("data") : answer.body.end();
    if (!answer.body.is_object() || data == answer.body.end() || !data->is_object())
      return AppError(ErrorCode::CredentialInvalid);
    // Only the JSON value true marks a key that is not an API key.
    for (const char* member : {"is_management_key", "is_provisioning_key"}) {
      const auto flag = data->find(member);
      if (flag != data->end() && flag->is_boolean() && flag->get<bool>()) return AppError(ErrorCode::CredentialInvalid);
    }
    return std::nullopt;
  }
  if (answer.status == 401 || answer.status == 403) return AppError(ErrorCode::CredentialInvalid);
  if (answer.status == 429) return AppError(ErrorCode::AiLimit);
  return AppError(ErrorCode::Network);
}

}  // namespace qb::ai
