#pragma once
// The ai folder: the assistant's side of the engine, offline. Its structured
// reply read as outside input (reply.hpp), and the proposal applier that turns
// a reply into a project and plan and lists every difference (proposal.hpp),
// with the relocation of units to a place the reply names (relocation.cpp).
//
// The AI proposal applier: turns the assistant's proposal into a concrete
// project and plan, offline. It applies the actions to copies of the
// working draft (cargo edits, settings, bodies, vehicle count, remembered
// preferences, pins, exact relocations, or the restore of an earlier
// version), re-plans where needed, optionally searches towards the
// proposal's goal, verifies the result and lists every difference from the
// last accepted state. Nothing is committed here: the interface shows the
// lines and commits only when the user accepts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/reply.hpp"
#include "engine/api.hpp"
#include "packing/grid_solver.hpp"
#include "text/json.hpp"
#include "text/messages.hpp"
#include "analysis/quality.hpp"
#include "records/records.hpp"
#include "analysis/securing.hpp"

namespace qb::engine {

struct AiState {
  Project project;
  Plan plan;
};

struct AiApplyRequest {
  AiState draft;                 // the state the reply refers to
  AssistantReply output;         // of kind "proposal" to be applied
  AiState accepted;              // the comparison base
  std::optional<AiState> restore;  // the version a restore proposal names
};

// A part of a change line: a catalogue key (labels, value words, body
// names) that the interface translates, or plain text shown as it is.
struct AiChangeText {
  std::string text;
  bool translated = false;
  friend bool operator==(const AiChangeText&, const AiChangeText&) = default;
};

// One change line. Most lines are messages whose parameters listed in
// `translated` are catalogue keys; a field or setting change has no template
// of its own and is composed by the interface from its parts: the row name
// (fields only), a colon and a blank, the label, a blank (fields) or nothing,
// the old value, " → " and the new value.
struct AiChangeLine {
  enum class Kind : std::uint8_t { Message, Field, Setting };
  Kind kind = Kind::Message;
  Message message{MessageId::AiNoChanges, {}};  // Kind::Message
  std::vector<std::size_t> translated;            // Kind::Message
  std::string row;                                // Kind::Field: the row's name
  AiChangeText label, from, to;                   // Kind::Field and Kind::Setting
  friend bool operator==(const AiChangeLine&, const AiChangeLine&) = default;
};

// The line in source texts (Russian keys and plain texts as they are).
std::string aiChangeLineSource(const AiChangeLine& line);

struct AiApplyResult {
  Project project;
  Plan plan;
  std::vector<AiChangeLine> changes;  // 1 to 1,000 lines
  std::int64_t changedUnits = 0;      // units whose position differs from the accepted plan
  LayoutQuality before, after;
};

struct AiApplyOptions {
  RandomBytes random;    // for a renewed securing epoch
  MonotonicClock clock;  // ms, for the goal search's time budget
  Progress progress;     // the goal search's attempts
  // Most relocation corners examined per group before giving up; the lazy
  // search stops there with the "no space" refusal.
  std::size_t relocationCornerCap = 20000;
  // Try every corner by the full check instead of the lazy search: the
  // reference the fast one is checked against.
  bool referenceRelocation = false;
};

inline constexpr std::size_t kMaxAiChangeLines = 1000;

Result<AiApplyResult, Message> applyAiProposal(const AiApplyRequest& request, const AiApplyOptions& options = {});

// Relocates the units of one action in the plan (the relocation step alone).
Result<Plan, Message> relocateUnits(const Project& project, const Plan& plan, const AiRelocateAction& action,
                                    const AiApplyOptions& options = {});

// The change lines from state `a` to state `n`, with the changed-unit count.
std::vector<AiChangeLine> aiChangeLines(const AiState& a, const AiState& n, std::int64_t* changedUnits = nullptr);

// Unit code bindings of `next` whose unit exists in `next` and, when both
// projects have the same id, in `previous` too; every binding goes when the
// ids differ. `next` unchanged when nothing is dropped.
Project pruneUnitBindings(const Project& previous, const Project& next);

// The vehicles of a project, each body copied with count 1.
std::vector<Equipment> vehicleList(const Project& project);
// The list resized to n (1..10, the list not empty): existing vehicles kept,
// each added one a copy of the last without axle model and balance profile.
Result<std::vector<Equipment>, Message> resizeVehicleList(const std::vector<Equipment>& vehicles, std::int64_t n);
// `containers` = the list, `equipment` = the first with the list's length as count.
Project withVehicleList(Project project, const std::vector<Equipment>& vehicles);

json::Value toJson(const AiChangeLine& line);
json::Value toJson(const AiApplyResult& result);

// "ai.applyProposal" {project, plan, output, accepted: {project, plan},
// restore?: {project, plan}, random?, now?} → {result} or {messages}; goal
// search progress per attempt.
std::string aiApplyProposalOperation(std::string_view request_json, const Progress& progress);

}  // namespace qb::engine
