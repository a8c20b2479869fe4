#pragma once
// The manual editor's sessions and the engine operations of the manual edit
// model.
//
// Why sessions exist: the editor checks an edit on every preview frame
// (each pointer move of a drag, each arrow key, each typed coordinate).
// Sending, parsing and indexing the whole project and plan on every frame
// would cost more than the check itself, so the interface opens a session
// for the project and plan it shows ("manual.open"), sends only the unit and
// its change per call ({"handle", ...} instead of {"project", "plan", ...}),
// and closes it ("manual.close") or opens another when either changes. A
// session never changes: previews are checked against the plan it was opened
// with, and answers are the same as those of the whole-input form.
//
// The session store is the engine's one piece of state between calls. It is
// owned by the operation table (api.cpp), holds at most kMaxSessions
// sessions and evicts the least recently used one when another is opened.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "editing/manual_edit.hpp"
#include "records/records.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

class ManualSessions {
 public:
  static constexpr std::size_t kMaxSessions = 8;

  // An open session: the project and plan, prepared once (rows by id,
  // fingerprint, the plan's currency issue), and the language in which
  // rendered messages are given unless a call names its own.
  struct Session {
    Session(Project project, Plan plan, RenderLanguage language);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    const Project project;
    const Plan plan;
    const RenderLanguage language;
    const ManualEditInputs inputs;  // refers to project and plan above
  };

  // The handle of a new session ("manual-1", "manual-2", … in opening order).
  std::string open(Project project, Plan plan, RenderLanguage language = {});
  // The session, now the most recently used; nullptr for an unknown or
  // evicted handle.
  std::shared_ptr<const Session> find(std::string_view handle);
  // Whether the handle was open.
  bool close(std::string_view handle);
  std::size_t size() const;

 private:
  struct Entry {
    std::string handle;
    std::shared_ptr<const Session> session;
    std::uint64_t lastUse = 0;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t opened_ = 0;
  std::uint64_t uses_ = 0;
};

// Engine operations. Messages come as {"messages": [{"key", "params"?,
// "rendered"?, "text"}], "text"} (the texts joined by line breaks); an
// answer of an edit as {"placement", "result", "error", "valid", "changed"}.
// Requests may carry "locale" and "templates" ({source text: template}) for
// the rendered messages.
//   "manual.roundToStep" {"value", "step"?} → {"value"}
//   "manual.startManualBuild" {"project"} → {"plan"} or {"error"}
// These take {"project", "plan"} or {"handle"}:
//   "manual.unitClearances" (+ "placement") → {"back", "front", "left", "right", "floor", "ceiling"}
//   "manual.manualPlanIssue" → {"issue": messages or null}
//   "manual.nextUnitDraft" (+ "cargoId", "vehicle"?, "change"?) → {"placement": placement or null}
//   "manual.moveUnit" (+ "unitId", "change") → an edit answer
//   "manual.placeCargoUnit" (+ "cargoId", "vehicle", "change"?) → an edit answer
//   "manual.removeUnit" (+ "unitId") → an edit answer
//   "manual.applyManualMove" (+ "unitId", "box") → {"plan"} or {"error"}
//   "manual.open" {"project", "plan", "locale"?, "templates"?} → {"handle"}
//   "manual.close" {"handle"} → {"closed"}
// An unknown handle is an error answer.
std::string manualRoundToStepOperation(std::string_view request_json);
std::string manualStartManualBuildOperation(std::string_view request_json);
std::string manualUnitClearancesOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualPlanIssueOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualNextUnitDraftOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualMoveUnitOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualPlaceCargoUnitOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualRemoveUnitOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualApplyManualMoveOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualOpenOperation(ManualSessions& sessions, std::string_view request_json);
std::string manualCloseOperation(ManualSessions& sessions, std::string_view request_json);

}  // namespace qb::engine
