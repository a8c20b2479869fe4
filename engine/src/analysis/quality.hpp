#pragma once
// Layout quality: how much of a project a plan places, how high and how
// evenly its known mass sits, how much floor stays free, which units cannot
// be fed straight through the door in their step order, and which need a
// check of rolling, tipping or floor pressure. The yardstick of the
// alternatives search and the axle optimiser, and the figures of the
// interface's quality card.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

struct QualityIssue {
  std::string code;    // "loading", "roll", "tipping", "bearing-unknown", "pressure"
  std::string unitId;  // row id, ":", instance
  Message detail;
  friend bool operator==(const QualityIssue&, const QualityIssue&) = default;
};

struct LayoutQuality {
  std::int64_t placed = 0;       // placements in the plan
  std::int64_t unplaced = 0;     // entries in the unplaced list
  std::int64_t unknownMass = 0;  // placed units whose row has no weight (a count)
  std::optional<double> centerHeight;  // cm; null with unknown weights or no known mass
  std::int64_t stacked = 0;            // placements above the floor
  std::optional<double> stackedMass;   // kg above the floor; null with unknown weights
  std::optional<double> balanceError;  // null as centerHeight
  double largestFloorRectangle = 0;    // m², largest in any one vehicle
  double freeFloor = 0;                // m², summed over the vehicles
  std::int64_t loadingBlocked = 0;     // units failing straight feed in step order
  std::vector<QualityIssue> issues;    // in the order found
  std::vector<Message> assumptions;    // without repeats, in the order first added
  friend bool operator==(const LayoutQuality&, const LayoutQuality&) = default;
};

// The quality of `plan` as a layout of `project`. Pure; it does not check
// that the plan belongs to the project.
LayoutQuality layoutQuality(const Project& project, const Plan& plan);

namespace quality_detail {
// The same figures by a plain scan of every unit and every floor strip: the
// reference the fast one is checked against.
LayoutQuality layoutQualityPlain(const Project& project, const Plan& plan);
}  // namespace quality_detail

// {placed, unplaced, unknownMass, centerHeight, stacked, stackedMass,
// balanceError, largestFloorRectangle, freeFloor, loadingBlocked,
// issues: [{code, unitId, detail: {key, params?}}], assumptions: [{key, params?}]}.
json::Value toJson(const LayoutQuality& quality);

// "quality.layout" {"project", "plan"} → the quality.
std::string qualityLayoutOperation(std::string_view request_json);

}  // namespace qb::engine
