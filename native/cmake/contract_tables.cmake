# Writes the host's tables of the bridge contract, its error codes and its
# commands, from the interface's contract file, so that both sides read one
# list. Run at build time:
#   cmake -DCONTRACT=<contract.json> -DOUTPUT=<header> -P contract_tables.cmake
# The header is rewritten only when its text changes, so an edit elsewhere in
# the contract file recompiles nothing.
cmake_minimum_required(VERSION 3.25)

file(READ "${CONTRACT}" contract)

# "auth_pending_check_required" -> "AuthPendingCheckRequired"
function(qb_enumerator name out)
  string(REPLACE "_" ";" words "${name}")
  set(result "")
  foreach(word ${words})
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND result "${first}${rest}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Names become C++ identifiers and string literals as they stand.
function(qb_require_snake_case what name)
  if(NOT name MATCHES "^[a-z][a-z0-9]*(_[a-z0-9]+)*$")
    message(FATAL_ERROR "${CONTRACT}: ${what} \"${name}\" is not lower snake case")
  endif()
endfunction()

string(JSON error_count LENGTH "${contract}" errors)
if(error_count LESS 1 OR error_count GREATER 255)
  message(FATAL_ERROR "${CONTRACT}: \"errors\" must hold 1 to 255 codes (a code is stored in one byte)")
endif()
math(EXPR last_error "${error_count} - 1")
set(enumerators "")
set(names "")
set(seen "")
foreach(i RANGE ${last_error})
  string(JSON code GET "${contract}" errors ${i})
  qb_require_snake_case("error code" "${code}")
  if(code IN_LIST seen)
    message(FATAL_ERROR "${CONTRACT}: error code \"${code}\" is listed twice")
  endif()
  list(APPEND seen "${code}")
  qb_enumerator("${code}" enumerator)
  string(APPEND enumerators "  ${enumerator},\n")
  string(APPEND names "    \"${code}\",\n")
endforeach()

string(JSON command_count LENGTH "${contract}" commands)
math(EXPR last_command "${command_count} - 1")
set(commands "")
foreach(i RANGE ${last_command})
  string(JSON command MEMBER "${contract}" commands ${i})
  qb_require_snake_case("command" "${command}")
  string(JSON argument GET "${contract}" commands ${command} argument)
  string(JSON answer GET "${contract}" commands ${command} answer)
  string(APPEND commands "    {\"${command}\", \"${argument}\", \"${answer}\"},\n")
endforeach()

set(text "#pragma once
// Written by the build from ui/src/bridge/contract.json; edit that file.
#include <array>
#include <cstdint>
#include <string_view>

namespace qb::protocol {

// In the contract's order, which is fixed: a code is stored as its index.
enum class ErrorCode : std::uint8_t {
${enumerators}};

inline constexpr std::array<std::string_view, ${error_count}> kErrorCodeNames = {
${names}};

// A command as the contract declares it: its name, how its argument arrives
// (none, input, frame) and how it is answered (bare, envelope,
// framed-envelope, framed-bare).
struct ContractCommand {
  std::string_view name;
  std::string_view argument;
  std::string_view answer;
};

inline constexpr std::array<ContractCommand, ${command_count}> kContractCommands = {{
${commands}}};

}  // namespace qb::protocol
")

file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
