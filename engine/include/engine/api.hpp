#pragma once
// The engine's one entry for callers outside C++: an operation name and its
// request as JSON text in, a JSON answer out. The WebAssembly binding and the
// command-line form both go through here, so both builds answer alike.
#include <string>
#include <string_view>

namespace qb::engine {

// Answers {"ok":true,"value":...} or {"ok":false,"error":{"message":...}}.
// Never throws.
std::string call(std::string_view op, std::string_view request_json);

// Version of the engine, the same as the package version.
inline constexpr std::string_view kEngineVersion = "0.22.0";

}  // namespace qb::engine
