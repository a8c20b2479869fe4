// Arbitrary call bodies through the bridge's body reader and the dispatcher,
// for every command of the table. The first byte picks the command, the
// second how the rest is used: as the whole JSON body, as the value of
// `input`, wrapped in up to 100,000 levels of nesting, or as a raw frame.
// Every call is answered exactly once. A body the reader refuses names only
// its kind of fault; a handler runs exactly when the argument decodes, and
// then gets the very value (or frame header and payload) the body carries,
// which writes back to a text that reads as the same; otherwise the call is
// refused with the decoder's own text for that command.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/argument_decoder.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/frame.hpp"
#include "fuzz_input.hpp"
#include "protocol/strict_json.hpp"
#include "tests/support/bridge_fake_executor.hpp"

namespace {

using namespace qb::bridge;
using qb::fuzz::require;
using qb::protocol::parseCallBody;

struct Seen {
  bool handled = false;
  nlohmann::json input;
  Bytes payload;
  std::vector<Answer> answers;
};

std::shared_ptr<Seen> dispatchOnce(const CommandSpec& spec, std::variant<nlohmann::json, Bytes> body) {
  qb::testing::FakeExecutor executor;
  Dispatcher dispatcher(executor);
  auto seen = std::make_shared<Seen>();
  dispatcher.setHandler(spec.name, [seen](const Call& call) {
    seen->handled = true;
    seen->input = call.input();
    const ByteView payload = call.payload();
    seen->payload.assign(payload.begin(), payload.end());
    call.answerBare(qb::protocol::Json(nullptr));
  });
  Invocation invocation;
  invocation.command = std::string(spec.name);
  invocation.body = std::move(body);
  invocation.window_label = "main";
  invocation.view_label = "main";
  invocation.responder = Responder([seen](Answer answer) { seen->answers.push_back(std::move(answer)); });
  require(dispatcher.dispatch(std::move(invocation)));
  executor.drain();
  require(seen->answers.size() == 1);
  return seen;
}

const std::string* refusal(const Seen& seen) {
  const auto* refused = std::get_if<Refusal>(&seen.answers.front());
  return refused ? &refused->text : nullptr;
}

void checkJsonBody(const CommandSpec& spec, const std::string& text) {
  auto parsed = parseCallBody(text);
  if (const auto* fault = std::get_if<std::string>(&parsed)) {
    require(*fault == qb::protocol::kNotJson || *fault == qb::protocol::kTooDeep ||
            fault->starts_with("duplicate field `"));
    return;
  }
  require(text.find('\0') == std::string::npos);  // JSON text holds no NUL, so nothing hides behind one
  const nlohmann::json body = std::get<nlohmann::json>(parsed);
  const auto seen = dispatchOnce(spec, body);
  switch (spec.argument) {
    case ArgumentShape::None:
      require(seen->handled && seen->input.is_null());
      return;
    case ArgumentShape::Frame:
      require(!seen->handled && !refusal(*seen));  // answered through the envelope
      return;
    case ArgumentShape::Input:
      break;
  }
  if (!body.is_object() || !body.contains("input")) {
    require(!seen->handled && refusal(*seen) &&
            *refusal(*seen) == argumentFault(spec.name, missingInputFault(spec.name)));
    return;
  }
  const auto fault = checkValue(body["input"], *spec.input);
  require(seen->handled == !fault);
  if (fault) {
    require(refusal(*seen) && *refusal(*seen) == argumentFault(spec.name, *fault));
    return;
  }
  require(seen->input == body["input"]);
  auto again = parseCallBody(seen->input.dump());
  require(std::holds_alternative<nlohmann::json>(again) && std::get<nlohmann::json>(again) == seen->input);
}

void checkBytesBody(const CommandSpec& spec, const Bytes& bytes) {
  const auto seen = dispatchOnce(spec, bytes);
  switch (spec.argument) {
    case ArgumentShape::None:
      require(seen->handled);
      return;
    case ArgumentShape::Input:
      require(!seen->handled && refusal(*seen) &&
              *refusal(*seen) == argumentFault(spec.name, bytesForInputFault(spec.name)));
      return;
    case ArgumentShape::Frame:
      break;
  }
  const auto request = framedRequestOf(spec.name);
  require(request.has_value());
  const auto decoded = decodeRequestFrame(*request, bytes);
  require(seen->handled == std::holds_alternative<RequestFrame>(decoded));
  if (!seen->handled) return;
  const auto& frame = std::get<RequestFrame>(decoded);
  require(seen->input == frame.header);
  require(seen->payload == Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(frame.payload_offset), bytes.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const CommandSpec& spec = commandTable()[data[0] % commandTable().size()];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  switch (data[1] % 4) {
    case 0:
      checkJsonBody(spec, std::string(rest));
      break;
    case 1:
      checkJsonBody(spec, R"({"input":)" + std::string(rest) + "}");
      break;
    case 2: {
      // Deep nesting around the rest, up to 100,000 levels, in arrays or objects.
      const std::size_t depth = std::size_t{data[2]} * 400;
      const bool objects = rest.starts_with('{');
      std::string text = R"({"input":)";
      for (std::size_t i = 0; i < depth; ++i) text += objects ? R"({"a":)" : "[";
      text += rest.empty() ? std::string_view("1") : rest;
      text.append(depth, objects ? '}' : ']');
      checkJsonBody(spec, text + "}");
      break;
    }
    default:
      checkBytesBody(spec, Bytes(rest.begin(), rest.end()));
      break;
  }
  return 0;
}
