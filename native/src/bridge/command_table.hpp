#pragma once
// The commands of the bridge: for each, how its argument arrives, how it is
// answered (both the contract's) and where it runs. The access list grants
// the same names, from the same contract.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bridge/argument_decoder.hpp"
#include "protocol/contract_tables.hpp"

namespace qb::bridge {

enum class CommandKind : std::uint8_t {
  Inline,        // carried out by the dispatcher on the calling (main) thread
  Synchronous,   // a handler run on the main thread before dispatch returns
  Asynchronous,  // a task; answers may arrive in any order
};

enum class ArgumentShape : std::uint8_t {
  None,   // the body is ignored
  Input,  // an object whose member `input` holds the record
  Frame,  // the whole body is a frame of bytes
};

enum class AnswerForm : std::uint8_t {
  Envelope,        // the result envelope
  Bare,            // a record as plain JSON
  FramedEnvelope,  // a frame whose header is the result envelope
  FramedBare,      // a frame whose header is a bare record
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  ArgumentShape argument;
  AnswerForm answer;
  const ValueSpec* input = nullptr;  // the record `input` must hold
  // Frame commands called with a JSON body answer `invalid_request` with
  // this message (none when empty).
  std::string_view json_body_message = {};
};

inline constexpr std::size_t kCommandCount = protocol::kContractCommands.size();

std::span<const CommandSpec> commandTable();

// Exact, case-sensitive lookup.
const CommandSpec* findCommand(std::string_view name);
std::optional<std::size_t> commandIndex(std::string_view name);

}  // namespace qb::bridge
