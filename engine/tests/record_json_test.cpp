/*
 * Checks how project and plan records are read from a json::Value into their structs and written
 * back. kProject is the common starting point: tests parse it afresh, change the tree through the
 * at helpers and read it again, expecting either success or issues with a certain path and code.
 * Changing kProject can therefore upset indices, paths and issue counts in several tests at once.
 * The last test covers a second way of writing plans, straight to text, and holds it to the text
 * made from the value tree.
 */
#include "records/json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "records/fingerprint.hpp"

namespace {

using namespace qb::engine;
using json::Value;

// A project that uses every member, written in the stored key order.
constexpr const char* kProject = R"({
 "unitIdentifiers":{"version":1,"bindings":[{"unitId":"a1:1","kind":"sscc","value":"106141411234567897"},
   {"unitId":"a1:2","kind":"barcode","value":"ABC-1"}]},
 "securing":{"version":1,"epoch":"123e4567-e89b-42d3-a456-426614174000","cases":[
   {"id":"7d444840-9dc0-41d3-b9c4-5a8e2b1f3c10","name":"Case 1","unitId":"a1:1",
    "binding":{"epoch":"123e4567-e89b-42d3-a456-426614174000","physicalDigest":"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
    "profile":"iru-2014-road-top-over","vehicleReference":"EN 12642 XL","friction":{"value":0.45,"source":"table"},
    "restraint":{"lcDaN":2500,"stfDaN":400,"measuredLeftDaN":null,"measuredRightDaN":null,"angleDegrees":60,"labelReference":"","measurementReference":""},
    "anchors":{"capacityDaN":2000,"count":12,"reference":""},"minimum":{"straps":null,"reference":""},
    "confirmations":{"roadMode":true,"rigidBody":true,"fullBaseContact":false,"packagingAndEdges":true,"independentAnchors":false,"symmetricPaths":true,"forwardToClosedEnd":false}},
   {"id":"8d444840-9dc0-41d3-b9c4-5a8e2b1f3c10","name":"Case 2","unitId":"a1:2","binding":null,"profile":null,"vehicleReference":"",
    "friction":{"value":null,"source":""},
    "restraint":{"lcDaN":null,"stfDaN":null,"measuredLeftDaN":null,"measuredRightDaN":null,"angleDegrees":null,"labelReference":"","measurementReference":""},
    "anchors":{"capacityDaN":null,"count":null,"reference":""},"minimum":{"straps":2,"reference":"x"},
    "confirmations":{"roadMode":false,"rigidBody":false,"fullBaseContact":false,"packagingAndEdges":false,"independentAnchors":false,"symmetricPaths":false,"forwardToClosedEnd":false}}]},
 "id":"p1","name":"Spring load","reference":"REF-7","origin":"Riga","destination":"","updatedAt":"2024-05-01T12:30:45.123Z",
 "fleetComparison":{"presetIds":["van","trailer-13"],"maxVehicles":3,"objective":"cost","rates":{"van":120.5,"trailer-13":990},"currency":"EUR","rateDate":"2024-04-30"},
 "unitSystem":"metric","documentLanguage":"de","documentSecondaryLanguage":"zh-CN",
 "cargo":[
  {"id":"a1","name":"Crate","length":120,"width":80,"height":60.5,"quantity":2,"weight":50,"shape":"box","color":"#a1b2c3","upright":true,"stackable":true,"floorOnly":false,"note":"",
   "maxTopLoad":null,"unloadOrder":1,"rotation":"horizontal","massCenter":{"x":60,"y":40,"z":20},"bearingArea":5000},
  {"id":"r1","name":"Roll","length":100,"width":100,"height":200,"quantity":1,"weight":null,"shape":"cylinder","color":"#000000","upright":false,"stackable":false,"floorOnly":false,"note":"lying",
   "maxTopLoad":0,"cylinderKind":"roll"},
  {"id":"p-1","name":"Pallet 1","length":120,"width":80,"height":74.4,"quantity":1,"weight":210,"shape":"box","color":"#b58c5a","upright":true,"stackable":false,"floorOnly":true,"note":"",
   "maxTopLoad":0,"unloadOrder":0,"rotation":"horizontal","massCenter":{"x":60,"y":40,"z":30},
   "pallet":{"version":1,"number":1,"spec":{"preset":"eur12080","length":120,"width":80,"deckHeight":14.4,"tareWeight":25,"maxHeight":180,"maxGrossWeight":1000,"gap":0},
    "items":[{"sourceCargoId":"s1","sourceInstance":1,
      "cargo":{"id":"s1","name":"Box","length":60,"width":40,"height":60,"quantity":1,"weight":185,"shape":"box","color":"#112233","upright":true,"stackable":true,"floorOnly":false,"note":""},
      "placement":{"unitId":"s1:1","cargoId":"s1","instance":1,"container":0,"x":0,"y":0,"z":0,"length":60,"width":40,"height":60,"step":1,"orientationCode":"xyz:+++"}}],
    "knownWeight":210,"weight":210,"massCenter":{"x":60,"y":40,"z":30}}}],
 "catalogReferences":{"a1":{"organizationId":"123e4567-e89b-42d3-a456-426614174000","entryId":"00000000-0000-0000-0000-000000000000","version":4}},
 "equipment":{"preset":"semi-13.6","name":"Semitrailer","length":1360,"width":248,"height":270,"doorWidth":248,"doorHeight":265,"payload":24000,"count":2,"gap":0.5,"floorPressureLimit":2000,
  "axles":{"kind":"semitrailer","frontSupportX":-120,"rearSupportX":1000,"tareCenterX":600,"tareWeight":7000,"frontLimit":null,"rearLimit":24000,"grossLimit":null,
   "tractor":{"wheelbase":380,"kingpinFromFrontAxle":330,"frontUnladen":5000,"rearUnladen":3000,"frontLimit":7500,"rearLimit":11500,"grossLimit":18000,"combinationLimit":40000}},
  "containerBalance":{"version":1,"tareWeight":3800,"tareCenter":{"x":600,"y":124,"z":null},"profile":"custom","reference":"site rule 4",
   "limits":{"longitudinalOffsetPercent":10,"transverseOffsetPercent":5,"verticalCenterPercent":null,"halfMassPercent":60}}},
 "strategy":"balanced",
 "fixedPlacements":[{"unitId":"r1:1","cargoId":"r1","instance":1,"container":1,"x":0,"y":0,"z":0,"length":200,"width":100,"height":100,"step":1,"cylinderAxis":"x"}],
 "containers":[
  {"preset":"semi-13.6","name":"Semitrailer","length":1360,"width":248,"height":270,"doorWidth":248,"doorHeight":265,"payload":24000,"count":1,"gap":0.5},
  {"preset":"custom","name":"Box","length":600,"width":240,"height":250,"doorWidth":230,"doorHeight":240,"payload":10000,"count":1,"gap":0,
   "containerBalance":{"version":1,"tareWeight":null,"tareCenter":{"x":null,"y":null,"z":null},"profile":"ctu-2014"}}],
 "distribution":"weight","balanceCenter":true,"floorFirst":false,"orderMode":"list","planningNotes":["Heavy first"],
 "clearances":{"wall":2,"ceiling":5,"door":1.5},"loadingMode":"straight","handlingLift":10,"stabilityAcceleration":0.8
})";

// Leaves out members such as containers, floorFirst and clearances, so reading it shows that they
// may be absent, and writing it back shows that no defaults are filled in.
constexpr const char* kMinimalProject = R"({"id":"p","name":"","reference":"","origin":"","destination":"",
 "updatedAt":"2024-05-01T00:00:00.000Z","cargo":[],
 "equipment":{"preset":"custom","name":"","length":1,"width":1,"height":1,"doorWidth":1,"doorHeight":1,"payload":1,"count":1,"gap":0},
 "strategy":"compact"})";

// The box carries an orientationCode and the roll a cylinderAxis, so both optional members are
// covered. The fingerprint is JSON text held in a string, and the reason has letters outside
// ASCII; both must survive the round trip.
constexpr const char* kPlan = R"({"placements":[
  {"unitId":"a1:1","cargoId":"a1","instance":1,"container":0,"x":0,"y":0,"z":0,"length":80,"width":120,"height":60.5,"step":2,"orientationCode":"yxz:-++"},
  {"unitId":"r1:1","cargoId":"r1","instance":1,"container":1,"x":0,"y":0,"z":0,"length":200,"width":100,"height":100,"step":1,"cylinderAxis":"x"}],
 "unplaced":[{"cargoId":"a1","instance":2,"reason":"Не помещается"}],"fingerprint":"[[],{},\"compact\"]","duration":12.5,"floorFirst":true})";

Value parsed(std::string_view text) { return json::parse(text).value(); }
// Dropping the line breaks and indents of the raw literals lets a stored record be compared with a
// written one as text.
std::string compact(const Value& v) { return json::write(v).value(); }

// Navigation into a parsed value by keys and indices.
Value& at(Value& v) { return v; }
// Declared ahead of the key overload, which calls it when an index follows a key. Value lives in
// another namespace, so argument-dependent lookup would not find an overload that is declared
// later here.
template <class... Rest>
Value& at(Value& v, int i, Rest... rest);
// Takes one step and hands the rest of the path on, until the overload without a path returns the
// value. In at(p, "cargo", 0, "id") the steps are key, index, key. The result refers into the
// tree, so assigning to it changes the record in place.
template <class... Rest>
Value& at(Value& v, const char* key, Rest... rest) {
  Value* member = v.asObject().find(key);
  // A mistyped key stops the test here instead of adding a member. New members are added through
  // asObject().set().
  if (member == nullptr) throw std::runtime_error(std::string("no member ") + key);
  return at(*member, rest...);
}
template <class... Rest>
Value& at(Value& v, int i, Rest... rest) {
  // A negative index would become a huge one in this cast, so paths use zero or more.
  return at(v.asArray().at(static_cast<std::size_t>(i)), rest...);
}

std::string issuesText(const std::vector<Issue>& issues) {
  std::string s;
  for (const Issue& i : issues) s += describe(i) + "\n";
  return s;
}

TEST(RecordJson, StoredRecordsReadAndWriteBackUnchanged) {
  for (const char* text : {kProject, kMinimalProject}) {
    const Value stored = parsed(text);
    const auto project = readProject(stored);
    // The message is built when the assertion fails, so error() is not called on a project that
    // was read successfully.
    ASSERT_TRUE(project.ok()) << issuesText(project.error());
    EXPECT_EQ(compact(toJson(project.value())), compact(stored));
    // Equal text alone would not notice a member that the struct reads wrongly and writes back the
    // same way twice, so the structs are compared too, after one more round trip.
    EXPECT_EQ(readProject(toJson(project.value())).value(), project.value());
  }
  const Value stored = parsed(kPlan);
  const auto plan = readPlan(stored);
  ASSERT_TRUE(plan.ok()) << issuesText(plan.error());
  EXPECT_EQ(compact(toJson(plan.value())), compact(stored));
}

TEST(RecordJson, ReadsMembersIntoTheirFields) {
  const Project p = readProject(parsed(kProject)).value();
  EXPECT_EQ(p.cargo.size(), 3u);
  // The outer optional tells whether the member is there, the inner one whether it holds a number.
  // Comparing with a plain std::nullopt would test for an absent member instead.
  EXPECT_EQ(p.cargo[0].maxTopLoad, std::optional<std::optional<double>>(std::in_place));  // present and null
  EXPECT_FALSE(p.cargo[2].weight == std::nullopt);
  EXPECT_EQ(p.cargo[1].weight, std::nullopt);
  EXPECT_EQ(p.cargo[1].cylinderKind, CylinderKind::Roll);
  EXPECT_EQ(p.cargo[2].pallet->items[0].placement.orientationCode, "xyz:+++");
  EXPECT_EQ(p.equipment.axles->tractor->combinationLimit, 40000);
  EXPECT_EQ(p.equipment.containerBalance->tareCenter.z, std::nullopt);
  EXPECT_EQ((*p.containers)[1].containerBalance->profile, BalanceProfileKind::Ctu2014);
  // The rates are a list of pairs in stored order, so index 1 is the second key of the object.
  EXPECT_EQ(p.fleetComparison->rates[1], (std::pair<std::string, double>{"trailer-13", 990}));
  EXPECT_EQ(p.documentSecondaryLanguage, Locale::ZhCn);
  EXPECT_EQ(p.floorFirst, false);
  EXPECT_EQ(p.securing->cases[1].minimum.straps, 2);

  const Project minimal = readProject(parsed(kMinimalProject)).value();
  // Reading leaves an absent member absent. The default of true comes from floorFirstOf, so code
  // that needs the setting has to ask that function and not the field.
  EXPECT_FALSE(minimal.floorFirst.has_value());
  EXPECT_TRUE(floorFirstOf(minimal));
  EXPECT_FALSE(minimal.containers.has_value());
}

// One way to spoil kProject: what names the case in failure messages, change edits the parsed
// tree, and path and code are those of the single issue expected.
struct Refusal {
  const char* what;
  std::function<void(Value&)> change;
  const char* path;
  IssueCode code;
};

TEST(RecordJson, RefusesWhatBreaksTheStoredSchema) {
  // Several cases sit right at a border. 9007199254740992 is 2^53, one above the largest safe
  // integer. The front support is at -120, so a rear support at -119.9995 is too close. A pallet
  // of height 14.4 leaves nothing above its 14.4 deck. 1.005 would be 100.5 cents. The order of
  // checks shows as well: "not-a-uuid" fails by its length, whereas 64 capital letters have the
  // right length for a digest and fail by format.
  const Refusal cases[] = {
      {"undeclared key", [](Value& p) { p.asObject().set("extra", 1); }, "extra", IssueCode::Unknown},
      {"undeclared nested key", [](Value& p) { at(p, "cargo", 1).asObject().set("colour", "#fff"); }, "cargo[1].colour",
       IssueCode::Unknown},
      {"key outside the plain form", [](Value& p) { p.asObject().set("a b", 1); }, "[\"a b\"]", IssueCode::Unknown},
      {"missing id", [](Value& p) { at(p, "cargo", 0).asObject().erase("id"); }, "cargo[0].id", IssueCode::Missing},
      {"wrong type", [](Value& p) { at(p, "cargo", 1, "weight") = "heavy"; }, "cargo[1].weight", IssueCode::Type},
      {"infinite number", [](Value& p) { at(p, "cargo", 0, "length") = parsed("1e400"); }, "cargo[0].length",
       IssueCode::Range},
      {"fractional quantity", [](Value& p) { at(p, "cargo", 0, "quantity") = 1.5; }, "cargo[0].quantity",
       IssueCode::Range},
      {"unsafe integer", [](Value& p) { at(p, "cargo", 0, "quantity") = 9007199254740992.0; }, "cargo[0].quantity",
       IssueCode::Range},
      {"unloading order", [](Value& p) { at(p, "cargo", 0, "unloadOrder") = 100; }, "cargo[0].unloadOrder",
       IssueCode::Range},
      {"shape", [](Value& p) { at(p, "cargo", 0, "shape") = "sphere"; }, "cargo[0].shape", IssueCode::Choice},
      {"colour length", [](Value& p) { at(p, "cargo", 0, "color") = std::string(21, 'x'); }, "cargo[0].color",
       IssueCode::Length},
      {"reserved identifier", [](Value& p) { at(p, "id") = "__proto__"; }, "id", IssueCode::Format},
      {"empty identifier", [](Value& p) { at(p, "id") = ""; }, "id", IssueCode::Length},
      {"long name", [](Value& p) { at(p, "name") = std::string(20001, 'n'); }, "name", IssueCode::Length},
      {"date", [](Value& p) { at(p, "updatedAt") = "yesterday"; }, "updatedAt", IssueCode::Format},
      {"too many rows", [](Value& p) { at(p, "cargo").asArray().resize(501, at(p, "cargo", 0)); }, "cargo",
       IssueCode::Length},
      {"too many bodies", [](Value& p) { at(p, "containers").asArray().resize(11, at(p, "containers", 0)); },
       "containers", IssueCode::Length},
      {"too many notes", [](Value& p) { at(p, "planningNotes").asArray().resize(21, Value("n")); }, "planningNotes",
       IssueCode::Length},
      {"long note", [](Value& p) { at(p, "planningNotes", 0) = std::string(501, 'n'); }, "planningNotes[0]",
       IssueCode::Length},
      {"step", [](Value& p) { at(p, "fixedPlacements", 0, "step") = 0; }, "fixedPlacements[0].step", IssueCode::Range},
      {"axis", [](Value& p) { at(p, "fixedPlacements", 0, "cylinderAxis") = "w"; }, "fixedPlacements[0].cylinderAxis",
       IssueCode::Choice},
      {"tractor on a rigid body", [](Value& p) { at(p, "equipment", "axles", "kind") = "rigid"; },
       "equipment.axles.tractor", IssueCode::TractorKind},
      {"supports in the wrong order", [](Value& p) { at(p, "equipment", "axles", "rearSupportX") = -119.9995; },
       "equipment.axles.rearSupportX", IssueCode::SupportOrder},
      {"axle position", [](Value& p) { at(p, "equipment", "axles", "tareCenterX") = 100001; },
       "equipment.axles.tareCenterX", IssueCode::Range},
      {"axle limit zero", [](Value& p) { at(p, "equipment", "axles", "rearLimit") = 0; }, "equipment.axles.rearLimit",
       IssueCode::Range},
      {"limits on the CTU profile", [](Value& p) {
         // The limits are copied from the custom profile, where they are accepted, so the issue
         // comes from their presence under this profile and not from their values.
         at(p, "containers", 1, "containerBalance").asObject().set("limits", at(p, "equipment", "containerBalance", "limits"));
       }, "containers[1].containerBalance.limits", IssueCode::Unknown},
      {"custom profile without reference", [](Value& p) { at(p, "equipment", "containerBalance").asObject().erase("reference"); },
       "equipment.containerBalance.reference", IssueCode::Missing},
      {"half mass percent", [](Value& p) { at(p, "equipment", "containerBalance", "limits", "halfMassPercent") = 49; },
       "equipment.containerBalance.limits.halfMassPercent", IssueCode::Range},
      {"balance version", [](Value& p) { at(p, "equipment", "containerBalance", "version") = 2; },
       "equipment.containerBalance.version", IssueCode::Choice},
      {"repeated securing case", [](Value& p) { at(p, "securing", "cases", 1, "id") = at(p, "securing", "cases", 0, "id"); },
       "securing.cases[1].id", IssueCode::Duplicate},
      {"securing text with NUL", [](Value& p) { at(p, "securing", "cases", 0, "name") = std::string("a\0b", 3); },
       "securing.cases[0].name", IssueCode::Format},
      {"securing force", [](Value& p) { at(p, "securing", "cases", 0, "restraint", "lcDaN") = -1; },
       "securing.cases[0].restraint.lcDaN", IssueCode::Range},
      {"securing digest", [](Value& p) { at(p, "securing", "cases", 0, "binding", "physicalDigest") = std::string(64, 'A'); },
       "securing.cases[0].binding.physicalDigest", IssueCode::Format},
      {"securing epoch", [](Value& p) { at(p, "securing", "epoch") = "not-a-uuid"; }, "securing.epoch", IssueCode::Length},
      {"repeated unit binding", [](Value& p) { at(p, "unitIdentifiers", "bindings", 1, "unitId") = "a1:1"; },
       "unitIdentifiers.bindings[1].unitId", IssueCode::Duplicate},
      {"format character in unit id", [](Value& p) { at(p, "unitIdentifiers", "bindings", 0, "unitId") = "a1\u200B:1"; },
       "unitIdentifiers.bindings[0].unitId", IssueCode::Format},
      {"blank unit id", [](Value& p) { at(p, "unitIdentifiers", "bindings", 0, "unitId") = "  "; },
       "unitIdentifiers.bindings[0].unitId", IssueCode::Format},
      {"code value too long", [](Value& p) { at(p, "unitIdentifiers", "bindings", 1, "value") = std::string(257, 'c'); },
       "unitIdentifiers.bindings[1].value", IssueCode::Length},
      {"reserved rate key", [](Value& p) { at(p, "fleetComparison", "rates").asObject().set("__proto__", 1); },
       "fleetComparison.rates.__proto__", IssueCode::Format},
      {"three decimals", [](Value& p) { at(p, "fleetComparison", "rates", "van") = 1.005; }, "fleetComparison.rates.van",
       IssueCode::Range},
      {"repeated preset", [](Value& p) { at(p, "fleetComparison", "presetIds", 1) = "van"; },
       "fleetComparison.presetIds[1]", IssueCode::Duplicate},
      {"no presets", [](Value& p) { at(p, "fleetComparison", "presetIds").asArray().clear(); },
       "fleetComparison.presetIds", IssueCode::Length},
      {"currency", [](Value& p) { at(p, "fleetComparison", "currency") = "eur"; }, "fleetComparison.currency",
       IssueCode::Format},
      {"rate date", [](Value& p) { at(p, "fleetComparison", "rateDate") = "2024-02-30"; }, "fleetComparison.rateDate",
       IssueCode::Format},
      {"reserved catalogue key", [](Value& p) {
         // The copied reference is valid in itself, which leaves the key as the one thing wrong.
         // Like __proto__, it is a name that JavaScript objects inherit.
         at(p, "catalogReferences").asObject().set("constructor", at(p, "catalogReferences", "a1"));
       }, "catalogReferences.constructor", IssueCode::Format},
      {"catalogue version", [](Value& p) { at(p, "catalogReferences", "a1", "version") = 0; },
       "catalogReferences.a1.version", IssueCode::Range},
      {"pallet height under the deck", [](Value& p) { at(p, "cargo", 2, "pallet", "spec", "maxHeight") = 14.4; },
       "cargo[2].pallet.spec.maxHeight", IssueCode::Relation},
      {"pallet number", [](Value& p) { at(p, "cargo", 2, "pallet", "number") = 501; }, "cargo[2].pallet.number",
       IssueCode::Range},
      {"pallet without items", [](Value& p) { at(p, "cargo", 2, "pallet", "items").asArray().clear(); },
       "cargo[2].pallet.items", IssueCode::Length},
      {"cylinder kind on a pallet item", [](Value& p) {
         // The same member with the same value is accepted on the roll in cargo[1]. Cargo inside a
         // pallet follows a narrower schema and does not know the key.
         at(p, "cargo", 2, "pallet", "items", 0, "cargo").asObject().set("cylinderKind", "roll");
       }, "cargo[2].pallet.items[0].cargo.cylinderKind", IssueCode::Unknown},
      {"cylinder on a pallet", [](Value& p) { at(p, "cargo", 2, "pallet", "items", 0, "cargo", "shape") = "cylinder"; },
       "cargo[2].pallet.items[0].cargo.shape", IssueCode::Choice},
      {"pallet item colour", [](Value& p) { at(p, "cargo", 2, "pallet", "items", 0, "cargo", "color") = "red"; },
       "cargo[2].pallet.items[0].cargo.color", IssueCode::Format},
      {"pallet item quantity", [](Value& p) { at(p, "cargo", 2, "pallet", "items", 0, "cargo", "quantity") = 2; },
       "cargo[2].pallet.items[0].cargo.quantity", IssueCode::Range},
      {"pallet item size", [](Value& p) { at(p, "cargo", 2, "pallet", "items", 0, "cargo", "height") = 10001; },
       "cargo[2].pallet.items[0].cargo.height", IssueCode::Range},
      {"pallet item in another body", [](Value& p) { at(p, "cargo", 2, "pallet", "items", 0, "placement", "container") = 1; },
       "cargo[2].pallet.items[0].placement.container", IssueCode::Range},
      {"axis on the deck", [](Value& p) {
         // A fixed placement may have this member, as the roll in kProject does, but a placement
         // on a pallet deck may not.
         at(p, "cargo", 2, "pallet", "items", 0, "placement").asObject().set("cylinderAxis", "z");
       }, "cargo[2].pallet.items[0].placement.cylinderAxis", IssueCode::Unknown},
      {"nested pallet", [](Value& p) {
         // The inserted pallet is a valid one, so the single issue shows that nesting is refused
         // at the key itself.
         at(p, "cargo", 2, "pallet", "items", 0, "cargo").asObject().set("pallet", at(p, "cargo", 2, "pallet"));
       }, "cargo[2].pallet.items[0].cargo.pallet", IssueCode::Unknown},
      {"not an object", [](Value& p) { at(p, "equipment") = json::Array{}; }, "equipment", IssueCode::Type},
  };
  for (const Refusal& c : cases) {
    // Parsed anew for each case, so that changes do not add up.
    Value project = parsed(kProject);
    c.change(project);
    const auto r = readProject(project);
    ASSERT_FALSE(r.ok()) << c.what;
    // Exactly one issue: a spoiled member must not set off further complaints about its
    // neighbours. This has to be an ASSERT, because the lines below read the first element.
    ASSERT_EQ(r.error().size(), 1u) << c.what << ":\n" << issuesText(r.error());
    EXPECT_EQ(r.error()[0].path, c.path) << c.what;
    EXPECT_EQ(r.error()[0].code, c.code) << c.what << ": " << describe(r.error()[0]);
  }
}

TEST(RecordJson, AcceptsBoundaryValues) {
  // The accepted neighbours of the refusals above: 99 against 100 for the unloading order, 500
  // rows against 501, 20000 characters against 20001, and a support gap of 0.002 against 0.0005.
  // Some values are odd but pass, such as a length of -5, a colour that is no colour and 500 rows
  // with the same id. The reader checks the stored form, so callers must not take a successful
  // read as proof of a sensible project.
  const std::function<void(Value&)> changes[] = {
      [](Value& p) { at(p, "fleetComparison", "rates", "van") = 0.1 + 0.2; },  // two decimals within 1e-7
      [](Value& p) { at(p, "fleetComparison", "rates", "van") = 10000000000.0; },
      [](Value& p) { at(p, "equipment", "axles", "rearSupportX") = -119.998; },
      [](Value& p) { at(p, "cargo", 0, "unloadOrder") = 99; },
      [](Value& p) { at(p, "cargo", 0, "quantity") = 9007199254740991.0; },  // bounds of meaning are not the reader's
      [](Value& p) { at(p, "cargo", 0, "length") = -5; },
      [](Value& p) { at(p, "cargo", 0, "color") = "not a colour"; },
      [](Value& p) { at(p, "name") = std::string(20000, 'n'); },
      [](Value& p) { at(p, "cargo").asArray().resize(500, at(p, "cargo", 0)); },
      [](Value& p) { at(p, "updatedAt") = "2024-05-01"; },
      [](Value& p) { at(p, "securing", "cases", 0, "id") = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"; },
  };
  for (const auto& change : changes) {
    Value project = parsed(kProject);
    change(project);
    const auto r = readProject(project);
    EXPECT_TRUE(r.ok()) << issuesText(r.ok() ? std::vector<Issue>{} : r.error());
  }
}

TEST(RecordJson, ReportsEveryProblemWithItsPath) {
  Value project = parsed(kProject);
  // Three independent faults in different parts of the record: a wrong type, a missing key and a
  // repeated identity. Reading has to go on after the first one.
  at(project, "cargo", 0, "weight") = "x";
  at(project, "equipment").asObject().erase("payload");
  at(project, "securing", "cases", 1, "id") = at(project, "securing", "cases", 0, "id");
  const auto r = readProject(project);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 3u) << issuesText(r.error());
  // The issues come in the order securing, cargo, equipment, which is their order in the stored
  // record and not the order of the changes above.
  EXPECT_EQ(describe(r.error()[0]), "securing.cases[1].id: Duplicate securing case identity");
  EXPECT_EQ(r.error()[0].message, MessageId::DuplicateSecuringCaseIdentity);
  EXPECT_EQ(describe(r.error()[1]), "cargo[0].weight: expected a number");
  EXPECT_EQ(describe(r.error()[2]), "equipment.payload: required key is missing");

  const auto top = readProject(Value(nullptr));
  ASSERT_FALSE(top.ok());
  // The top-level value has an empty path, so describe leaves out the path and its colon.
  EXPECT_EQ(describe(top.error()[0]), "expected an object");
}

TEST(RecordJson, SubRecordsReadOnTheirOwn) {
  Value project = parsed(kProject);
  // Each reader gets just its own part of the tree, so these records can be read without a
  // surrounding project.
  EXPECT_TRUE(readAxleModel(at(project, "equipment", "axles")).ok());
  EXPECT_TRUE(readContainerBalanceProfile(at(project, "containers", 1, "containerBalance")).ok());
  EXPECT_TRUE(readPalletRecord(at(project, "cargo", 2, "pallet")).ok());
  EXPECT_TRUE(readSecuringData(at(project, "securing")).ok());
  EXPECT_TRUE(readUnitIdentifiers(at(project, "unitIdentifiers")).ok());
  EXPECT_TRUE(readFleetComparison(at(project, "fleetComparison")).ok());
  EXPECT_TRUE(readCatalogReferences(at(project, "catalogReferences")).ok());
  EXPECT_TRUE(readCargoItem(at(project, "cargo", 1)).ok());
  EXPECT_TRUE(readPlacement(at(project, "fixedPlacements", 0)).ok());
  EXPECT_TRUE(readClearances(at(project, "clearances")).ok());

  // Both axle failures are reported, so each can be told apart.
  Value axles = at(project, "equipment", "axles");
  // The copy still has its tractor, which is accepted with kind semitrailer but not with this one.
  // The support then moves to -200, behind the front one at -120, so two rules are broken
  // together.
  at(axles, "kind") = "trailer";
  at(axles, "rearSupportX") = -200;
  const auto r = readAxleModel(axles);
  ASSERT_FALSE(r.ok());
  ASSERT_EQ(r.error().size(), 2u);
  // The support order is reported ahead of the tractor, and the assertions depend on that order.
  EXPECT_EQ(r.error()[0].code, IssueCode::SupportOrder);
  EXPECT_EQ(r.error()[1].code, IssueCode::TractorKind);
}

// Plans are written straight to text for their answers; the text must stay
// the canonical text of the value tree, whatever members and values they hold.
TEST(RecordJson, DirectPlanTextEqualsTheCanonicalTree) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  Placement box;
  box.unitId = "a:1";
  box.cargoId = "a";
  // Numbers whose text two writers could easily form differently: a sum that is not exactly 0.3, a
  // negative zero, and a very large and a very small value.
  box.x = 0.1 + 0.2;
  box.y = -0.0;
  box.z = 1e21;
  box.length = 120;
  box.width = 80.5;
  box.height = 5e-7;
  box.step = 2;
  Placement roll = box;
  // A quote, a letter outside ASCII, a backslash and a newline, then the bytes ED A0 80, which
  // stand for a lone surrogate and are not valid UTF-8. Both writers have to treat such text
  // alike.
  roll.unitId = "\"q\u00e9\\\n\xed\xa0\x80\":2";
  roll.cargoId = "\u2028r";
  roll.container = 1;
  roll.cylinderAxis = Axis::Y;
  roll.orientationCode = "zyx:-++";
  // The roll starts as a copy of the box, so y, z and height keep the awkward values from above.
  // Its x and width are not finite, which JSON numbers cannot express, so both writers need the
  // same substitute.
  roll.x = nan;
  roll.width = -inf;
  Plan plan;
  plan.fingerprint = "[[{\"id\":\"a\"}]]";
  plan.duration = 12.197924999999941;
  const struct {
    const char* name;
    std::function<void(Plan&)> change;
  } cases[] = {
      {"empty", [](Plan&) {}},
      {"placements and unplaced units",
       [&](Plan& p) {
         // The box comes again after the roll, so a member set for one placement, such as the axis
         // or the code, would show if it leaked into the next.
         p.placements = {box, roll, box};
         // The second unit has the largest safe integer as its instance, a quote in its id and an
         // empty reason.
         p.unplaced = {{"a", 3, "Does not fit"}, {"\u00e9\"", 9007199254740991, ""}};
         p.floorFirst = true;
       }},
      {"floor first off, duration not finite",
       [&](Plan& p) {
         p.placements = {roll};
         p.floorFirst = false;
         p.duration = nan;
       }},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, which keeps the fingerprint and the duration unless the case
    // changes them.
    Plan p = plan;
    c.change(p);
    // The text is not empty before the sink is set up, so the test also shows that writing adds to
    // what is there and does not replace it.
    std::string text = "[";
    {
      // The sink lives in a scope of its own, which ends before the text is read, so whatever its
      // destructor does to the string is done by then.
      json::TextSink sink(text);
      appendCanonicalJson(sink, p);
      sink.push_back(',');
      // The list of placements is also written on its own, since it has its own overload next to
      // the one for a whole plan.
      appendCanonicalJson(sink, p.placements);
    }
    // The opening bracket is left unclosed on both sides, as the texts are compared and not
    // parsed. The array found in the temporary tree stays valid to the end of this expression, so
    // the pointer must not be kept beyond it.
    EXPECT_EQ(text, "[" + canonicalJson(toJson(p)) + "," + canonicalJson(toJson(p).find("placements")->asArray()))
        << c.name;
  }
}

}  // namespace
