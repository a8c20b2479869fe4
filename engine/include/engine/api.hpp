#pragma once
// The engine's one entry for callers outside C++: an operation name and its
// request as JSON text in, a JSON answer out. The WebAssembly binding and the
// command-line form both go through here, so both builds answer alike.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qb::engine {

// Answers {"ok":true,"value":...} or {"ok":false,"error":{"message":...}}.
// Never throws.
std::string call(std::string_view op, std::string_view request_json);

// Long operations (searches, optimisers) report how far they are: the sink is
// given a count (the attempt or move that is starting), never per candidate.
// Operations that do not report ignore it.
using Progress = std::function<void(std::int64_t)>;
std::string call(std::string_view op, std::string_view request_json, const Progress& progress);

// Version of the engine: the package version, which the build passes in.
inline constexpr std::string_view kEngineVersion = QB_APP_VERSION;

}  // namespace qb::engine
