#pragma once
// The editing folder: changes a user makes to a plan by hand and keeps.
// Single-unit manual edits checked with the engine's own geometry, loading
// order and verifier (manual_edit.hpp), the editor's sessions that keep one
// project and plan parsed between preview frames, with the manual operations
// (sessions.hpp), and the layout history of saved states (history.hpp).
//
// The manual edit model: single-unit edits of a plan by hand (move a placed
// unit, place the next unit of a cargo row, take a unit out, start an empty
// manual load). Each edit takes the project and the current plan and answers
// either a new plan that the verifier accepts or the message that says why
// not; the inputs are never changed. The editor calls these on every preview
// frame, so each call checks only the edited unit's vehicle plus the
// whole-plan verification, with no search.
//
// Messages are returned as lists: one message, except where a project that
// does not validate gives all its validation messages (shown joined by line
// breaks).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/geometry.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// A position change counts when a value moves by more than this (cm).
inline constexpr double kManualMoveTolerance = 0.001;

// The wished change of one unit: only the members that are set are taken.
struct BoxChange {
  std::optional<double> x, y, z, length, width, height;
  std::optional<Axis> cylinderAxis;
  std::optional<std::string> orientationCode;
  friend bool operator==(const BoxChange&, const BoxChange&) = default;
};

// The box of one edited unit for applyManualMove: all six numbers, and the
// axis and code when given.
struct ManualBox {
  double x = 0, y = 0, z = 0, length = 0, width = 0, height = 0;
  std::optional<Axis> cylinderAxis;
  std::optional<std::string> orientationCode;
  friend bool operator==(const ManualBox&, const ManualBox&) = default;
};

// Free space round a placed unit, cm; negative when it reaches outside.
struct UnitClearances {
  double back = 0, front = 0, left = 0, right = 0, floor = 0, ceiling = 0;
  friend bool operator==(const UnitClearances&, const UnitClearances&) = default;
};

// The answer of every edit check.
struct ManualEditResult {
  // The unit concerned: on success as it stands in the new plan (a removal:
  // its old placement); on failure the wished position (a removal: the
  // current placement), or none when there is no unit to show.
  std::optional<Placement> placement;
  std::optional<Plan> result;    // the new plan on success
  std::vector<Message> error;    // empty on success
  bool valid = false;
  bool changed = false;          // the answer differs from the current plan
  friend bool operator==(const ManualEditResult&, const ManualEditResult&) = default;
};

// The nearest multiple of the step (a step that is not finite and above 0
// is 1), halves upwards, rounded to six decimals and never -0. The quotient
// is snapped to 1e-9 first, so that binary fractions of a decimal step (0.35
// with step 0.1) round as they read. A value that is not finite is returned.
double roundToStep(double value, double step);

// Distances of the unit to the walls, floor and roof of its vehicle's body.
UnitClearances unitClearances(const Project& project, const Placement& placement);

// The project and plan prepared once for many edits: the rows looked up by
// id, the units by id, the project's fingerprint, and (computed on first
// need) the plan's currency issue. Holds references to the project and plan,
// which must outlive it and stay unchanged. Not for use from two threads at
// once unless made with Use::ForManyEdits, which computes everything at once.
class ManualEditInputs {
 public:
  // ForManyEdits also verifies the plan once, which lets a move or placement
  // of a box in a verified plan test only what the edit can change (the
  // answers stay those of the full checks). The editor's sessions use it.
  enum class Use : std::uint8_t { Once, ForManyEdits };
  ManualEditInputs(const Project& project, const Plan& plan, Use use = Use::Once);
  ManualEditInputs(const ManualEditInputs&) = delete;
  ManualEditInputs& operator=(const ManualEditInputs&) = delete;

  const Project& project() const noexcept { return project_; }
  const Plan& plan() const noexcept { return plan_; }
  const RowsById& rows() const noexcept { return rows_; }
  const std::string& fingerprint() const noexcept { return fingerprint_; }
  // What manualPlanIssue answers for these inputs.
  const std::vector<Message>& planIssue() const;
  // Index in the plan's placements of a unit, or none.
  std::optional<std::size_t> placementIndex(std::string_view unitId) const;
  // With Use::ForManyEdits: whether the plan verifies; otherwise none.
  std::optional<bool> planVerified() const noexcept { return planVerified_; }

 private:
  const Project& project_;
  const Plan& plan_;
  RowsById rows_;
  std::string fingerprint_;
  std::vector<std::pair<std::string_view, std::size_t>> byUnit_;  // sorted; first placement of each id
  mutable std::optional<std::vector<Message>> planIssue_;
  std::optional<bool> planVerified_;
};

// Why the editor may not work on this plan (empty: it may): the project's
// validation messages, else a plan that no longer verifies, else a plan made
// for other inputs.
std::vector<Message> manualPlanIssue(const Project& project, const Plan& plan);

// The next unplaced unit (lowest instance) of a row, in the row's first
// allowed orientation at the wall clearance of vehicle `vehicle`, with the
// change copied over; none when the row or such a unit is missing.
std::optional<Placement> nextUnitDraft(const Project& project, const Plan& plan, std::string_view rowId,
                                       std::int64_t vehicle = 0, const BoxChange& change = {});

ManualEditResult moveUnit(const Project& project, const Plan& plan, std::string_view unitId, const BoxChange& change);
ManualEditResult placeCargoUnit(const Project& project, const Plan& plan, std::string_view rowId,
                                std::int64_t vehicle, const BoxChange& change);
ManualEditResult removeUnit(const Project& project, const Plan& plan, std::string_view unitId);

// The same over prepared inputs (the editor's session form).
std::optional<Placement> nextUnitDraft(const ManualEditInputs& inputs, std::string_view rowId, std::int64_t vehicle,
                                       const BoxChange& change);
ManualEditResult moveUnit(const ManualEditInputs& inputs, std::string_view unitId, const BoxChange& change);
ManualEditResult placeCargoUnit(const ManualEditInputs& inputs, std::string_view rowId, std::int64_t vehicle,
                                const BoxChange& change);
ManualEditResult removeUnit(const ManualEditInputs& inputs, std::string_view unitId);

// The empty plan of a manual load: every unit unplaced "not yet placed
// manually". Refused for a project that does not validate or has pinned units.
Result<Plan, std::vector<Message>> startManualBuild(const Project& project);

// The engine check of one edited unit: the plan with the unit's box
// replaced and its vehicle's steps renumbered, or the message why not.
Result<Plan, Message> applyManualMove(const Project& project, const Plan& plan, std::string_view unitId,
                                      const ManualBox& box);
Result<Plan, Message> applyManualMove(const ManualEditInputs& inputs, const Plan& plan, std::string_view unitId,
                                      const ManualBox& box);

}  // namespace qb::engine
