/*
 * Checks the ids, snapshots, digests and bindings that tie a securing case to one vehicle of a
 * plan. Random bytes come from a counting source, so UUIDs can be compared as literal text. The
 * fixture builds a project and a plan over two vehicles; the tests change these, or copies of
 * them, and compare digests, epochs or refusal messages with the unchanged state. The snapshot
 * text of a vehicle feeds its digest, and a successful binding carries that digest together with
 * the epoch handed in.
 */
#include "analysis/securing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "records/fingerprint.hpp"
#include "records/sha256.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;
using testing::unit;

// A deterministic stand-in for the host's secure source: counts up.
RandomBytes counting(std::uint8_t start = 0) {
  // The lambda owns its counter and is mutable, so repeated calls of one source continue counting
  // while each new source starts again at its start value. The counter is one byte and wraps from
  // 0xff to 0.
  return [n = start](std::span<std::uint8_t> out) mutable {
    for (std::uint8_t& b : out) b = n++;
  };
}

TEST(SecuringIds, VersionFourUuids) {
  const std::string id = newUuid(counting(0xf0));
  ASSERT_EQ(id.size(), 36u);
  // Byte 6 turns from f6 into 46 and byte 8 from f8 into b8; the other fourteen appear as drawn.
  EXPECT_EQ(id, "f0f1f2f3-f4f5-46f7-b8f9-fafbfcfdfeff");  // version nibble 4, variant bits 10
  const SecuringData data = newSecuringData(counting());
  EXPECT_EQ(data.epoch, "00010203-0405-4607-8809-0a0b0c0d0e0f");
  EXPECT_TRUE(data.cases.empty());
  // The source starts at 16, which is 0x10, so the case id cannot be mistaken for the epoch drawn
  // from 0.
  const SecuringCase c = newSecuringCase("a:1", counting(16));
  EXPECT_EQ(c.unitId, "a:1");
  EXPECT_EQ(c.id, "10111213-1415-4617-9819-1a1b1c1d1e1f");
  EXPECT_FALSE(c.binding);
  EXPECT_FALSE(c.profile);
  EXPECT_FALSE(c.friction.value);
  EXPECT_EQ(c.confirmations, SecuringConfirmations{});
}

class SecuringSnapshotTest : public ::testing::Test {
 public:
  void SetUp() override {
    CargoItem a = boxRow("a", 120, 80, 100);
    a.quantity = 2;
    a.weight = 250.5;
    a.massCenter = Point3{60, 40, 30};
    CargoItem b = boxRow("b", 100, 100, 100);
    b.weight = std::nullopt;
    b.upright = false;
    // The rows are stored as b, then a. In the tests below cargo[0] is therefore row b and
    // cargo[1] is row a.
    project = projectWith({b, a}, body(1200, 240, 260));
    project.equipment.count = 2;
    project.equipment.floorPressureLimit = 5000;
    // The list order is a:2, b:1, a:1, while the golden text has a:1 before a:2: the order of
    // placements in the plan does not reach the snapshot.
    plan.placements = {unit("a", 2, 0, 100, 0, 120, 80, 100), unit("b", 1, 200, 0, 0, 100, 100, 100),
                       unit("a", 1, 0, 0, 0, 120, 80, 100)};
    // Moves b:1 into the second vehicle, so that vehicle 0 holds just the two units of row a.
    plan.placements[1].container = 1;
    plan.placements[1].orientationCode = "xyz:+++";
  }
  Project project;
  Plan plan;
};

// The stored digests depend on these bytes: a change here breaks every
// binding in every saved project.
TEST_F(SecuringSnapshotTest, GoldenVehicleSnapshotAndDigest) {
  // The text covers the body, the units of vehicle 0 and, inside each unit, a copy of its cargo
  // row. Unset values keep their key and are written as null. Row names and the vehicle count are
  // not part of it, so changing them leaves the digest alone.
  const std::string text = physicalSnapshotText(project, plan, 0);
  EXPECT_EQ(text,
            R"({"version":1,"projectId":"p","container":0,"equipment":{"preset":"custom","length":1200,"width":240,)"
            R"("height":260,"doorWidth":240,"doorHeight":260,"payload":100000,"gap":0,"floorPressureLimit":5000},)"
            R"("units":[{"placement":{"unitId":"a:1","cargoId":"a","instance":1,"container":0,"x":0,"y":0,"z":0,)"
            R"("length":120,"width":80,"height":100,"cylinderAxis":null,"orientationCode":null},"cargo":{"id":"a",)"
            R"("length":120,"width":80,"height":100,"quantity":2,"weight":250.5,"shape":"box","upright":true,)"
            R"("rotation":"horizontal","cylinderKind":null,"massCenter":{"x":60,"y":40,"z":30},"bearingArea":null,)"
            R"("pallet":false}},{"placement":{"unitId":"a:2","cargoId":"a","instance":2,"container":0,"x":0,"y":100,)"
            R"("z":0,"length":120,"width":80,"height":100,"cylinderAxis":null,"orientationCode":null},"cargo":{"id":"a",)"
            R"("length":120,"width":80,"height":100,"quantity":2,"weight":250.5,"shape":"box","upright":true,)"
            R"("rotation":"horizontal","cylinderKind":null,"massCenter":{"x":60,"y":40,"z":30},"bearingArea":null,)"
            R"("pallet":false}}]})");
  // The first check ties the digest to the snapshot text; the second pins its value, which would
  // catch a change that moved both sides of the first check together.
  EXPECT_EQ(physicalDigest(project, plan, 0), sha256Hex(text));
  EXPECT_EQ(physicalDigest(project, plan, 0), "eb538a84c9c9b722ddeda4efe5ecd7dbe91543c762732172b7415e544da5d754");
}

TEST_F(SecuringSnapshotTest, DigestFollowsOnlyItsVehicle) {
  const std::string first = physicalDigest(project, plan, 0);
  const std::string second = physicalDigest(project, plan, 1);
  EXPECT_NE(first, second);
  plan.placements[1].x = 210;  // vehicle 1 only
  EXPECT_EQ(physicalDigest(project, plan, 0), first);
  EXPECT_NE(physicalDigest(project, plan, 1), second);
  // The row is written into each of its units, so a new weight reaches the digest although no unit
  // of vehicle 0 has moved.
  project.cargo[1].weight = 251.0;  // row "a", in vehicle 0
  EXPECT_NE(physicalDigest(project, plan, 0), first);
}

TEST_F(SecuringSnapshotTest, EpochRenewsOnPhysicalChangeOnly) {
  project.securing = newSecuringData(counting());
  project.securing->cases.push_back(newSecuringCase("a:1", counting(16)));
  const std::string epoch = project.securing->epoch;
  struct Case {
    const char* name;
    std::function<void(Project&, Plan&)> change;
    bool renews;
  };
  // The case is for a:1 in vehicle 0, yet moving b:1 in vehicle 1 also renews the epoch. The epoch
  // follows the whole plan, while a digest follows one vehicle.
  const Case cases[] = {
      {"nothing", [](Project&, Plan&) {}, false},
      {"a name", [](Project& p, Plan&) { p.name = "Other"; p.cargo[0].name = "Other"; }, false},
      {"a unit moved", [](Project&, Plan& l) { l.placements[2].x = 1; }, true},
      {"a unit in another vehicle moved", [](Project&, Plan& l) { l.placements[1].y = 1; }, true},
      {"a body changed", [](Project& p, Plan&) { p.equipment.gap = 2; }, true},
      {"a row's weight", [](Project& p, Plan&) { p.cargo[0].weight = 1.0; }, true},
      {"a unit unplaced", [](Project&, Plan& l) { l.unplaced.push_back({"b", 2, "no room"}); }, true},
  };
  for (const Case& c : cases) {
    Project changed = project;
    Plan changedPlan = plan;
    c.change(changed, changedPlan);
    // The source starts at 0x80 and the stored epoch was drawn from 0, so a renewed epoch is bound
    // to differ from the old one.
    const Project renewed = renewSecuringEpoch(project, &plan, changed, &changedPlan, counting(0x80));
    EXPECT_EQ(renewed.securing->epoch != epoch, c.renews) << c.name;
    // Renewal replaces the epoch alone; the cases come through unchanged, whether or not it
    // happened.
    EXPECT_EQ(renewed.securing->cases, project.securing->cases) << c.name;
  }
  // A plan dropped is a physical change; without cases nothing renews.
  EXPECT_NE(renewSecuringEpoch(project, &plan, project, nullptr, counting(0x80)).securing->epoch, epoch);
  Project noCases = project;
  noCases.securing->cases.clear();
  Project moved = noCases;
  moved.equipment.gap = 2;
  EXPECT_EQ(renewSecuringEpoch(noCases, &plan, moved, &plan, counting(0x80)).securing->epoch, epoch);
}

TEST_F(SecuringSnapshotTest, BindingNeedsACurrentPlanAndAPlacedUnit) {
  project.cargo[0].weight = 10.0;  // every row has a mass: the project validates
  plan.placements[0].step = 2;
  // The fingerprint must be taken after the weight is set, because the weight is part of it: the
  // stale plan case below changes just that value and is refused.
  plan.fingerprint = planFingerprint(project);
  const std::string epoch = "00010203-0405-4607-8809-0a0b0c0d0e0f";
  const auto bound = bindSecuringCase(project, &plan, "b:1", epoch);
  ASSERT_TRUE(bound) << renderEnglish(bound.error());
  EXPECT_EQ(bound.value().epoch, epoch);
  EXPECT_EQ(bound.value().physicalDigest, physicalDigest(project, plan, 1));

  struct Case {
    const char* name;
    std::function<void(Project&, Plan&)> change;
    std::string unit, epoch;
    MessageId message;
  };
  // Each case breaks one condition and keeps the others intact. At x = 1150 a unit 120 long ends
  // at 1270, outside the body of 1200, while the fingerprint still matches because it is computed
  // from the project alone. The invalid project gets a fresh fingerprint, so that staleness cannot
  // be the reason for its refusal. Row a has two units, so a:3 does not exist.
  const Case cases[] = {
      {"epoch not a UUID", [](Project&, Plan&) {}, "a:1", "not-a-uuid", MessageId::PlanNotCurrent},
      {"stale plan", [](Project& p, Plan&) { p.cargo[0].weight = 11.0; }, "a:1", epoch, MessageId::PlanNotCurrent},
      {"plan the verifier rejects", [](Project&, Plan& l) { l.placements[0].x = 1150; }, "a:1", epoch,
       MessageId::PlanNotCurrent},
      {"invalid project", [](Project& p, Plan& l) { p.cargo[0].name = ""; l.fingerprint = planFingerprint(p); },
       "a:1", epoch, MessageId::PlanNotCurrent},
      {"unit not placed", [](Project&, Plan&) {}, "a:3", epoch, MessageId::SelectPlacedUnit},
  };
  for (const Case& c : cases) {
    Project p = project;
    Plan l = plan;
    c.change(p, l);
    const auto refused = bindSecuringCase(p, &l, c.unit, c.epoch);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().id, c.message) << c.name;
  }
  // A null plan is an ordinary refusal, with the same message as a stale plan.
  const auto noPlan = bindSecuringCase(project, nullptr, "a:1", epoch);
  ASSERT_FALSE(noPlan);
  EXPECT_EQ(noPlan.error().id, MessageId::PlanNotCurrent);
}

}  // namespace
}  // namespace qb::engine
