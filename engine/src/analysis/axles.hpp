#pragma once
// Axle loads: a two-support static estimate (kilograms of load, not forces)
// of what one vehicle puts on its front support (kingpin or front axle
// group), its rear axle group and in gross, and for a semitrailer with a
// tractor model what the tractor's axles and the whole combination carry;
// each figure graded against its allowable limit. The calculation never
// fails: every refusal is a status and a reason. The axle optimiser lives in
// search/axles_optimizer.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/geometry.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class AxleStatus : std::uint8_t { NotConfigured, Invalid, Incomplete, Calculated };
enum class AxleRowStatus : std::uint8_t { Ok, Near, Over, Uplift, Unknown };

struct AxleLoadRow {
  std::string_view key;  // "front", "rear", "body-gross", "tractor-front", "tractor-rear", "tractor-gross",
                         // "combination-gross"
  MessageId label = MessageId::AxleLabelFrontAxle;
  std::optional<double> loadKg, limitKg, reserveKg;
  AxleRowStatus status = AxleRowStatus::Unknown;
  friend bool operator==(const AxleLoadRow&, const AxleLoadRow&) = default;
};

struct AxleLoadResult {
  double container = 0;  // as asked
  std::optional<AxleKind> kind;
  AxleStatus status = AxleStatus::NotConfigured;
  std::optional<Message> reason;
  std::optional<double> cargoMass, grossMass;
  std::vector<AxleLoadRow> rows;
  std::vector<Message> warnings;
  friend bool operator==(const AxleLoadResult&, const AxleLoadResult&) = default;
};

// Grades a load against its limit: unknown without a load, uplift below
// −0.001, unknown without a limit, over beyond limit + 0.001, near from 95 %
// of the limit, else ok.
AxleRowStatus gradeAxleLoad(std::optional<double> load, std::optional<double> limit);

// The loads of vehicle `container` (any number; a non-integer or one out of
// range is refused) for the project and its plan, both as values of any
// shape (plan null or absent: none).
AxleLoadResult axleLoads(const json::Value& project, const json::Value* plan, double container = 0);
// The same for typed records (plan nullptr: none).
AxleLoadResult axleLoads(const Project& project, const Plan* plan, double container = 0);

// The same for a project known to validate and a plan known to be current
// (the optimiser's inner loop, which has checked both once): the vehicle
// index is taken as valid and only the masses and the model are looked at.
AxleLoadResult axleLoadsOfCurrentPlan(const Project& project, const Plan& plan, std::size_t vehicle,
                                      const RowsById& rows);

// A new model: a body length that is not a finite positive number counts as
// 1,360; the front support at 10 % of the length for a semitrailer (else 0),
// the rear at 80 %, both rounded to whole cm; no tare, limits or tractor.
AxleModel defaultAxleModel(AxleKind kind = AxleKind::Semitrailer, double bodyLength = 1360);
// A tractor with every figure unknown.
TractorModel newTractorModel();

// What the optimiser minimises for one vehicle: (a) the uplift share,
// (b) the summed overload, (c) the largest and (d) the summed squares of the
// axle utilisations. None unless the result is calculated and some axle row
// (front, rear, tractor-front, tractor-rear) has a load and a limit.
struct AxleScore {
  double uplift = 0, overload = 0, maxUtilisation = 0, squares = 0;
  friend bool operator==(const AxleScore&, const AxleScore&) = default;
};
std::optional<AxleScore> axleScore(const AxleLoadResult& result);
// The plan's score over its vehicles' results: none when no vehicle has a
// model, when a vehicle with a model is not calculated, or when no vehicle
// has a score; else sums of (a), (b), (d) and the maximum of (c).
std::optional<AxleScore> axlePlanScore(std::span<const AxleLoadResult> results);
// Smaller at the first figure that differs by more than 1e-8; equal is not better.
bool axleScoreBetter(const AxleScore& candidate, const AxleScore& reference);

json::Value toJson(const AxleLoadResult& result);
json::Value toJson(const TractorModel& tractor);

// Engine operations: "axles.loads" {"project", "plan"?, "container"?} → the
// result (texts as {"key", "params"?}); "axles.defaultModel" {"kind"?,
// "length"?} → a new model; "axles.newTractorModel" {} → a new tractor.
std::string axlesLoadsOperation(std::string_view request_json);
std::string axlesDefaultModelOperation(std::string_view request_json);
std::string axlesNewTractorModelOperation(std::string_view request_json);

}  // namespace qb::engine
