#include "bridge/transport.hpp"

#include "bridge/argument_decoder.hpp"
#include "protocol/protocol.hpp"
#include "runtime/hex.hpp"

#include <charconv>
#include <utility>

#include "bridge/page_script.hpp"

namespace qb::bridge {

using protocol::RepeatedKeys;
using protocol::kNotJson;
using protocol::parseCallBody;
using protocol::parseJsonText;

namespace {

constexpr int kRefusedByAccessList = 403;
constexpr int kRefused = 400;

// Strict: a '%' not followed by two hexadecimal digits keeps the text as sent.
std::string percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::string(text);
    const int high = runtime::hexDigitValue(text[i + 1]);
    const int low = runtime::hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::string(text);
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::optional<std::uint64_t> callNumberOf(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

platform::SchemeResponse textResponse(int status, std::string_view text, std::string_view call_number) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"}};
  if (!call_number.empty()) response.headers.push_back({std::string(kCallHeader), std::string(call_number)});
  response.body.assign(text.begin(), text.end());
  return response;
}

bool isBytesBody(const std::vector<platform::Header>& headers) {
  const auto type = platform::findHeader(headers, "Content-Type");
  return type && type->substr(0, 24) == "application/octet-stream";
}

}  // namespace

std::optional<std::string> senderOrigin(const std::vector<platform::Header>& headers) {
  if (const auto origin = platform::findHeader(headers, "Origin")) {
    if (*origin == "null") return std::nullopt;
    return std::string(*origin);
  }
  // WebKit sends no Origin with a same-origin request of a custom scheme;
  // the Referer, which the page script always asks for, names the page.
  const auto referer = platform::findHeader(headers, "Referer");
  if (!referer) return std::nullopt;
  const std::size_t authority = referer->find("://");
  if (authority == std::string_view::npos || authority == 0) return std::nullopt;
  const std::size_t end = referer->find_first_of("/?#", authority + 3);
  const std::string_view origin = referer->substr(0, end);
  if (origin.size() == authority + 3) return std::nullopt;
  return std::string(origin);
}

struct Transport::Pending {
  std::string command;
  std::string call_number;
  std::uint64_t number = 0;
  std::string window_label;
  std::string view_label;
  bool bytes = false;
  bool read = false;
  std::optional<platform::Bytes> body;
  platform::SchemeResponder respond;
};

InvocationSink notFoundSink() {
  return [](Invocation invocation) {
    invocation.responder.respond(Refusal{"Command " + invocation.command + " not found"});
  };
}

std::optional<std::string> bridgeCommandOf(std::string_view url, std::string_view app_origin) {
  if (url.substr(0, app_origin.size()) != app_origin) return std::nullopt;
  url.remove_prefix(app_origin.size());
  if (url.substr(0, kBridgePath.size()) != kBridgePath) return std::nullopt;
  url.remove_prefix(kBridgePath.size());
  url = url.substr(0, url.find_first_of("?#"));
  return percentDecoded(url);
}

platform::SchemeResponse responseFor(Answer answer, std::string_view call_number) {
  if (const auto* refusal = std::get_if<Refusal>(&answer)) return textResponse(kRefused, refusal->text, call_number);
  platform::SchemeResponse response;
  response.status = 200;
  if (auto* bytes = std::get_if<Bytes>(&answer)) {
    response.headers = {{"Content-Type", "application/octet-stream"}};
    response.body = std::move(*bytes);  // a frame may hold tens of megabytes
  } else {
    // Text that is not UTF-8 is written with replacement characters rather
    // than failing the answer.
    const std::string text = std::get<nlohmann::ordered_json>(answer).dump(-1, ' ', false,
                                                                  nlohmann::ordered_json::error_handler_t::replace);
    response.headers = {{"Content-Type", "application/json"}};
    response.body.assign(text.begin(), text.end());
  }
  response.headers.push_back({"Cache-Control", "no-store"});
  response.headers.push_back({"X-Content-Type-Options", "nosniff"});
  response.headers.push_back({std::string(kCallHeader), std::string(call_number)});
  return response;
}

Transport::Transport(const access::AccessList& access, std::string invoke_key, std::string app_origin,
                     InvocationSink sink, runtime::Executor& executor)
    : access_(access),
      invoke_key_(std::move(invoke_key)),
      app_origin_(std::move(app_origin)),
      sink_(std::move(sink)),
      executor_(executor) {}

bool Transport::isCall(const platform::SchemeRequest& request) const {
  return request.method == "POST" && bridgeCommandOf(request.url, app_origin_).has_value();
}

void Transport::handle(platform::SchemeRequest request, platform::SchemeResponder respond) {
  const std::string command = bridgeCommandOf(request.url, app_origin_).value_or("");
  const auto key = platform::findHeader(request.headers, kKeyHeader);
  const auto origin = senderOrigin(request.headers);
  const auto decision = access_.check(
      invoke_key_, {command, key, origin ? std::optional<std::string_view>(*origin) : std::nullopt,
                    request.window_label, request.view_label});
  if (!decision.admitted()) {
    respond(textResponse(kRefusedByAccessList, decision.refusal, ""));
    return;
  }
  const std::string call_number(platform::findHeader(request.headers, kCallHeader).value_or(""));
  const auto number = callNumberOf(call_number);
  if (!number) {
    respond(textResponse(kRefused, "call number missing or invalid", ""));
    return;
  }
  // Listeners live in the page script; the host keeps no registry to update.
  if (command == access::kEventListen || command == access::kEventUnlisten) {
    respond(responseFor(nlohmann::ordered_json(nullptr), call_number));
    return;
  }

  auto pending = std::make_shared<Pending>();
  pending->command = command;
  pending->call_number = call_number;
  pending->number = *number;
  pending->window_label = request.window_label;
  pending->view_label = request.view_label;
  pending->bytes = isBytesBody(request.headers);
  pending->respond = std::move(respond);
  queue_.push_back(pending);
  std::weak_ptr<bool> alive = alive_;
  request.read_body([this, alive, pending](std::optional<platform::Bytes> body) {
    if (alive.expired()) return;
    pending->read = true;
    pending->body = std::move(body);
    pump();
  });
}

void Transport::pump() {
  while (!queue_.empty() && queue_.front()->read) {
    const std::shared_ptr<Pending> call = queue_.front();
    queue_.pop_front();
    if (!call->body) {
      call->respond(textResponse(kRefused, "the call's body could not be read", call->call_number));
      continue;
    }
    Invocation invocation;
    if (call->bytes) {
      invocation.body = std::move(*call->body);
    } else {
      // Strict parsing: a repeated key must be refused, not silently resolved.
      // The menu's label map takes the last of repeated keys, as the page's
      // JSON does; every other record refuses them.
      const std::string_view text(reinterpret_cast<const char*>(call->body->data()), call->body->size());
      auto parsed = call->command == "host_menu_labels" ? parseJsonText<nlohmann::json>(text, RepeatedKeys::LastWins)
                                                        : parseCallBody(text);
      if (auto* fault = std::get_if<std::string>(&parsed)) {
        call->respond(textResponse(kRefused,
                                   *fault == kNotJson ? std::string("the call's body is not JSON")
                                                      : argumentFault(call->command, *fault),
                                   call->call_number));
        continue;
      }
      invocation.body = std::move(std::get<nlohmann::json>(parsed));
    }
    invocation.command = call->command;
    invocation.window_label = call->window_label;
    invocation.view_label = call->view_label;
    invocation.call_number = call->number;
    runtime::Executor& executor = executor_;
    invocation.responder = Responder([&executor, respond = call->respond, number = call->call_number](Answer answer) {
      auto response = std::make_shared<platform::SchemeResponse>(responseFor(std::move(answer), number));
      executor.postToMain([respond, response] { respond(std::move(*response)); });
    });
    sink_(std::move(invocation));
  }
}

}  // namespace qb::bridge
