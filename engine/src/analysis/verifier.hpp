#pragma once
// The plan verifier: the one judge of every plan, whatever made it (packer,
// editor, a stored file, the assistant). It checks from first principles and
// trusts nothing the plan says about itself. Also the per-vehicle figures.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// The plan belongs to exactly these inputs (fingerprint, shape and limits),
// accounts for every unit once, keeps the pinned units where they were
// pinned, numbers each vehicle's steps 1..n, keeps its payload, and every
// unit fits, stands on units loaded before it and (straight loading mode)
// passes the door past them. A false result carries no reason.
bool verifyPlan(const Project& project, const Plan& plan);
// The same for values of any shape: what does not read as a project or a
// plan is false.
bool verifyPlan(const json::Value& project, const json::Value& plan);

// Figures of one vehicle.
struct ContainerStatistics {
  double volume = 0;          // m³
  double fill = 0;            // % of the body's inner volume
  double mass = 0;            // kg, known masses only
  std::int64_t unknown = 0;   // units whose row weight is unknown
  std::optional<Point3> center;      // cm; none with unknown weights or no mass
  std::optional<double> weightFill;  // % of the payload; none with unknown weights
  friend bool operator==(const ContainerStatistics&, const ContainerStatistics&) = default;
};

// `vehicle` defaults to the first placement's vehicle, or 0.
ContainerStatistics containerStatistics(const Project& project, std::span<const Placement> placements,
                                        std::optional<std::size_t> vehicle = std::nullopt);
json::Value toJson(const ContainerStatistics& statistics);

// A stored plan read back: the project must validate and the plan verify
// against its stored fingerprint; only then is the fingerprint rewritten in
// canonical form. Otherwise "The saved layout is damaged".
Result<Plan, Message> refreshPlanFingerprint(const Project& project, const Plan& plan);
Result<Plan, Message> refreshPlanFingerprint(const json::Value& project, const json::Value& plan);

// "plan.verify" {"project", "plan"} → {"valid"}.
std::string planVerifyOperation(std::string_view request_json);
// "plan.statistics" {"project", "placements", "vehicle"?} → the figures.
std::string planStatisticsOperation(std::string_view request_json);
// "plan.refreshFingerprint" {"project", "plan"} → {"plan"} or {"message"}.
std::string planRefreshFingerprintOperation(std::string_view request_json);

}  // namespace qb::engine
