#include "engine/validation.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "engine/json.hpp"
#include "engine/record_json.hpp"

namespace {

using namespace qb::engine;
using json::Array;
using json::Object;
using json::Value;

Value parse(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : Value();
}

// The member at a dotted path ("cargo.0.name"), created when missing.
Value& at(Value& root, std::string_view path) {
  Value* v = &root;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string part(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (Array* a = v->array()) {
      const std::size_t i = std::stoul(part);
      if (i == a->size()) a->emplace_back(Object{});
      v = &(*a)[i];
    } else {
      if (!v->isObject()) *v = Object{};
      Value* next = v->asObject().find(part);
      v = next != nullptr ? next : &v->asObject().set(part, Object{});
    }
  }
  return *v;
}
void put(Value& root, std::string_view path, Value value) { at(root, path) = std::move(value); }
void drop(Value& root, std::string_view path) {
  const std::size_t dot = path.rfind('.');
  Value& parent = dot == std::string_view::npos ? root : at(root, path.substr(0, dot));
  parent.asObject().erase(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

constexpr const char* kRow =
    R"({"id":"a1","name":"Crate","length":120,"width":80,"height":100,"quantity":4,"weight":50,"shape":"box",)"
    R"("color":"#e7a35d","upright":true,"stackable":true,"floorOnly":false,"note":""})";

Value validProject() {
  Value p = parse(R"({"id":"p1","name":"Load","reference":"","origin":"","destination":"",)"
                  R"("updatedAt":"2026-01-01T00:00:00.000Z","cargo":[],)"
                  R"("equipment":{"preset":"40hc","name":"40′ High Cube","length":1203,"width":235,"height":269,)"
                  R"("doorWidth":234,"doorHeight":258,"payload":28500,"count":1,"gap":0},"strategy":"compact"})");
  at(p, "cargo").asArray().push_back(parse(kRow));
  return p;
}

Message msg(MessageId id, std::vector<std::string> params = {}) { return Message{id, std::move(params)}; }

std::vector<std::string> names(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) out.push_back(renderEnglish(m));
  return out;
}

using Mutation = std::function<void(Value&)>;

struct Case {
  const char* what;
  Mutation mutate;
  std::vector<Message> expected;
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value p = validProject();
    c.mutate(p);
    EXPECT_EQ(names(validateProject(p)), names(c.expected));
  }
}

// ---- the whole project -------------------------------------------------------------------------

TEST(ValidateProject, AcceptsAValidProject) {
  EXPECT_TRUE(validateProject(validProject()).empty());
  ReadResult<Project> typed = readProject(validProject());
  ASSERT_TRUE(typed.ok());
  EXPECT_TRUE(validateProject(typed.value()).empty());
  typed.value().cargo[0].quantity = 0;
  EXPECT_EQ(names(validateProject(typed.value())),
            names({msg(MessageId::CargoQuantityRange, {"Crate", "2500"})}));
}

TEST(ValidateProject, EarlyReturnsKeepOnlyTheirMessage) {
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
         put(p, "securing", 1.0);
         at(p, "cargo").asArray().push_back(Value("row"));
       },
       {msg(MessageId::InvalidProjectFormat)}},
      {"2,501 units in one row",
       [](Value& p) {
         put(p, "strategy", "fast");
         put(p, "cargo.0.quantity", 2501.0);
       },
       {msg(MessageId::TooManySourceUnits, {"2500"})}},
      {"pallet contents counted in the rough sum",
       [](Value& p) {
         put(p, "cargo.0.quantity", 1000.0);
         put(p, "cargo.0.pallet.items", parse("[1,2,3]"));
       },
       {msg(MessageId::TooManySourceUnits, {"2500"})}},
      {"invalid quantities count as one",
       [](Value& p) {
         put(p, "cargo.0.quantity", 2500.5);
         at(p, "cargo").asArray().push_back(parse(kRow));
         put(p, "cargo.1.id", "a2");
       },
       {msg(MessageId::CargoQuantityRange, {"Crate", "2500"}), msg(MessageId::TooManyCargoUnits, {"2500"})}},
  };
  runCases(cases);

  // 500 rows are allowed: only the rows' own messages follow.
  Value p = validProject();
  manyRows(500)(p);
  const std::vector<Message> got = validateProject(p);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front().id, MessageId::InvalidSecuringData);
}

TEST(ValidateProject, ChecksTheProjectSettings) {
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
         put(p, "unitIdentifiers",
             parse(R"({"version":1,"bindings":[{"unitId":"a1:1","kind":"sscc","value":"00106141411234567897"}]})"));
       },
       {msg(MessageId::InvalidUnitIdentifiers)}},
      {"unit codes repeat a unit",
       [](Value& p) {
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
         put(p, "balanceCenter", true);
         put(p, "cargo.0.weight", Value());
       },
       {msg(MessageId::WeightDistributionNeedsMass)}},
      {"weight distribution needs mass",
       [](Value& p) {
         put(p, "strategy", "balanced");
         put(p, "distribution", "combined");
         put(p, "cargo.0.weight", 0.0);
       },
       {msg(MessageId::WeightDistributionNeedsMass)}},
      {"volume distribution needs no mass",
       [](Value& p) {
         put(p, "strategy", "balanced");
         put(p, "distribution", "volume");
         put(p, "cargo.0.weight", Value());
       },
       {}},
      {"no rows need no mass",
       [](Value& p) {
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
         put(p, "equipment.count", 2.0);
         put(p, "containers", Array{p.find("equipment")->asObject(), p.find("equipment")->asObject()});
       },
       {}},
      {"a container that is no object",
       [](Value& p) {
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
    EXPECT_EQ(names(balanceProfileMessages(parse(c.profile), body)), names(c.expected));
    Value p = validProject();
    put(body, "containerBalance", parse(c.profile));
    put(p, "equipment", body);
    put(p, "cargo.0.length", 100.0);  // keeps the row within every tested body
    EXPECT_EQ(names(validateProject(p)), names(c.expected));
  }
}

TEST(ValidateProject, ChecksEveryCargoRow) {
  const auto row = [](const char* path, Value v) { return [path, v](Value& p) { put(p, std::string("cargo.0.") + path, v); }; };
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
         put(p, "cargo.0.name", "");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.name", "");
       },
       {msg(MessageId::CargoNameRequired)}},
      {"three rows with one id",
       [](Value& p) {
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.2", parse(kRow));
       },
       {msg(MessageId::CargoIdsUnique)}},
      {"same name, same fault",
       [](Value& p) {
         put(p, "cargo.0.color", "x");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.color", "y");
       },
       {msg(MessageId::CargoColor, {"Crate"})}},
      {"other names, other texts",
       [](Value& p) {
         put(p, "cargo.0.color", "x");
         put(p, "cargo.1", parse(kRow));
         put(p, "cargo.1.id", "a2");
         put(p, "cargo.1.name", "Drum");
         put(p, "cargo.1.color", "y");
       },
       {msg(MessageId::CargoColor, {"Crate"}), msg(MessageId::CargoColor, {"Drum"})}},
      {"messages in check order",
       [](Value& p) {
         put(p, "loadingMode", "side");
         put(p, "strategy", "x");
         put(p, "cargo.0.color", "x");
         put(p, "equipment.gap", -1.0);
         put(p, "unitSystem", "x");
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
  const auto pins = [](std::vector<Value> list) { return [list](Value& p) { put(p, "fixedPlacements", Array(list)); }; };
  const Message mismatch = msg(MessageId::FixedPositionsMismatch);
  Value wrongId = pin("a1", 3, 0, 0, 0);
  put(wrongId, "unitId", "a1:2");
  Value inSecondVehicle = pin("a1", 1, 0, 0, 0);
  put(inSecondVehicle, "container", 1.0);
  Value badAxis = pin("a1", 1, 0, 0, 0);
  put(badAxis, "cylinderAxis", "w");
  Value textX = pin("a1", 1, 0, 0, 0);
  put(textX, "x", "0");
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
         put(p, "strategy", "x");
         put(p, "fixedPlacements", Array{wrongId});
       },
       {msg(MessageId::UnknownStrategy)}},
      {"the list itself is always examined",
       [](Value& p) {
         put(p, "strategy", "x");
         put(p, "fixedPlacements", "all");
       },
       {msg(MessageId::UnknownStrategy), msg(MessageId::InvalidFixedPlacements)}},
  };
  runCases(cases);
}

TEST(ValidateProject, PinnedLayoutsMustFitAndStayWithinPayload) {
  const auto pins = [](std::vector<Value> list) { return [list](Value& p) { put(p, "fixedPlacements", Array(list)); }; };
  const Message violation = msg(MessageId::FixedLayoutViolation);
  const auto payloadCase = [](double weight) {
    return [weight](Value& p) {
      put(p, "equipment.payload", 1000.0);
      put(p, "cargo.0.weight", weight);
      put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)});
    };
  };
  Value secondVehicle = pin("a1", 2, 0, 0, 0);
  put(secondVehicle, "container", 1.0);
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
         put(p, "equipment.gap", 5.0);
         put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), pin("a1", 2, 120, 0, 0)});
       },
       {violation}},
      {"one unit in each of two vehicles at the same place",
       [&](Value& p) {
         put(p, "equipment.count", 2.0);
         put(p, "fixedPlacements", Array{pin("a1", 1, 0, 0, 0), secondVehicle});
       },
       {}},
      {"the second vehicle's own body",
       [&](Value& p) {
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
      put(p, "cargo.0.quantity", 501.0);
      put(p, "cargo.0.weight", 1.0);
      Array pins;
      for (int n = 1; n <= 501; ++n) {
        const int k = n - 1;
        const double x = 40.0 * (k % 30);
        const double y = 40.0 * ((k / 30) % 5);
        const double z = 40.0 * (k / 150);
        pins.push_back(pin("a1", n, overlap && n == 501 ? x - 1 : x, y, z, 40, 40, 40));
      }
      put(p, "fixedPlacements", std::move(pins));
    };
  };
  runCases({{"501 in a grid", layout(false), {}},
            {"501 with one overlap", layout(true), {msg(MessageId::FixedLayoutViolation)}}});
}

// ---- pallets -----------------------------------------------------------------------------------------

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
  PalletRecord p;
  p.number = 1;
  p.spec = PalletSpec{PalletPreset::Eur12080, 120, 80, 14.4, 25.0, 150, 1500, 0};
  const CargoItem carton = palletItemCargo("s1", 20);
  p.items = {item(carton, 1, 0, 0, 1), item(carton, 2, 60, 0, 2), item(carton, 3, 0, 50, 3)};
  return p;
}

// Stores the derived mass values, as the palletizer does.
PalletRecord withMass(PalletRecord p) {
  const PalletMass m = palletMass(p);
  p.knownWeight = m.knownWeight;
  p.weight = m.weight;
  p.massCenter = m.massCenter;
  return p;
}

// The cargo row a pallet gives.
Value palletRow(const PalletRecord& pallet) {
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
  row.maxTopLoad.emplace(0.0);
  row.rotation = Rotation::Horizontal;
  if (pallet.massCenter) row.massCenter = *pallet.massCenter;
  row.pallet = pallet;
  return toJson(row);
}

TEST(Pallets, AValidAssemblyPasses) {
  const PalletRecord p = withMass(eurPallet());
  EXPECT_TRUE(validatePalletRecord(toJson(p)));
  const Value row = palletRow(p);
  EXPECT_TRUE(palletRowValid(row));
  EXPECT_EQ(sourceUnitCount(row), 3);
  Value project = validProject();
  put(project, "cargo.1", row);
  EXPECT_TRUE(validateProject(project).empty()) << names(validateProject(project)).front();
}

TEST(Pallets, RecordInvariants) {
  using Change = std::function<void(PalletRecord&)>;
  struct PalletCase {
    const char* what;
    Change change;
    bool valid;
  };
  const PalletCase cases[] = {
      {"unchanged", [](PalletRecord&) {}, true},
      {"two unloading groups", [](PalletRecord& p) { p.items[2].cargo.unloadOrder = 2; }, false},
      {"one group set everywhere",
       [](PalletRecord& p) {
         for (PalletItem& i : p.items) i.cargo.unloadOrder = 3;
       },
       true},
      {"cargo of another source", [](PalletRecord& p) { p.items[1].sourceCargoId = "s2"; }, false},
      {"placement of another instance", [](PalletRecord& p) { p.items[1].placement.instance = 1; }, false},
      {"wrong unit id", [](PalletRecord& p) { p.items[1].placement.unitId = "s1:9"; }, false},
      {"a source unit twice",
       [](PalletRecord& p) {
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
         p.spec.gap = 1;
         p.items.erase(p.items.begin() + 1);
         p.items[1].placement.step = 2;
       },
       true},
      {"top load exceeded",
       [](PalletRecord& p) {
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
         for (PalletItem& i : p.items) i.cargo.massCenter = Point3{30, 40, 51};
       },
       false},
      {"a bearing area on an upright carton",
       [](PalletRecord& p) {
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
    EXPECT_EQ(validatePalletRecord(toJson(withMass(p))), c.valid);
  }
}

TEST(Pallets, StoredMassMustBeTheDerivedOne) {
  struct MassCase {
    const char* what;
    std::function<void(PalletRecord&)> change;
    bool valid;
  };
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
  put(project, "cargo.2.id", "pal-2");
  EXPECT_EQ(names(validateProject(project)), names({msg(MessageId::InvalidPalletContents)}));
  put(project, "cargo.2.pallet.number", 2.0);
  EXPECT_TRUE(validateProject(project).empty());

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
  const CountCase cases[] = {{parse(kRow), 4}, {pallet, 3}, {twice, 6}, {half, 0}, {Value("row"), 0}};
  for (const CountCase& c : cases) EXPECT_EQ(sourceUnitCount(c.row), c.count);
}

// ---- rendering and hostile input --------------------------------------------------------------------

TEST(ValidationMessages, RenderedMessagesAreRenderedAtOnce) {
  const Message rows = msg(MessageId::TooManyCargoRows, {"500"});
  const Message quantity = msg(MessageId::CargoQuantityRange, {"Crate", "2500"});
  const Message color = msg(MessageId::CargoColor, {"Crate"});
  EXPECT_EQ(messageText(rows), "A project can contain up to 500 cargo items.");
  EXPECT_EQ(messageText(rows, {"ru", {}}), "В проекте допускается до 500 позиций груза.");
  RenderLanguage german{"de", {}};
  german.templates.emplace_back(definition(MessageId::CargoQuantityRange).key, "{p0}: Menge 1 bis {p1}");
  EXPECT_EQ(messageText(quantity, german), "Crate: Menge 1 bis 2500");
  EXPECT_EQ(messageText(quantity, {"de", {}}), "Crate: quantity from 1 to 2500");  // no template: English
  EXPECT_EQ(messageText(color, {"en", {}}), "Crate: некорректный цвет");          // passed on as its key

  EXPECT_EQ(call("project.validate", R"({"project":{"cargo":[],"equipment":{},"x":1}})").substr(0, 80),
            std::string(R"({"ok":true,"value":{"messages":[{"key":"Размеры и грузоподъёмность)").substr(0, 80));
  const std::string answer =
      call("project.validate", R"({"project":{"cargo":[{"name":"Box","quantity":0}],"equipment":{}},"locale":"ru"})");
  EXPECT_NE(answer.find(R"({"key":"{p0}: количество от 1 до {p1}","params":{"p0":"Box","p1":"2500"},)"
                        R"("rendered":true,"text":"Box: количество от 1 до 2500"})"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(R"({"key":"{p0}: неизвестная форма","params":{"p0":"Box"},"text":"Box: неизвестная форма"})"),
            std::string::npos);
  EXPECT_EQ(call("project.validate", "{}"),
            R"({"ok":true,"value":{"messages":[{"key":"Некорректный формат проекта","text":"Некорректный формат проекта"}]}})");
  for (const char* bad : {"[]", R"({"project":{},"locale":"xx"})", R"({"project":{},"templates":{"a":1}})", "{"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(call("project.validate", bad).starts_with(R"({"error":)"));
  }
}

TEST(ValidateProject, AnswersHostileInputWithMessages) {
  // Every member of every record of the wrong type.
  const Value kinds[] = {Value(), Value(true), Value(-1.0), Value("x"), Value(Array{}), Value(Object{}),
                         Value(1e308 * 10)};
  const char* paths[] = {"securing", "unitIdentifiers", "catalogReferences", "fleetComparison", "planningNotes",
                         "containers", "fixedPlacements", "clearances", "equipment.axles", "equipment.containerBalance",
                         "equipment.count", "cargo.0.pallet", "cargo.0.massCenter", "cargo.0.quantity", "cargo.0.name",
                         "cargo.0.id", "strategy", "balanceCenter"};
  for (const char* path : paths) {
    for (const Value& kind : kinds) {
      Value p = validProject();
      put(p, path, kind);
      const std::vector<Message> got = validateProject(p);
      EXPECT_LE(got.size(), 20u) << path;
    }
  }

  // A huge name is cut in messages; deep nesting is read without trouble.
  Value p = validProject();
  put(p, "cargo.0.name", std::string(2000000, 'n'));
  put(p, "cargo.0.color", "x");
  const std::vector<Message> got = validateProject(p);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].params[0], std::string(1000, 'n') + "…");
  put(p, "cargo.0.name", "\xF0\x9F\x98\x80" + std::string(999, 'n'));  // a pair is never split
  EXPECT_EQ(validateProject(p)[0].params[0], "\xF0\x9F\x98\x80" + std::string(998, 'n') + "…");

  std::string deep;
  for (int i = 0; i < 250; ++i) deep += "[";
  for (int i = 0; i < 250; ++i) deep += "]";
  put(p, "cargo.0.name", parse(deep));
  EXPECT_EQ(names(validateProject(p)), names({msg(MessageId::CargoNameRequired), msg(MessageId::CargoColor, {""})}));

  // 2,500 units in 500 rows with pinned units everywhere answer at once.
  Value big = validProject();
  Array& rows = at(big, "cargo").asArray();
  rows.clear();
  Array pins;
  for (int r = 0; r < 500; ++r) {
    Value row = parse(kRow);
    put(row, "id", "r" + std::to_string(r));
    put(row, "quantity", 5.0);
    rows.push_back(std::move(row));
    pins.push_back(pin("r" + std::to_string(r), 1, 0, 0, 0));  // all at one place
  }
  put(big, "fixedPlacements", std::move(pins));
  EXPECT_EQ(names(validateProject(big)), names({msg(MessageId::FixedLayoutViolation)}));
}

}  // namespace
