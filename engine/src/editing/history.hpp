#pragma once
// The layout history of a project: numbered saved states (project and, when
// it verified, its plan) with the reason of each change, the current entry
// (always the last) and the entry the user marked as the anchor.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"
#include "records/seeds.hpp"

namespace qb::engine {

struct HistoryEntry {
  std::string id;  // UUID text
  std::int64_t number = 1;
  std::string createdAt;  // ISO 8601
  std::string reason;     // a message key or the caller's text
  Project project;
  std::optional<Plan> plan;  // only when it verified against `project`
  std::optional<std::string> restoredFrom;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct LayoutHistory {
  std::vector<HistoryEntry> entries;
  std::string currentId;
  std::optional<std::string> anchorId;
  friend bool operator==(const LayoutHistory&, const LayoutHistory&) = default;
};

// The workspace reader accepts no more entries than this.
inline constexpr std::size_t kMaxHistoryEntries = 20000;

// A project with its plan, if any.
struct HistoryState {
  Project project;
  std::optional<Plan> plan;
};

// The comparison text of a state: two states with the same key are the same
// version. Route names, fingerprint inputs, securing, unit codes and (only
// when the plan's fingerprint matches the project) the plan's layout count;
// `updatedAt` and the other project fields do not.
std::string historyStateKey(const Project& project, const std::optional<Plan>& plan);

// What a change needs to know of the history it is written to: the state
// key of the current entry (none when no entry is current), the number of
// the last entry and how many entries there are.
struct HistoryTail {
  std::optional<std::string> currentKey;
  std::optional<std::int64_t> lastNumber;
  std::size_t count = 0;
};

// What a change from `before` to `after` adds to a history: the entries to
// append, and how many of the oldest entries other than the anchor go so
// that the history stays within `maxEntries`. Its cost does not depend on
// the history's length.
struct HistoryAppend {
  std::vector<HistoryEntry> append;
  std::size_t drop = 0;
};
HistoryAppend historyChangeAppend(const HistoryTail& tail, const HistoryState& before, const HistoryState& after,
                                  const std::string& reason, const std::optional<std::string>& restoredFrom,
                                  const SeedHooks& hooks, std::size_t maxEntries = kMaxHistoryEntries);

// The history after a change from `before` to `after`. The state before is
// recorded first when it is not the current entry; an unchanged state adds
// nothing unless it is a restore. The anchor is kept. The history never
// passes kMaxHistoryEntries: the oldest entries other than the anchor go.
LayoutHistory recordHistoryChange(const std::optional<LayoutHistory>& history, const HistoryState& before,
                                  const HistoryState& after, const std::string& reason,
                                  const std::optional<std::string>& restoredFrom, const SeedHooks& hooks,
                                  std::size_t maxEntries = kMaxHistoryEntries);

// Whether a stored value is a sound history: non-empty entries (at most
// kMaxHistoryEntries), the last one current, the anchor one of them, unique
// text ids, rising integer numbers, text reasons and times, valid projects
// and plans that verify.
bool layoutHistoryValid(const json::Value& value);

// The stored history read back with every plan's fingerprint recomputed from
// its own project; "Layout history corrupted" when it is not valid.
Result<LayoutHistory, Message> normalizeLayoutHistory(const json::Value& value);

json::Value toJson(const HistoryEntry& entry);
json::Value toJson(const LayoutHistory& history);

// Engine operations.
// "history.stateKey" {"project", "plan"?} → {"key"}.
std::string historyStateKeyOperation(std::string_view request_json);
// "history.record" {"history"?, "before": {"project", "plan"?}, "after": {…},
// "reason", "restoredFrom"?, "now", "random"} → the new history. A given
// history is read as stored (normalised) first.
std::string historyRecordOperation(std::string_view request_json);
// "history.append" {"current"?: {"project", "plan"?} of the current entry,
// "lastNumber"?, "count", "before", "after", "reason", "restoredFrom"?,
// "now", "random"} → {"append": entries, "drop"}: the same change as
// "history.record" without reading the history itself (the caller's
// history is one it read through "history.normalize" or wrote itself).
std::string historyAppendOperation(std::string_view request_json);
// "history.valid" {"history"} → {"valid"}.
std::string historyValidOperation(std::string_view request_json);
// "history.normalize" {"history"} → {"history"} or {"message"}.
std::string historyNormalizeOperation(std::string_view request_json);

}  // namespace qb::engine
