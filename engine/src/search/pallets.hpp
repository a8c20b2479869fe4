#pragma once
// The palletizer: stacks selected box rows onto pallets, deck by deck, with
// the ordinary packer on a pseudo-project whose body is the pallet deck, and
// turns each pallet into one cargo row carrying its contents.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packing/grid_solver.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

struct PalletPresetEntry {
  std::string_view id;
  std::string_view name;
  PalletSpec spec;
};

// The built-in pallets, in their fixed order.
std::vector<PalletPresetEntry> palletPresets();

struct PalletizeOptions {
  json::Value selectedCargoIds;  // as received: must be a list of row ids
  json::Value spec;              // as received: must pass the pallet spec's record rules
  bool mixed = false;            // one group per unloading group instead of per row
};

struct PalletizeHooks {
  std::function<std::string()> newUuid;  // ids of the new pallet rows
  MonotonicClock clock;                  // for `duration`; none gives 0
  RenderLanguage language;               // pallet names and the unit-limit message
};

struct PalletizeResult {
  std::vector<CargoItem> cargo;       // the project's new cargo list (as received when anything is unplaced)
  std::vector<CargoItem> pallets;     // the new pallet rows
  std::vector<UnplacedUnit> unplaced;  // reasons as source texts
  std::vector<Message> warnings;
  std::string sourceProject;  // the project's JSON text as received
  std::int64_t sourceUnits = 0;
  double duration = 0;  // ms
};

// The pallets for the selected rows, or the one message that refuses the run
// (nothing is changed then).
Result<PalletizeResult, Message> palletize(const json::Value& project, const PalletizeOptions& options,
                                           const PalletizeHooks& hooks);

struct PalletCenterOffset {
  Point3 target;  // deck centre (z 0)
  std::optional<Point3> center;
  std::optional<Point3> offset;
};
// Where the pallet's centre of gravity lies against the middle of its deck,
// in plan (x, y; z is 0).
PalletCenterOffset palletCenterOffset(const PalletRecord& record);

json::Value toJson(const PalletizeResult& result, const RenderLanguage& language);

// "pallets.presets" {} → [{"id", "name", "spec"}].
std::string palletsPresetsOperation(std::string_view request_json);
// "pallets.palletize" {"project", "options": {"selectedCargoIds", "spec",
// "mixed"?}, "random": hex bytes (16 per pallet row), "locale"?,
// "templates"?} → {"result"} or {"messages": [one message]}.
std::string palletsPalletizeOperation(std::string_view request_json);
// "pallets.centerOffset" {"record"} → {"target", "center", "offset"}.
std::string palletsCenterOffsetOperation(std::string_view request_json);

}  // namespace qb::engine
