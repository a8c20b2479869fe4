/*
 * Checks how cargo and tare weight are shared between the supports of a vehicle body, and how the
 * results are graded, scored and sent as JSON. The fixture holds a small project and a plan whose
 * loads can be worked out by hand; a test changes one of them, seals the plan again if the project
 * changed, and then asks for the loads. Sealing comes last because a plan whose fingerprint does
 * not match the project is refused. Figures are compared exactly, with the moments written out
 * beside them, while refusals are checked by status and message id.
 */
#include "analysis/axles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// A 100 cm cube whose centre lies 50 cm beyond its placement x. The hand calculations below use
// that: a box placed at x = 600 acts at 650.
CargoItem heavyBox(std::string id, double weight) {
  CargoItem row = boxRow(std::move(id), 100, 100, 100);
  row.weight = weight;
  return row;
}

// The supports are exactly 1,000 cm apart, so a moment about the front support divided by 1,000
// gives the rear load in round figures. The limits are far above the fixture's loads, which keeps
// the three body rows at Ok unless a test lowers a limit or adds weight.
AxleModel semitrailer() {
  AxleModel m = defaultAxleModel(AxleKind::Semitrailer, 1360);
  m.frontSupportX = 100;
  m.rearSupportX = 1100;
  m.tareWeight = 7000;
  m.tareCenterX = 700;
  m.frontLimit = 12000;
  m.rearLimit = 24000;
  m.grossLimit = 36000;
  return m;
}

// A 1,360 cm semitrailer: kingpin at 100, axle group at 1,100, tare 7,000 kg
// at 700; "a" (1,000 kg) at x = 0 and "b" (2,000 kg) at x = 600.
class AxleLoadsTest : public ::testing::Test {
 public:
  // Besides running before each test, this is called by hand in the refusal loop to undo the
  // previous case. It replaces the whole project and all the placements, and seals last because
  // the fingerprint is taken from the finished project.
  void SetUp() override {
    project = projectWith({heavyBox("a", 1000), heavyBox("b", 2000)}, body(1360, 248, 270));
    project.equipment.axles = semitrailer();
    plan.placements = {unit("a", 1, 0, 0, 0, 100, 100, 100), unit("b", 1, 600, 0, 0, 100, 100, 100)};
    plan.placements[1].step = 2;
    seal();
  }
  // Stamps the plan with the fingerprint of the project as it is now. Call it after a change to
  // the project; a later change to the cargo leaves the plan stale, which one refusal case relies
  // on.
  void seal() { plan.fingerprint = planFingerprint(project); }
  // Needs a configured model: the optional is dereferenced without a check, so do not call this
  // after the axles have been reset.
  AxleModel& model() { return *project.equipment.axles; }
  AxleLoadResult loads(double container = 0) { return axleLoads(project, &plan, container); }
  Project project;
  Plan plan;
};

// Compares one row in full. The reserve is limit minus load and must be absent when either is
// missing, so callers do not pass it. Expectations rather than assertions are used, so one run
// reports all the fields that differ, under the row's key. Loads are compared without a tolerance;
// pass values that doubles hold exactly or that come from the same arithmetic.
void expectRow(const AxleLoadRow& row, std::string_view key, MessageId label, std::optional<double> load,
               std::optional<double> limit, AxleRowStatus status) {
  SCOPED_TRACE(std::string(key));
  EXPECT_EQ(row.key, key);
  EXPECT_EQ(row.label, label);
  EXPECT_EQ(row.loadKg, load);
  EXPECT_EQ(row.limitKg, limit);
  if (load && limit) {
    EXPECT_EQ(row.reserveKg, *limit - *load);
  } else {
    EXPECT_FALSE(row.reserveKg);
  }
  EXPECT_EQ(row.status, status);
}

// Reduces messages to their ids in the order given, so a comparison also fails on a warning that
// is out of place or repeated.
std::vector<MessageId> idsOf(const std::vector<Message>& messages) {
  std::vector<MessageId> out;
  for (const Message& m : messages) out.push_back(m.id);
  return out;
}

// These come first and in this order, in refused results as well as calculated ones. Tests append
// the warnings they expect for a particular load, so the order of the pushes matters.
const std::vector<MessageId> kStanding = {MessageId::AxleWarningEstimated, MessageId::AxleWarningGroup,
                                          MessageId::AxleWarningDynamics};

// Pins the order of the checks as well as the thresholds. Uplift is decided before a missing
// limit, so -0.002 kg without a limit is Uplift, while -0.0005 kg is inside the tolerance and
// falls through to Unknown. The Near band starts at 0.95 × 20,000 = 19,000 and runs up to the
// limit plus the tolerance.
TEST(AxleGradeTest, Table) {
  struct Case {
    std::optional<double> load, limit;
    AxleRowStatus status;
  };
  const Case cases[] = {
      {19000, 20000, AxleRowStatus::Near},         // exactly 95 %
      {18999.99, 20000, AxleRowStatus::Ok},
      {20000.0005, 20000, AxleRowStatus::Near},    // within the tolerance
      {20000.002, 20000, AxleRowStatus::Over},
      {-0.0005, 20000, AxleRowStatus::Ok},         // not uplift
      {-0.0005, std::nullopt, AxleRowStatus::Unknown},
      {-0.002, 20000, AxleRowStatus::Uplift},
      {-0.002, std::nullopt, AxleRowStatus::Uplift},  // uplift needs no limit
      {std::nullopt, 20000, AxleRowStatus::Unknown},
      {5, std::nullopt, AxleRowStatus::Unknown},
  };
  for (const Case& c : cases) {
    // A missing load cannot be printed as a number, so it gets a word of its own in the trace.
    SCOPED_TRACE(c.load ? std::to_string(*c.load) : "null");
    EXPECT_EQ(gradeAxleLoad(c.load, c.limit), c.status);
  }
}

TEST_F(AxleLoadsTest, TwoUnitsPlusTareByHand) {
  // M = 3,000; S = 7,000 × 600 + 1,000 × (50 − 100) + 2,000 × (650 − 100) = 5,250,000;
  // R = S / 1,000 = 5,250; G = 10,000; F = 4,750.
  const AxleLoadResult r = loads();
  EXPECT_EQ(r.status, AxleStatus::Calculated);
  EXPECT_FALSE(r.reason);
  EXPECT_EQ(r.kind, AxleKind::Semitrailer);
  EXPECT_EQ(r.cargoMass, 3000.0);
  EXPECT_EQ(r.grossMass, 10000.0);
  ASSERT_EQ(r.rows.size(), 3u);
  expectRow(r.rows[0], "front", MessageId::AxleLabelKingpin, 4750, 12000, AxleRowStatus::Ok);
  expectRow(r.rows[1], "rear", MessageId::AxleLabelSemitrailerGroup, 5250, 24000, AxleRowStatus::Ok);
  expectRow(r.rows[2], "body-gross", MessageId::AxleLabelTrailerGross, 10000, 36000, AxleRowStatus::Ok);
  EXPECT_EQ(idsOf(r.warnings), kStanding);
}

TEST_F(AxleLoadsTest, LabelsFollowTheKind) {
  // The supports and weights stay as they were, so a different figure after this could come only
  // from the kind itself.
  model().kind = AxleKind::Rigid;
  seal();
  AxleLoadResult r = loads();
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].label, MessageId::AxleLabelFrontAxle);
  EXPECT_EQ(r.rows[1].label, MessageId::AxleLabelRearAxle);
  EXPECT_EQ(r.rows[2].label, MessageId::AxleLabelVehicleGross);
  model().kind = AxleKind::Trailer;
  seal();
  r = loads();
  EXPECT_EQ(r.rows[2].label, MessageId::AxleLabelTrailerGross);
  EXPECT_EQ(r.rows[0].loadKg, 4750.0);  // the kind changes no figure
}

// The tractor carries the kingpin load F = 4,750 at k = 300 / 400 = 0.75 of the wheelbase. The
// drive axle gets 3,000 + 3,562.5 = 6,562.5, just over its 6,500 limit, and the front axle 5,000 +
// 1,187.5 = 6,187.5, below 95 % of 7,000. Tractor gross is 8,000 + 4,750 = 12,750. Combination
// gross adds the rear group's 5,250 to reach 18,000, so the kingpin load is counted once.
TEST_F(AxleLoadsTest, TractorSplit) {
  TractorModel t = newTractorModel();
  t.wheelbase = 400;
  t.kingpinFromFrontAxle = 300;  // k = 0.75
  t.frontUnladen = 5000;
  t.rearUnladen = 3000;
  t.frontLimit = 7000;
  t.rearLimit = 6500;
  t.combinationLimit = 40000;
  model().tractor = t;
  seal();
  const AxleLoadResult r = loads();
  EXPECT_EQ(r.status, AxleStatus::Calculated);
  ASSERT_EQ(r.rows.size(), 7u);
  expectRow(r.rows[3], "tractor-front", MessageId::AxleLabelTractorFront, 5000 + 4750 * 0.25, 7000,
            AxleRowStatus::Ok);
  expectRow(r.rows[4], "tractor-rear", MessageId::AxleLabelTractorDrive, 3000 + 4750 * 0.75, 6500,
            AxleRowStatus::Over);
  expectRow(r.rows[5], "tractor-gross", MessageId::AxleLabelTractorGross, 12750, std::nullopt,
            AxleRowStatus::Unknown);
  expectRow(r.rows[6], "combination-gross", MessageId::AxleLabelCombinationGross, 18000, 40000,
            AxleRowStatus::Ok);
  // Two extra warnings are expected: the drive axle is over its limit, and the tractor gross row
  // has a load but no limit. The over warning comes first.
  std::vector<MessageId> warnings = kStanding;
  warnings.push_back(MessageId::AxleWarningOver);
  warnings.push_back(MessageId::AxleWarningLimitsMissing);
  EXPECT_EQ(idsOf(r.warnings), warnings);
}

// Without a wheelbase the kingpin load cannot be split, so the four tractor rows have no load, not
// even the gross ones. The body rows do not depend on the tractor and keep their figures, but the
// result as a whole drops to Incomplete.
TEST_F(AxleLoadsTest, TractorWithoutWheelbaseIsIncompleteWithBodyRows) {
  TractorModel t = newTractorModel();
  t.kingpinFromFrontAxle = 300;
  t.frontUnladen = 5000;
  t.rearUnladen = 3000;
  t.frontLimit = 7000;
  model().tractor = t;
  seal();
  const AxleLoadResult r = loads();
  EXPECT_EQ(r.status, AxleStatus::Incomplete);
  ASSERT_TRUE(r.reason);
  EXPECT_EQ(r.reason->id, MessageId::AxleTractorIncomplete);
  ASSERT_EQ(r.rows.size(), 7u);
  EXPECT_EQ(r.rows[0].loadKg, 4750.0);
  EXPECT_EQ(r.rows[1].loadKg, 5250.0);
  EXPECT_EQ(r.rows[2].loadKg, 10000.0);
  for (std::size_t i = 3; i < 7; ++i) {
    EXPECT_FALSE(r.rows[i].loadKg) << r.rows[i].key;
    EXPECT_EQ(r.rows[i].status, AxleRowStatus::Unknown);
  }
  // A limit that was entered is still reported when its load is unknown.
  EXPECT_EQ(r.rows[3].limitKg, 7000.0);
  EXPECT_FALSE(axleScore(r));  // not calculated: no score
}

// The load acts 10 cm behind the rear support, so R = 1,000 × 1,010 / 1,000 = 1,010 and F = 1,000
// − 1,010 = −10. The result still counts as Calculated: uplift is a finding, not a refusal.
TEST(AxleUpliftTest, NegativeFrontLoad) {
  // Rigid, supports at 0 and 1,000, no tare; 1,000 kg centred at 1,010.
  Project project = projectWith({heavyBox("a", 1000)}, body(1200, 248, 270));
  AxleModel m = defaultAxleModel(AxleKind::Rigid, 1200);
  m.frontSupportX = 0;
  m.rearSupportX = 1000;
  m.tareWeight = 0;
  m.tareCenterX = 0;
  m.frontLimit = 5000;
  project.equipment.axles = m;
  Plan plan;
  plan.placements = {unit("a", 1, 960, 0, 0, 100, 100, 100)};
  plan.fingerprint = planFingerprint(project);
  const AxleLoadResult r = axleLoads(project, &plan);
  ASSERT_EQ(r.status, AxleStatus::Calculated);
  expectRow(r.rows[0], "front", MessageId::AxleLabelFrontAxle, -10, 5000, AxleRowStatus::Uplift);
  // The reserve keeps the sign of the load: 5,000 − (−10) = 5,010. A large reserve therefore does
  // not mean that the axle is fine; the status has to be read with it.
  EXPECT_EQ(r.rows[0].reserveKg, 5010.0);
  std::vector<MessageId> warnings = kStanding;
  warnings.push_back(MessageId::AxleWarningUplift);
  warnings.push_back(MessageId::AxleWarningLimitsMissing);
  EXPECT_EQ(idsOf(r.warnings), warnings);
  const std::optional<AxleScore> s = axleScore(r);
  ASSERT_TRUE(s);
  // The score holds uplift as a positive fraction, here 0.01, and not in kilograms.
  EXPECT_DOUBLE_EQ(s->uplift, 10.0 / 1000);
}

TEST_F(AxleLoadsTest, UnplacedUnitsAreLeftOutWithAWarning) {
  CargoItem c = heavyBox("c", 500);
  project.cargo.push_back(c);
  // Listing the unit as unplaced accounts for the new row, so the plan is still accepted as
  // current. Its 500 kg stay out of the cargo mass, which remains 3,000 and not 3,500.
  plan.unplaced = {UnplacedUnit{"c", 1, "Does not fit"}};
  seal();
  const AxleLoadResult r = loads();
  ASSERT_EQ(r.status, AxleStatus::Calculated);
  EXPECT_EQ(r.cargoMass, 3000.0);
  EXPECT_EQ(r.warnings.back().id, MessageId::AxleWarningUnplaced);
}

// One way to make the loads unavailable, with the outcome expected. The change receives the
// fixture's project, plan and vehicle index and may alter any of them; it is a plain function
// pointer, so the lambdas in the table cannot capture.
struct Refusal {
  std::string name;
  void (*change)(Project&, Plan&, double&);
  AxleStatus status;
  MessageId reason;
  bool kindAndRows;  // the model's kind and its three body rows with null loads
};

// The captureless lambdas cannot reach the fixture's own seal, hence this free version. A case
// that changes the project must call it, or the result could be the stale plan refusal instead of
// the one under test.
void reseal(Project& p, Plan& plan) { plan.fingerprint = planFingerprint(p); }

// The cases that do not reseal have a reason: the index cases leave the project alone, the stale
// case depends on the old fingerprint, and the verifier case changes only the plan, which the
// fingerprint does not cover. In the equal supports case the gap is 0.0005 cm, which is too small
// to count as a rear support behind the front one.
const Refusal kRefusals[] = {
    {"index -1", [](Project&, Plan&, double& c) { c = -1; }, AxleStatus::Invalid, MessageId::AxleUnknownVehicle, false},
    {"index 1.5", [](Project&, Plan&, double& c) { c = 1.5; }, AxleStatus::Invalid, MessageId::AxleUnknownVehicle,
     false},
    {"index = count", [](Project&, Plan&, double& c) { c = 1; }, AxleStatus::Invalid, MessageId::AxleUnknownVehicle,
     false},
    {"no model",
     [](Project& p, Plan& plan, double&) {
       p.equipment.axles.reset();
       reseal(p, plan);
     },
     AxleStatus::NotConfigured, MessageId::AxleNotConfigured, false},
    {"equal supports",
     [](Project& p, Plan& plan, double&) {
       p.equipment.axles->frontSupportX = 500;
       p.equipment.axles->rearSupportX = 500.0005;
       reseal(p, plan);
     },
     AxleStatus::Invalid, MessageId::RearSupportBehindFront, false},
    {"tractor on a rigid model",
     [](Project& p, Plan& plan, double&) {
       p.equipment.axles->kind = AxleKind::Rigid;
       p.equipment.axles->tractor = newTractorModel();
       reseal(p, plan);
     },
     AxleStatus::Invalid, MessageId::TractorOnlyForSemitrailer, false},
    {"invalid project",
     [](Project& p, Plan& plan, double&) {
       p.cargo[0].name = "";
       reseal(p, plan);
     },
     AxleStatus::Invalid, MessageId::AxleInvalidInput, true},
    {"stale plan", [](Project& p, Plan&, double&) { p.cargo[0].weight = 1100.0; }, AxleStatus::Incomplete,
     MessageId::PlanNotCurrent, true},
    {"plan the verifier rejects",
     [](Project&, Plan& plan, double&) { plan.placements[1].x = 1300; },  // beyond the body
     AxleStatus::Incomplete, MessageId::PlanNotCurrent, true},
    {"unit without weight",
     [](Project& p, Plan& plan, double&) {
       p.cargo[1].weight = std::nullopt;
       reseal(p, plan);
     },
     AxleStatus::Incomplete, MessageId::AxleLoadsIncomplete, true},
    {"no tare centre",
     [](Project& p, Plan& plan, double&) {
       p.equipment.axles->tareCenterX = std::nullopt;
       reseal(p, plan);
     },
     AxleStatus::Incomplete, MessageId::AxleLoadsIncomplete, true},
};

// Each refusal through the typed records and through the JSON values the
// interface sends (where an invalid model does not even read as a project).
TEST_F(AxleLoadsTest, RefusalLadder) {
  for (const Refusal& c : kRefusals) {
    SCOPED_TRACE(c.name);
    // Starts from the intact fixture again; otherwise the changes of earlier cases would pile up
    // and the first of them would decide the result.
    SetUp();
    double container = 0;
    c.change(project, plan, container);
    // Kept in a named variable because the JSON overload takes the plan by pointer.
    const json::Value planValue = toJson(plan);
    for (const AxleLoadResult& r : {axleLoads(project, &plan, container), axleLoads(toJson(project), &planValue, container)}) {
      // The index comes back as it was asked for, even when it is negative or fractional.
      EXPECT_EQ(r.container, container);
      EXPECT_EQ(r.status, c.status);
      ASSERT_TRUE(r.reason);
      EXPECT_EQ(r.reason->id, c.reason);
      EXPECT_EQ(idsOf(r.warnings), kStanding);
      // A refused result shows no partial masses, even where some of the weights are known.
      EXPECT_FALSE(r.cargoMass);
      EXPECT_FALSE(r.grossMass);
      if (c.kindAndRows) {
        EXPECT_EQ(r.kind, AxleKind::Semitrailer);
        ASSERT_EQ(r.rows.size(), 3u);
        expectRow(r.rows[0], "front", MessageId::AxleLabelKingpin, std::nullopt, 12000, AxleRowStatus::Unknown);
        expectRow(r.rows[2], "body-gross", MessageId::AxleLabelTrailerGross, std::nullopt, 36000,
                  AxleRowStatus::Unknown);
      } else {
        EXPECT_FALSE(r.kind);
        EXPECT_TRUE(r.rows.empty());
      }
      EXPECT_FALSE(axleScore(r));
    }
  }
}

// A null plan and a JSON value that is not a plan object at all both end in the same refusal as an
// outdated plan, and not in an exception.
TEST_F(AxleLoadsTest, MissingPlanIsNotCurrent) {
  const AxleLoadResult r = axleLoads(project, nullptr);
  EXPECT_EQ(r.status, AxleStatus::Incomplete);
  EXPECT_EQ(r.reason->id, MessageId::PlanNotCurrent);
  const json::Value notAPlan = json::Value(42.0);
  EXPECT_EQ(axleLoads(toJson(project), &notAPlan).reason->id, MessageId::PlanNotCurrent);
}

TEST_F(AxleLoadsTest, SecondVehicleUsesItsOwnBody) {
  project.equipment.count = 2;
  // Both vehicles are copied from the same equipment, so they share one body and differ in the
  // axle model alone. The count is set back to 1 because each list entry stands for a single
  // vehicle.
  Equipment plain = project.equipment;
  plain.count = 1;
  plain.axles.reset();
  Equipment modelled = plain;
  modelled.axles = semitrailer();
  modelled.axles->tareWeight = 0;
  modelled.axles->tareCenterX = 0;
  project.containers = std::vector<Equipment>{plain, modelled};
  project.equipment = plain;
  // The shared equipment keeps the total, which has to agree with the two entries in the list.
  project.equipment.count = 2;
  plan.placements[1].container = 1;
  // "b" becomes the first unit loaded into the second vehicle, so its step starts again at 1.
  plan.placements[1].step = 1;
  seal();
  EXPECT_EQ(loads(0).status, AxleStatus::NotConfigured);
  const AxleLoadResult second = loads(1);
  ASSERT_EQ(second.status, AxleStatus::Calculated);
  EXPECT_EQ(second.cargoMass, 2000.0);  // only its own units
  // With no tare, only "b" acts: its centre at 650 is 550 cm behind the front support, which gives
  // 2,000 × 550 / 1,000 = 1,100 kg.
  EXPECT_EQ(second.rows[1].loadKg, 2000.0 * 550 / 1000);
}

// Builds results by hand, so the score is tested apart from the load calculation. Overload is the
// excess over the limit, (1,000 − 500) / 500 = 1.0 for the gross row. Utilisation is taken from
// the axle rows: 0.6 and 0.2, so the maximum is 0.6 and the squares add up to 0.4. The gross row's
// utilisation of 2.0 must not enter either figure.
TEST(AxleScoreTest, PlanScoreAndOrder) {
  AxleLoadResult a;
  a.status = AxleStatus::Calculated;
  a.grossMass = 1000;
  a.rows = {AxleLoadRow{"front", MessageId::AxleLabelKingpin, 600.0, 1000.0, 400.0, AxleRowStatus::Ok},
            AxleLoadRow{"rear", MessageId::AxleLabelSemitrailerGroup, 400.0, 2000.0, 1600.0, AxleRowStatus::Ok},
            AxleLoadRow{"body-gross", MessageId::AxleLabelTrailerGross, 1000.0, 500.0, -500.0, AxleRowStatus::Over}};
  const std::optional<AxleScore> s = axleScore(a);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uplift, 0);
  EXPECT_DOUBLE_EQ(s->overload, 1.0);  // the gross row counts for the overload only
  EXPECT_DOUBLE_EQ(s->maxUtilisation, 0.6);
  EXPECT_DOUBLE_EQ(s->squares, 0.36 + 0.04);

  AxleLoadResult none;  // not configured: ignored
  AxleLoadResult noLimits = a;
  // Both axle rows lose their limits while the gross row keeps its own; that one limit is not
  // enough for a score.
  noLimits.rows[0].limitKg = std::nullopt;
  noLimits.rows[1].limitKg = std::nullopt;
  EXPECT_FALSE(axleScore(noLimits));
  // Vehicles without a model or without axle limits add nothing, so the total must equal the score
  // of the one vehicle that has both.
  const std::vector<AxleLoadResult> plan{none, a, noLimits};
  const std::optional<AxleScore> total = axlePlanScore(plan);
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, *s);
  EXPECT_FALSE(axlePlanScore(std::vector<AxleLoadResult>{none}));
  AxleLoadResult incomplete = a;
  // An incomplete vehicle is different from an unconfigured one: it withholds the score of the
  // whole plan, since its share is unknown.
  incomplete.status = AxleStatus::Incomplete;
  EXPECT_FALSE(axlePlanScore(std::vector<AxleLoadResult>{a, incomplete}));

  // Lower is better, and equal scores are not better in either direction. Utilisation is compared
  // before squares, so a gain of 1e-6 there wins although the squares are 5 worse.
  AxleScore q = *s;
  EXPECT_FALSE(axleScoreBetter(q, *s));
  q.squares -= 1e-9;  // within the tolerance
  EXPECT_FALSE(axleScoreBetter(q, *s));
  q.maxUtilisation -= 1e-6;
  q.squares += 5;  // a later figure does not outweigh an earlier one
  EXPECT_TRUE(axleScoreBetter(q, *s));
  EXPECT_FALSE(axleScoreBetter(*s, q));
}

// The supports are placed by share of the length and rounded to whole centimetres: the rear at 80
// %, so 1,365 gives 1,092, and the front at 10 %, or at 0 for a rigid vehicle. Weights and limits
// stay empty for the user to fill in.
TEST(AxleModelTest, Defaults) {
  const AxleModel semi = defaultAxleModel();
  EXPECT_EQ(semi.kind, AxleKind::Semitrailer);
  EXPECT_EQ(semi.frontSupportX, 136.0);
  EXPECT_EQ(semi.rearSupportX, 1088.0);
  EXPECT_FALSE(semi.tareWeight || semi.tareCenterX || semi.frontLimit || semi.rearLimit || semi.grossLimit);
  EXPECT_FALSE(semi.tractor);
  const AxleModel rigid = defaultAxleModel(AxleKind::Rigid, 1365);
  EXPECT_EQ(rigid.frontSupportX, 0.0);
  EXPECT_EQ(rigid.rearSupportX, 1092.0);
  EXPECT_EQ(defaultAxleModel(AxleKind::Semitrailer, 1365).frontSupportX, 137.0);  // 136.5 rounds up
  // A length that is zero, negative, infinite or not a number is replaced by 1,360, hence 0.8 ×
  // 1,360 = 1,088.
  for (const double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(defaultAxleModel(AxleKind::Trailer, bad).rearSupportX, 1088.0);
  }
  EXPECT_EQ(newTractorModel(), TractorModel{});
}

// The answers are compared as whole strings, so key order and explicit nulls are part of the
// contract. An absent tractor is left out altogether, whereas empty weights and limits are written
// as null. A length of the wrong type falls back to the default, but an unknown kind is an error.
TEST(AxleOperationsTest, JsonShapes) {
  EXPECT_EQ(call("axles.defaultModel", R"({"kind":"rigid","length":1000})"),
            R"({"ok":true,"value":{"frontLimit":null,"frontSupportX":0,"grossLimit":null,"kind":"rigid",)"
            R"("rearLimit":null,"rearSupportX":800,"tareCenterX":null,"tareWeight":null}})");
  EXPECT_NE(call("axles.defaultModel", R"({"length":"long"})").find(R"("frontSupportX":136)"), std::string::npos);
  EXPECT_NE(call("axles.defaultModel", R"({"kind":"bus"})").find(R"("ok":false)"), std::string::npos);
  EXPECT_EQ(call("axles.newTractorModel", "{}"),
            R"({"ok":true,"value":{"combinationLimit":null,"frontLimit":null,"frontUnladen":null,)"
            R"("grossLimit":null,"kingpinFromFrontAxle":null,"rearLimit":null,"rearUnladen":null,"wheelbase":null}})");
}

// Sends the fixture through the text interface and expects the same 4,750 kg as the direct call.
// The request names no vehicle, so the first one is used.
TEST_F(AxleLoadsTest, LoadsOperation) {
  json::Object request;
  request.set("project", toJson(project));
  request.set("plan", toJson(plan));
  const std::string answer = call("axles.loads", json::write(json::Value(std::move(request))).value());
  const auto parsed = json::parse(answer);
  ASSERT_TRUE(parsed) << answer;
  // Points into the parsed document, which must stay alive for as long as the value and the rows
  // are read.
  const json::Value* value = parsed.value().find("value");
  ASSERT_NE(value, nullptr) << answer;
  EXPECT_EQ(*value->find("status")->string(), "calculated");
  const json::Value& front = (*value->find("rows")->array())[0];
  EXPECT_EQ(*front.find("loadKg")->number(), 4750);
  // The label travels as a message key and not as finished text.
  EXPECT_EQ(*front.find("label")->find("key")->string(), definition(MessageId::AxleLabelKingpin).key);
  EXPECT_EQ(*front.find("status")->string(), "ok");
  EXPECT_TRUE(value->find("reason")->isNull());
}

}  // namespace
}  // namespace qb::engine
