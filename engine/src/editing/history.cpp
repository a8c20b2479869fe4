#include "operation_request.hpp"
#include "editing/history.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"

namespace qb::engine {

using operation_request::parseObjectRequest;
using operation_request::member;
namespace {

std::string compactText(const json::Value& value) {
  auto text = json::write(value);
  // Records hold finite numbers only; a failure here is a broken invariant.
  if (!text.ok()) throw std::runtime_error(text.error().message);
  return std::move(text).value();
}

HistoryEntry makeEntry(std::int64_t number, const HistoryState& state, std::string reason,
                       std::optional<std::string> restoredFrom, const SeedHooks& hooks) {
  HistoryEntry entry;
  entry.id = hooks.newUuid();
  entry.number = number;
  entry.createdAt = hooks.now();
  entry.reason = std::move(reason);
  entry.project = state.project;
  if (state.plan && verifyPlan(state.project, *state.plan)) entry.plan = state.plan;
  entry.restoredFrom = std::move(restoredFrom);
  return entry;
}

// Drops the `excess` oldest entries other than the anchor; the order, and so
// the rising numbers and the last entry, stay.
void dropOldest(LayoutHistory& history, std::size_t excess) {
  if (excess == 0) return;
  std::vector<HistoryEntry> kept;
  kept.reserve(history.entries.size() - std::min(excess, history.entries.size()));
  for (HistoryEntry& entry : history.entries) {
    if (excess > 0 && entry.id != history.anchorId) {
      --excess;
      continue;
    }
    kept.push_back(std::move(entry));
  }
  history.entries = std::move(kept);
}

bool onlyKeys(const json::Object& object, std::initializer_list<std::string_view> keys) {
  for (const auto member : object) {
    if (std::find(keys.begin(), keys.end(), member.key) == keys.end()) return false;
  }
  return true;
}

// The typed history of a value that passes every validity rule, else nothing.
std::optional<LayoutHistory> readValidHistory(const json::Value& value) {
  const json::Object* root = value.object();
  if (root == nullptr || !onlyKeys(*root, {"entries", "currentId", "anchorId"})) return std::nullopt;
  const json::Value* entries = root->find("entries");
  const json::Value* currentId = root->find("currentId");
  const json::Value* anchorId = root->find("anchorId");
  if (entries == nullptr || !entries->isArray() || entries->asArray().empty() ||
      entries->asArray().size() > kMaxHistoryEntries)
    return std::nullopt;
  if (currentId == nullptr || !currentId->isString()) return std::nullopt;
  if (anchorId != nullptr && !anchorId->isString()) return std::nullopt;

  LayoutHistory history;
  history.currentId = currentId->asString();
  if (anchorId != nullptr) history.anchorId = anchorId->asString();
  std::set<std::string, std::less<>> seen;
  std::optional<double> lastNumber;
  for (const json::Value& item : entries->asArray()) {
    const json::Object* e = item.object();
    if (e == nullptr ||
        !onlyKeys(*e, {"id", "number", "createdAt", "reason", "project", "plan", "restoredFrom"}))
      return std::nullopt;
    const json::Value* id = e->find("id");
    const json::Value* number = e->find("number");
    const json::Value* createdAt = e->find("createdAt");
    const json::Value* reason = e->find("reason");
    const json::Value* project = e->find("project");
    const json::Value* plan = e->find("plan");
    const json::Value* restoredFrom = e->find("restoredFrom");
    if (id == nullptr || !id->isString() || !seen.insert(id->asString()).second) return std::nullopt;
    if (number == nullptr || !number->isNumber() || !text::isSafeInteger(number->asNumber())) return std::nullopt;
    if (lastNumber && !(number->asNumber() > *lastNumber)) return std::nullopt;
    lastNumber = number->asNumber();
    if (createdAt == nullptr || !createdAt->isString() || reason == nullptr || !reason->isString())
      return std::nullopt;
    if (restoredFrom != nullptr && !restoredFrom->isString()) return std::nullopt;
    if (project == nullptr || !validateProject(*project).empty()) return std::nullopt;
    if (plan != nullptr && !verifyPlan(*project, *plan)) return std::nullopt;

    auto typedProject = readProject(*project);
    if (!typedProject.ok()) return std::nullopt;
    HistoryEntry entry;
    entry.id = id->asString();
    entry.number = static_cast<std::int64_t>(number->asNumber());
    entry.createdAt = createdAt->asString();
    entry.reason = reason->asString();
    entry.project = std::move(typedProject).value();
    if (plan != nullptr) {
      auto typedPlan = readPlan(*plan);
      if (!typedPlan.ok()) return std::nullopt;
      entry.plan = std::move(typedPlan).value();
    }
    if (restoredFrom != nullptr) entry.restoredFrom = restoredFrom->asString();
    history.entries.push_back(std::move(entry));
  }
  if (history.entries.back().id != history.currentId) return std::nullopt;
  if (history.anchorId && !seen.contains(*history.anchorId)) return std::nullopt;
  return history;
}

}  // namespace

std::string historyStateKey(const Project& project, const std::optional<Plan>& plan) {
  json::Array key;
  key.emplace_back(project.name);
  key.emplace_back(project.reference);
  key.emplace_back(project.origin);
  key.emplace_back(project.destination);
  key.emplace_back(planFingerprint(project));
  if (project.securing) {
    json::Object o;
    o.set("securing", compactText(toJson(*project.securing)));
    key.emplace_back(std::move(o));
  }
  if (project.unitIdentifiers) {
    json::Object o;
    o.set("unitIdentifiers", compactText(toJson(*project.unitIdentifiers)));
    key.emplace_back(std::move(o));
  }
  if (plan && fingerprintMatches(project, std::string_view(plan->fingerprint))) {
    const json::Value whole = toJson(*plan);
    json::Object layout;
    layout.set("placements", *whole.find("placements"));
    layout.set("unplaced", *whole.find("unplaced"));
    if (const json::Value* floorFirst = whole.find("floorFirst")) layout.set("floorFirst", *floorFirst);
    key.emplace_back(std::move(layout));
  } else {
    key.emplace_back(nullptr);
  }
  return compactText(json::Value(std::move(key)));
}

HistoryAppend historyChangeAppend(const HistoryTail& tail, const HistoryState& before, const HistoryState& after,
                                  const std::string& reason, const std::optional<std::string>& restoredFrom,
                                  const SeedHooks& hooks, std::size_t maxEntries) {
  HistoryAppend change;
  std::int64_t number = tail.lastNumber ? *tail.lastNumber + 1 : 1;
  const std::string beforeKey = historyStateKey(before.project, before.plan);
  if (tail.currentKey != beforeKey) {
    change.append.push_back(makeEntry(
        number++, before, std::string(definition(MessageId::HistoryStateBeforeChanges).key), std::nullopt, hooks));
  }
  if (restoredFrom || beforeKey != historyStateKey(after.project, after.plan)) {
    change.append.push_back(makeEntry(number, after, reason, restoredFrom, hooks));
  }
  const std::size_t bound = std::max<std::size_t>(maxEntries, 2);
  const std::size_t total = tail.count + change.append.size();
  change.drop = total > bound ? total - bound : 0;
  return change;
}

LayoutHistory recordHistoryChange(const std::optional<LayoutHistory>& history, const HistoryState& before,
                                  const HistoryState& after, const std::string& reason,
                                  const std::optional<std::string>& restoredFrom, const SeedHooks& hooks,
                                  std::size_t maxEntries) {
  LayoutHistory next;
  if (history) next = *history;
  HistoryTail tail;
  tail.count = next.entries.size();
  if (!next.entries.empty()) tail.lastNumber = next.entries.back().number;
  const auto current = std::find_if(next.entries.begin(), next.entries.end(),
                                    [&](const HistoryEntry& e) { return e.id == next.currentId; });
  if (current != next.entries.end()) tail.currentKey = historyStateKey(current->project, current->plan);
  HistoryAppend change = historyChangeAppend(tail, before, after, reason, restoredFrom, hooks, maxEntries);
  for (HistoryEntry& entry : change.append) next.entries.push_back(std::move(entry));
  dropOldest(next, change.drop);
  next.currentId = next.entries.back().id;
  return next;
}

bool layoutHistoryValid(const json::Value& value) { return readValidHistory(value).has_value(); }

Result<LayoutHistory, Message> normalizeLayoutHistory(const json::Value& value) {
  std::optional<LayoutHistory> history = readValidHistory(value);
  if (!history) return Message{MessageId::LayoutHistoryCorrupted, {}};
  for (HistoryEntry& entry : history->entries) {
    if (entry.plan) entry.plan->fingerprint = planFingerprint(entry.project);
  }
  return std::move(*history);
}

json::Value toJson(const HistoryEntry& entry) {
  json::Object o;
  o.set("id", entry.id);
  o.set("number", entry.number);
  o.set("createdAt", entry.createdAt);
  o.set("reason", entry.reason);
  o.set("project", toJson(entry.project));
  if (entry.plan) o.set("plan", toJson(*entry.plan));
  if (entry.restoredFrom) o.set("restoredFrom", *entry.restoredFrom);
  return o;
}

json::Value toJson(const LayoutHistory& history) {
  json::Array entries;
  entries.reserve(history.entries.size());
  for (const HistoryEntry& entry : history.entries) entries.push_back(toJson(entry));
  json::Object o;
  o.set("entries", std::move(entries));
  o.set("currentId", history.currentId);
  if (history.anchorId) o.set("anchorId", *history.anchorId);
  return o;
}

// ---- operations ------------------------------------------------------------------------

namespace {

std::optional<Plan> optionalPlan(const json::Value& holder) {
  const json::Value* plan = holder.find("plan");
  if (plan == nullptr || plan->isNull()) return std::nullopt;
  auto read = readPlan(*plan);
  if (!read) throw std::runtime_error("invalid plan: " + describe(read.error().front()));
  return std::move(read).value();
}

Project requiredProject(const json::Value& holder) {
  auto read = readProject(member(holder, "project"));
  if (!read) throw std::runtime_error("invalid project: " + describe(read.error().front()));
  return std::move(read).value();
}

HistoryState requestState(const json::Value& request, std::string_view key) {
  const json::Value& holder = member(request, key);
  return {requiredProject(holder), optionalPlan(holder)};
}

// The "reason" and "restoredFrom" of a change.
std::pair<std::string, std::optional<std::string>> requestReason(const json::Value& request) {
  const json::Value& reason = member(request, "reason");
  if (!reason.isString()) throw std::runtime_error("reason must be text");
  std::optional<std::string> restoredFrom;
  if (const json::Value* source = request.find("restoredFrom"); source != nullptr && !source->isNull()) {
    if (!source->isString()) throw std::runtime_error("restoredFrom must be text");
    restoredFrom = source->asString();
  }
  return {reason.asString(), std::move(restoredFrom)};
}

json::Object messageOut(const Message& message) {
  json::Value value = toJson(message);
  value.asObject().set("text", messageText(message));
  json::Object out;
  out.set("message", std::move(value));
  return out;
}

}  // namespace

std::string historyStateKeyOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  json::Object out;
  out.set("key", historyStateKey(requiredProject(request), optionalPlan(request)));
  return canonicalJson(out);
}

std::string historyRecordOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  std::optional<LayoutHistory> history;
  if (const json::Value* stored = request.find("history"); stored != nullptr && !stored->isNull()) {
    auto normalized = normalizeLayoutHistory(*stored);
    if (!normalized) return canonicalJson(messageOut(normalized.error()));
    history = std::move(normalized).value();
  }
  const auto [reason, restoredFrom] = requestReason(request);
  const LayoutHistory next =
      recordHistoryChange(history, requestState(request, "before"), requestState(request, "after"), reason,
                          restoredFrom, requestSeedHooks(request));
  json::Object out;
  out.set("history", toJson(next));
  return canonicalJson(out);
}

std::string historyAppendOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  HistoryTail tail;
  if (const json::Value* current = request.find("current"); current != nullptr && !current->isNull()) {
    tail.currentKey = historyStateKey(requiredProject(*current), optionalPlan(*current));
  }
  if (const json::Value* last = request.find("lastNumber"); last != nullptr && !last->isNull()) {
    if (!last->isNumber() || !text::isSafeInteger(last->asNumber()))
      throw std::runtime_error("lastNumber must be an integer");
    tail.lastNumber = static_cast<std::int64_t>(last->asNumber());
  }
  const json::Value& count = member(request, "count");
  if (!count.isNumber() || !text::isSafeInteger(count.asNumber()) || count.asNumber() < 0 ||
      count.asNumber() > static_cast<double>(kMaxHistoryEntries)) {
    throw std::runtime_error("count must be an entry count");
  }
  tail.count = static_cast<std::size_t>(count.asNumber());
  const auto [reason, restoredFrom] = requestReason(request);
  const HistoryAppend change =
      historyChangeAppend(tail, requestState(request, "before"), requestState(request, "after"), reason, restoredFrom,
                          requestSeedHooks(request));
  json::Array append;
  for (const HistoryEntry& entry : change.append) append.push_back(toJson(entry));
  json::Object out;
  out.set("append", std::move(append));
  out.set("drop", static_cast<std::int64_t>(change.drop));
  return canonicalJson(out);
}

std::string historyValidOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  json::Object out;
  out.set("valid", layoutHistoryValid(member(request, "history")));
  return canonicalJson(out);
}

std::string historyNormalizeOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const auto normalized = normalizeLayoutHistory(member(request, "history"));
  if (!normalized) return canonicalJson(messageOut(normalized.error()));
  json::Object out;
  out.set("history", toJson(normalized.value()));
  return canonicalJson(out);
}

}  // namespace qb::engine
