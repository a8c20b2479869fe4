#pragma once
// The bridge area: the command bridge between page and host. The transport
// (app scheme POST), the frame and call decoding, the command table and its
// argument decoder, this dispatcher, the page script, events and updates to
// the page, and the handshake.
//
// The host end of the command bridge. It takes every call the access list
// admitted, finds the command in the table, decodes its argument and runs
// its handler on the right thread: inline and synchronous commands on the
// main thread before it returns, asynchronous ones as independent tasks.
#include <array>
#include <functional>
#include <string_view>

#include "bridge/call.hpp"
#include "bridge/command_table.hpp"
#include "bridge/invocation.hpp"
#include "runtime/executor.hpp"

namespace qb::bridge {

using Handler = std::function<void(const Call&)>;

class Dispatcher {
 public:
  // The executor outlives the dispatcher (both live until the process exits).
  explicit Dispatcher(runtime::Executor& executor) : executor_(executor) {}

  // Installs the handler of a command of the table, replacing an earlier one;
  // done while the application is assembled, before the first call. Returns
  // false for a name that is not in the table.
  bool setHandler(std::string_view command, Handler handler);
  bool hasHandler(std::string_view command) const;

  // Answers every call exactly once. Returns false only for a name that is
  // not in the table, which is refused with "Command <name> not found".
  bool dispatch(Invocation invocation);

 private:
  runtime::Executor& executor_;
  std::array<Handler, kCommandCount> handlers_;
};

}  // namespace qb::bridge
