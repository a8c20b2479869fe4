/*
 * Checks where the cargo's centre of mass lies, how its mass divides between the front and rear
 * halves, and how both are graded against a balance profile. Most tests change the fixture's
 * project or plan, seal it, and run the check through the JSON form of both. In the result, row 0
 * is the longitudinal offset, row 2 the height of the centre and row 3 the half-mass share. The
 * figures do not need a profile; it supplies the limits they are graded by.
 */
#include "analysis/balance.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis.hpp"
#include "engine/api.hpp"
#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// A 1,200 cm body; rows "a" and "b" of one 100 cm box each, 10 kg apiece.
class BalanceTest : public ::testing::Test {
 public:
  // Several tests call this again between cases. The plan is cleared as a whole because some cases
  // add unplaced units, which setting the placements alone would leave behind.
  void SetUp() override {
    plan = Plan{};
    project = projectWith({boxRow("a", 100, 100, 100), boxRow("b", 100, 100, 100)}, body(1200, 240, 260));
    place(0, 600);
  }
  // Puts "a" at x = a and "b" at x = b on the floor, side by side in Y.
  void place(double a, double b) {
    // The boxes occupy 0 to 100 and 120 to 220 across the body, so they cannot overlap whatever x
    // values are chosen, including equal ones.
    plan.placements = {unit("a", 1, a, 0, 0, 100, 100, 100), unit("b", 1, b, 120, 0, 100, 100, 100)};
    plan.placements[1].step = 2;
    seal();
  }
  void seal() { plan.fingerprint = planFingerprint(project); }
  // Sets the profile together with the preset, because the built-in profile is refused on some
  // vehicles: with the "custom" preset it ends in a sea-only error. The profile is taken by value,
  // so a caller can amend its own copy and pass it again.
  void profile(ContainerBalanceProfile p, std::string preset = "40dc") {
    project.equipment.preset = std::move(preset);
    project.equipment.containerBalance = std::move(p);
    seal();
  }
  // Goes through JSON on purpose, so that an invalid project also reaches the check as it would
  // from the interface.
  ContainerBalanceResult check(double container = 0) {
    const json::Value planValue = toJson(plan);
    return containerBalanceCheck(toJson(project), &planValue, container);
  }
  static ContainerBalanceProfile custom(std::string reference, BalanceLimits limits) {
    ContainerBalanceProfile p = defaultBalanceProfile(BalanceProfileKind::Custom);
    p.reference = std::move(reference);
    p.limits = limits;
    return p;
  }
  Project project;
  Plan plan;
};

// The fingerprint is judged before the geometry. Moving the box out of the body leaves the
// fingerprint valid and gives Unverified; changing the weight afterwards gives Stale, although the
// box is still outside.
TEST(PlanCurrencyTest, MissingStaleUnverifiedCurrent) {
  Project project = projectWith({boxRow("a", 100, 100, 100)}, body(1200, 240, 260));
  Plan plan;
  plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100)};
  plan.fingerprint = planFingerprint(project);
  EXPECT_EQ(planCurrency(project, nullptr), PlanCurrency::Missing);
  EXPECT_EQ(planCurrency(project, &plan), PlanCurrency::Current);
  plan.placements[0].x = 1150;  // beyond the body
  EXPECT_EQ(planCurrency(project, &plan), PlanCurrency::Unverified);
  project.cargo[0].weight = 11.0;
  EXPECT_EQ(planCurrency(project, &plan), PlanCurrency::Stale);
  EXPECT_EQ(renderEnglish(planNotCurrentMessage()), "Calculate an up-to-date plan first.");
}

TEST_F(BalanceTest, NoProfileStillGivesCentreAndHalves) {
  const ContainerBalanceResult r = check();
  EXPECT_EQ(r.status, BalanceStatus::Calculated);
  EXPECT_FALSE(r.reason);
  EXPECT_FALSE(r.configured);
  EXPECT_FALSE(r.profile);
  EXPECT_EQ(r.placed, 2);
  EXPECT_EQ(r.cargoMass, 20.0);
  ASSERT_TRUE(r.cargoCenter);
  // Equal masses make this the midpoint of the two box centres: x = (50 + 650) / 2 = 350, y = (50
  // + 170) / 2 = 110, and z = 50.
  EXPECT_EQ(*r.cargoCenter, (Point3{350, 110, 50}));
  EXPECT_TRUE(r.uniformDensityAssumed);
  EXPECT_EQ(r.halves.front.minKg, 10);
  EXPECT_EQ(r.halves.rear.minKg, 10);
  EXPECT_EQ(r.halves.front.maxPercent, 50.0);
  EXPECT_EQ(r.rows[3].value, 50.0);
  // Without a profile there are no limits, so the rows carry figures but no verdict.
  for (const BalanceRow& row : r.rows) {
    EXPECT_EQ(row.status, BalanceRowStatus::NotSet) << row.key;
    EXPECT_FALSE(row.limit) << row.key;
  }
  EXPECT_FALSE(r.grossMass);
}

// Which half a unit's mass falls in; the middle is at 600 cm.
TEST_F(BalanceTest, HalvesAtTheMiddle) {
  // The minimum of a half counts units that lie wholly inside it; the maximum adds those across
  // the middle. With "b" from 550 to 650, the front holds at least 10 kg and at most 20. A unit
  // that merely touches 600 does not count as crossing.
  struct Case {
    const char* name;
    double b;  // x of "b"; "a" stays at 0 in the front half
    double front, rear, crossing;
  };
  const Case cases[] = {
      {"ends exactly at the middle", 500, 20, 0, 0},
      {"starts exactly at the middle", 600, 10, 10, 0},
      {"crosses the middle", 550, 10, 0, 10},
  };
  for (const Case& c : cases) {
    place(0, c.b);
    const ContainerBalanceResult r = check();
    EXPECT_EQ(r.halves.front.minKg, c.front) << c.name;
    EXPECT_EQ(r.halves.rear.minKg, c.rear) << c.name;
    EXPECT_EQ(r.halves.crossingMass, c.crossing) << c.name;
    EXPECT_EQ(r.halves.front.maxKg, c.front + c.crossing) << c.name;
    EXPECT_EQ(r.halves.rear.maxKg, c.rear + c.crossing) << c.name;
  }
}

// With a unit across the middle the half-mass row has no value and is
// graded by the guaranteed and the possible share.
TEST_F(BalanceTest, CrossingUnitGradesHalfMassByRange) {
  struct Case {
    double aX, limit;
    BalanceRowStatus status;
  };
  // "b" crosses (10 kg); "a" in the front: front 50..100 %, rear 0..50 %.
  // A second unit of "a" in the front gives front 66.7..100 %.
  const Case cases[] = {
      {0, 100, BalanceRowStatus::Within},
      {0, 60, BalanceRowStatus::Unknown},
  };
  for (const Case& c : cases) {
    place(c.aX, 550);
    BalanceLimits limits;
    limits.halfMassPercent = c.limit;
    profile(custom("Operator sheet", limits), "custom");
    const ContainerBalanceResult r = check();
    EXPECT_EQ(r.halves.front.minPercent, 50.0);
    EXPECT_EQ(r.halves.front.maxPercent, 100.0);
    EXPECT_FALSE(r.rows[3].value);
    EXPECT_EQ(r.rows[3].status, c.status) << c.limit;
  }
  // Over only when the guaranteed share already exceeds the limit.
  project.cargo[0].quantity = 2;
  // The new box stands on top of the first one, so the plan needs a valid stack: "a" 1 moves to y
  // = 120 on the floor, "a" 2 goes above it at z = 100 in step 3, and "b" takes the free side. The
  // 60 % limit of the last case above still applies.
  plan.placements.push_back(unit("a", 2, 0, 120, 100, 100, 100, 100));
  plan.placements.back().step = 3;
  plan.placements[0].y = 120;
  plan.placements[0].z = 0;
  plan.placements[1].y = 0;
  plan.placements[2].z = 100;
  plan.placements[2].y = 120;
  seal();
  const ContainerBalanceResult r = check();
  ASSERT_EQ(r.status, BalanceStatus::Calculated) << (r.reason ? renderEnglish(*r.reason) : "");
  ASSERT_TRUE(r.halves.front.minPercent);
  // Two of three 10 kg boxes are wholly in the front: 20 / 30 = 66.7 %, more than 60 whichever way
  // the crossing box is counted.
  EXPECT_GT(*r.halves.front.minPercent, 60.0);
  EXPECT_EQ(r.rows[3].status, BalanceRowStatus::Over);
}

TEST_F(BalanceTest, BuiltInProfileLongitudinalBoundary) {
  profile(defaultBalanceProfile());
  struct Case {
    double x;  // both boxes at x: centre x + 50
    BalanceRowStatus status;
  };
  // 5 % of 1,200 cm is 60 cm: a centre at 660 cm is exactly on the limit.
  const Case cases[] = {{610, BalanceRowStatus::Within}, {611.2, BalanceRowStatus::Over}, {490, BalanceRowStatus::Within}};
  for (const Case& c : cases) {
    place(c.x, c.x);
    const ContainerBalanceResult r = check();
    ASSERT_EQ(r.status, BalanceStatus::Calculated) << c.x;
    EXPECT_TRUE(r.configured);
    EXPECT_EQ(r.profile, BalanceProfileKind::Ctu2014);
    EXPECT_EQ(r.reference, std::string(ctuBalanceReference()));
    EXPECT_EQ(r.rows[0].limit, 5.0);
    EXPECT_EQ(r.rows[0].status, c.status) << c.x;
    EXPECT_EQ(r.rows[1].status, BalanceRowStatus::NotSet);
    EXPECT_EQ(r.rows[2].status, BalanceRowStatus::NotSet);
    EXPECT_EQ(r.rows[3].limit, 60.0);
  }
}

// Limits need a stated source before they can be judged. The reference is trimmed first, so one
// made of blanks counts as missing and the rows with a limit become Unknown, however generous that
// limit is. A row without a limit stays NotSet either way.
TEST_F(BalanceTest, CustomProfileWithBlankReferenceIsUnknown) {
  BalanceLimits limits;
  limits.longitudinalOffsetPercent = 50;
  limits.verticalCenterPercent = 100;
  limits.halfMassPercent = 100;
  profile(custom("  \t ", limits), "custom");
  const ContainerBalanceResult r = check();
  EXPECT_EQ(r.reference, std::string());
  EXPECT_FALSE(r.sourceUrl);
  EXPECT_EQ(r.rows[0].status, BalanceRowStatus::Unknown);
  EXPECT_EQ(r.rows[1].status, BalanceRowStatus::NotSet);
  EXPECT_EQ(r.rows[2].status, BalanceRowStatus::Unknown);
  EXPECT_EQ(r.rows[3].status, BalanceRowStatus::Unknown);
  // The same limits with a reference are met.
  profile(custom("  Operator sheet 7 ", limits), "custom");
  const ContainerBalanceResult named = check();
  EXPECT_EQ(named.reference, "Operator sheet 7");
  EXPECT_EQ(named.rows[0].status, BalanceRowStatus::Within);
  EXPECT_EQ(named.rows[3].status, BalanceRowStatus::Within);
}

// A plan can be current and still lack a usable mass. Each case has its own reason, so the user
// learns whether a weight is missing, all weights are zero, or units were left out.
TEST_F(BalanceTest, MassesAndTheirReasons) {
  struct Case {
    const char* name;
    std::function<void(BalanceTest&)> change;
    BalanceStatus status;
    std::optional<MessageId> reason;
  };
  const Case cases[] = {
      {"all masses zero",
       [](BalanceTest& t) { t.project.cargo[0].weight = 0.0; t.project.cargo[1].weight = 0.0; },
       BalanceStatus::Incomplete, MessageId::BalanceZeroMass},
      {"a mass unknown", [](BalanceTest& t) { t.project.cargo[1].weight = std::nullopt; },
       BalanceStatus::Incomplete, MessageId::BalanceUnknownMass},
      {"a unit unplaced",
       [](BalanceTest& t) {
         t.project.cargo.push_back(boxRow("c", 100, 100, 100));
         t.plan.unplaced.push_back({"c", 1, "no room"});
       },
       BalanceStatus::Incomplete, MessageId::BalancePartlyPlaced},
      {"nothing in the vehicle",
       [](BalanceTest& t) {
         // The ids are copied to the unplaced list before the placements are cleared. Each row has
         // a single unit, hence the fixed number 1.
         for (const Placement& p : t.plan.placements) t.plan.unplaced.push_back({p.cargoId, 1, "no room"});
         t.plan.placements.clear();
       },
       BalanceStatus::Empty, MessageId::BalanceNoPlacedCargo},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(*this);
    // Sealed here for all cases, since most of them alter the cargo and would otherwise be
    // reported as stale.
    seal();
    const ContainerBalanceResult r = check();
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_TRUE(r.reason) << c.name;
    EXPECT_EQ(r.reason->id, *c.reason) << c.name;
  }
  // Zero mass: the mass is known, the centre and shares are not.
  SetUp();
  project.cargo[0].weight = 0.0;
  project.cargo[1].weight = 0.0;
  seal();
  // A total of zero would make the centre and the shares a division by zero, so they are left
  // empty instead of being shown as 0.
  const ContainerBalanceResult zero = check();
  EXPECT_EQ(zero.cargoMass, 0.0);
  EXPECT_FALSE(zero.cargoCenter);
  EXPECT_FALSE(zero.halves.front.minPercent);
  EXPECT_FALSE(zero.rows[3].value);
}

TEST_F(BalanceTest, GrossFiguresWithTare) {
  ContainerBalanceProfile p = defaultBalanceProfile();
  // A tare of zero has no moment, so its centre is not needed and the gross centre equals the
  // cargo centre.
  p.tareWeight = 0.0;
  profile(p);
  ContainerBalanceResult r = check();
  EXPECT_EQ(r.grossMass, 20.0);
  EXPECT_EQ(r.grossCenter, r.cargoCenter);

  p.tareWeight = 20.0;
  profile(p);
  EXPECT_EQ(check().grossCenter, std::nullopt) << "tare without its centre";
  p.tareCenter = {600.0, 120.0, 130.0};
  profile(p);
  r = check();
  EXPECT_EQ(r.grossMass, 40.0);
  // Cargo and tare weigh 20 kg each, so the gross centre is the midpoint of (350, 110, 50) and
  // (600, 120, 130).
  EXPECT_EQ(r.grossCenter, (Point3{475, 115, 90}));
}

TEST_F(BalanceTest, RefusalsAreStatuses) {
  struct Case {
    const char* name;
    std::function<void(BalanceTest&)> change;
    double container;
    BalanceStatus status;
    MessageId reason;
  };
  // The loop does not seal for these cases, unlike the one for the masses, because the stale case
  // writes a fingerprint of its own. A case that changes the project must seal itself. An outdated
  // plan and one that fails verification have different statuses here; the latter is made by
  // putting "b" exactly where "a" stands.
  const Case cases[] = {
      {"vehicle beyond the count", [](BalanceTest&) {}, 1, BalanceStatus::Invalid, MessageId::BalanceUnknownVehicle},
      {"vehicle not an integer", [](BalanceTest&) {}, 0.5, BalanceStatus::Invalid, MessageId::BalanceUnknownVehicle},
      {"stale plan", [](BalanceTest& t) { t.plan.fingerprint = "[]"; }, 0, BalanceStatus::Stale,
       MessageId::PlanNotCurrent},
      {"plan that fails verification", [](BalanceTest& t) { t.plan.placements[1].x = 0; t.plan.placements[1].y = 0; },
       0, BalanceStatus::Invalid, MessageId::SavedLayoutNotVerified},
      {"invalid project", [](BalanceTest& t) { t.project.name = ""; t.project.cargo[0].name = ""; t.seal(); }, 0,
       BalanceStatus::Invalid, MessageId::BalanceInvalidInput},
      {"CTU profile on a road body",
       [](BalanceTest& t) { t.profile(defaultBalanceProfile(), "custom"); }, 0, BalanceStatus::Invalid,
       MessageId::CtuProfileSeaOnly},
  };
  for (const Case& c : cases) {
    SetUp();
    c.change(*this);
    const ContainerBalanceResult r = check(c.container);
    EXPECT_EQ(r.status, c.status) << c.name;
    ASSERT_TRUE(r.reason) << c.name;
    EXPECT_EQ(r.reason->id, c.reason) << c.name;
    // No centre is shown after a refusal, so a figure cannot be mistaken for a checked one.
    EXPECT_FALSE(r.cargoCenter) << c.name;
  }
  // No plan at all is stale too; the CTU refusal still counts as configured.
  SetUp();
  EXPECT_EQ(containerBalanceCheck(toJson(project), nullptr).status, BalanceStatus::Stale);
  profile(defaultBalanceProfile(), "custom");
  EXPECT_TRUE(check().configured);
}

// A new custom profile starts with null limits, not zeros, which would be limits in their own
// right. A project of the wrong JSON type is answered with the invalid status inside a normal
// result.
TEST(BalanceOperationTest, ThroughTheApiAndDefaults) {
  const std::string custom = analysisDefaultBalanceProfileOperation(R"({"profile":"custom"})");
  EXPECT_NE(custom.find(R"("profile":"custom")"), std::string::npos) << custom;
  EXPECT_NE(custom.find(R"("halfMassPercent":null)"), std::string::npos) << custom;
  const std::string refused = analysisBalanceOperation(R"({"project":7,"plan":null})");
  EXPECT_NE(refused.find(R"("status":"invalid")"), std::string::npos) << refused;
}

}  // namespace
}  // namespace qb::engine
