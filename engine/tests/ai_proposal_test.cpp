/*
 * Checks how an assistant's proposal is applied to a project and its loading plan: which proposals
 * are refused and with what message, and what an accepted one changes. Small hand-built states
 * pair a project with a plan that carries that project's fingerprint, and the helper apply sends
 * actions through applyAiProposal and puts every success through verifyPlan. Later tests call
 * relocateUnits, aiChangeLines, the vehicle list functions and pruneUnitBindings directly, and the
 * last one goes through the JSON operation. Tests that edit a state's project by hand renew the
 * fingerprint or repack before applying anything to it.
 */
#include "ai/proposal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "analysis/axles.hpp"
#include "analysis/balance.hpp"
#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::lyingRoll;
using testing::projectWith;
using testing::rollRow;
using testing::unit;

// The fingerprint is read from the project before the return statement moves it away; taken after
// the move, it would describe an emptied project. The plan is marked floor first here, so a test
// that switches the rule off in the project has to change the plan as well.
AiState stateOf(Project project, std::vector<Placement> placements) {
  Plan plan;
  plan.placements = std::move(placements);
  plan.fingerprint = planFingerprint(project);
  plan.floorFirst = true;
  return AiState{std::move(project), std::move(plan)};
}

// Two 100 cm cubes stacked at the closed end of a 600 × 240 × 260 body.
AiState stack() {
  // Unit a:2 sits at z = 100, exactly the height of a:1, so it rests on it and the two form one
  // moving group.
  CargoItem row = boxRow("a", 100, 100, 100);
  row.quantity = 2;
  Project p = projectWith({row}, body(600, 240, 260));
  return stateOf(p, {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("a", 2, 0, 0, 100, 100, 100, 100)});
}

// Two cubes side by side on the floor: one at the door end, one at the back.
AiState apart() {
  // Unit a:1 spans x from 500 to 600 and touches the door end, and a:2 starts at x = 0. Neither
  // rests on the other, so they count as two separate groups.
  CargoItem row = boxRow("a", 100, 100, 100);
  row.quantity = 2;
  Project p = projectWith({row}, body(600, 240, 260));
  return stateOf(p, {unit("a", 1, 500, 0, 0, 100, 100, 100), unit("a", 2, 0, 0, 0, 100, 100, 100)});
}

// Two lying rolls on the floor and a third resting in the cradle between them.
AiState cradle() {
  CargoItem roll = rollRow("r", 50, 100);
  roll.quantity = 3;
  roll.rotation = Rotation::All;
  Project p = projectWith({roll}, body(600, 240, 260));
  // Both rolls lie along x and are 50 across, so y = 0 and y = 50 put them side by side, touching.
  // The groove between them is where the third roll goes.
  std::vector<Placement> lower = {lyingRoll(roll, 1, Axis::X, 0, 0, 0), lyingRoll(roll, 2, Axis::X, 0, 50, 0)};
  const RowsById rows(p.cargo);
  // The third roll in the same pose as the lower two: 100 along x and 50 by 50 across. By geometry
  // it settles halfway between them, at y = 25 and about 43.3 up (the root of 50² - 25²), which is
  // why the position is asked for and not typed in.
  const OrientedSize size{100, 50, 50, Axis::X, std::nullopt};
  const std::vector<Point3> cradles = rollCradlePositions(size, roll, lower, rows);
  EXPECT_FALSE(cradles.empty());
  std::vector<Placement> units = lower;
  // EXPECT_FALSE does not stop the function, so this check keeps an empty list from being indexed.
  if (!cradles.empty()) units.push_back(lyingRoll(roll, 3, Axis::X, cradles[0].x, cradles[0].y, cradles[0].z));
  // Steps run from 1 in list order, so both lower rolls are loaded before the one they carry.
  for (std::size_t i = 0; i < units.size(); ++i) units[i].step = static_cast<std::int64_t>(i + 1);
  return stateOf(p, units);
}

AssistantReply proposal(std::vector<AiAction> actions, AiGoal goal = AiGoal::None) {
  AssistantReply r;
  r.kind = AiReplyKind::Proposal;
  r.reply = "ok";
  r.actions = std::move(actions);
  r.goal = goal;
  return r;
}

// The random source fills each buffer with sevens, so whatever the applier draws from it is the
// same on each run.
AiApplyOptions options() {
  AiApplyOptions o;
  o.random = [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), std::uint8_t{7}); };
  return o;
}

// The same state serves as the current one and as the accepted one, so change lines and moved
// units are counted from the state passed in. A restore action also needs the fourth argument,
// which is empty unless the caller gives it.
Result<AiApplyResult, Message> apply(const AiState& state, std::vector<AiAction> actions, AiGoal goal = AiGoal::None,
                                     std::optional<AiState> restore = std::nullopt) {
  AiApplyRequest r{state, proposal(std::move(actions), goal), state, std::move(restore)};
  auto result = applyAiProposal(r, options());
  // Whatever the applier offers must pass the independent verifier.
  if (result) {
    EXPECT_TRUE(verifyPlan(result->project, result->plan));
  }
  return result;
}

AiRelocateAction relocate(std::vector<std::string> ids, AiZone zone) {
  AiRelocateAction a;
  a.unitIds = std::move(ids);
  a.zone = zone;
  return a;
}

// Finds a placement by unit id, because the order of placements may change when a plan is rebuilt.
// The result refers into the plan, which must outlive it.
const Placement& placed(const Plan& plan, const std::string& id) {
  const auto it = std::find_if(plan.placements.begin(), plan.placements.end(),
                               [&](const Placement& p) { return p.unitId == id; });
  EXPECT_NE(it, plan.placements.end()) << id;
  return *it;
}

// Later tests blame the applier for a plan that fails the verifier, which is only fair if the
// starting plans pass it themselves.
TEST(AiFixtures, StartFromVerifiedPlans) {
  for (const AiState& s : {stack(), apart(), cradle()}) EXPECT_TRUE(verifyPlan(s.project, s.plan));
}

TEST(AiApplyProposal, RefusalTable) {
  // The roll in the cradle rests on the loose roll too, so moving that one
  // would carry the pinned one along.
  AiState pinned = cradle();
  pinned.project.fixedPlacements = std::vector<Placement>{pinned.plan.placements[0]};
  // stateOf took the fingerprint before the pin was added, so it is taken again from the edited
  // project.
  pinned.plan.fingerprint = planFingerprint(pinned.project);
  AiState twoApart = apart();

  // Unit a:1 carries a:2, so its moving group is a stack. Naming an orientation at all is what
  // gets refused here, even index 0.
  AiRelocateAction rotatedStack = relocate({"a:1"}, AiZone::Keep);
  rotatedStack.orientationIndex = 0;
  AiRelocateAction forbidden = relocate({"a:1"}, AiZone::Keep);
  forbidden.orientationIndex = 5;  // an upright box has two orientations
  AiRelocateAction elsewhere = relocate({"a:1"}, AiZone::Keep);
  elsewhere.container = 3;
  // One target position cannot serve two units that do not rest on each other; in the state from
  // apart() these are two groups.
  AiRelocateAction twoGroups = relocate({"a:1", "a:2"}, AiZone::Keep);
  twoGroups.position = Point3{200, 0, 0};
  // The cube is 100 long, so from x = 550 it would reach 650 in a body of 600.
  AiRelocateAction outside = relocate({"a:2"}, AiZone::Keep);
  outside.position = Point3{550, 0, 0};
  AiRelocateAction full = relocate({"a:2"}, AiZone::Keep);
  full.container = 0;

  // Each row brings its own state, so no case depends on what an earlier one did.
  struct Case {
    std::string name;
    AiState state;
    std::vector<AiAction> actions;
    MessageId expected;
  };
  // Most rows break one rule, so the expected message shows which check answered. The second row
  // fails only because apply passes no version to restore. Unit a:3 does not exist, as the row has
  // a quantity of 2, and vehicle index 1 is one past the single vehicle. In the last row a
  // preference is added and removed again, which leaves nothing to apply.
  const std::vector<Case> cases = {
      {"restore with another action", stack(), {AiRestoreAction{1}, AiFleetAction{1}}, MessageId::AiRestoreSeparate},
      {"restore without the version", stack(), {AiRestoreAction{1}}, MessageId::AiRestoreSeparate},
      {"toggle given as text", stack(), {AiSettingAction{AiSettingField::FloorFirst, std::string("yes")}},
       MessageId::AiSettingNeedsToggle},
      {"unknown strategy", stack(), {AiSettingAction{AiSettingField::Strategy, std::string("dense")}},
       MessageId::AiUnknownSettingValue},
      {"strategy as a boolean", stack(), {AiSettingAction{AiSettingField::Strategy, true}},
       MessageId::AiUnknownSettingValue},
      {"custom body", stack(), {AiContainerAction{0, "custom"}}, MessageId::AiUnknownContainer},
      {"unknown preset", stack(), {AiContainerAction{0, "spaceship"}}, MessageId::AiUnknownContainer},
      {"vehicle not in the project", stack(), {AiContainerAction{1, "van"}}, MessageId::AiUnknownContainer},
      {"forgetting an unknown preference", stack(), {AiMemoryAction{"never", true}}, MessageId::AiPreferenceMissing},
      {"unknown cargo row", stack(), {AiCargoAction{"zz", AiCargoField::Name, std::string("x")}},
       MessageId::AiCargoNotFound},
      {"length as text", stack(), {AiCargoAction{"a", AiCargoField::Length, std::string("long")}},
       MessageId::AiNeedsNumber},
      {"length as null", stack(), {AiCargoAction{"a", AiCargoField::Length, std::monostate{}}},
       MessageId::AiNeedsNumber},
      {"stackable as a number", stack(), {AiCargoAction{"a", AiCargoField::Stackable, 1.0}},
       MessageId::AiNeedsYesNo},
      {"name as a number", stack(), {AiCargoAction{"a", AiCargoField::Name, 5.0}}, MessageId::AiInvalidCargoValue},
      {"unpinning a unit not in the plan", stack(), {AiPinAction{{"zz:1"}, false}}, MessageId::AiUnitNotInLayout},
      {"pinning a unit not in the plan", stack(), {AiPinAction{{"a:9"}, true}}, MessageId::AiUnitNotInLayout},
      {"relocating a unit not placed", stack(), {relocate({"a:3"}, AiZone::Door)}, MessageId::AiUnitsNotPlaced},
      {"moving set holds a pinned unit", pinned, {relocate({"r:2"}, AiZone::Door)}, MessageId::AiGroupPinned},
      {"position for two groups", twoApart, {twoGroups}, MessageId::AiPositionOneGroup},
      {"rotating a stack", stack(), {rotatedStack}, MessageId::AiRotateStack},
      {"forbidden orientation", twoApart, {forbidden}, MessageId::AiRotationForbidden},
      {"vehicle missing", twoApart, {elsewhere}, MessageId::AiContainerMissing},
      {"position out of the body", stack(), {outside}, MessageId::AiNoSpace},
      {"a known preference only", stack(), {AiMemoryAction{"x", false}, AiMemoryAction{"x", true}},
       MessageId::AiNoChanges},
  };
  for (const Case& c : cases) {
    const auto result = apply(c.state, c.actions);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().id, c.expected) << c.name << ": " << renderEnglish(result.error());
  }
  // The helper proposal sets the kind to Proposal, so this reply is altered and sent to
  // applyAiProposal directly. Its fleet action is well formed; the kind alone causes the refusal.
  AssistantReply answer = proposal({AiFleetAction{1}});
  answer.kind = AiReplyKind::Answer;
  const auto refused = applyAiProposal(AiApplyRequest{stack(), answer, stack(), std::nullopt}, options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().id, MessageId::AiNotProposal);
}

// A value of the right type but out of range is answered with the project validator's own message.
// The expected one is computed by making the same edit by hand and taking the first message, so
// the test holds no copy of its wording.
TEST(AiApplyProposal, RangeChecksAreValidations) {
  const auto result = apply(stack(), {AiCargoAction{"a", AiCargoField::Quantity, 0.0}});
  ASSERT_FALSE(result.ok());
  Project zero = stack().project;
  zero.cargo[0].quantity = 0;
  const std::vector<Message> expected = validateProject(zero);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(result.error(), expected.front());
}

TEST(AiApplyProposal, CargoCouplings) {
  // Switching upright off also opens the rotation to All; the two fields describe one choice and
  // must not contradict each other.
  const auto upright = apply(stack(), {AiCargoAction{"a", AiCargoField::Upright, false}});
  ASSERT_TRUE(upright.ok()) << renderEnglish(upright.error());
  EXPECT_FALSE(upright->project.cargo[0].upright);
  EXPECT_EQ(upright->project.cargo[0].rotation, Rotation::All);

  // The reverse coupling: a horizontal rotation goes with upright set. The null weight in the same
  // proposal clears the field, where a null length is refused in the table above.
  const auto rotation = apply(stack(), {AiCargoAction{"a", AiCargoField::Rotation, std::string("horizontal")},
                                        AiCargoAction{"a", AiCargoField::Weight, std::monostate{}}});
  ASSERT_TRUE(rotation.ok()) << renderEnglish(rotation.error());
  EXPECT_TRUE(rotation->project.cargo[0].upright);
  EXPECT_FALSE(rotation->project.cargo[0].weight.has_value());
  // The weight line: row name, the label key, the old value and the word "not set".
  const auto line = std::find_if(rotation->changes.begin(), rotation->changes.end(), [](const AiChangeLine& l) {
    return l.kind == AiChangeLine::Kind::Field && l.label.text == definition(MessageId::AiLabelWeight).key;
  });
  ASSERT_NE(line, rotation->changes.end());
  EXPECT_EQ(line->row, "Box");
  EXPECT_TRUE(line->label.translated);
  // The flag says whether the text is a catalogue key to translate. The old weight is plain text,
  // while the words "not set" are a key.
  EXPECT_EQ(line->from, (AiChangeText{"10", false}));
  EXPECT_EQ(line->to, (AiChangeText{std::string(definition(MessageId::AiWordNotSet).key), true}));
  EXPECT_EQ(aiChangeLineSource(*line), "Box: масса места 10 → не задано");

  // A roll has a round cross-section, so setting its length from 60 to 80 must carry the width
  // along to 80.
  CargoItem roll = rollRow("r", 60, 100);
  Project rolls = projectWith({roll}, body(600, 240, 260));
  const auto packed = packProject(rolls);
  const auto wider = apply(AiState{rolls, packed}, {AiCargoAction{"r", AiCargoField::Length, 80.0}});
  ASSERT_TRUE(wider.ok()) << renderEnglish(wider.error());
  EXPECT_EQ(wider->project.cargo[0].length, 80);
  EXPECT_EQ(wider->project.cargo[0].width, 80);
}

TEST(AiApplyProposal, ContainerAndFleetActions) {
  AiState s = stack();
  // A gap and an axle model are set to see which of them survives a change of vehicle. The plan is
  // packed anew below because both belong to the project it was made for.
  s.project.equipment.gap = 2;
  s.project.equipment.axles = defaultAxleModel(AxleKind::Rigid, 600);
  ASSERT_TRUE(validateProject(s.project).empty()) << renderEnglish(validateProject(s.project).front());
  s.plan = packProject(s.project);

  // A new preset keeps the gap of 2 but drops the axle model, which was made for a body 600 long.
  const auto van = apply(s, {AiContainerAction{0, "van"}});
  ASSERT_TRUE(van.ok()) << renderEnglish(van.error());
  EXPECT_EQ(van->project.equipment.preset, "van");
  EXPECT_EQ(van->project.equipment.gap, 2);
  EXPECT_FALSE(van->project.equipment.axles.has_value());
  EXPECT_FALSE(van->project.equipment.containerBalance.has_value());
  EXPECT_TRUE(std::any_of(van->changes.begin(), van->changes.end(),
                          [](const AiChangeLine& l) { return l.message.id == MessageId::AiContainerChanged; }));

  // Growing from one vehicle to three leaves the first with its axles, while the two added ones
  // take the gap but neither axles nor balance. The total of 3 stands in equipment.count, and each
  // copy counts as 1.
  const auto fleet = apply(s, {AiFleetAction{3}});
  ASSERT_TRUE(fleet.ok()) << renderEnglish(fleet.error());
  EXPECT_EQ(fleet->project.equipment.count, 3);
  ASSERT_TRUE(fleet->project.containers.has_value());
  ASSERT_EQ(fleet->project.containers->size(), 3u);
  EXPECT_TRUE((*fleet->project.containers)[0].axles.has_value());
  for (std::size_t i : {1u, 2u}) {
    const Equipment& copy = (*fleet->project.containers)[i];
    EXPECT_EQ(copy.count, 1);
    EXPECT_EQ(copy.gap, 2);
    EXPECT_FALSE(copy.axles.has_value());
    EXPECT_FALSE(copy.containerBalance.has_value());
  }
}

// Strategy is sent before FloorFirst, yet the lines come out the other way round. A floor rule
// that was unset reads as "not set" and not as "no", so a change from unset to false still gives a
// line.
TEST(AiApplyProposal, SettingLinesNameTheLabelAndBothValues) {
  const auto result = apply(stack(), {AiSettingAction{AiSettingField::Strategy, std::string("balanced")},
                                      AiSettingAction{AiSettingField::FloorFirst, false}});
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  std::vector<std::string> texts;
  for (const AiChangeLine& l : result->changes) {
    if (l.kind == AiChangeLine::Kind::Setting) texts.push_back(aiChangeLineSource(l));
  }
  // In the fixed order of the settings, whatever order the actions came in.
  EXPECT_EQ(texts, (std::vector<std::string>{"Приоритет пола: не задано → нет", "Стратегия: compact → balanced"}));
}

// Only r:3 is named, but it rests on r:1 and r:2, so they are pinned with it. It must come last in
// the list, after the units that hold it up.
TEST(AiApplyProposal, PinningARollInACradlePinsBothRollsFirst) {
  const AiState s = cradle();
  ASSERT_TRUE(verifyPlan(s.project, s.plan));
  const auto result = apply(s, {AiPinAction{{"r:3"}, true}});
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  ASSERT_TRUE(result->project.fixedPlacements.has_value());
  std::vector<std::string> ids;
  for (const Placement& f : *result->project.fixedPlacements) ids.push_back(f.unitId);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.back(), "r:3");
  EXPECT_EQ(result->changes.front().message.id, MessageId::AiFixedChanged);
}

// Only a:1 is named. The cube on top travels with it and keeps its height of 100, so two units
// count as changed.
TEST(AiApplyProposal, RelocationMovesWhatRestsOnTheUnit) {
  const auto result = apply(stack(), {relocate({"a:1"}, AiZone::Door)});
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  EXPECT_EQ(placed(result->plan, "a:1").x, 500);
  EXPECT_EQ(placed(result->plan, "a:1").z, 0);
  EXPECT_EQ(placed(result->plan, "a:2").x, 500);
  EXPECT_EQ(placed(result->plan, "a:2").z, 100);
  EXPECT_EQ(result->changedUnits, 2);
}

TEST(AiApplyProposal, DoorZoneWithAndWithoutFloorFirst) {
  // Floor first: the floor corner at the door end, beside the cube there.
  const auto floor = apply(apart(), {relocate({"a:2"}, AiZone::Door)});
  ASSERT_TRUE(floor.ok()) << renderEnglish(floor.error());
  // Unit a:1 fills y from 0 to 100 at the door, so the free floor corner is against the far wall:
  // 240 - 100 = 140.
  EXPECT_EQ(placed(floor->plan, "a:2").x, 500);
  EXPECT_EQ(placed(floor->plan, "a:2").y, 140);
  EXPECT_EQ(placed(floor->plan, "a:2").z, 0);
  // Floor first switched off: on top of that cube ties with the floor and
  // comes first in corner order (y = the wall before y = the far side).
  AiState off = apart();
  // The rule is switched off in the project and cleared in the plan, and the fingerprint is
  // renewed, so the plan still belongs to the edited project.
  off.project.floorFirst = false;
  off.plan.fingerprint = planFingerprint(off.project);
  off.plan.floorFirst = std::nullopt;
  const auto stacked = apply(off, {relocate({"a:2"}, AiZone::Door)});
  ASSERT_TRUE(stacked.ok()) << renderEnglish(stacked.error());
  EXPECT_EQ(placed(stacked->plan, "a:2").x, 500);
  EXPECT_EQ(placed(stacked->plan, "a:2").y, 0);
  EXPECT_EQ(placed(stacked->plan, "a:2").z, 100);
  EXPECT_EQ(stacked->changedUnits, 1);
}

// Saving a preference adds one change line and touches no cargo, so positions stay and the figures
// before and after compare equal.
TEST(AiApplyProposal, MemoryAloneKeepsThePlacements) {
  const AiState s = stack();
  const auto result = apply(s, {AiMemoryAction{"Heavy boxes first", false}});
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  ASSERT_EQ(result->changes.size(), 1u);
  EXPECT_EQ(result->changes[0].message.id, MessageId::AiPreferenceSaved);
  EXPECT_EQ(result->changes[0].message.params, std::vector<std::string>{"Heavy boxes first"});
  EXPECT_EQ(result->changedUnits, 0);
  ASSERT_EQ(result->plan.placements.size(), s.plan.placements.size());
  for (std::size_t i = 0; i < s.plan.placements.size(); ++i) {
    EXPECT_EQ(result->plan.placements[i].x, s.plan.placements[i].x);
    EXPECT_EQ(result->plan.placements[i].z, s.plan.placements[i].z);
  }
  EXPECT_EQ(result->before, result->after);
}

TEST(AiApplyProposal, GoalWithoutABetterCandidateKeepsThePlan) {
  // Nothing is blocked at the door, so no candidate can do better for access.
  const AiState s = apart();
  // The memory action gives the proposal something to change, so the result is a success even
  // though the goal finds no better plan.
  const auto result = apply(s, {AiMemoryAction{"keep the aisle", false}}, AiGoal::Access);
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  EXPECT_EQ(result->changedUnits, 0);
  EXPECT_EQ(result->after.loadingBlocked, 0);
}

// The older state is handed over as the version to restore, and its placements come back
// unchanged. Both units differ from the accepted plan: a:1 goes from x = 0 to 500 and a:2 from z =
// 100 to 0, hence 2.
TEST(AiApplyProposal, RestoreReturnsTheVersionWithLinesAgainstTheAccepted) {
  const AiState accepted = stack();
  const AiState older = apart();
  const AiApplyRequest request{accepted, proposal({AiRestoreAction{3}}), accepted, older};
  const auto result = applyAiProposal(request, options());
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  EXPECT_EQ(result->plan.placements, older.plan.placements);
  EXPECT_EQ(result->changedUnits, 2);
}

// Runs the default search and the reference search on the same random relocation and expects the
// same placements or the same error. The fixed seed lets a failing round be repeated.
TEST(AiRelocation, LazySearchMatchesTheFullCheck) {
  std::mt19937 random(20261216);
  int compared = 0, placedCount = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<CargoItem> rows;
    const int kinds = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < kinds; ++k) {
      // Lengths run from 40 to 120, widths from 40 to 100 and heights from 30 to 90, in steps of
      // 20. Against a body of 300 × 200 × 200 this gives both roomy and crowded plans.
      CargoItem row = boxRow("r" + std::to_string(k), 40 + static_cast<double>(random() % 5) * 20,
                             40 + static_cast<double>(random() % 4) * 20, 30 + static_cast<double>(random() % 4) * 20);
      row.quantity = 2 + static_cast<std::int64_t>(random() % 5);
      row.stackable = random() % 4 != 0;
      rows.push_back(row);
    }
    Project p = projectWith(rows, body(300, 200, 200, static_cast<double>(random() % 2) * 2));
    if (random() % 3 == 0) p.floorFirst = false;
    const Plan plan = packProject(p);
    // An empty plan offers no unit to pick, and the modulo below would divide by zero.
    if (plan.placements.empty()) continue;
    const Placement& pick = plan.placements[random() % plan.placements.size()];
    // The zone is cast from a number between 0 and 6, so a change to the list of zones has to be
    // matched here.
    AiRelocateAction action = relocate({pick.unitId}, static_cast<AiZone>(random() % 7));
    AiApplyOptions lazy, reference;
    reference.referenceRelocation = true;
    const auto a = relocateUnits(p, plan, action, lazy);
    const auto b = relocateUnits(p, plan, action, reference);
    ASSERT_EQ(a.ok(), b.ok()) << "round " << round;
    ++compared;
    if (a.ok()) {
      ++placedCount;
      EXPECT_EQ(a->placements, b->placements) << "round " << round;
    } else {
      EXPECT_EQ(a.error(), b.error());
    }
  }
  // Without these floors the test could pass by skipping rounds, or by comparing nothing but
  // refusals.
  EXPECT_GT(compared, 20);
  EXPECT_GT(placedCount, 10);
}

// The same relocation succeeds at y = 140 in the door zone test above. With a cap of one corner
// the search stops before it gets there and reports no space.
TEST(AiRelocation, CornerCapEndsWithNoSpace) {
  AiApplyOptions capped;
  capped.relocationCornerCap = 1;  // the first corner (the cube's own place at the door) is taken
  const auto result = relocateUnits(apart().project, apart().plan, relocate({"a:2"}, AiZone::Door), capped);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().id, MessageId::AiNoSpace);
}

// The states are made to differ in each kind of line once. State a alone has the row "Gone", a
// second vehicle and the old wish; state n alone has the row "New", a pin and the new wish, and
// lacks one placement.
TEST(AiChangeLines, InTheirOrderAgainstTheAcceptedState) {
  AiState a = stack();
  a.project.planningNotes = std::vector<std::string>{"old wish"};
  CargoItem gone = boxRow("g", 50, 50, 50);
  gone.name = "Gone";
  gone.quantity = 3;
  a.project.cargo.push_back(gone);
  a.project.equipment.count = 2;
  AiState n = stack();
  CargoItem added = boxRow("n", 50, 50, 50);
  added.name = "New";
  n.project.cargo.push_back(added);
  n.project.planningNotes = std::vector<std::string>{"new wish"};
  n.project.fixedPlacements = std::vector<Placement>{n.plan.placements[0]};
  n.plan.placements.pop_back();
  // Starts at -1 so that the 0 expected below proves the function wrote it. Unit a:1 stays where
  // it was, and the missing a:2 does not count as moved.
  std::int64_t moved = -1;
  const std::vector<AiChangeLine> lines = aiChangeLines(a, n, &moved);
  std::vector<std::string> texts;
  for (const AiChangeLine& l : lines) texts.push_back(aiChangeLineSource(l));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Позиция «Gone» (3 мест) удалена",
                       "Груз \"New\" добавлен",
                       "Контейнер 2: Body → удалён",
                       "Закреплённые места: 0 → 1",
                       "Пожелание сохранено: new wish",
                       "Пожелание удалено: old wish",
                       "Размещено мест: 2 → 1",
                   }));
  EXPECT_EQ(moved, 0);
  // The body name is a catalogue key, the word "removed" too; the index is plain.
  EXPECT_EQ(lines[2].translated, (std::vector<std::size_t>{1, 2}));
}

TEST(AiVehicleLists, ResizeBoundsAndCopies) {
  const std::vector<Equipment> one = vehicleList(stack().project);
  ASSERT_EQ(one.size(), 1u);
  // The values just outside both ends: a fleet holds from 1 to 10 vehicles.
  for (std::int64_t n : {0, 11}) {
    const auto r = resizeVehicleList(one, n);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().id, MessageId::TransportQuantityRange);
  }
  EXPECT_FALSE(resizeVehicleList({}, 2).ok());
  const auto two = resizeVehicleList(one, 2);
  ASSERT_TRUE(two.ok());
  // Writing the list into a project and reading it back must agree with the count, since the
  // project keeps both.
  const Project set = withVehicleList(stack().project, two.value());
  EXPECT_EQ(set.equipment.count, 2);
  EXPECT_EQ(vehicleList(set).size(), 2u);
  const auto back = resizeVehicleList(two.value(), 1);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->size(), 1u);
}

// A binding survives only if its unit exists in both projects. Before has a:1 and a:2; after has a
// quantity of 1, so a:2 and its code go.
TEST(AiUnitBindings, PruneKeepsOnlyUnitsOfBothProjects) {
  Project before = stack().project;
  Project after = before;
  after.cargo[0].quantity = 1;
  after.unitIdentifiers = UnitIdentifiers{{{"a:1", CodeKind::Barcode, "X1"}, {"a:2", CodeKind::Barcode, "X2"}}};
  const Project pruned = pruneUnitBindings(before, after);
  ASSERT_TRUE(pruned.unitIdentifiers.has_value());
  ASSERT_EQ(pruned.unitIdentifiers->bindings.size(), 1u);
  EXPECT_EQ(pruned.unitIdentifiers->bindings[0].unitId, "a:1");

  Project grown = after;
  grown.cargo[0].quantity = 3;
  grown.unitIdentifiers = UnitIdentifiers{{{"a:3", CodeKind::Barcode, "X3"}}};
  EXPECT_TRUE(pruneUnitBindings(before, grown).unitIdentifiers->bindings.empty());  // a:3 was not in `before`

  // With another project id the bindings go as a whole, even that of a:1, whose unit exists on
  // both sides.
  Project other = after;
  other.id = "q";
  EXPECT_TRUE(pruneUnitBindings(before, other).unitIdentifiers->bindings.empty());

  // When nothing has to go, the project comes back equal in every field.
  Project kept = before;
  kept.unitIdentifiers = UnitIdentifiers{{{"a:2", CodeKind::Barcode, "X2"}}};
  EXPECT_EQ(pruneUnitBindings(before, kept), kept);
}

TEST(AiApplyOperation, AnswersResultOrMessages) {
  const AiState s = stack();
  json::Object state;
  state.set("project", toJson(s.project));
  state.set("plan", toJson(s.plan));
  // The action text is spliced between the brackets of the array, so a caller can pass several
  // actions separated by commas. The same state is sent as current and as accepted.
  const auto request = [&](const std::string& action) {
    json::Object r;
    r.set("project", toJson(s.project));
    r.set("plan", toJson(s.plan));
    r.set("accepted", state);
    auto output = json::parse(R"({"kind":"proposal","reply":"ok","questions":[],"actions":[)" + action +
                              R"(],"goal":"none"})");
    r.set("output", output.value());
    return json::write(json::Value(r)).value();
  };
  const auto answer = json::parse(call("ai.applyProposal", request(R"({"type":"memory","text":"Load rolls last","remove":false})")));
  ASSERT_TRUE(answer.ok());
  const json::Value* value = answer.value().find("value");
  // The streamed call runs only when the check fails, so it costs nothing on success.
  ASSERT_NE(value, nullptr) << call("ai.applyProposal", request("{}"));
  const json::Value* result = value->find("result");
  ASSERT_NE(result, nullptr);
  const json::Value& line = result->find("changes")->asArray().at(0);
  EXPECT_EQ(line.find("key")->asString(), definition(MessageId::AiPreferenceSaved).key);
  EXPECT_EQ(result->find("changedUnits")->asNumber(), 0);

  // A refusal is still an answered request: the messages arrive inside value, in the place where a
  // success has result.
  const auto refused = json::parse(call("ai.applyProposal", request(R"({"type":"fleet","count":1},{"type":"restore","number":2})")));
  ASSERT_TRUE(refused.ok());
  const json::Value* messages = refused.value().find("value")->find("messages");
  ASSERT_NE(messages, nullptr);
  EXPECT_EQ(messages->asArray().at(0).find("key")->asString(), definition(MessageId::AiRestoreSeparate).key);

  // A malformed reply is a request fault, not a refusal.
  const auto fault = json::parse(call("ai.applyProposal", request(R"({"type":"fleet","count":99})")));
  ASSERT_TRUE(fault.ok());
  EXPECT_FALSE(fault.value().find("ok")->asBool());
}

}  // namespace
}  // namespace qb::engine
