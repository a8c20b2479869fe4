/*
 * Checks how a layout's change history is recorded, compared, trimmed and read back. Recording
 * takes the state before and after a change, compares them by a text key and appends entries whose
 * last one is the current entry. The stored form is tested by damaging a valid JSON history in one
 * way at a time and expecting both the validity check and the normaliser to refuse it. An optional
 * anchor names an entry that has to survive trimming. Ids and times come from injected hooks, so
 * the expected ids are known in advance.
 */
#include "editing/history.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// Entries carry the message key as their reason, not the English wording, so the comparison uses
// the key as well.
const std::string kBeforeChanges(definition(MessageId::HistoryStateBeforeChanges).key);

// A project of three boxes, a plan that verifies for it, and hooks that give
// numbered ids and times.
class HistoryTest : public ::testing::Test {
 protected:
  // The boxes stand side by side at x = 0, 100 and 200. The plan must carry the fingerprint of
  // this very project, otherwise it counts as stale and the plan tests lose their meaning. A
  // subclass that overrides this has to call it first.
  void SetUp() override {
    CargoItem row = boxRow("a", 100, 100, 100);
    row.quantity = 3;
    project = projectWith({row}, body(1200, 240, 260));
    plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 100, 0, 0, 100, 100, 100),
                       unit("a", 3, 200, 0, 0, 100, 100, 100)};
    plan.fingerprint = planFingerprint(project);
  }
  // Leaving out the plan makes a state without one, which is how most tests below use it.
  HistoryState state(const Project& p, std::optional<Plan> pl = std::nullopt) const { return {p, std::move(pl)}; }
  // Gives a state that differs from the base project in its name alone; the member project stays
  // untouched.
  Project renamed(std::string name) const {
    Project p = project;
    p.name = std::move(name);
    return p;
  }

  // Shared by both hooks: asking for an id raises it, asking for a time just reads it.
  int issued = 0;
  // The seconds run from 10 to 59, so the number always has two digits and the time keeps its
  // form. The first id handed out is "id-1".
  SeedHooks hooks{[this] { return "2026-01-01T00:00:" + std::to_string(10 + issued % 50) + ".000Z"; },
                  [this] { return "id-" + std::to_string(++issued); }};
  Project project;
  Plan plan;
};

TEST_F(HistoryTest, FirstChangeRecordsTheStateBeforeAndTheChange) {
  // With no history yet, one change makes two entries, because the state before it would otherwise
  // be lost.
  const LayoutHistory h =
      recordHistoryChange(std::nullopt, state(project, plan), state(renamed("B")), "Renamed", std::nullopt, hooks);
  ASSERT_EQ(h.entries.size(), 2U);
  EXPECT_EQ(h.entries[0].number, 1);
  EXPECT_EQ(h.entries[0].reason, kBeforeChanges);
  EXPECT_EQ(h.entries[0].project, project);
  EXPECT_EQ(h.entries[0].plan, plan);
  EXPECT_EQ(h.entries[1].number, 2);
  EXPECT_EQ(h.entries[1].reason, "Renamed");
  EXPECT_EQ(h.entries[1].project.name, "B");
  // The after state was passed without a plan, and the plan of the earlier entry must not be
  // carried over.
  EXPECT_FALSE(h.entries[1].plan.has_value());
  EXPECT_EQ(h.currentId, h.entries[1].id);
  EXPECT_NE(h.entries[0].id, h.entries[1].id);
  EXPECT_FALSE(h.entries[0].createdAt.empty());
  EXPECT_FALSE(h.anchorId.has_value());
}

TEST_F(HistoryTest, UnchangedStateAddsNothingUnlessItIsARestore) {
  LayoutHistory h =
      recordHistoryChange(std::nullopt, state(project), state(renamed("B")), "Renamed", std::nullopt, hooks);
  h.anchorId = h.entries[0].id;
  // The current entry already holds B, and both states are B, so the history must come back equal
  // in every member, anchor included.
  const LayoutHistory same = recordHistoryChange(h, state(renamed("B")), state(renamed("B")), "x", std::nullopt, hooks);
  EXPECT_EQ(same, h);

  // The same two states, but now an entry id is given as the source of a restore. That alone
  // forces a new entry, and the anchor stays as it was.
  const LayoutHistory restored =
      recordHistoryChange(h, state(renamed("B")), state(renamed("B")), "Restore", h.entries[0].id, hooks);
  ASSERT_EQ(restored.entries.size(), 3U);
  EXPECT_EQ(restored.entries[2].number, 3);
  EXPECT_EQ(restored.entries[2].restoredFrom, h.entries[0].id);
  EXPECT_EQ(restored.currentId, restored.entries[2].id);
  EXPECT_EQ(restored.anchorId, h.anchorId);
}

TEST_F(HistoryTest, BeforeStateIsRecordedWhenItIsNotTheCurrentEntry) {
  const LayoutHistory h =
      recordHistoryChange(std::nullopt, state(project), state(renamed("B")), "Renamed", std::nullopt, hooks);
  // The stored project changed behind the history's back: C is recorded before D.
  const LayoutHistory next = recordHistoryChange(h, state(renamed("C")), state(renamed("D")), "Again", std::nullopt, hooks);
  // Two entries from the first change, then C under the before-changes reason, then D.
  ASSERT_EQ(next.entries.size(), 4U);
  EXPECT_EQ(next.entries[2].reason, kBeforeChanges);
  EXPECT_EQ(next.entries[2].project.name, "C");
  EXPECT_EQ(next.entries[3].project.name, "D");
  EXPECT_EQ(next.entries[3].number, 4);
  // A history whose current id names no entry has no current entry.
  LayoutHistory lost = h;
  lost.currentId = "gone";
  // With no current entry to compare with, the before state B is recorded again. The after state
  // equals it and adds nothing, so the count goes from 2 to 3.
  EXPECT_EQ(recordHistoryChange(lost, state(renamed("B")), state(renamed("B")), "x", std::nullopt, hooks).entries.size(), 3U);
}

TEST_F(HistoryTest, PlanIsStoredOnlyWhenItVerifies) {
  Plan broken = plan;
  // The second box now spans 50 to 150 while the first one ends at 100.
  broken.placements[1].x = 50;  // overlaps the first box
  const LayoutHistory h =
      recordHistoryChange(std::nullopt, state(project), state(project, broken), "Moved", std::nullopt, hooks);
  ASSERT_EQ(h.entries.size(), 2U);
  // The change keeps its entry; it is the plan that is dropped.
  EXPECT_FALSE(h.entries[1].plan.has_value());
}

// The key decides whether a state counts as changed. Members that are bookkeeping must leave it
// alone, and members a user would want to restore must alter it.
TEST_F(HistoryTest, StateKeyCountsTheVersionNotTheBookkeeping) {
  struct Case {
    const char* name;
    std::function<void(Project&)> change;
    bool sameKey;
  };
  const Case cases[] = {
      {"updatedAt", [](Project& p) { p.updatedAt = "2030-01-01T00:00:00.000Z"; }, true},
      {"id", [](Project& p) { p.id = "q"; }, true},
      {"document language", [](Project& p) { p.documentLanguage = Locale::De; }, true},
      {"name", [](Project& p) { p.name = "Other"; }, false},
      {"reference", [](Project& p) { p.reference = "R-1"; }, false},
      {"origin", [](Project& p) { p.origin = "Riga"; }, false},
      {"destination", [](Project& p) { p.destination = "Oslo"; }, false},
      {"cargo", [](Project& p) { p.cargo[0].note = "fragile"; }, false},
      {"unit identifiers", [](Project& p) { p.unitIdentifiers = UnitIdentifiers{}; }, false},
  };
  const std::string key = historyStateKey(project, std::nullopt);
  for (const Case& c : cases) {
    Project changed = project;
    c.change(changed);
    // Comparing the equality with sameKey lets one line check both directions.
    EXPECT_EQ(historyStateKey(changed, std::nullopt) == key, c.sameKey) << c.name;
  }
  // The key is the text of a JSON array: the name, three empty texts, the plan fingerprint quoted
  // as one string, and null where a plan would stand.
  EXPECT_EQ(key, "[\"Project\",\"\",\"\",\"\"," + json::quote(planFingerprint(project)) + ",null]");
}

TEST_F(HistoryTest, StalePlanGivesTheKeyOfNoPlan) {
  const std::string none = historyStateKey(project, std::nullopt);
  EXPECT_NE(historyStateKey(project, plan), none);
  Plan moved = plan;
  // Moving a box leaves the fingerprint as it was, so the plan still belongs to the project and
  // its new position shows in the key.
  moved.placements[2].x = 300;
  EXPECT_NE(historyStateKey(project, moved), historyStateKey(project, plan));
  Plan stale = plan;
  // This fingerprint does not match the project, so the plan is treated as if it were absent.
  stale.fingerprint = "[]";
  EXPECT_EQ(historyStateKey(project, stale), none);
  // The fingerprint and duration of a matching plan are not part of the key.
  Plan respaced = plan;
  // Puts a space after the opening bracket. The text differs but the JSON means the same, so the
  // plan must still match.
  respaced.fingerprint = "[ " + plan.fingerprint.substr(1);
  respaced.duration = 99;
  EXPECT_EQ(historyStateKey(project, respaced), historyStateKey(project, plan));
}

// A stored history of two entries, the first with its plan, as JSON.
class StoredHistoryTest : public HistoryTest {
 protected:
  void SetUp() override {
    // The base set-up fills project and plan, which the lines below use.
    HistoryTest::SetUp();
    LayoutHistory h =
        recordHistoryChange(std::nullopt, state(project, plan), state(renamed("B")), "Renamed", std::nullopt, hooks);
    // Anchoring the first entry lets the tests damage a history that has each kind of reference.
    h.anchorId = h.entries[0].id;
    stored = toJson(h);
  }
  json::Value stored;
};

// Returns a reference into the tree, so a change made through it alters the history passed in. The
// history must have an entries list that reaches index i.
json::Object& entryOf(json::Value& history, std::size_t i) {
  return history.asObject().find("entries")->asArray()[i].asObject();
}

TEST_F(StoredHistoryTest, CorruptedHistoriesAreRefused) {
  // The undamaged history has to be valid, or the refusals below would prove nothing.
  ASSERT_TRUE(layoutHistoryValid(stored));
  struct Case {
    const char* name;
    std::function<void(json::Value&)> change;
  };
  // Apart from the change under test, the stored history stays consistent. "numbers fall" gives 5
  // followed by 2, and "current not the last" names an entry that does exist.
  const Case cases[] = {
      {"not an object", [](json::Value& h) { h = json::Array{}; }},
      {"no entries", [](json::Value& h) { h.asObject().set("entries", json::Array{}); }},
      {"entries not a list", [](json::Value& h) { h.asObject().set("entries", json::Object{}); }},
      {"current not the last", [](json::Value& h) { h.asObject().set("currentId", "id-1"); }},
      {"current missing", [](json::Value& h) { h.asObject().erase("currentId"); }},
      {"anchor names no entry", [](json::Value& h) { h.asObject().set("anchorId", "nowhere"); }},
      {"anchor not text", [](json::Value& h) { h.asObject().set("anchorId", 1); }},
      {"numbers repeat", [](json::Value& h) { entryOf(h, 1).set("number", 1); }},
      {"numbers fall", [](json::Value& h) { entryOf(h, 0).set("number", 5); }},
      {"number not an integer", [](json::Value& h) { entryOf(h, 1).set("number", 1.5); }},
      {"number as text", [](json::Value& h) { entryOf(h, 1).set("number", "2"); }},
      {"ids repeat", [](json::Value& h) {
         entryOf(h, 1).set("id", "id-1");
         // The current id has to follow the renamed last entry, so that the repeated id is the
         // fault and not a dangling current id.
         h.asObject().set("currentId", "id-1");
       }},
      {"id not text", [](json::Value& h) { entryOf(h, 0).set("id", 7); }},
      {"reason missing", [](json::Value& h) { entryOf(h, 1).erase("reason"); }},
      {"time not text", [](json::Value& h) { entryOf(h, 0).set("createdAt", nullptr); }},
      {"undeclared member", [](json::Value& h) { entryOf(h, 0).set("extra", true); }},
      {"invalid project", [](json::Value& h) {
         entryOf(h, 1).find("project")->asObject().find("cargo")->asArray()[0].asObject().set("quantity", 0);
       }},
      {"plan that does not verify", [](json::Value& h) {
         // Moves the second box into the first, the same overlap as in the test on recording.
         entryOf(h, 0).find("plan")->asObject().find("placements")->asArray()[1].asObject().set("x", 50);
       }},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy, so damage does not build up from one case to the next.
    json::Value changed = stored;
    c.change(changed);
    EXPECT_FALSE(layoutHistoryValid(changed)) << c.name;
    const auto normalized = normalizeLayoutHistory(changed);
    ASSERT_FALSE(normalized.ok()) << c.name;
    EXPECT_EQ(normalized.error().id, MessageId::LayoutHistoryCorrupted);
  }
  EXPECT_EQ(definition(MessageId::LayoutHistoryCorrupted).english, "Layout history corrupted");
}

TEST_F(StoredHistoryTest, NormalizingRefreshesPlanFingerprints) {
  // The same JSON with an extra space: it still matches the project, but it is not the text the
  // engine writes.
  entryOf(stored, 0).find("plan")->asObject().set("fingerprint", "[ " + plan.fingerprint.substr(1));
  const auto normalized = normalizeLayoutHistory(stored);
  ASSERT_TRUE(normalized.ok());
  ASSERT_TRUE(normalized->entries[0].plan.has_value());
  // The plan is kept and its fingerprint is rewritten in the engine's own form.
  EXPECT_EQ(normalized->entries[0].plan->fingerprint, plan.fingerprint);
  EXPECT_EQ(normalized->entries[0].plan->placements, plan.placements);
  EXPECT_EQ(normalized->anchorId, "id-1");
  EXPECT_EQ(normalized->currentId, "id-2");
  // Normalising a second time must change nothing, down to the written bytes.
  EXPECT_EQ(json::write(toJson(normalized.value())).value(),
            json::write(toJson(normalizeLayoutHistory(toJson(normalized.value())).value())).value());
}

TEST_F(HistoryTest, RecordingKeepsTheHistoryWithinTheReaderBound) {
  LayoutHistory full;
  // Starts at 1 so that id and number agree: entry "e4" has number 4.
  for (std::size_t i = 1; i <= kMaxHistoryEntries; ++i) {
    HistoryEntry e;
    e.id = "e" + std::to_string(i);
    e.number = static_cast<std::int64_t>(i);
    e.createdAt = "2026-01-01T00:00:00.000Z";
    e.reason = "step";
    e.project = project;
    full.entries.push_back(std::move(e));
  }
  full.currentId = full.entries.back().id;
  full.anchorId = "e1";
  // The before state differs from the current entry, so two entries come in.
  const LayoutHistory h = recordHistoryChange(full, state(renamed("B")), state(renamed("C")), "Renamed", std::nullopt, hooks);
  // Two entries came in, so two must go. The anchor e1 is passed over, e2 and e3 are dropped, and
  // e4 moves up to second place.
  ASSERT_EQ(h.entries.size(), kMaxHistoryEntries);
  EXPECT_EQ(h.entries[0].id, "e1");
  EXPECT_EQ(h.entries[1].id, "e4");
  // Numbers go on counting after a trim; entries are not renumbered.
  EXPECT_EQ(h.entries.back().number, static_cast<std::int64_t>(kMaxHistoryEntries) + 2);
  EXPECT_EQ(h.entries.back().project.name, "C");
  EXPECT_EQ(h.currentId, h.entries.back().id);
  EXPECT_EQ(h.anchorId, "e1");
  EXPECT_TRUE(layoutHistoryValid(toJson(h)));

  // Without an anchor the oldest entries go.
  LayoutHistory small = full;
  // Leaves e1 to e3. The current id has to be moved to e3 because it must name the last entry.
  small.entries.resize(3);
  small.currentId = "e3";
  small.anchorId.reset();
  const LayoutHistory trimmed =
      recordHistoryChange(small, state(renamed("B")), state(renamed("C")), "Renamed", std::nullopt, hooks, 3);
  // The last argument lowers the bound to 3. Three entries plus two make five, so e1 and e2 go and
  // e3 comes first.
  ASSERT_EQ(trimmed.entries.size(), 3U);
  EXPECT_EQ(trimmed.entries[0].id, "e3");
  EXPECT_EQ(trimmed.entries[2].project.name, "C");

  // A stored history above the bound is refused.
  json::Value over = toJson(h);
  json::Array& entries = over.asObject().find("entries")->asArray();
  // A copy and not a reference, because growing the array may move its elements.
  json::Value extra = entries.back();
  extra.asObject().set("id", "extra");
  // The new entry gets a fresh id, a number above the last one and the current id, so the length
  // of the list is the one rule it breaks.
  extra.asObject().set("number", static_cast<double>(kMaxHistoryEntries) + 10);
  entries.push_back(extra);
  over.asObject().set("currentId", "extra");
  EXPECT_FALSE(layoutHistoryValid(over));
}

}  // namespace
}  // namespace qb::engine
