#pragma once
// New records: an empty cargo row, an empty project, the equipment demo
// project and the tutorial project; and the row colours.
//
// The engine reads no clock and no random source of its own: the time text
// and new identifiers come through the caller's hooks (the WebAssembly caller
// passes the time and random bytes in its request).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// Row colours, in the order new rows take them.
inline constexpr std::array<std::string_view, 10> cargoPalette{
    "#e7a35d", "#79aaa3", "#9ba8d8", "#d79f9e", "#c5b985", "#8fb7d3", "#b49cc2", "#96b28e", "#e3bf72", "#87a9bd"};

// Where new records take the current time (ISO 8601 text) and new UUIDs from.
struct SeedHooks {
  std::function<std::string()> now;
  std::function<std::string()> newUuid;
};

// An empty box row 120 × 80 × 100 cm, colour from the palette at index mod 10.
CargoItem newCargoItem(const SeedHooks& hooks, std::int64_t colorIndex = 0);
// An empty project named by its catalogue key, the first body preset once.
Project newProject(const SeedHooks& hooks);
// A machinery shipment of 22 rows (122 units) in two 40′ dry containers.
Project demoProject(const SeedHooks& hooks);

// The texts of the tutorial project, in the user's language.
struct TutorialTexts {
  std::string name;   // "Training example: 30 boxes in a van"
  std::string cargo;  // "Box"
  std::string note;   // "Training data. Before loading, verify …"
};
// 30 boxes in the "van" preset of `presets`; fails when it has none.
Result<Project, Message> tutorialProject(const SeedHooks& hooks, const TutorialTexts& texts,
                                         std::span<const Equipment> presets);
// The same with the transport catalogue's presets.
Result<Project, Message> tutorialProject(const SeedHooks& hooks, const TutorialTexts& texts);

// Hooks of an operation request: "now" (time text) and "random" (hex text,
// 32 digits for each new UUID). Operation helper: throws std::runtime_error
// on a malformed request or when the random bytes run out, as the operations
// report request faults.
SeedHooks requestSeedHooks(const json::Value& request);

// Engine operations; each takes "now" and "random" as above.
// "seed.palette" {} → the ten colours.
std::string seedPaletteOperation(std::string_view request_json);
// "seed.newCargoItem" {"colorIndex"?} → the row.
std::string seedNewCargoItemOperation(std::string_view request_json);
// "seed.newProject" {} → the project.
std::string seedNewProjectOperation(std::string_view request_json);
// "seed.demoProject" {} → the project.
std::string seedDemoProjectOperation(std::string_view request_json);
// "seed.tutorialProject" {"texts": {"name", "cargo", "note"}} → {"project"} or {"message"}.
std::string seedTutorialProjectOperation(std::string_view request_json);

}  // namespace qb::engine
