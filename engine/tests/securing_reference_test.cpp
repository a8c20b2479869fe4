/*
 * Tests how many tie-down straps a placed unit needs, and the checks that withhold that number.
 * The fixture holds one project and one plan; a test changes the cargo first, then renews the
 * plan's fingerprint, then adds cases, because a case is bound to the state it finds. A case must
 * still be current, fit the model and have its inputs complete and plausible before a count is
 * given. The last tests drive the same functions through their JSON operations.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "analysis/securing.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// Gives predictable bytes in place of random ones. The counter lives in the closure and runs on
// from call to call, wrapping from 255 to 0. Cases in one project need different starts, since
// equal starts give equal ids.
RandomBytes counting(std::uint8_t start = 0) {
  return [n = start](std::span<std::uint8_t> out) mutable {
    for (std::uint8_t& b : out) b = n++;
  };
}

// Keeps the order but drops message arguments, so tests compare which messages appear and in what
// sequence.
std::vector<MessageId> ids(const std::vector<Message>& list) {
  std::vector<MessageId> out;
  for (const Message& m : list) out.push_back(m.id);
  return out;
}

// A case with every input given: friction 0.4, LC 2,500 daN, STF 500 daN,
// measured 450/480 daN at 90°, anchors 20 × 2,500 daN, operator's minimum 2.
SecuringCase completeCase(std::string unitId, std::uint8_t seed) {
  SecuringCase c = newSecuringCase(std::move(unitId), counting(seed));
  c.name = "Case";
  c.profile = SecuringProfile::IruRoadTopOver2014;
  c.vehicleReference = "Trailer certificate 7";
  c.friction = {0.4, "Friction table"};
  c.restraint = {2500.0, 500.0, 450.0, 480.0, 90.0, "Strap label", "Tension gauge"};
  c.anchors = {2500.0, std::int64_t{20}, "Body certificate"};
  c.minimum = {std::int64_t{2}, "Operator rule"};
  c.confirmations = {true, true, true, true, true, true, true};
  return c;
}

// Three 100 cm cubes of 1,000 kg: box:1 on the floor with box:2 on top of it,
// box:3 alone on the floor. Cases are bound to the current plan.
class SecuringEvaluateTest : public ::testing::Test {
 public:
  // Tests also call this midway to undo their changes: it replaces the whole project, and the
  // plan's placements and fingerprint.
  void SetUp() override {
    CargoItem row = boxRow("box", 100, 100, 100);
    row.quantity = 3;
    row.weight = 1000.0;
    project = projectWith({row}, body(600, 240, 260));
    plan.placements = {unit("box", 1, 0, 0, 0, 100, 100, 100), unit("box", 2, 0, 0, 100, 100, 100, 100),
                       unit("box", 3, 200, 0, 0, 100, 100, 100)};
    // Taken once the cargo is set and before securing data exist. Cases added later do not outdate
    // the plan, so securing data are not part of what the fingerprint covers.
    plan.fingerprint = planFingerprint(project);
    project.securing = newSecuringData(counting(0x40));
  }

  // Adds a bound case for the unit and returns its index.
  std::size_t addCase(SecuringCase c) {
    // Binds to the project and plan as they stand now, so cargo and placements must be final
    // before this call. If binding is refused the test fails, but the case is still added,
    // unbound, and the returned index stays valid.
    const auto binding = bindSecuringCase(project, &plan, c.unitId, project.securing->epoch);
    EXPECT_TRUE(binding) << renderEnglish(binding.error());
    if (binding) c.binding = binding.value();
    project.securing->cases.push_back(std::move(c));
    return project.securing->cases.size() - 1;
  }

  // Clears earlier cases so that exactly one result is expected. Fatal assertions need a void
  // function, so an empty list yields a blank result here; calling front() on it would be
  // undefined.
  SecuringCaseResult evaluateOne(const SecuringCase& c) {
    project.securing->cases.clear();
    addCase(c);
    const auto results = evaluateSecuringCases(project, &plan);
    EXPECT_EQ(results.size(), 1u);
    return results.empty() ? SecuringCaseResult{} : results.front();
  }

  Project project;
  Plan plan;
};

TEST_F(SecuringEvaluateTest, ComputesTheReferenceCount) {
  const SecuringCaseResult r = evaluateOne(completeCase("box:3", 1));
  EXPECT_EQ(r.status, SecuringStatus::ReferenceCalculated);
  EXPECT_TRUE(r.reasons.empty());
  EXPECT_TRUE(r.missing.empty());
  EXPECT_EQ(r.container, 0);
  EXPECT_EQ(r.massKg, 1000.0);
  EXPECT_EQ(r.localCenter, (Point3{50, 50, 50}));
  EXPECT_EQ(r.creditedPretensionDaN, 450.0);      // the least of STF and both legs
  EXPECT_EQ(r.perStrapFrictionDaN, 360.0);        // 2 × 0.4 × sin 90° × 450
  ASSERT_TRUE(r.directions[0].demandDaN);
  EXPECT_DOUBLE_EQ(*r.directions[0].demandDaN, 490.5);  // (0.8 − 0.4) × 1,000 × 9.81 × 1.25 / 10
  // 490.5 / 360 = 1.3625, and a part of a strap counts as a whole one, so 2 are needed.
  EXPECT_DOUBLE_EQ(*r.directions[0].rawStraps, 490.5 / 360);
  EXPECT_EQ(r.directions[0].slidingStraps, 2.0);
  // The same formula with 0.5 − 0.4 and the factor 1.1 gives 107.91 daN, under a third of what one
  // strap holds. The comparison is approximate because 0.5 − 0.4 is not exactly 0.1 in binary.
  EXPECT_DOUBLE_EQ(*r.directions[1].demandDaN, 0.1 * 1000 * 9.81 * 1.1 / 10);
  EXPECT_EQ(r.directions[1].slidingStraps, 1.0);
  for (const SecuringDirectionResult& d : r.directions) {
    EXPECT_EQ(d.tippingLeverCm, 50.0) << d.key;
    EXPECT_EQ(d.cgHeightCm, 50.0) << d.key;
    // Stable means that the lever exceeds the centre height times the direction's factor: forward,
    // 50 against 50 × 0.8 = 40.
    EXPECT_EQ(d.stable, true) << d.key;
  }
  // The most demanding direction decides: 2 straps with two anchors each. The operator's minimum
  // of 2 does not raise that, while the 5 below does.
  EXPECT_EQ(r.candidateCount, 2);
  EXPECT_EQ(r.requiredAnchorCount, 4);
  EXPECT_EQ(r.referenceCount, 2);
  EXPECT_EQ(r.sourceReference, "IRU CIT-2014 version 01 · EQ10 · p.39");

  SecuringCase higherMinimum = completeCase("box:3", 1);
  higherMinimum.minimum.straps = 5;
  EXPECT_EQ(evaluateOne(higherMinimum).referenceCount, 5);
}

// Forward needs the most friction, 0.8, so from there on nothing is left for straps to hold. At
// 0.95 the difference would be −0.15, yet the demand must be 0 and not negative.
TEST_F(SecuringEvaluateTest, FrictionOfPointEightOrMoreLeavesTheOperatorsMinimum) {
  for (const double friction : {0.8, 0.95}) {
    SecuringCase c = completeCase("box:3", 1);
    c.friction.value = friction;
    c.minimum.straps = 3;
    const SecuringCaseResult r = evaluateOne(c);
    ASSERT_EQ(r.status, SecuringStatus::ReferenceCalculated) << friction;
    for (const SecuringDirectionResult& d : r.directions) {
      EXPECT_EQ(d.demandDaN, 0.0) << friction << " " << d.key;
      EXPECT_EQ(d.slidingStraps, 0.0) << friction << " " << d.key;
    }
    EXPECT_EQ(r.referenceCount, 3) << friction;
  }
}

TEST_F(SecuringEvaluateTest, PlausibilityBoundaries) {
  struct Case {
    const char* name;
    std::function<void(SecuringCase&)> change;
    std::vector<MessageId> reasons;  // empty: computed
  };
  // Rows start from a complete case and list the full set of reasons in order, so an extra reason
  // fails too. Values exactly on a bound pass. With LC zero, half of LC is zero as well, which
  // puts both STF and the leg readings out of range.
  const Case cases[] = {
      {"STF exactly 10 % of LC", [](SecuringCase& c) { c.restraint.stfDaN = 250.0; }, {}},
      {"STF 10 % of LC in decimals, one bit below in binary",
       [](SecuringCase& c) {
         // Anchor capacity moves along with LC; left at 2500 it would be weaker than 3333.3 and
         // add the anchor reason.
         c.restraint.lcDaN = c.anchors.capacityDaN = 3333.3;
         c.restraint.stfDaN = 333.33;  // 0.1 × 3333.3 is 333.33000000000004
       },
       {}},
      {"STF 9.99 % of LC", [](SecuringCase& c) { c.restraint.stfDaN = 249.75; }, {MessageId::SecuringCheckLcStf}},
      {"STF exactly 50 % of LC",
       [](SecuringCase& c) { c.restraint.stfDaN = 1250.0; }, {}},
      {"STF above 50 % of LC", [](SecuringCase& c) { c.restraint.stfDaN = 1250.5; }, {MessageId::SecuringCheckLcStf}},
      {"LC of zero",
       [](SecuringCase& c) { c.restraint.lcDaN = 0.0; },
       {MessageId::SecuringCheckLcStf, MessageId::SecuringMeasuredPretension}},
      {"a leg at exactly 50 % of LC", [](SecuringCase& c) { c.restraint.measuredRightDaN = 1250.0; }, {}},
      {"a leg above 50 % of LC",
       [](SecuringCase& c) { c.restraint.measuredLeftDaN = 1250.5; }, {MessageId::SecuringMeasuredPretension}},
      {"a leg of zero",
       [](SecuringCase& c) { c.restraint.measuredRightDaN = 0.0; }, {MessageId::SecuringMeasuredPretension}},
      {"angle 30°", [](SecuringCase& c) { c.restraint.angleDegrees = 30.0; }, {}},
      {"angle 29.9°", [](SecuringCase& c) { c.restraint.angleDegrees = 29.9; }, {MessageId::SecuringAngleRange}},
      {"zero friction", [](SecuringCase& c) { c.friction.value = 0.0; }, {MessageId::SecuringZeroFriction}},
      {"more than 1,000 straps",
       [](SecuringCase& c) {
         c.friction.value = 0.01;  // 968.7 daN forward against 0.2 daN a strap
         // One strap holds 2 × 0.01 × 10 = 0.2 daN, so more than 4,800 would be needed. STF 10 is
         // exactly 10 % of LC 100, which leaves the count as the only reason; the 20 anchors are
         // not also reported as too few.
         c.restraint = {100.0, 10.0, 10.0, 10.0, 90.0, "Strap label", "Tension gauge"};
       },
       {MessageId::SecuringCountBeyondLimits}},
      {"anchors exactly two per strap", [](SecuringCase& c) { c.anchors.count = 4; }, {}},
      {"anchors one short", [](SecuringCase& c) { c.anchors.count = 3; }, {MessageId::SecuringAnchorsPerStrap}},
      {"anchors weaker than LC",
       [](SecuringCase& c) { c.anchors.capacityDaN = 2499.0; }, {MessageId::SecuringAnchorsPerStrap}},
  };
  for (const Case& c : cases) {
    SecuringCase input = completeCase("box:3", 1);
    c.change(input);
    const SecuringCaseResult r = evaluateOne(input);
    EXPECT_EQ(ids(r.reasons), c.reasons) << c.name;
    EXPECT_EQ(r.status, c.reasons.empty() ? SecuringStatus::ReferenceCalculated : SecuringStatus::Unsupported)
        << c.name;
    EXPECT_EQ(r.referenceCount.has_value(), c.reasons.empty()) << c.name;
  }
  // At 30° a strap holds half as much: 2 × 0.4 × 0.5 × 450 = 180 daN, so 490.5 daN take 3.
  SecuringCase low = completeCase("box:3", 1);
  low.restraint.angleDegrees = 30.0;
  const SecuringCaseResult r = evaluateOne(low);
  // Exact equality works because the sine of 30° comes out as exactly 0.5.
  EXPECT_EQ(r.perStrapFrictionDaN, 180.0);
  EXPECT_EQ(r.referenceCount, 3);
}

TEST_F(SecuringEvaluateTest, ATallBoxIsNotStableForward) {
  project.cargo[0].height = 200;
  // Given in the box's own axes. Its x of 70 becomes the forward lever and 100 − 70 = 30 the
  // opposite one, so forward points towards x = 0.
  project.cargo[0].massCenter = Point3{70, 50, 100};
  // Two stacked boxes of 200 now reach 400, above the fixture's body height of 260.
  project.equipment.height = project.equipment.doorHeight = 500;
  for (Placement& p : plan.placements) {
    p.height = 200;
    // Lifts box:2 so that it still rests on top of box:1.
    if (p.z > 0) p.z = 200;
  }
  plan.fingerprint = planFingerprint(project);
  const SecuringCaseResult r = evaluateOne(completeCase("box:3", 1));
  EXPECT_EQ(r.status, SecuringStatus::Unsupported);
  EXPECT_EQ(ids(r.reasons), std::vector<MessageId>{MessageId::SecuringStabilityUnconfirmed});
  EXPECT_EQ(r.directions[0].tippingLeverCm, 70.0);
  EXPECT_EQ(r.directions[0].cgHeightCm, 100.0);
  EXPECT_EQ(r.directions[0].stable, false);  // 70 is not above 100 × 0.8
  EXPECT_EQ(r.directions[1].tippingLeverCm, 30.0);
  EXPECT_EQ(r.directions[2].stable, false);  // 50 is not above 100 × 0.5 either
  // Levers and heights are still reported, but an unstable unit ends the calculation before
  // friction and strap counts.
  EXPECT_FALSE(r.perStrapFrictionDaN);
  EXPECT_FALSE(r.candidateCount);
}

TEST_F(SecuringEvaluateTest, ModelLimitsMakeTheCaseUnsupported) {
  struct Case {
    const char* name;
    std::string unitId;
    std::function<void(Project&)> change;
    std::vector<MessageId> reasons;
  };
  const Case cases[] = {
      {"stacked on another unit", "box:2", [](Project&) {}, {MessageId::SecuringModelFloor}},
      {"cargo on top", "box:1", [](Project&) {}, {MessageId::SecuringModelCargoAbove}},
      {"may lie on its side", "box:3", [](Project& p) { p.cargo[0].upright = false; },
       {MessageId::SecuringModelRigidBox}},
      {"bearing area below the footprint", "box:3", [](Project& p) { p.cargo[0].bearingArea = 9999.0; },
       {MessageId::SecuringModelBearingArea}},
  };
  for (const Case& c : cases) {
    // The change must come before the fingerprint and the binding, or the case would be stale
    // instead of unsupported.
    c.change(project);
    plan.fingerprint = planFingerprint(project);
    const SecuringCaseResult r = evaluateOne(completeCase(c.unitId, 1));
    EXPECT_EQ(r.status, SecuringStatus::Unsupported) << c.name;
    EXPECT_EQ(ids(r.reasons), c.reasons) << c.name;
    EXPECT_FALSE(r.localCenter) << c.name;  // nothing computed
    // Rebuilds the shared project for the next row; otherwise upright = false would carry over
    // into the bearing area row.
    SetUp();
  }
  // A full bearing area is no limit.
  project.cargo[0].bearingArea = 10000.0;
  // The footprint is 100 × 100 = 10,000 cm², so 9,999 was refused above and equality passes.
  plan.fingerprint = planFingerprint(project);
  EXPECT_EQ(evaluateOne(completeCase("box:3", 1)).status, SecuringStatus::ReferenceCalculated);
}

TEST_F(SecuringEvaluateTest, MissingInputsAreListedInLabelOrder) {
  // Zero weight counts as mass not given, although the result still reports massKg as 0.
  project.cargo[0].weight = 0.0;
  plan.fingerprint = planFingerprint(project);
  const std::vector<MessageId> all = {
      MessageId::SecuringMissingMass,          MessageId::SecuringMissingProfile,
      MessageId::SecuringMissingVehicle,       MessageId::SecuringMissingFriction,
      MessageId::SecuringMissingStrap,         MessageId::SecuringMissingPretension,
      MessageId::SecuringMissingAngle,         MessageId::SecuringMissingAnchors,
      MessageId::SecuringMissingMinimum,       MessageId::SecuringMissingRoadMode,
      MessageId::SecuringMissingRigidBody,     MessageId::SecuringMissingBaseContact,
      MessageId::SecuringMissingPackaging,     MessageId::SecuringMissingIndependentAnchors,
      MessageId::SecuringMissingSymmetricPaths, MessageId::SecuringMissingForwardDirection,
  };
  const SecuringCaseResult empty = evaluateOne(newSecuringCase("box:3", counting(1)));
  EXPECT_EQ(empty.status, SecuringStatus::Incomplete);
  EXPECT_EQ(ids(empty.missing), all);
  EXPECT_TRUE(empty.reasons.empty());
  EXPECT_EQ(empty.massKg, 0.0);
  // Brings back the 1,000 kg, or the missing mass would join each list below.
  SetUp();

  // A blank text counts as missing; the plausibility checks do not run on
  // what is missing (LC 0 would otherwise be reported).
  SecuringCase blankSource = completeCase("box:3", 1);
  // One blank source makes the whole friction input missing, even though its value of 0.4 is
  // there.
  blankSource.friction.source = " \t";
  blankSource.restraint.lcDaN = 0.0;
  blankSource.restraint.measuredLeftDaN = std::nullopt;
  const SecuringCaseResult r = evaluateOne(blankSource);
  EXPECT_EQ(r.status, SecuringStatus::Incomplete);
  EXPECT_EQ(ids(r.missing), (std::vector<MessageId>{MessageId::SecuringMissingFriction,
                                                    MessageId::SecuringMissingPretension}));
  EXPECT_TRUE(r.reasons.empty());

  // A model limit wins over missing inputs, which stay listed.
  SecuringCase stacked = completeCase("box:2", 1);
  stacked.vehicleReference = "";
  const SecuringCaseResult s = evaluateOne(stacked);
  EXPECT_EQ(s.status, SecuringStatus::Unsupported);
  EXPECT_EQ(ids(s.reasons), std::vector<MessageId>{MessageId::SecuringModelFloor});
  EXPECT_EQ(ids(s.missing), std::vector<MessageId>{MessageId::SecuringMissingVehicle});
}

TEST_F(SecuringEvaluateTest, CasesGoStaleWithThePlan) {
  addCase(completeCase("box:3", 1));
  addCase(completeCase("box:1", 2));
  // Pairs status and reasons in case order, so one comparison covers a whole evaluation.
  const auto statuses = [&](const Project& p, const Plan* l) {
    std::vector<std::pair<SecuringStatus, std::vector<MessageId>>> out;
    for (const SecuringCaseResult& r : evaluateSecuringCases(p, l)) out.emplace_back(r.status, ids(r.reasons));
    return out;
  };
  using Row = std::pair<SecuringStatus, std::vector<MessageId>>;
  const Row staleFor{SecuringStatus::Stale, {MessageId::PlanNotCurrent}};
  const Row bindAgain{SecuringStatus::Stale, {MessageId::SecuringBindAgain}};
  const Row changed{SecuringStatus::Stale, {MessageId::SecuringPhysicalChanged}};

  // A unit moved: renewing the epoch makes every case stale, the unmoved one too.
  Plan moved = plan;
  // Index 2 is box:3, moved from x = 200 to 300, while box:1 stays. The project is unchanged, so
  // the copied fingerprint still matches and the plan counts as current.
  moved.placements[2].x = 300;
  // Takes the state before and after the move. Starting at 0x90 and not at the fixture's 0x40
  // makes the new epoch differ. The digest no longer fits either, yet the epoch mismatch is what
  // gets reported.
  const Project renewed = renewSecuringEpoch(project, &plan, project, &moved, counting(0x90));
  EXPECT_NE(renewed.securing->epoch, project.securing->epoch);
  EXPECT_EQ(statuses(renewed, &moved), (std::vector<Row>{bindAgain, bindAgain}));
  // Without renewal the moved unit's vehicle no longer matches its digest.
  EXPECT_EQ(statuses(project, &moved), (std::vector<Row>{changed, changed}));

  // No plan, a stale plan: every case waits for a current plan.
  EXPECT_EQ(statuses(project, nullptr), (std::vector<Row>{staleFor, staleFor}));
  Project heavier = project;
  heavier.cargo[0].weight = 1001.0;
  EXPECT_EQ(statuses(heavier, &plan), (std::vector<Row>{staleFor, staleFor}));

  // A case without binding, and one whose unit left the plan.
  Project unbound = project;
  unbound.securing->cases[0].binding = std::nullopt;
  // The row has 3 units, so box:4 is placed nowhere. The case keeps the binding made for box:1,
  // yet the absence is what gets reported, and without a placed unit there is no container to
  // name.
  unbound.securing->cases[1].unitId = "box:4";
  const auto results = evaluateSecuringCases(unbound, &plan);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(ids(results[0].reasons), std::vector<MessageId>{MessageId::SecuringBindAgain});
  EXPECT_EQ(results[0].container, 0);
  EXPECT_EQ(ids(results[1].reasons), std::vector<MessageId>{MessageId::SecuringNoLongerPlaced});
  EXPECT_FALSE(results[1].container);

  // No securing data, or data that fail their record rules: no results.
  Project duplicate = project;
  // A repeated id invalidates the securing data as a whole, so even the first case yields no
  // result.
  duplicate.securing->cases[1].id = duplicate.securing->cases[0].id;
  EXPECT_TRUE(evaluateSecuringCases(duplicate, &plan).empty());
  Project none = project;
  none.securing = std::nullopt;
  EXPECT_TRUE(evaluateSecuringCases(none, &plan).empty());
}

TEST(SecuringSine, MatchesTheLibraryAndIsExactWhereItMatters) {
  // A sine taken in radians can miss 0.5 by the last bit, because π / 6 is rounded. The strap
  // tests compare exactly and depend on these angles.
  EXPECT_EQ(sineOfDegrees(30), 0.5);
  EXPECT_EQ(sineOfDegrees(90), 1.0);
  EXPECT_EQ(sineOfDegrees(0), 0.0);
  for (const double a : {1.0, 29.9, 30.1, 44.99, 45.0, 45.01, 60.0, 72.5, 89.9}) {
    // Between 0.5 and 1 neighbouring doubles are about 1.1e-16 apart, so the tolerance allows a
    // difference of one step there.
    EXPECT_NEAR(sineOfDegrees(a), std::sin(a * 3.141592653589793 / 180), 2e-16) << a;
  }
}

TEST(SecuringOperations, IdsComeFromTheRequestsRandomBytes) {
  // Rising bytes make the fixed digits of a version 4 UUID visible: byte 06 becomes 46 for the
  // version and 08 becomes 88 for the variant, while the others pass through unchanged.
  const std::string hex = "000102030405060708090a0b0c0d0e0f";
  EXPECT_EQ(securingNewDataOperation(R"({"random":")" + hex + R"("})"),
            R"({"cases":[],"epoch":"00010203-0405-4607-8809-0a0b0c0d0e0f","version":1})");
  const auto made = json::parse(securingNewCaseOperation(R"({"unitId":"a:1","random":")" + hex + R"("})"));
  ASSERT_TRUE(made);
  EXPECT_EQ(*made.value().find("id")->string(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
  EXPECT_EQ(*made.value().find("unitId")->string(), "a:1");
  EXPECT_TRUE(made.value().find("binding")->isNull());
  // Too few bytes, digits that are not hexadecimal and a missing field must each throw, not yield
  // an id from other bytes.
  for (const std::string bad : {R"({"random":"0001"})", R"({"random":"zz"})", R"({})"}) {
    EXPECT_THROW(securingNewDataOperation(bad), std::runtime_error) << bad;
  }
}

TEST_F(SecuringEvaluateTest, BindOperationAnswersABindingOrAMessage) {
  // An unfinished JSON object ending in a comma: each request below adds its unitId and the
  // closing brace.
  const std::string records = R"({"project":)" + canonicalJson(toJson(project)) + R"(,"plan":)" +
                              canonicalJson(toJson(plan)) + R"(,"epoch":")" + project.securing->epoch + R"(",)";
  const auto bound = json::parse(securingBindOperation(records + R"("unitId":"box:3"})"));
  ASSERT_TRUE(bound);
  const json::Value* binding = bound.value().find("binding");
  ASSERT_NE(binding, nullptr);
  // Matching a digest computed directly for container 0 shows that project and plan survive the
  // trip through JSON.
  EXPECT_EQ(*binding->find("physicalDigest")->string(), physicalDigest(project, plan, 0));
  // A unit that is not placed is an ordinary answer carrying a message, not an exception. Only the
  // message key is compared.
  const auto refused = json::parse(securingBindOperation(records + R"("unitId":"box:9"})"));
  ASSERT_TRUE(refused);
  ASSERT_NE(refused.value().find("message"), nullptr);
  EXPECT_EQ(*refused.value().find("message")->find("key")->string(), definition(MessageId::SelectPlacedUnit).key);
}

TEST_F(SecuringEvaluateTest, EvaluateOperationReadsThePlainRecords) {
  addCase(completeCase("box:3", 1));
  const std::string projectJson = canonicalJson(toJson(project));
  const std::string planJson = canonicalJson(toJson(plan));
  json::Array expected;
  // The expected list comes from a direct call, so this test covers the reading and writing of
  // JSON and leaves the figures to the tests above.
  for (const SecuringCaseResult& r : evaluateSecuringCases(project, &plan)) expected.push_back(toJson(r));
  EXPECT_EQ(securingEvaluateOperation(R"({"project":)" + projectJson + R"(,"plan":)" + planJson + "}"),
            canonicalJson(json::Value(std::move(expected))));
  // Securing data that fail their rules give nothing, even inside a broken project.
  EXPECT_EQ(securingEvaluateOperation(R"({"project":{"securing":{"version":2}}})"), "[]");
  // A project that is not one: every case waits for a current plan.
  json::Value broken = toJson(project);
  // A string in place of the cargo list makes the project unreadable, while its securing data can
  // still be read and list one case. The request carries no plan either.
  broken.asObject().set("cargo", "none");
  const auto answer = json::parse(securingEvaluateOperation(R"({"project":)" + canonicalJson(broken) + "}"));
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer.value().array()->size(), 1u);
  EXPECT_EQ(*(*answer.value().array())[0].find("status")->string(), "stale");
}

}  // namespace
}  // namespace qb::engine
