/*
 * Checks validateProject by making a valid project faulty in many ways and comparing the messages,
 * mostly as full lists in order through runCases. Axle models and balance profiles are also passed
 * to their own check functions, which must answer the same. The expected lists rely on a fixed
 * sequence: wrong format and size limits may end the check early, then come the settings, the
 * bodies, the cargo rows and the loading rules, with pinned units last. The final tests cover
 * rendering, the JSON operation, and input of wrong type or great size.
 */
#include "analysis/validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "text/json.hpp"
#include "records/json.hpp"
#include "validation_fixtures.hpp"

namespace {

using namespace qb::engine;
using namespace qb::engine::testing;
using json::Array;
using json::Object;
using json::Value;

// ---- the whole project -------------------------------------------------------------------------

TEST(ValidateProject, AcceptsAValidProject) {
  EXPECT_TRUE(validateProject(validProject()).empty());
  // validateProject also takes a typed Project. Read from the same JSON it must be just as valid,
  // and a fault set on the typed record must give the message and parameters known from the JSON
  // cases.
  ReadResult<Project> typed = readProject(validProject());
  ASSERT_TRUE(typed.ok());
  EXPECT_TRUE(validateProject(typed.value()).empty());
  typed.value().cargo[0].quantity = 0;
  EXPECT_EQ(names(validateProject(typed.value())),
            names({msg(MessageId::CargoQuantityRange, {"Crate", "2500"})}));
}

TEST(ValidateProject, EarlyReturnsKeepOnlyTheirMessage) {
  // Returns an edit that fills the list up to n rows. The added rows have an empty id and a text
  // as quantity, so checking on past the row limit would bring further messages.
  const auto manyRows = [](std::size_t n) {
    return [n](Value& p) {
      put(p, "securing", "broken");  // would add a message of its own
      Array& rows = at(p, "cargo").asArray();
      while (rows.size() < n) rows.push_back(parse(R"({"id":"","quantity":"x"})"));
    };
  };
  const std::vector<Case> cases = {
      {"no object", [](Value& p) { p = Value(5.0); }, {msg(MessageId::InvalidProjectFormat)}},
      {"null", [](Value& p) { p = Value(); }, {msg(MessageId::InvalidProjectFormat)}},
      {"an array", [](Value& p) { p = Array{}; }, {msg(MessageId::InvalidProjectFormat)}},
      {"cargo missing", [](Value& p) { drop(p, "cargo"); }, {msg(MessageId::InvalidProjectFormat)}},
      {"cargo an object", [](Value& p) { put(p, "cargo", Object{}); }, {msg(MessageId::InvalidProjectFormat)}},
      {"equipment missing", [](Value& p) { drop(p, "equipment"); }, {msg(MessageId::InvalidProjectFormat)}},
      {"equipment a list", [](Value& p) { put(p, "equipment", Array{}); }, {msg(MessageId::InvalidProjectFormat)}},
      {"501 rows", manyRows(501), {msg(MessageId::TooManyCargoRows, {"500"})}},
      {"a row that is no object",
       [](Value& p) {
         // A second fault whose message must not appear: a row that is no object ends the check
         // with the format message alone.
         put(p, "securing", 1.0);
         at(p, "cargo").asArray().push_back(Value("row"));
       },
       {msg(MessageId::InvalidProjectFormat)}},
      {"2,501 units in one row",
       [](Value& p) {
         // An unknown strategy as well, to show that 2,501 source units end the check before the
         // strategy is reported.
         put(p, "strategy", "fast");
         put(p, "cargo.0.quantity", 2501.0);
       },
       {msg(MessageId::TooManySourceUnits, {"2500"})}},
      {"pallet contents counted in the rough sum",
       [](Value& p) {
         // 1,000 units alone are within 2,500; the three entries on each pallet take the sum to at
         // least 3,000.
         put(p, "cargo.0.quantity", 1000.0);
         put(p, "cargo.0.pallet.items", parse("[1,2,3]"));
       },
       {msg(MessageId::TooManySourceUnits, {"2500"})}},
      {"invalid quantities count as one",
       [](Value& p) {
         // The rough sum must not use 2,500.5 as it stands, or the check would end with
         // TooManySourceUnits. Counted as one it gives 1 + 4 = 5, so checking goes on, and both
         // the bad quantity and the later unit total are reported.
         put(p, "cargo.0.quantity", 2500.5);
         at(p, "cargo").asArray().push_back(parse(kRow));
         put(p, "cargo.1.id", "a2");
       },
       {msg(MessageId::CargoQuantityRange, {"Crate", "2500"}), msg(MessageId::TooManyCargoUnits, {"2500"})}},
  };
  runCases(cases);

  // 500 rows are allowed: only the rows' own messages follow.
  Value p = validProject();
  // The project already has one row, so 499 are added to reach the limit.
  manyRows(500)(p);
  const std::vector<Message> got = validateProject(p);
  ASSERT_FALSE(got.empty());
  // Securing data is checked before the rows, so its message comes first; what the faulty rows add
  // after it is left open.
  EXPECT_EQ(got.front().id, MessageId::InvalidSecuringData);
}

TEST(ValidateProject, ChecksTheProjectSettings) {
  // Paths such as catalogReferences.a1.version are not in the valid project, so put creates the
  // objects on the way and the case tests a record with just that member. Several limits have one
  // case on the limit and one beyond it: a lift of 100 and 100.5, notes of 500 and 501 units, 20
  // and 21 notes.
  const std::vector<Case> cases = {
      {"securing broken", [](Value& p) { put(p, "securing", parse(R"({"version":2})")); },
       {msg(MessageId::InvalidSecuringData)}},
      {"securing valid",
       [](Value& p) {
         put(p, "securing", parse(R"({"version":1,"epoch":"00000000-0000-0000-0000-000000000000","cases":[]})"));
       },
       {}},
      {"unit codes valid",
       [](Value& p) {
         put(p, "unitIdentifiers",
             parse(R"({"version":1,"bindings":[{"unitId":"a1:1","kind":"sscc","value":"106141411234567897"}]})"));
       },
       {}},
      {"unit code not canonical",
       [](Value& p) {
         // The SSCC itself is good, but it still has its 00 prefix, and a stored code must already
         // be in normalised form.
         put(p, "unitIdentifiers",
             parse(R"({"version":1,"bindings":[{"unitId":"a1:1","kind":"sscc","value":"00106141411234567897"}]})"));
       },
       {msg(MessageId::InvalidUnitIdentifiers)}},
      {"unit codes repeat a unit",
       [](Value& p) {
         // Both codes are good on their own; the fault is that unit a1:1 has two.
         put(p, "unitIdentifiers", parse(R"({"version":1,"bindings":[{"unitId":"a1:1","kind":"barcode","value":"A"},)"
                                         R"({"unitId":"a1:1","kind":"barcode","value":"B"}]})"));
       },
       {msg(MessageId::InvalidUnitIdentifiers)}},
      {"catalogue reference broken", [](Value& p) { put(p, "catalogReferences.a1.version", 0.0); },
       {msg(MessageId::InvalidCatalogReference)}},
      {"fleet settings broken", [](Value& p) { put(p, "fleetComparison", parse(R"({"presetIds":[]})")); },
       {msg(MessageId::InvalidFleetSettings)}},
      {"unit system", [](Value& p) { put(p, "unitSystem", "furlongs"); }, {msg(MessageId::UnknownUnitSystem)}},
      {"document language", [](Value& p) { put(p, "documentLanguage", "EN"); },
       {msg(MessageId::UnknownDocumentLanguage)}},
      {"second document language", [](Value& p) { put(p, "documentSecondaryLanguage", Value()); },
       {msg(MessageId::UnknownSecondDocumentLanguage)}},
      {"languages valid",
       [](Value& p) {
         put(p, "documentLanguage", "zh-CN");
         put(p, "documentSecondaryLanguage", "nb");
         put(p, "unitSystem", "imperial");
       },
       {}},
      {"notes not a list", [](Value& p) { put(p, "planningNotes", "keep dry"); }, {msg(MessageId::InvalidPlanningNotes)}},
      {"a blank note", [](Value& p) { put(p, "planningNotes", parse(R"(["ok"," "])")); },
       {msg(MessageId::InvalidPlanningNotes)}},
      {"a note of 501 units", [](Value& p) { put(p, "planningNotes", Array{Value(std::string(501, 'n'))}); },
       {msg(MessageId::InvalidPlanningNotes)}},
      {"21 notes", [](Value& p) { put(p, "planningNotes", Array(21, Value("n"))); },
       {msg(MessageId::InvalidPlanningNotes)}},
      {"20 notes of 500 units", [](Value& p) { put(p, "planningNotes", Array(20, Value(std::string(500, 'n')))); }, {}},
      {"strategy", [](Value& p) { drop(p, "strategy"); }, {msg(MessageId::UnknownStrategy)}},
      {"distribution", [](Value& p) { put(p, "distribution", "mass"); }, {msg(MessageId::UnknownDistribution)}},
      {"order mode", [](Value& p) { put(p, "orderMode", "manual"); }, {msg(MessageId::UnknownListPriority)}},
      {"balance rule", [](Value& p) { put(p, "balanceCenter", "yes"); }, {msg(MessageId::InvalidBalanceCenterRule)}},
      {"floor priority", [](Value& p) { put(p, "floorFirst", 1.0); }, {msg(MessageId::InvalidFloorPriority)}},
      {"clearance above 50", [](Value& p) { put(p, "clearances", parse(R"({"wall":0,"ceiling":50.5,"door":0})")); },
       {msg(MessageId::ClearancesRange)}},
      {"clearance missing", [](Value& p) { put(p, "clearances", parse(R"({"wall":0,"ceiling":5})")); },
       {msg(MessageId::ClearancesRange)}},
      {"loading mode", [](Value& p) { put(p, "loadingMode", "side"); }, {msg(MessageId::UnknownLoadingMode)}},
      {"lift 100 passes", [](Value& p) { put(p, "handlingLift", 100.0); }, {}},
      {"lift above 100", [](Value& p) { put(p, "handlingLift", 100.5); }, {msg(MessageId::HandlingLiftRange)}},
      {"acceleration 0", [](Value& p) { put(p, "stabilityAcceleration", 0.0); },
       {msg(MessageId::StabilityAccelerationRange)}},
      {"acceleration 5 passes", [](Value& p) { put(p, "stabilityAcceleration", 5.0); }, {}},
      {"balance needs every weight",
       [](Value& p) {
         // A null weight is allowed in a row by itself, so the one message here comes from the
         // balance rule.
         put(p, "balanceCenter", true);
         put(p, "cargo.0.weight", Value());
       },
       {msg(MessageId::WeightDistributionNeedsMass)}},
      {"weight distribution needs mass",
       [](Value& p) {
         put(p, "strategy", "balanced");
         put(p, "distribution", "combined");
         // Zero passes the row's own weight check but does not count as mass for a combined
         // distribution.
         put(p, "cargo.0.weight", 0.0);
       },
       {msg(MessageId::WeightDistributionNeedsMass)}},
      {"volume distribution needs no mass",
       [](Value& p) {
         // The weight is missing here too, but spreading by volume does not use it, so no message
         // follows.
         put(p, "strategy", "balanced");
         put(p, "distribution", "volume");
         put(p, "cargo.0.weight", Value());
       },
       {}},
      {"no rows need no mass",
       [](Value& p) {
         // With an empty list no row lacks a weight, so the rule is met.
         put(p, "balanceCenter", true);
         put(p, "cargo", Array{});
       },
       {}},
  };
  runCases(cases);
}

TEST(ValidateProject, ChecksEveryBody) {
  const std::vector<Case> cases = {
      {"containers not matching the count", [](Value& p) { put(p, "containers", Array{}); },
       {msg(MessageId::ContainerListMismatch)}},
      {"containers not a list", [](Value& p) { put(p, "containers", Object{}); },
       {msg(MessageId::ContainerListMismatch)}},
      {"containers matching the count",
       [](Value& p) {
         // The list must hold as many bodies as equipment.count says, so the count is raised to 2
         // along with the two copies.
         put(p, "equipment.count", 2.0);
         put(p, "containers", Array{p.find("equipment")->asObject(), p.find("equipment")->asObject()});
       },
       {}},
      {"a container that is no object",
       [](Value& p) {
         // One entry matches the count of 1, so the check gets as far as the entry itself and
         // finds a number.
         put(p, "containers", Array{Value(7.0)});
       },
       {msg(MessageId::InvalidProjectFormat)}},
      {"zero length", [](Value& p) { put(p, "equipment.length", 0.0); }, {msg(MessageId::VehicleDimensionsPositive)}},
      {"payload above a million", [](Value& p) { put(p, "equipment.payload", 1000000.5); },
       {msg(MessageId::VehicleDimensionsPositive)}},
      {"door width as text", [](Value& p) { put(p, "equipment.doorWidth", "234"); },
       {msg(MessageId::VehicleDimensionsPositive)}},
      {"count 11", [](Value& p) { put(p, "equipment.count", 11.0); }, {msg(MessageId::TransportQuantityRange)}},
      {"count 1.5", [](Value& p) { put(p, "equipment.count", 1.5); }, {msg(MessageId::TransportQuantityRange)}},
      {"gap 51", [](Value& p) { put(p, "equipment.gap", 51.0); }, {msg(MessageId::GapRange)}},
      {"floor pressure 0", [](Value& p) { put(p, "equipment.floorPressureLimit", 0.0); },
       {msg(MessageId::FloorPressureLimitPositive)}},
      {"floor pressure positive", [](Value& p) { put(p, "equipment.floorPressureLimit", 2500.0); }, {}},
      {"a second body with its own faults",
       [](Value& p) {
         // The first body stays valid, so both messages come from the second. They follow the
         // check order, dimensions before gap, not the order of the edits.
         put(p, "equipment.count", 2.0);
         Object second = p.find("equipment")->asObject();
         second.set("gap", -1.0);
         second.set("height", Value());
         put(p, "containers", Array{p.find("equipment")->asObject(), second});
       },
       {msg(MessageId::VehicleDimensionsPositive), msg(MessageId::GapRange)}},
  };
  runCases(cases);
}

TEST(ValidateProject, ChecksAxleModelsAndBalanceProfiles) {
  const char* axles =
      R"({"kind":"semitrailer","frontSupportX":100,"rearSupportX":900,"tareCenterX":500,"tareWeight":7000,)"
      R"("frontLimit":null,"rearLimit":null,"grossLimit":null})";
  struct AxleCase {
    const char* what;
    std::function<void(Value&)> mutate;
    std::vector<Message> expected;
  };
  const std::vector<AxleCase> axleCases = {
      {"valid", [](Value&) {}, {}},
      {"supports too close",
       [](Value& a) {
         // The rear support must lie more than 0.001 behind the front one: exactly 0.001 is
         // refused, and 0.0011 in the next case passes.
         put(a, "frontSupportX", 0.0);
         put(a, "rearSupportX", 0.001);
       },
       {msg(MessageId::RearSupportBehindFront)}},
      {"supports just apart",
       [](Value& a) {
         put(a, "frontSupportX", 0.0);
         put(a, "rearSupportX", 0.0011);
       },
       {}},
      {"tractor on a rigid body",
       [](Value& a) {
         put(a, "kind", "rigid");
         put(a, "tractor", parse(R"({"wheelbase":null,"kingpinFromFrontAxle":null,"frontUnladen":null,)"
                                 R"("rearUnladen":null,"frontLimit":null,"rearLimit":null,"grossLimit":null,)"
                                 R"("combinationLimit":null})"));
       },
       {msg(MessageId::TractorOnlyForSemitrailer)}},
      {"support order first",
       [](Value& a) {
         // Several edits, one message: with the front support at 100 and the rear at 0 the order
         // is wrong, and this is reported instead of the tractor on a trailer.
         put(a, "kind", "trailer");
         put(a, "tractor", Object{});
         put(a, "rearSupportX", 0.0);
       },
       {msg(MessageId::RearSupportBehindFront)}},
      {"other faults", [](Value& a) { put(a, "tareWeight", -1.0); }, {msg(MessageId::InvalidAxleModel)}},
      {"not an object", [](Value& a) { a = Value("axles"); }, {msg(MessageId::InvalidAxleModel)}},
  };
  for (const AxleCase& c : axleCases) {
    SCOPED_TRACE(c.what);
    // A fresh model for each case, checked twice: by axleModelMessages alone and as
    // equipment.axles of a valid project. Both lists must equal the expected one, so the project
    // check may neither add nor drop a message.
    Value a = parse(axles);
    c.mutate(a);
    EXPECT_EQ(names(axleModelMessages(a)), names(c.expected));
    Value p = validProject();
    put(p, "equipment.axles", a);
    EXPECT_EQ(names(validateProject(p)), names(c.expected));
  }

  const char* ctu = R"({"version":1,"tareWeight":3900,"tareCenter":{"x":601,"y":117,"z":null},"profile":"ctu-2014"})";
  const char* custom =
      R"({"version":1,"tareWeight":null,"tareCenter":{"x":null,"y":null,"z":null},"profile":"custom",)"
      R"("reference":"","limits":{"longitudinalOffsetPercent":null,"transverseOffsetPercent":null,)"
      R"("verticalCenterPercent":null,"halfMassPercent":null}})";
  struct BalanceCase {
    const char* what;
    const char* profile;
    const char* preset;
    double length;
    std::vector<Message> expected;
  };
  // The preset decides whether the CTU profile is allowed, not the size: a custom body of 1,203 is
  // refused although a 40hc of that length passes. In the van row the tare centre at 601 also lies
  // outside the body of 420, but only the profile message is given. The centre may lie on the end
  // wall, 601 of 601, and fails at a length of 600.9.
  const BalanceCase balanceCases[] = {
      {"CTU on a sea container", ctu, "40hc", 1203, {}},
      {"CTU on a reference sea body", ctu, "45pwrf", 1328, {}},
      {"CTU on a trailer", ctu, "truck", 1360, {msg(MessageId::CtuProfileSeaOnly)}},
      {"CTU on a custom body", ctu, "custom", 1203, {msg(MessageId::CtuProfileSeaOnly)}},
      {"CTU first of two faults", ctu, "van", 420, {msg(MessageId::CtuProfileSeaOnly)}},
      {"custom limits on a trailer", custom, "truck", 1360, {}},
      {"tare centre on the wall", ctu, "40hc", 601, {}},
      {"tare centre beyond the length", ctu, "40hc", 600.9, {msg(MessageId::TareCenterOutsideBody)}},
      {"not a profile", R"({"version":1,"profile":"iso"})", "40hc", 1203, {msg(MessageId::InvalidBalanceProfile)}},
  };
  for (const BalanceCase& c : balanceCases) {
    SCOPED_TRACE(c.what);
    Value body = validProject().find("equipment")->asObject();
    put(body, "preset", c.preset);
    put(body, "length", c.length);
    // Here the profile is judged against a body that does not carry it yet. Below it is stored in
    // the body, and the whole project must give the same messages.
    EXPECT_EQ(names(balanceProfileMessages(parse(c.profile), body)), names(c.expected));
    Value p = validProject();
    put(body, "containerBalance", parse(c.profile));
    put(p, "equipment", body);
    put(p, "cargo.0.length", 100.0);  // keeps the row within every tested body
    EXPECT_EQ(names(validateProject(p)), names(c.expected));
  }
}

TEST(ValidateProject, ChecksEveryCargoRow) {
  // Makes an edit of one member of the first row. The value is captured by copy, because the edit
  // runs later, inside runCases.
  const auto row = [](const char* path, Value v) { return [path, v](Value& p) { put(p, std::string("cargo.0.") + path, v); }; };
  // Messages that name a row take the name as first parameter, Crate for kRow. A mass centre at y
  // 80 and z 100 lies on the faces of the box, 80 wide and 100 high, and passes, while y 80.5 does
  // not. The bearing area may reach the base, 120 × 80 = 9,600, but not 9,600.5.
  const std::vector<Case> cases = {
      {"id empty", row("id", ""), {msg(MessageId::CargoIdsUnique)}},
      {"id a number", row("id", 1.0), {msg(MessageId::CargoIdsUnique)}},
      {"name blank", row("name", " \t"), {msg(MessageId::CargoNameRequired)}},
      {"length 0", row("length", 0.0), {msg(MessageId::CargoDimensionsPositive, {"Crate"})}},
      {"height above 100,000", row("height", 100000.5), {msg(MessageId::CargoDimensionsPositive, {"Crate"})}},
      {"width as text", row("width", "80"), {msg(MessageId::CargoDimensionsPositive, {"Crate"})}},
      {"shape", row("shape", "sphere"), {msg(MessageId::CargoUnknownShape, {"Crate"})}},
      {"cylinder wider than its diameter", row("shape", "cylinder"),
       {msg(MessageId::CylinderWidthMatchesDiameter, {"Crate"})}},
      {"cylinder",
       [](Value& p) {
         // A cylinder's length and width are both its diameter and must be equal, so the width
         // goes from 80 to 120 to match the length.
         put(p, "cargo.0.shape", "cylinder");
         put(p, "cargo.0.width", 120.0);
         put(p, "cargo.0.cylinderKind", "roll");
       },
       {}},
      {"quantity 0", row("quantity", 0.0), {msg(MessageId::CargoQuantityRange, {"Crate", "2500"})}},
      {"quantity 2500 passes", row("quantity", 2500.0), {}},
      {"weight negative", row("weight", -0.5), {msg(MessageId::CargoWeightNonNegative, {"Crate"})}},
      {"weight absent", [](Value& p) { drop(p, "cargo.0.weight"); }, {msg(MessageId::CargoWeightNonNegative, {"Crate"})}},
      {"weight unknown", row("weight", Value()), {}},
      {"floor-only rule missing", [](Value& p) { drop(p, "cargo.0.floorOnly"); },
       {msg(MessageId::CargoPlacementRules, {"Crate"})}},
      {"colour of three digits", row("color", "#abc"), {msg(MessageId::CargoColor, {"Crate"})}},
      {"top load negative", row("maxTopLoad", -1.0), {msg(MessageId::CargoTopLoad, {"Crate"})}},
      {"top load unknown", row("maxTopLoad", Value()), {}},
      {"rotation", row("rotation", "free"), {msg(MessageId::CargoRotationRule, {"Crate"})}},
      {"mass centre outside", row("massCenter", parse(R"({"x":60,"y":80.5,"z":10})")),
       {msg(MessageId::CargoMassCenter, {"Crate"})}},
      {"mass centre on the faces", row("massCenter", parse(R"({"x":0,"y":80,"z":100})")), {}},
      {"mass centre not an object", row("massCenter", 5.0), {msg(MessageId::CargoMassCenter, {"Crate"})}},
      {"bearing area on an upright box", row("bearingArea", 9600.0), {}},
      {"bearing area above the base", row("bearingArea", 9600.5), {msg(MessageId::CargoBearingArea, {"Crate"})}},
      {"bearing area 0", row("bearingArea", 0.0), {msg(MessageId::CargoBearingArea, {"Crate"})}},
      {"bearing area on a box free to turn",
       [](Value& p) {
         // An area of 100 is far below the base of 9,600. It is the freedom to turn that rules it
         // out, as do a box that is not upright and a cylinder in the next two cases.
         put(p, "cargo.0.bearingArea", 100.0);
         put(p, "cargo.0.rotation", "all");
       },
       {msg(MessageId::CargoBearingArea, {"Crate"})}},
      {"bearing area on a box that is not upright",
       [](Value& p) {
         put(p, "cargo.0.bearingArea", 100.0);
         put(p, "cargo.0.upright", false);
       },
       {msg(MessageId::CargoBearingArea, {"Crate"})}},
      {"bearing area on a cylinder",
       [](Value& p) {
         put(p, "cargo.0.shape", "cylinder");
         put(p, "cargo.0.width", 120.0);
         put(p, "cargo.0.bearingArea", 100.0);
       },
       {msg(MessageId::CargoBearingArea, {"Crate"})}},
      {"cylinder kind", row("cylinderKind", "barrel"), {msg(MessageId::CargoCylinderKind, {"Crate"})}},
      {"unloading order 100", row("unloadOrder", 100.0), {msg(MessageId::CargoUnloadOrder, {"Crate"})}},
      {"unloading order 0 passes", row("unloadOrder", 0.0), {}},
      {"all row faults in check order",
       [](Value& p) { put(p, "cargo.0", parse(R"({"id":"a1","name":"Crate"})")); },
       {msg(MessageId::CargoDimensionsPositive, {"Crate"}), msg(MessageId::CargoUnknownShape, {"Crate"}),
        msg(MessageId::CargoQuantityRange, {"Crate", "2500"}), msg(MessageId::CargoWeightNonNegative, {"Crate"}),
        msg(MessageId::CargoPlacementRules, {"Crate"}), msg(MessageId::CargoColor, {"Crate"})}},
      {"a name that is no text",
       [](Value& p) {
         // A name that is not text brings the name message, and other messages show it as
         // JavaScript turns it into a string: nested lists are joined with commas, null becomes
         // nothing and an object becomes [object Object].
         put(p, "cargo.0.name", parse("[1,[2,null],{}]"));
         put(p, "cargo.0.color", "red");
       },
       {msg(MessageId::CargoNameRequired), msg(MessageId::CargoColor, {"1,2,,[object Object]"})}},
  };
  runCases(cases);
}

TEST(ValidateProject, ReportsEachMessageOnceInCheckOrder) {
  const std::vector<Case> cases = {
      {"two rows without names",
       [](Value& p) {
         // CargoNameRequired takes no parameters, so both rows give an equal message and it is
         // kept once.
         put(p, "cargo.0.name", "");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.name", "");
       },
       {msg(MessageId::CargoNameRequired)}},
      {"three rows with one id",
       [](Value& p) {
         // The copies keep the id a1, so it is repeated twice, yet the message appears once.
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.2", parse(kRow));
       },
       {msg(MessageId::CargoIdsUnique)}},
      {"same name, same fault",
       [](Value& p) {
         // The colours differ, but the message carries only the row's name, and both rows are
         // called Crate, so the two messages are equal.
         put(p, "cargo.0.color", "x");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.color", "y");
       },
       {msg(MessageId::CargoColor, {"Crate"})}},
      {"other names, other texts",
       [](Value& p) {
         // The name is a parameter, so Crate and Drum give different messages and both stay, in
         // row order.
         put(p, "cargo.0.color", "x");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.name", "Drum");
         put(p, "cargo.1.color", "y");
       },
       {msg(MessageId::CargoColor, {"Crate"}), msg(MessageId::CargoColor, {"Drum"})}},
      {"messages in check order",
       [](Value& p) {
         // The edits are made in a mixed order, while the messages must come as the checks run:
         // securing, unit system, body, rows, strategy, loading mode.
         put(p, "loadingMode", "side");
         put(p, "strategy", "x");
         put(p, "cargo.0.color", "x");
         put(p, "equipment.gap", -1.0);
         put(p, "unitSystem", "x");
         // A member that is present but null is a fault here, whereas the valid project passes
         // without the member.
         put(p, "securing", Value());
       },
       {msg(MessageId::InvalidSecuringData), msg(MessageId::UnknownUnitSystem), msg(MessageId::GapRange),
        msg(MessageId::CargoColor, {"Crate"}), msg(MessageId::UnknownStrategy), msg(MessageId::UnknownLoadingMode)}},
  };
  runCases(cases);
}

// ---- pinned units ---------------------------------------------------------------------------------

Value pin(const std::string& row, int instance, double x, double y, double z, double l = 120, double w = 80,
          double h = 100) {
  // The unit id joins the row id and the instance, "a1:2" for the second unit of a1, so the
  // members agree until a test changes one. Instances count from 1 and vehicles from 0. The
  // default size is that of kRow, and step repeats the instance number.
  Object o;
  o.set("unitId", row + ":" + std::to_string(instance));
  o.set("cargoId", row);
  o.set("instance", instance);
  o.set("container", 0);
  o.set("x", x);
  o.set("y", y);
  o.set("z", z);
  o.set("length", l);
  o.set("width", w);
  o.set("height", h);
  o.set("step", instance);
  return o;
}

TEST(ValidateProject, PinnedUnitsMustMatchTheirRows) {
  // The list is captured by value, since the edit runs later, when runCases calls it.
  const auto pins = [](std::vector<Value> list) { return [list](Value& p) { put(p, "fixedPlacements", Array(list)); }; };
  const Message mismatch = msg(MessageId::FixedPositionsMismatch);
  // Instance 3 with the id of instance 2: the row has four units, so both numbers exist and only
  // their disagreement is wrong.
  Value wrongId = pin("a1", 3, 0, 0, 0);
  put(wrongId, "unitId", "a1:2");
  Value inSecondVehicle = pin("a1", 1, 0, 0, 0);
  // Index 1 means the second vehicle, but the valid project has a count of 1.
  put(inSecondVehicle, "container", 1.0);
  Value badAxis = pin("a1", 1, 0, 0, 0);
  put(badAxis, "cylinderAxis", "w");
  Value textX = pin("a1", 1, 0, 0, 0);
  put(textX, "x", "0");
  // Turning swaps length and width, 80 × 120 × 100, and is accepted, while 100 × 80 × 120 would
  // lay the upright box on its side. Instance 5 exceeds the quantity of 4. In the twice-pinned
  // case the second place is at x 200, clear of the first box, so the repeated unit is the fault,
  // not an overlap.
  const std::vector<Case> cases = {
      {"two pinned units", pins({pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)}), {}},
      {"turned about the vertical axis", pins({pin("a1", 1, 0, 0, 0, 80, 120, 100)}), {}},
      {"none", pins({}), {}},
      {"unit id of another instance", pins({wrongId}), {mismatch}},
      {"unknown row", pins({pin("zz", 1, 0, 0, 0)}), {mismatch}},
      {"instance above the quantity", pins({pin("a1", 5, 0, 0, 0)}), {mismatch}},
      {"second vehicle of one", pins({inSecondVehicle}), {mismatch}},
      {"a unit pinned twice", pins({pin("a1", 1, 0, 0, 0), pin("a1", 1, 200, 0, 0)}), {mismatch}},
      {"a coordinate as text", pins({textX}), {mismatch}},
      {"tipped over an upright row", pins({pin("a1", 1, 0, 0, 0, 100, 80, 120)}), {mismatch}},
      {"an unknown cylinder axis", pins({badAxis}), {mismatch}},
      {"a pinned unit that is no object", pins({Value(1.0)}), {mismatch}},
      {"not a list", [](Value& p) { put(p, "fixedPlacements", Object{}); }, {msg(MessageId::InvalidFixedPlacements)}},
      {"2,501 entries", [](Value& p) { put(p, "fixedPlacements", Array(2501, Value(1.0))); },
       {msg(MessageId::InvalidFixedPlacements)}},
      {"not examined after another message",
       [&](Value& p) {
         // This pin alone would give a mismatch, but pins are not compared with their rows once an
         // earlier check has given a message.
         put(p, "strategy", "x");
         put(p, "fixedPlacements", Array{wrongId});
       },
       {msg(MessageId::UnknownStrategy)}},
      {"the list itself is always examined",
       [](Value& p) {
         // Whether the member is a list is checked even after another message, so both are
         // reported.
         put(p, "strategy", "x");
         put(p, "fixedPlacements", "all");
       },
       {msg(MessageId::UnknownStrategy), msg(MessageId::InvalidFixedPlacements)}},
  };
  runCases(cases);
}

// The pins here agree with their rows, so the answer depends on the layout they form: overlaps,
// support, walls, gaps and payload.
TEST(ValidateProject, PinnedLayoutsMustFitAndStayWithinPayload) {
  const auto pins = [](std::vector<Value> list) { return [list](Value& p) { put(p, "fixedPlacements", Array(list)); }; };
  const Message violation = msg(MessageId::FixedLayoutViolation);
  const auto payloadCase = [](double weight) {
    // Two units against a payload of 1,000: 2 × 500 is exactly the limit and passes, while 2 ×
    // 500.00005 = 1,000.0001 is over it.
    return [weight](Value& p) {
      put(p, "equipment.payload", 1000.0);
      put(p, "cargo.0.weight", weight);
      put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)});
    };
  };
  Value secondVehicle = pin("a1", 2, 0, 0, 0);
  put(secondVehicle, "container", 1.0);
  // The box is 120 long, so a neighbour at x 119 overlaps by 1 and one at 120 just touches. A
  // second box at z 100 rests on the first, while one at z 50 has nothing below it. From x 1,100
  // the box would end at 1,220, beyond the body's length of 1,203.
  const std::vector<Case> cases = {
      {"payload reached exactly", payloadCase(500), {}},
      {"payload exceeded by a ten-thousandth", payloadCase(500.00005), {violation}},
      {"overlapping", pins({pin("a1", 1, 0, 0, 0), pin("a1", 2, 119, 0, 0)}), {violation}},
      {"touching", pins({pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)}), {}},
      {"stacked", pins({pin("a1", 1, 0, 0, 0), pin("a1", 2, 0, 0, 100)}), {}},
      {"floating", pins({pin("a1", 1, 0, 0, 50)}), {violation}},
      {"through the wall", pins({pin("a1", 1, 1100, 0, 0)}), {violation}},
      {"kept apart by the gap",
       [](Value& p) {
         // Touching boxes are accepted with a gap of 0, as above; a gap of 5 makes the same pair a
         // violation.
         put(p, "equipment.gap", 5.0);
         put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)});
       },
       {violation}},
      {"one unit in each of two vehicles at the same place",
       [&](Value& p) {
         // The coordinates are the same but the vehicles differ, so the two boxes do not count as
         // overlapping.
         put(p, "equipment.count", 2.0);
         put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), secondVehicle});
       },
       {}},
      {"the second vehicle's own body",
       [&](Value& p) {
         // The box ends at 10 + 120 = 130, within the first body of 1,203 but outside the second
         // of 125. The violation shows that a pin is measured against its own vehicle's body in
         // containers, not against equipment.
         put(p, "equipment.count", 2.0);
         Object small = p.find("equipment")->asObject();
         small.set("length", 125.0);
         put(p, "containers", Array{p.find("equipment")->asObject(), small});
         Value far = pin("a1", 2, 10, 0, 0);
         put(far, "container", 1.0);
         put(p, "fixedPlacements", Array{far});
       },
       {violation}},
  };
  runCases(cases);
}

TEST(ValidateProject, LargePinnedLayoutsTakeTheLargeCheck) {
  // 501 boxes of 40 cm: floor grids of 30 × 5 in four layers, steps bottom-up.
  const auto layout = [](bool overlap) {
    return [overlap](Value& p) {
      put(p, "cargo.0", parse(kRow));
      put(p, "cargo.0.length", 40.0);
      put(p, "cargo.0.width", 40.0);
      put(p, "cargo.0.height", 40.0);
      // The quantity must cover instance 501, and 501 units of weight 1 stay far below the payload
      // of 28,500, so neither limit can cause the message.
      put(p, "cargo.0.quantity", 501.0);
      put(p, "cargo.0.weight", 1.0);
      Array pins;
      for (int n = 1; n <= 501; ++n) {
        // For n = 501, k is 500, which gives x = 40 × 20 = 800, y = 40 × (16 % 5) = 40 and z = 40
        // × 3 = 120. That box stands on the one with k = 350, a layer lower at the same x and y.
        // The grid reaches 1,200 × 200 × 160, within the body of 1,203 × 235 × 269.
        const int k = n - 1;
        const double x = 40.0 * (k % 30);
        const double y = 40.0 * ((k / 30) % 5);
        const double z = 40.0 * (k / 150);
        // Moved by 1 to x 799, the last box cuts into its neighbour with k = 499, which reaches
        // from 760 to 800. This single overlap among 501 boxes must be found.
        pins.push_back(pin("a1", n, overlap && n == 501 ? x - 1 : x, y, z, 40, 40, 40));
      }
      put(p, "fixedPlacements", std::move(pins));
    };
  };
  runCases({{"501 in a grid", layout(false), {}},
            {"501 with one overlap", layout(true), {msg(MessageId::FixedLayoutViolation)}}});
}

// ---- rendering and hostile input --------------------------------------------------------------------

TEST(ValidationMessages, RenderedMessagesAreRenderedAtOnce) {
  // Row and quantity messages have English texts of their own, while the colour message is passed
  // on as its key with the name filled in.
  const Message rows = msg(MessageId::TooManyCargoRows, {"500"});
  const Message quantity = msg(MessageId::CargoQuantityRange, {"Crate", "2500"});
  const Message color = msg(MessageId::CargoColor, {"Crate"});
  EXPECT_EQ(messageText(rows), "A project can contain up to 500 cargo items.");
  EXPECT_EQ(messageText(rows, {"ru", {}}), "В проекте допускается до 500 позиций груза.");
  RenderLanguage german{"de", {}};
  // A template is stored under the message's key, and {p0} and {p1} are filled from the parameters
  // in order.
  german.templates.emplace_back(definition(MessageId::CargoQuantityRange).key, "{p0}: Menge 1 bis {p1}");
  EXPECT_EQ(messageText(quantity, german), "Crate: Menge 1 bis 2500");
  EXPECT_EQ(messageText(quantity, {"de", {}}), "Crate: quantity from 1 to 2500");  // no template: English
  EXPECT_EQ(messageText(color, {"en", {}}), "Crate: некорректный цвет");          // passed on as its key

  // An empty equipment object is a faulty body, not a wrong format. Both sides are cut to 80
  // bytes, so the comparison ends inside the first message's key and leaves the rest of the answer
  // open.
  EXPECT_EQ(call("project.validate", R"({"project":{"cargo":[],"equipment":{},"x":1}})").substr(0, 80),
            std::string(R"({"ok":true,"value":{"messages":[{"key":"Размеры и грузоподъёмность)").substr(0, 80));
  // The quantity message comes with "rendered":true and its finished text, while the shape message
  // has no such flag and carries its key with the parameter filled in.
  const std::string answer =
      call("project.validate", R"({"project":{"cargo":[{"name":"Box","quantity":0}],"equipment":{}},"locale":"ru"})");
  EXPECT_NE(answer.find(R"({"key":"{p0}: количество от 1 до {p1}","params":{"p0":"Box","p1":"2500"},)"
                        R"("rendered":true,"text":"Box: количество от 1 до 2500"})"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"({"key":"{p0}: неизвестная форма","params":{"p0":"Box"},"text":"Box: неизвестная форма"})"),
            std::string::npos);
  // A request without a project is answered as a project of invalid format, not with an error.
  EXPECT_EQ(call("project.validate", "{}"),
            R"({"ok":true,"value":{"messages":[{"key":"Некорректный формат проекта","text":"Некорректный формат проекта"}]}})");
  // These requests get an error instead of messages: a list in place of the object, an unknown
  // locale, templates of the wrong type and JSON cut short.
  for (const char* bad : {"[]", R"({"project":{},"locale":"xx"})", R"({"project":{},"templates":{"a":1}})", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(call("project.validate", bad).starts_with(R"({"error":)"));
  }
}

TEST(ValidateProject, AnswersHostileInputWithMessages) {
  // Every member of every record of the wrong type.
  const Value kinds[] = {Value(), Value(true), Value(-1.0), Value("x"), Value(Array{}), Value(Object{}),
                         Value(1e308 * 10)};
  // Each path is combined with each of the seven kinds, 18 × 7 = 126 projects. The last kind
  // overflows to infinity, a number that JSON text cannot spell.
  const char* paths[] = {"securing", "unitIdentifiers", "catalogReferences", "fleetComparison", "planningNotes",
                         "containers", "fixedPlacements", "clearances", "equipment.axles", "equipment.containerBalance",
                         "equipment.count", "cargo.0.pallet", "cargo.0.massCenter", "cargo.0.quantity", "cargo.0.name",
                         "cargo.0.id", "strategy", "balanceCenter"};
  for (const char* path : paths) {
    for (const Value& kind : kinds) {
      Value p = validProject();
      put(p, path, kind);
      const std::vector<Message> got = validateProject(p);
      // Some combinations are valid, such as true for balanceCenter, so no message is demanded;
      // the check must return, and with a short list.
      EXPECT_LE(got.size(), 20u) << path;
    }
  }

  // A huge name is cut in messages; deep nesting is read without trouble.
  Value p = validProject();
  // Two million characters are accepted as a name, so the colour is the one fault. Its parameter
  // keeps 1,000 units of the name and adds an ellipsis.
  put(p, "cargo.0.name", std::string(2000000, 'n'));
  put(p, "cargo.0.color", "x");
  const std::vector<Message> got = validateProject(p);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].params[0], std::string(1000, 'n') + "…");
  // The emoji takes two units, so this name has 1,001, and the cut at 1,000 keeps the emoji and
  // 998 letters. Counted in characters it would have 1,000 and stay whole.
  put(p, "cargo.0.name", "\xF0\x9F\x98\x80" + std::string(999, 'n'));  // a pair is never split
  EXPECT_EQ(validateProject(p)[0].params[0], "\xF0\x9F\x98\x80" + std::string(998, 'n') + "…");

  std::string deep;
  // Builds 250 lists, each inside the one before. Joined as JavaScript does it, they give an empty
  // string, hence the empty parameter expected below.
  for (int i = 0; i < 250; ++i) deep += "[";
  for (int i = 0; i < 250; ++i) deep += "]";
  put(p, "cargo.0.name", parse(deep));
  EXPECT_EQ(names(validateProject(p)), names({msg(MessageId::CargoNameRequired), msg(MessageId::CargoColor, {""})}));

  // 2,500 units in 500 rows with pinned units everywhere answer at once.
  Value big = validProject();
  Array& rows = at(big, "cargo").asArray();
  rows.clear();
  Array pins;
  // 500 rows of 5 units make 2,500, so the row limit and the unit limit are both reached but not
  // passed, and the check goes on to the pins.
  for (int r = 0; r < 500; ++r) {
    Value row = parse(kRow);
    put(row, "id", "r" + std::to_string(r));
    put(row, "quantity", 5.0);
    rows.push_back(std::move(row));
    pins.push_back(pin("r" + std::to_string(r), 1, 0, 0, 0));  // all at one place
  }
  put(big, "fixedPlacements", std::move(pins));
  // The 500 boxes overlap in a great many pairs, but the layout gives a single message.
  EXPECT_EQ(names(validateProject(big)), names({msg(MessageId::FixedLayoutViolation)}));
}

}  // namespace
