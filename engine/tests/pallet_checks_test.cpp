/*
 * Tests pallet rules at three levels: the record of one loaded pallet, the cargo row that carries
 * it, and the project whose rows may draw on the same source cargo. eurPallet builds a valid base,
 * withMass fills in its mass figures, and palletRow turns it into a JSON row. Much of the work is
 * done by tables, where a case breaks one thing in a new copy of that base and states whether it
 * should still pass. Layout changes are made before withMass, so a stale mass cannot be the cause
 * of a rejection, while changes to the stored mass come after it.
 */
#include "analysis/validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "text/json.hpp"
#include "search/pallets.hpp"
#include "records/json.hpp"
#include "validation_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;
using json::Array;
using json::Object;
using json::Value;

// The size is chosen to fit the 120 x 80 deck exactly: two cartons of length 60 fill its length
// and the width of 80 fills the other side. Many cases rely on this, since any shift or turn then
// leaves the deck or collides.
CargoItem palletItemCargo(std::string id, double weight) {
  CargoItem c;
  c.id = std::move(id);
  c.name = "Carton";
  c.length = 60;
  c.width = 80;
  c.height = 50;
  c.quantity = 1;
  c.weight = weight;
  c.shape = Shape::Box;
  c.color = "#79aaa3";
  c.upright = true;
  c.stackable = true;
  return c;
}

// Writes the source id and instance in several places that the validator compares: the item, the
// cargo copy, the placement and the unit id. A case that changes one of them must change the rest
// too, unless the mismatch is what it tests. The z value is measured from the top of the deck, not
// from the floor.
PalletItem item(const CargoItem& cargo, std::int64_t instance, double x, double z, std::int64_t step) {
  PalletItem i;
  i.sourceCargoId = cargo.id;
  i.sourceInstance = instance;
  i.cargo = cargo;
  i.placement.unitId = unitIdOf(cargo.id, instance);
  i.placement.cargoId = cargo.id;
  i.placement.instance = instance;
  i.placement.x = x;
  i.placement.z = z;
  i.placement.length = cargo.length;
  i.placement.width = cargo.width;
  i.placement.height = cargo.height;
  i.placement.step = step;
  return i;
}

// A EUR pallet with two cartons side by side and one on top of the first.
PalletRecord eurPallet() {
  // The cartons weigh 3 x 20 = 60 and the tare is 25, so the gross weight is 85. The load is 50 +
  // 50 high on a 14.4 deck, so the total height is 114.4. Expected results further down depend on
  // these sums. The mass fields are left unset here, so the record needs withMass before it can
  // pass.
  PalletRecord p;
  p.number = 1;
  p.spec = PalletSpec{PalletPreset::Eur12080, 120, 80, 14.4, 25.0, 150, 1500, 0};
  const CargoItem carton = palletItemCargo("s1", 20);
  p.items = {item(carton, 1, 0, 0, 1), item(carton, 2, 60, 0, 2), item(carton, 3, 0, 50, 3)};
  return p;
}

// Stores the derived mass values, as the palletizer does.
PalletRecord withMass(PalletRecord p) {
  // Works on its own copy and overwrites all three fields, so calling it again after a change
  // brings them back in line. The weight and mass centre are optional and stay empty when
  // palletMass cannot give them.
  const PalletMass m = palletMass(p);
  p.knownWeight = m.knownWeight;
  p.weight = m.weight;
  p.massCenter = m.massCenter;
  return p;
}

// The cargo row a pallet gives.
Value palletRow(const PalletRecord& pallet) {
  // The fixed values from quantity to rotation are required of a pallet row, not defaults:
  // RowFieldsFollowThePallet changes them one by one and expects rejection. The id is the same for
  // any pallet, so a project with two of them must rename one.
  CargoItem row;
  row.id = "pal-1";
  row.name = "Pallet 1";
  row.length = pallet.spec.length;
  row.width = pallet.spec.width;
  row.height = palletHeight(pallet);
  row.quantity = 1;
  row.weight = pallet.weight;
  row.shape = Shape::Box;
  row.color = "#9ba8d8";
  row.upright = true;
  row.stackable = false;
  row.floorOnly = true;
  // Zero is a real limit, meaning nothing may stand on the pallet. An empty value would mean no
  // limit and is rejected.
  row.maxTopLoad.emplace(0.0);
  row.rotation = Rotation::Horizontal;
  // Left out when the pallet has no mass centre, as happens with an unknown tare; the row is still
  // valid then because both sides lack it.
  if (pallet.massCenter) row.massCenter = *pallet.massCenter;
  row.pallet = pallet;
  return toJson(row);
}

TEST(Pallets, AValidAssemblyPasses) {
  const PalletRecord p = withMass(eurPallet());
  EXPECT_TRUE(validatePalletRecord(toJson(p)));
  const Value row = palletRow(p);
  EXPECT_TRUE(palletRowValid(row));
  // One pallet row counts as the three cartons on it, not as one unit.
  EXPECT_EQ(sourceUnitCount(row), 3);
  Value project = validProject();
  put(project, "cargo.1", row);
  // The streamed part runs only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(validateProject(project).empty()) << names(validateProject(project)).front();
}

TEST(Pallets, RecordInvariants) {
  using Change = std::function<void(PalletRecord&)>;
  struct PalletCase {
    const char* what;
    Change change;
    bool valid;
  };
  // Limits are tested from both sides. With x at 60.0005 the second carton ends at 120.0005 and
  // passes, but at 60.01 it ends at 120.01 and fails. A height limit of 14.4 + 99.99 = 114.39 is
  // just under the 114.4 needed.
  const PalletCase cases[] = {
      {"unchanged", [](PalletRecord&) {}, true},
      {"two unloading groups", [](PalletRecord& p) { p.items[2].cargo.unloadOrder = 2; }, false},
      {"one group set everywhere",
       [](PalletRecord& p) {
         // The group is set on all items because copies of one source row must agree.
         for (PalletItem& i : p.items) i.cargo.unloadOrder = 3;
       },
       true},
      {"cargo of another source", [](PalletRecord& p) { p.items[1].sourceCargoId = "s2"; }, false},
      {"placement of another instance", [](PalletRecord& p) { p.items[1].placement.instance = 1; }, false},
      {"wrong unit id", [](PalletRecord& p) { p.items[1].placement.unitId = "s1:9"; }, false},
      {"a source unit twice",
       [](PalletRecord& p) {
         // All three fields change together, so the item agrees with itself and the repeated unit
         // s1:1 is the sole fault.
         p.items[1].sourceInstance = 1;
         p.items[1].placement.instance = 1;
         p.items[1].placement.unitId = "s1:1";
       },
       false},
      {"a blank name", [](PalletRecord& p) { p.items[1].cargo.name = " "; }, false},
      {"differing copies of one source row", [](PalletRecord& p) { p.items[1].cargo.note = "other"; }, false},
      {"a size no orientation has", [](PalletRecord& p) { p.items[1].placement.length = 59; }, false},
      {"turned on the deck",
       [](PalletRecord& p) {
         // Turned, the carton is 80 long and must start at 40 to end at 120. It then covers 40 to
         // 120, while the first carton covers 0 to 60.
         p.items[1].placement.length = 80;
         p.items[1].placement.width = 60;
         p.items[1].placement.x = 40;
       },
       false},  // overlaps the first carton then
      {"off the deck by a hundredth", [](PalletRecord& p) { p.items[1].placement.x = 60.01; }, false},
      {"off the deck within tolerance", [](PalletRecord& p) { p.items[1].placement.x = 60.0005; }, true},
      {"above the height limit",
       [](PalletRecord& p) { p.spec.maxHeight = 14.4 + 99.99; }, false},
      {"steps with a hole", [](PalletRecord& p) { p.items[2].placement.step = 4; }, false},
      {"the top carton loaded first",
       [](PalletRecord& p) {
         // The steps are still 1 to 3 without a hole, but the top carton now comes before the one
         // that carries it.
         p.items[2].placement.step = 1;
         p.items[0].placement.step = 3;
       },
       false},
      {"floating", [](PalletRecord& p) { p.items[2].placement.z = 55; }, false},
      {"resting on cartons that carry nothing",
       [](PalletRecord& p) {
         for (PalletItem& i : p.items) i.cargo.stackable = false;
       },
       false},
      {"colliding", [](PalletRecord& p) { p.items[1].placement.x = 59; }, false},
      {"side by side within the gap", [](PalletRecord& p) { p.spec.gap = 1; }, false},
      {"stacked within the gap",
       [](PalletRecord& p) {
         // The gap applies between neighbours, not between a carton and the one it stands on. The
         // second carton touches the first sideways, so it has to go.
         p.spec.gap = 1;
         p.items.erase(p.items.begin() + 1);
         // After the erase, index 1 is the former top carton. Its step drops from 3 to 2 to close
         // the hole; its instance stays 3, as instances need not be consecutive.
         p.items[1].placement.step = 2;
       },
       true},
      {"top load exceeded",
       [](PalletRecord& p) {
         // The top carton weighs 20, so a limit of 19 fails and the 20 of the next case is just
         // enough.
         for (PalletItem& i : p.items) i.cargo.maxTopLoad.emplace(19.0);
       },
       false},
      {"top load reached",
       [](PalletRecord& p) {
         for (PalletItem& i : p.items) i.cargo.maxTopLoad.emplace(20.0);
       },
       true},
      {"top load over an unknown weight",
       [](PalletRecord& p) {
         // An unknown weight cannot be shown to stay within a limit, so even a generous 100 is
         // rejected.
         for (PalletItem& i : p.items) {
           i.cargo.maxTopLoad.emplace(100.0);
           i.cargo.weight = std::nullopt;
         }
       },
       false},
      {"gross weight exceeded", [](PalletRecord& p) { p.spec.maxGrossWeight = 84; }, false},
      {"gross weight reached", [](PalletRecord& p) { p.spec.maxGrossWeight = 85; }, true},
      {"a mass centre outside its carton",
       [](PalletRecord& p) {
         // The carton is 50 high, so z = 51 lies above it while x and y are in its middle.
         for (PalletItem& i : p.items) i.cargo.massCenter = Point3{30, 40, 51};
       },
       false},
      {"a bearing area on an upright carton",
       [](PalletRecord& p) {
         // The base is 60 x 80 = 4800, the largest bearing area accepted.
         for (PalletItem& i : p.items) i.cargo.bearingArea = 4800;
       },
       true},
      {"a bearing area above the base",
       [](PalletRecord& p) {
         for (PalletItem& i : p.items) i.cargo.bearingArea = 4801;
       },
       false},
  };
  for (const PalletCase& c : cases) {
    SCOPED_TRACE(c.what);
    PalletRecord p = eurPallet();
    c.change(p);
    // The mass is derived after the change, so cases that alter weights or drop a carton still
    // carry matching figures.
    EXPECT_EQ(validatePalletRecord(toJson(withMass(p))), c.valid);
  }
}

TEST(Pallets, StoredMassMustBeTheDerivedOne) {
  struct MassCase {
    const char* what;
    std::function<void(PalletRecord&)> change;
    bool valid;
  };
  // The changes get a record that already went through withMass, which is why they may dereference
  // weight and massCenter without a check.
  const MassCase cases[] = {
      {"known weight within 1e-6", [](PalletRecord& p) { p.knownWeight += 9e-7; }, true},
      {"known weight off by 1e-5", [](PalletRecord& p) { p.knownWeight += 1e-5; }, false},
      {"weight null while known", [](PalletRecord& p) { p.weight = std::nullopt; }, false},
      {"weight off", [](PalletRecord& p) { *p.weight += 0.01; }, false},
      {"centre null while known", [](PalletRecord& p) { p.massCenter = std::nullopt; }, false},
      {"centre off in z", [](PalletRecord& p) { p.massCenter->z += 0.001; }, false},
      {"weight set while the tare is unknown",
       [](PalletRecord& p) {
         p.spec.tareWeight = std::nullopt;
         // 60 is the cartons without the tare, so the known weight is right and the case turns on
         // the total that should now be empty.
         p.knownWeight = 60;
       },
       false},
  };
  for (const MassCase& c : cases) {
    SCOPED_TRACE(c.what);
    PalletRecord p = withMass(eurPallet());
    c.change(p);
    EXPECT_EQ(validatePalletRecord(toJson(p)), c.valid);
  }
  // The counterpart of the last case: with the mass derived again, an unknown tare is allowed and
  // simply leaves the total weight empty.
  PalletRecord unknown = eurPallet();
  unknown.spec.tareWeight = std::nullopt;
  unknown = withMass(unknown);
  EXPECT_FALSE(unknown.weight.has_value());
  EXPECT_TRUE(validatePalletRecord(toJson(unknown)));
  EXPECT_TRUE(palletRowValid(palletRow(unknown)));
  EXPECT_FALSE(validatePalletRecord(Value("pallet")));
}

TEST(Pallets, RowFieldsFollowThePallet) {
  const PalletRecord p = withMass(eurPallet());
  const Value row = palletRow(p);
  struct RowCase {
    const char* what;
    std::function<void(Value&)> change;
    bool valid;
  };
  // Expected values come from the base pallet: the deck area is 120 x 80 = 9600, the height 114.4
  // and the weight 85. The height allows a tiny difference, so 5e-7 more passes and 114.5 does
  // not. The cartons have no unloading group, which is why 0 passes and 4 fails.
  const RowCase cases[] = {
      {"unchanged", [](Value&) {}, true},
      {"quantity 2", [](Value& r) { put(r, "quantity", 2.0); }, false},
      {"stackable", [](Value& r) { put(r, "stackable", true); }, false},
      {"not floor-only", [](Value& r) { put(r, "floorOnly", false); }, false},
      {"free to turn", [](Value& r) { put(r, "rotation", "all"); }, false},
      {"rotation missing", [](Value& r) { drop(r, "rotation"); }, false},
      {"a top load allowed", [](Value& r) { put(r, "maxTopLoad", Value()); }, false},
      {"a cylinder", [](Value& r) { put(r, "shape", "cylinder"); }, false},
      {"bearing area of the deck", [](Value& r) { put(r, "bearingArea", 9600.0); }, true},
      {"bearing area above the deck", [](Value& r) { put(r, "bearingArea", 9601.0); }, false},
      {"height of the deck and cartons", [&](Value& r) { put(r, "height", 114.4 + 5e-7); }, true},
      {"height off", [](Value& r) { put(r, "height", 114.5); }, false},
      {"length off", [](Value& r) { put(r, "length", 121.0); }, false},
      {"weight off", [](Value& r) { put(r, "weight", 86.0); }, false},
      {"weight unknown while known", [](Value& r) { put(r, "weight", Value()); }, false},
      {"mass centre missing", [](Value& r) { drop(r, "massCenter"); }, false},
      {"another unloading group", [](Value& r) { put(r, "unloadOrder", 4.0); }, false},
      {"unloading group 0 as absent", [](Value& r) { put(r, "unloadOrder", 0.0); }, true},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    Value r = row;
    c.change(r);
    EXPECT_EQ(palletRowValid(r), c.valid);
  }
  EXPECT_TRUE(palletRowValid(parse(kRow)));
  EXPECT_FALSE(palletRowValid(Value(1.0)));
}

TEST(Pallets, ProjectChecksAssembliesAndSourceUnits) {
  const PalletRecord p = withMass(eurPallet());
  const auto withPallets = [&](std::function<void(Value&)> more) {
    // The pallet is captured by reference and must outlive runCases, but more is a parameter that
    // ends with the call, so it is copied. The pallet row goes in first, so more can edit paths
    // below cargo.1.
    return [&p, more](Value& project) {
      put(project, "cargo.1", palletRow(p));
      more(project);
    };
  };
  const std::vector<Case> cases = {
      {"a broken assembly", withPallets([](Value& project) { put(project, "cargo.1.pallet.knownWeight", 1.0); }),
       {msg(MessageId::InvalidPalletAssembly)}},
      {"a pallet that is no record", [](Value& project) { put(project, "cargo.0.pallet", Value()); },
       {msg(MessageId::InvalidPalletAssembly)}},
      {"a row repeating a source unit",
       withPallets([](Value& project) { put(project, "cargo.0.id", "s1"); }),
       {msg(MessageId::InvalidPalletContents)}},
      {"two pallets with one number",
       withPallets([&](Value& project) {
         // Only sourceCargoId is changed, so the cargo copies still say s1. The assembly message
         // is expected alone, although both pallets also have number 1.
         Value second = palletRow(p);
         put(second, "id", "pal-2");
         for (int i = 0; i < 3; ++i) put(second, "pallet.items." + std::to_string(i) + ".sourceCargoId", "s2");
         put(project, "cargo.2", second);
       }),
       {msg(MessageId::InvalidPalletAssembly)}},  // the copies no longer match their ids
  };
  runCases(cases);

  // Two valid pallets of other sources sharing a number.
  PalletRecord other = eurPallet();
  // All four ids move to s2 together, so this pallet is valid by itself and shares no source unit
  // with the first.
  for (PalletItem& i : other.items) {
    i.sourceCargoId = "s2";
    i.cargo.id = "s2";
    i.placement.cargoId = "s2";
    i.placement.unitId = unitIdOf("s2", i.sourceInstance);
  }
  other = withMass(other);
  Value project = validProject();
  put(project, "cargo.1", palletRow(p));
  put(project, "cargo.2", palletRow(other));
  // palletRow gave both rows the id pal-1. With that resolved, the shared number 1 is the one
  // clash left, and changing it to 2 below clears the project.
  put(project, "cargo.2.id", "pal-2");
  EXPECT_EQ(names(validateProject(project)), names({msg(MessageId::InvalidPalletContents)}));
  put(project, "cargo.2.pallet.number", 2.0);
  EXPECT_TRUE(validateProject(project).empty());

  // Both rows keep the id pal-1 here and still pass, so this check does not cover row ids. A
  // quantity of 0 or a value that is not an array is rejected.
  Value rows = Array{palletRow(p), palletRow(other)};
  put(rows, "1.pallet.number", 2.0);
  EXPECT_TRUE(sourceUnitsValid(rows));
  put(rows, "1.quantity", 0.0);
  EXPECT_FALSE(sourceUnitsValid(rows));
  EXPECT_FALSE(sourceUnitsValid(Value(Object{})));
}

TEST(Pallets, SourceUnitCount) {
  const Value pallet = palletRow(withMass(eurPallet()));
  struct CountCase {
    Value row;
    std::int64_t count;
  };
  Value twice = pallet;
  put(twice, "quantity", 2.0);
  Value half = parse(kRow);
  put(half, "quantity", 1.5);
  // The count is the quantity times the cartons on the pallet, so two pallets of three give 6. A
  // fractional quantity such as 1.5, or a value that is no row, gives 0 instead of a rounded
  // number or an error.
  const CountCase cases[] = {{parse(kRow), 4}, {pallet, 3}, {twice, 6}, {half, 0}, {Value("row"), 0}};
  for (const CountCase& c : cases) EXPECT_EQ(sourceUnitCount(c.row), c.count);
}

}  // namespace
