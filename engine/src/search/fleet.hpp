#pragma once
// Fleet selection: which transport of the catalogue, and how many units of
// it, carry the cargo best. Each selected preset is packed into one, two, …
// vehicles, starting at the smallest count that volume, payload and pinned
// units allow and stopping at the first count that places everything; the
// results are ranked against the current equipment by completeness, cost,
// vehicle count and fill, and the candidates no other beats are marked.
//
// Costs are whole cents (integers) inside; amounts leave as cents / 100.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api.hpp"
#include "packing/grid_solver.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// ---- configuration --------------------------------------------------------------

struct FleetConfiguration {
  std::int64_t maxSelectedPresets;
  std::int64_t maxVehicles;
  std::int64_t maxAttempts;
  std::int64_t maxTimeMs;
  std::int64_t maxCandidates;
  std::int64_t maxUnitRateCents;
  friend bool operator==(const FleetConfiguration&, const FleetConfiguration&) = default;
};

// Every value a positive safe integer; the presets and the current equipment
// fit among the candidates; within the stored settings' bounds (32 presets,
// 100 vehicles, 1,000,000,000,000 cents), and at most 10 vehicles.
constexpr bool fleetConfigurationConsistent(const FleetConfiguration& c) noexcept {
  constexpr std::int64_t kMaxSafe = 9007199254740991;
  for (const std::int64_t v :
       {c.maxSelectedPresets, c.maxVehicles, c.maxAttempts, c.maxTimeMs, c.maxCandidates, c.maxUnitRateCents}) {
    if (v <= 0 || v > kMaxSafe) return false;
  }
  return c.maxSelectedPresets + 1 <= c.maxCandidates && c.maxSelectedPresets <= 32 && c.maxVehicles <= 10 &&
         c.maxVehicles <= 100 && c.maxUnitRateCents <= 1000000000000;
}

inline constexpr FleetConfiguration kFleetConfiguration{4, 10, 36, 12000, 12, 100000000};
static_assert(fleetConfigurationConsistent(kFleetConfiguration), "Invalid fleet search configuration");

// The message that stops a search from starting when a configuration breaks its rules.
std::optional<Message> checkFleetConfiguration(const FleetConfiguration& configuration);

// ---- vehicle keys and rates ----------------------------------------------------------

// The body's catalogue preset id, or "body:v1:L×W×H/DW×DH/payload" (numbers
// rounded to three decimals, shortest form, joined by "x"), so that a custom
// body keeps its rate while its dimensions stay the same.
std::string fleetVehicleKey(const Equipment& body);

// Vehicle key to rate in whole cents, in the order given. Reserved names
// ("__proto__", "prototype", "constructor") are never held.
using FleetRates = std::vector<std::pair<std::string, std::int64_t>>;

// The options of a run, checked and normalised.
struct FleetSearchOptions {
  std::vector<std::string> presetIds;
  std::int64_t maxVehicles = 1;
  FleetObjective objective = FleetObjective::Units;
  FleetRates rates;
  std::string currency;  // "EUR" or "USD"
  std::string rateDate;  // YYYY-MM-DD
  friend bool operator==(const FleetSearchOptions&, const FleetSearchOptions&) = default;
};

// The settings record the options are stored as (amounts cents / 100).
FleetComparison toFleetComparison(const FleetSearchOptions& options);
json::Value toJson(const FleetSearchOptions& options);

// The options as the request gives them (any shape), checked in order against
// the catalogue and the project's current vehicles: the first failing rule's
// message, or the normalised options with amounts rounded to cents.
Result<FleetSearchOptions, Message> checkFleetOptions(const json::Value& options, const Project& project);

// The settings to store after a run: the run's options with the run's rates;
// with previous settings of the same currency and rate date, each earlier
// rate whose key is neither among `runKeys` nor present yet is appended, in
// stored order, while there are fewer than 64 rates.
FleetComparison mergeFleetRates(const std::optional<FleetComparison>& previous, const FleetComparison& run,
                                std::span<const std::string> runKeys);

// The rates of the project's vehicles summed in cents; none when a vehicle has no rate.
std::optional<std::int64_t> fleetTransportCents(const Project& project, const FleetRates& rates);

// ---- candidates and their order --------------------------------------------------------

struct FleetCandidate {
  std::string id;  // "current", or preset id, "-", vehicle count
  Project project;
  Plan plan;
  std::int64_t vehicleCount = 0;
  std::int64_t placed = 0;
  std::int64_t unplaced = 0;
  double fill = 0;  // placed volume, % of the summed body volume
  std::optional<std::int64_t> transportCents;
  bool current = false;
  bool pareto = false;
};

// The ranking under the objective: negative when `a` comes first, positive
// when `b` does, 0 only for equal ids.
int compareFleetCandidates(const FleetCandidate& a, const FleetCandidate& b, FleetObjective objective);
// `a` is at least as good as `b` on every count and better on one.
bool fleetCandidateBeats(const FleetCandidate& a, const FleetCandidate& b);

// ---- the search ---------------------------------------------------------------------------

struct FleetSearchProgress {
  std::int64_t attempts = 0;  // packings started, this one included
  std::int64_t total = 0;     // most packings the search can need
  friend bool operator==(const FleetSearchProgress&, const FleetSearchProgress&) = default;
};

struct FleetHooks {
  MonotonicClock now;  // ms; none: no time passes
  // Budgets as the caller gives them: attempts an integer 1..36 (default 36),
  // time above 0 and at most 12,000 ms (default 12,000).
  std::optional<double> maxAttempts;
  std::optional<double> maxTimeMs;
  std::function<void(const FleetSearchProgress&)> progress;  // once per packing, before it
};

struct FleetError {
  std::string presetId;  // "current" for the current equipment
  std::int64_t count = 0;
  std::string reason;  // source text
  friend bool operator==(const FleetError&, const FleetError&) = default;
};

struct FleetSearchResult {
  std::string fingerprint;  // of the project as sent
  std::vector<FleetCandidate> candidates;  // at most 12, ranked
  std::int64_t attempts = 0;
  double duration = 0;  // ms
  bool limited = false;  // the budget ran out before every preset was done
  std::vector<FleetError> errors;
  FleetSearchOptions options;
};

// A refused search (invalid project, no cargo, bad options or budget): its message.
class FleetSearchRefused : public std::runtime_error {
 public:
  explicit FleetSearchRefused(Message message);
  const Message& message() const noexcept { return message_; }

 private:
  Message message_;
};

// The search. Throws FleetSearchRefused; a variant that cannot be packed or
// fails verification is listed in `errors` instead.
FleetSearchResult searchFleet(const Project& project, const json::Value& options, const FleetHooks& hooks = {});

// The progress total a search of these inputs reports (same checks, same refusals).
std::int64_t fleetProgressTotal(const Project& project, const json::Value& options, const FleetHooks& hooks = {});

json::Value toJson(const FleetCandidate& candidate);
json::Value toJson(const FleetSearchResult& result);

// Engine operations.
// "fleet.search" {"project", "options", "hooks"?: {"maxAttempts"?, "maxTimeMs"?}} → FleetSearchResult;
// progress: the attempt count before each packing.
std::string fleetSearchOperation(std::string_view request_json, const Progress& progress);
// "fleet.progressTotal" {"project", "options", "hooks"?} → {"total"}.
std::string fleetProgressTotalOperation(std::string_view request_json);
// "fleet.vehicleKey" {"body"} → {"key"}.
std::string fleetVehicleKeyOperation(std::string_view request_json);
// "fleet.mergeRates" {"previous"?: settings or null, "options": settings, "keys": [text]} → {"settings"}.
std::string fleetMergeRatesOperation(std::string_view request_json);

}  // namespace qb::engine
