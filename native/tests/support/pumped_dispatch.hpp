#pragma once
// A dispatcher on the headless platform with the real pools, for commands
// whose bodies run on the blocking pool and show dialogs on the main
// thread: the test thread is the main thread and pumps it until the call
// is answered.
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/dispatcher.hpp"
#include "bridge/frame.hpp"
#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "platform/headless/headless_platform.hpp"
#include "runtime/pooled_executor.hpp"

namespace qb::testing {

class PumpedDispatch {
 public:
  // Dispatches and pumps until the answer arrives.
  bridge::Answer call(const std::string& command, std::variant<nlohmann::json, bridge::Bytes> body) {
    struct Slot {
      std::mutex mutex;
      std::optional<bridge::Answer> answer;
    };
    auto slot = std::make_shared<Slot>();
    bridge::Invocation invocation;
    invocation.command = command;
    invocation.body = std::move(body);
    invocation.responder = bridge::Responder([this, slot](bridge::Answer answer) {
      {
        std::lock_guard lock(slot->mutex);
        slot->answer = std::move(answer);
      }
      platform.postToMain([] {});  // wakes the pumping test thread
    });
    dispatcher.dispatch(std::move(invocation));
    const bool arrived = platform.runUntil([&] {
      std::lock_guard lock(slot->mutex);
      return slot->answer.has_value();
    });
    if (!arrived) throw std::runtime_error("no answer to " + command);
    return std::move(*slot->answer);
  }
  // A frame command answered with the envelope, as plain JSON.
  nlohmann::json callFrame(const std::string& command, const nlohmann::json& header, std::string_view payload) {
    const std::string head = header.dump();
    return envelopeOf(call(command, bridge::encodeFrame(head, bridge::ByteView(reinterpret_cast<const std::uint8_t*>(
                                                                                   payload.data()),
                                                                               payload.size()))));
  }
  static nlohmann::json envelopeOf(const bridge::Answer& answer) {
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&answer)) return nlohmann::json::parse(json->dump());
    throw std::runtime_error("not a JSON answer");
  }

  platform::headless::HeadlessPlatform platform;
  runtime::PooledExecutor executor{[this](std::function<void()> work) { platform.postToMain(std::move(work)); },
                                   [this] { return platform.onMainThread(); }};
  bridge::Dispatcher dispatcher{executor};
  std::shared_ptr<files::FileService> files = std::make_shared<files::FileService>();
  std::shared_ptr<files::DialogRunner> dialogs = std::make_shared<files::DialogRunner>(files, platform, executor);
};

}  // namespace qb::testing
