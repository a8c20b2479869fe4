#pragma once
// The host end of the bridge on the app scheme. The page POSTs one command
// to <origin>/__bridge/<command> with the invoke key and a call number in
// headers and its argument as the body: JSON (application/json) or a raw
// frame (application/octet-stream). Each call passes the access list first;
// a refusal is answered at once and changes nothing. Admitted calls reach
// the sink on the main thread in the order they arrived, even when their
// bodies finish reading out of order, so latest-wins commands stay in order.
// Answers come back through the Responder from any thread and are finished
// on the main thread: JSON as application/json, bytes as
// application/octet-stream, a refusal as a 4xx status with its text.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/access_list.hpp"
#include "bridge/invocation.hpp"
#include "platform/platform.hpp"
#include "runtime/executor.hpp"

namespace qb::bridge {

using InvocationSink = std::function<void(Invocation)>;

// The largest body a call is expected to carry: a workspace document of
// 75 MiB in a frame with the largest header. Only what the platform may
// reserve before reading; a longer body is still read.
inline constexpr std::size_t kLargestCallBody = 78'643'200 + 4 + 65'536;

// Answers every call with "Command <name> not found": what runs until a
// dispatcher is installed.
InvocationSink notFoundSink();

// The command name of a bridge address, percent-decoded; nullopt when the
// address is not a bridge address of this origin.
std::optional<std::string> bridgeCommandOf(std::string_view url, std::string_view app_origin);

// The origin of the page that sent a request: its Origin header, or the
// origin of its Referer; none when neither names one.
std::optional<std::string> senderOrigin(const std::vector<platform::Header>& headers);

class Transport {
 public:
  Transport(const access::AccessList& access, std::string invoke_key, std::string app_origin, InvocationSink sink,
            runtime::Executor& executor);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // A POST to the bridge path of the app origin.
  bool isCall(const platform::SchemeRequest& request) const;
  // Main thread.
  void handle(platform::SchemeRequest request, platform::SchemeResponder respond);

 private:
  struct Pending;
  void pump();

  const access::AccessList& access_;
  const std::string invoke_key_;
  const std::string app_origin_;
  InvocationSink sink_;
  runtime::Executor& executor_;
  std::deque<std::shared_ptr<Pending>> queue_;  // main thread only
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The scheme answer for one bridge answer.
platform::SchemeResponse responseFor(Answer answer, std::string_view call_number);

}  // namespace qb::bridge
