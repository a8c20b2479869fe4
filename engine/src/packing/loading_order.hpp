#pragma once
// The loading order of one vehicle: which unit goes in first, second, …
// A unit is loaded only after whatever holds it up, and in straight loading
// mode only when it can be carried straight in through the door past what is
// already loaded. The steps drive loader instructions, diagrams and playback.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "geometry/geometry.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// Whether `unit` can travel along X from the door to its place without
// turning, lifted by `lift`, past the `loaded` units: inside the door opening
// across (less the door clearance), its top plus the lift under the opening
// and the roof (less their clearances), and its swept box towards the door
// clear of every loaded unit, the body's gap kept across.
bool straightFeedClear(const Placement& unit, const CargoItem& row, const Equipment& body,
                       std::span<const Placement> loaded, const RowsById& rows, double lift = 0,
                       double doorClearance = 0, double ceilingClearance = 0);

// The units in straight-feed loading order with their steps set 1..n. Above
// the general packer's size the present step order is kept and only checked.
// The message when no such order exists.
Result<std::vector<Placement>, Message> straightFeedOrder(std::vector<Placement> units, const RowsById& rows,
                                                          const Equipment& body, const Project& project);

// Sets the step of every unit of vehicle `vehicle` and sorts the list by
// step: the straight-feed order in straight loading mode, else supports
// first, the deepest, lowest unit nearest the Y = 0 wall next. Above the
// general packer's size the present step order is kept and only checked.
// Calls `checkpoint` first (it may throw to cancel). On failure the units
// are left as they were and the message says why.
std::optional<Message> buildLoadingOrder(std::vector<Placement>& units, const RowsById& rows,
                                         const Project& project, std::size_t vehicle,
                                         const std::function<void()>& checkpoint = {});

// Engine operations, each {"project", "placements", …} → {"placements"} or
// {"message": {"key", "params"?, "rendered"?, "text"}}:
// "plan.loadingOrder" (+ "vehicle"), "plan.straightFeedOrder" (+ "vehicle",
// whose body is used); "plan.straightFeedClear" {"project", "unit", "loaded",
// "vehicle", "lift"?, "doorClearance"?, "ceilingClearance"?} → {"clear"}.
std::string planLoadingOrderOperation(std::string_view request_json);
std::string planStraightFeedOrderOperation(std::string_view request_json);
std::string planStraightFeedClearOperation(std::string_view request_json);

}  // namespace qb::engine
