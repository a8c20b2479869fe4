/*
 * Checks how selected cargo rows are packed onto pallets: presets, refusals, payload, orientation,
 * mixing, centring and the JSON operation. Most cases build a project, pass it through run, which
 * turns project and spec into JSON before calling palletize, and then read the returned pallet
 * rows, unplaced units and cargo list. Expected figures rest on the first preset: a 120 × 80 deck,
 * 25 kg of tare and 1,500 kg gross. The last case goes through the text interface instead, where
 * the pallet id comes from the request and the name from its templates.
 */
#include "search/pallets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/api.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;

// One row standing for `quantity` equal units. A weight of nullopt means unknown, which later
// leaves the pallet without a mass centre and brings a warning.
CargoItem carton(std::string id, double l, double w, double h, std::int64_t quantity, std::optional<double> weight) {
  CargoItem row = boxRow(std::move(id), l, w, h);
  row.quantity = quantity;
  row.weight = weight;
  return row;
}

// Relies on the table order that FixedTableInOrder pins: another preset in front would change the
// figures the cases below expect.
PalletSpec eur() { return palletPresets().front().spec; }

json::Value ids(std::initializer_list<const char*> list) {
  json::Array out;
  for (const char* id : list) out.emplace_back(id);
  return json::Value(std::move(out));
}

// Gives palletize predictable ids, the first ending in 000000000001. The count starts again with
// each call of hooks, so two runs can hand out the same ids.
PalletizeHooks hooks() {
  // Shared, because copying a std::function copies its lambda: the copies then continue one count
  // instead of repeating ids.
  auto counter = std::make_shared<int>(0);
  PalletizeHooks h;
  h.newUuid = [counter] {
    // 24 characters of prefix, 12 digits and the terminator take 37 of these 40.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", ++*counter);
    return std::string(text);
  };
  return h;
}

// The selection is taken as raw JSON so that malformed ones, such as a plain string, can reach
// palletize.
Result<PalletizeResult, Message> run(const Project& project, json::Value selected, const PalletSpec& spec,
                                     bool mixed = false) {
  PalletizeOptions options;
  options.selectedCargoIds = std::move(selected);
  options.spec = toJson(spec);
  options.mixed = mixed;
  return palletize(toJson(project), options, hooks());
}

// Which source rows each pallet holds.
std::vector<std::set<std::string>> palletRows(const PalletizeResult& result) {
  // Sets drop repeats, so two units of a and one of b give {a, b}; the order of the pallets is
  // kept.
  std::vector<std::set<std::string>> out;
  for (const CargoItem& row : result.pallets) {
    std::set<std::string> sources;
    for (const PalletItem& item : row.pallet->items) sources.insert(item.sourceCargoId);
    out.push_back(sources);
  }
  return out;
}

TEST(PalletPresets, FixedTableInOrder) {
  const auto presets = palletPresets();
  // Stops the test on a wrong size, since the lines below index the table.
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0].id, "eur12080");
  EXPECT_EQ(presets[0].spec.tareWeight, 25.0);
  EXPECT_EQ(presets[0].spec.deckHeight, 14.4);
  EXPECT_EQ(presets[1].spec.tareWeight, std::nullopt);
  EXPECT_EQ(presets[2].spec.length, 121.92);
  // The preset without a tare must read as valid too: a missing tare is refused by palletize, not
  // by the spec reader.
  for (const auto& p : presets) EXPECT_TRUE(readPalletSpec(toJson(p.spec)).ok()) << p.id;
}

TEST(Palletize, RefusalsChangeNothing) {
  Project base = projectWith({carton("a", 40, 30, 20, 4, 5.0), carton("b", 40, 30, 20, 2, 5.0)}, body(1200, 240, 250));
  CargoItem drum = carton("d", 40, 40, 60, 1, 5.0);
  drum.shape = Shape::Cylinder;
  base.cargo.push_back(drum);
  PalletSpec noTare = eur();
  noTare.tareWeight.reset();
  PalletSpec heavyTare = eur();
  // Equal to the gross limit, which leaves no payload at all; equality already counts as a
  // refusal.
  heavyTare.tareWeight = 1500.0;
  PalletSpec badSpec = eur();
  badSpec.maxHeight = 10;  // not above the deck
  Project pinned = base;
  // Fixing one unit of row a, out of its four, is enough to refuse the row.
  pinned.fixedPlacements = std::vector{testing::unitOf(base.cargo[0], 1, 0, 0, 0)};

  // The message id shows which check answered. The cylinder case also selects the valid row a, so
  // one unsuitable row refuses the selection as a whole.
  const struct {
    const char* name;
    Project project;
    json::Value selected;
    PalletSpec spec;
    MessageId expected;
  } cases[] = {
      {"spec breaks its rules", base, ids({"a"}), badSpec, MessageId::PalletCheckSpec},
      {"no tare, before any packing", base, ids({"a"}), noTare, MessageId::PalletTareMissing},
      {"tare at the gross limit", base, ids({"a"}), heavyTare, MessageId::PalletGrossNotAboveTare},
      {"empty selection", base, ids({}), eur(), MessageId::PalletSelectCargo},
      {"repeated id", base, ids({"a", "a"}), eur(), MessageId::PalletSelectCargo},
      {"unknown id", base, ids({"zz"}), eur(), MessageId::PalletSelectCargo},
      {"not a list", base, json::Value("a"), eur(), MessageId::PalletSelectCargo},
      {"a cylinder", base, ids({"a", "d"}), eur(), MessageId::PalletSelectBoxes},
      {"a pinned row", pinned, ids({"a"}), eur(), MessageId::PalletUnpinFirst},
  };
  for (const auto& c : cases) {
    const auto result = run(c.project, c.selected, c.spec);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().id, c.expected) << c.name;
  }
}

// Feeds the result of one run into the next: a pallet row is refused with the same message as a
// cylinder.
TEST(Palletize, ExistingPalletRowIsNotPalletizedAgain) {
  Project p = projectWith({carton("a", 40, 30, 20, 4, 5.0)}, body(1200, 240, 250));
  const auto first = run(p, ids({"a"}), eur());
  ASSERT_TRUE(first.ok());
  p.cargo = first.value().cargo;
  json::Array again;
  // The id was generated in the first run, so it has to be read back from the new cargo list.
  again.emplace_back(p.cargo.back().id);
  const auto second = run(p, json::Value(std::move(again)), eur());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().id, MessageId::PalletSelectBoxes);
}

TEST(Palletize, EurDeckCarriesGrossLessTare) {
  // 100 kg cartons: 14 make 1,400 kg within the deck payload of 1,475 kg; a
  // 15th would make 1,500.
  const Project p = projectWith({carton("a", 30, 20, 15, 20, 100.0)}, body(1200, 240, 250));
  // Weight is the limit here, not space: 4 × 4 cartons would cover the deck, giving 16 in the
  // first layer alone.
  const auto result = run(p, ids({"a"}), eur());
  ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
  const PalletizeResult& r = result.value();
  ASSERT_EQ(r.pallets.size(), 2u);
  EXPECT_EQ(r.pallets[0].pallet->items.size(), 14u);
  EXPECT_EQ(r.pallets[1].pallet->items.size(), 6u);
  // The row weighs its cartons plus the tare: 14 × 100 + 25.
  EXPECT_DOUBLE_EQ(*r.pallets[0].weight, 1425.0);
  EXPECT_EQ(r.pallets[0].name, "Pallet 1");
  EXPECT_EQ(r.pallets[1].name, "Pallet 2");
  EXPECT_EQ(r.sourceUnits, 20);
  EXPECT_TRUE(r.unplaced.empty());
  ASSERT_EQ(r.cargo.size(), 2u);  // the source row replaced by its pallets
  for (const CargoItem& row : r.pallets) EXPECT_TRUE(palletRowValid(toJson(row)));
  Project changed = p;
  changed.cargo = r.cargo;
  EXPECT_TRUE(validateProject(toJson(changed)).empty());
}

TEST(Palletize, ACartonTakesTheDeckInWhicheverWayItWasEntered) {
  // 80 × 60 along the deck's 120 leaves 40 × 80 beside it; turned, two stand
  // side by side: three layers of two, whichever footprint the row names.
  for (const auto& [l, w] : {std::pair{80.0, 60.0}, std::pair{60.0, 80.0}}) {
    SCOPED_TRACE(l);
    CargoItem cartons = carton("c", l, w, 40, 12, 10.0);
    // Permits the turn that the expected count relies on: 60 + 60 fills the length and 80 the
    // width, so six cartons stand 120 high on the deck.
    cartons.rotation = Rotation::Horizontal;
    const auto result = run(projectWith({cartons}, body(1200, 240, 250)), ids({"c"}), eur());
    ASSERT_TRUE(result.ok()) << renderEnglish(result.error());
    const PalletizeResult& r = result.value();
    ASSERT_EQ(r.pallets.size(), 2u);
    for (const CargoItem& pallet : r.pallets) EXPECT_EQ(pallet.pallet->items.size(), 6u);
    EXPECT_TRUE(r.unplaced.empty());
  }
}

// One row that cannot be placed keeps the whole cargo list as it was, although the pallets that
// did work out are still returned.
TEST(Palletize, TooTallBoxLeavesTheCargoAsReceived) {
  Project p = projectWith({carton("a", 40, 30, 20, 3, 5.0), carton("t", 60, 40, 140, 2, 5.0)}, body(1200, 240, 250));
  const auto result = run(p, ids({"a", "t"}), eur());
  ASSERT_TRUE(result.ok());
  const PalletizeResult& r = result.value();
  ASSERT_EQ(r.unplaced.size(), 2u);
  for (const UnplacedUnit& u : r.unplaced) {
    EXPECT_EQ(u.cargoId, "t");
    // The reason is stored as text rather than as a message id, so the expected message is
    // rendered before comparing.
    EXPECT_EQ(u.reason, renderSource(Message{MessageId::PalletDoesNotFit, {}}));
  }
  EXPECT_EQ(r.cargo, p.cargo);
  EXPECT_EQ(r.pallets.size(), 1u);  // the row that fits still shows its pallet
}

// Six cartons of this size would fit in one layer and weigh 30 kg, so the splits come from the
// rows and groups, not from lack of room.
TEST(Palletize, MixedSharesPalletsOnlyWithinAnUnloadingGroup) {
  CargoItem a = carton("a", 40, 30, 20, 2, 5.0);
  CargoItem b = carton("b", 40, 30, 20, 2, 5.0);
  CargoItem c = carton("c", 40, 30, 20, 2, 5.0);
  c.unloadOrder = 2;
  const Project p = projectWith({a, b, c}, body(1200, 240, 250));
  const auto separate = run(p, ids({"a", "b", "c"}), eur(), false);
  const auto mixed = run(p, ids({"a", "b", "c"}), eur(), true);
  ASSERT_TRUE(separate.ok());
  ASSERT_TRUE(mixed.ok());
  using Rows = std::vector<std::set<std::string>>;
  EXPECT_EQ(palletRows(separate.value()), (Rows{{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(palletRows(mixed.value()), (Rows{{"a", "b"}, {"c"}}));
  // The pallet takes over the unloading group of the row it carries.
  EXPECT_EQ(mixed.value().pallets[1].unloadOrder, 2);
}

TEST(Palletize, KnownWeightsEndCentredOnTheDeck) {
  // Unequal cartons that the packer puts in a corner, with room to move.
  const Project p = projectWith({carton("h", 40, 30, 30, 1, 30.0), carton("l", 40, 30, 30, 1, 20.0)},
                                body(1200, 240, 250));
  const auto result = run(p, ids({"h", "l"}), eur(), true);
  ASSERT_TRUE(result.ok());
  const PalletRecord& pallet = *result.value().pallets.front().pallet;
  ASSERT_TRUE(pallet.massCenter);
  // The middle of the 120 × 80 deck. The offset further down is measured from that point, so it
  // has to be zero in both directions.
  EXPECT_NEAR(pallet.massCenter->x, 60, 1e-6);
  EXPECT_NEAR(pallet.massCenter->y, 40, 1e-6);
  const PalletCenterOffset offset = palletCenterOffset(pallet);
  EXPECT_NEAR(offset.offset->x, 0, 1e-6);
  EXPECT_NEAR(offset.offset->y, 0, 1e-6);
}

TEST(Palletize, ExchangesMoveTheHeavyCartonTowardsTheMiddle) {
  // Six cubes fill the deck, so only an exchange can move the centre: the
  // heavy one, packed first into the corner, ends in the middle column.
  const Project p = projectWith({carton("h", 40, 40, 40, 1, 50.0), carton("l", 40, 40, 40, 5, 10.0)},
                                body(1200, 240, 250));
  const auto result = run(p, ids({"h", "l"}), eur(), true);
  ASSERT_TRUE(result.ok());
  const PalletRecord& pallet = *result.value().pallets.front().pallet;
  ASSERT_EQ(pallet.items.size(), 6u);
  for (const PalletItem& item : pallet.items) {
    if (item.sourceCargoId == "h") {
      // The middle column runs from 40 to 80 along the deck.
      EXPECT_DOUBLE_EQ(item.placement.x, 40);
    }
  }
  // Counting cartons alone, the heavy one in a corner column gives (50 × 20 + 10 × 340) / 100 =
  // 44; in the middle column it gives (50 × 60 + 10 × 300) / 100 = 60. Across the deck there are
  // just two rows, so no exchange can reach 40, and y is not checked.
  EXPECT_NEAR(pallet.massCenter->x, 60, 1e-9);
  EXPECT_TRUE(palletRowValid(toJson(result.value().pallets.front())));
}

// With no weight to balance, the rectangle around the cartons is centred on the deck instead.
TEST(Palletize, UnknownWeightCentresTheFootprint) {
  const Project p = projectWith({carton("u", 40, 40, 30, 2, std::nullopt)}, body(1200, 240, 250));
  const auto result = run(p, ids({"u"}), eur());
  ASSERT_TRUE(result.ok());
  const PalletizeResult& r = result.value();
  const PalletRecord& pallet = *r.pallets.front().pallet;
  EXPECT_FALSE(pallet.massCenter);
  EXPECT_FALSE(palletCenterOffset(pallet).center);
  // Start values far outside the deck, so that the first carton replaces them.
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (const PalletItem& item : pallet.items) {
    minX = std::min(minX, item.placement.x);
    maxX = std::max(maxX, item.placement.x + item.placement.length);
    minY = std::min(minY, item.placement.y);
    maxY = std::max(maxY, item.placement.y + item.placement.width);
  }
  EXPECT_NEAR((minX + maxX) / 2, 60, 1e-9);
  EXPECT_NEAR((minY + maxY) / 2, 40, 1e-9);
  // The order of the warnings is part of what is checked.
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0].id, MessageId::PalletWarnUnknownWeights);
  EXPECT_EQ(r.warnings[1].id, MessageId::PalletWarnCheckSeparately);
}

TEST(Palletize, MoreThanFiveHundredPalletsRefused) {
  // One carton fills a deck's height, so every carton needs its own pallet.
  const Project p = projectWith({carton("big", 120, 80, 130, 501, 5.0)}, body(1200, 240, 250));
  // 501 cartons make 501 pallets, one more than allowed; at 5 kg each, weight plays no part.
  const auto result = run(p, ids({"big"}), eur());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().id, MessageId::PalletTooMany);
}

// Templates map a source text to its translation; {p0} receives the pallet number.
TEST(PalletsOperation, NamesInTheRequestLanguageAndMessagesAsText) {
  const Project p = projectWith({carton("a", 40, 30, 20, 2, 5.0)}, body(1200, 240, 250));
  json::Object options;
  options.set("selectedCargoIds", ids({"a"}));
  options.set("spec", toJson(eur()));
  json::Object templates;
  templates.set("Поддон {p0}", "Palette {p0}");
  json::Object request;
  request.set("project", toJson(p));
  request.set("options", options);
  // The 32 hex digits make up the single pallet's id: the version digit is forced to 4, while the
  // other digits stay as given.
  request.set("random", std::string(32, 'a'));
  request.set("locale", "de");
  request.set("templates", templates);
  const std::string answer = call("pallets.palletize", json::write(json::Value(request)).value());
  EXPECT_NE(answer.find("\"name\":\"Palette 1\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("\"id\":\"aaaaaaaa-aaaa-4aaa-aaaa-aaaaaaaaaaaa\""), std::string::npos) << answer;

  options.set("spec", toJson(palletPresets()[1].spec));  // no tare
  // Set again so that the request carries the changed spec.
  request.set("options", options);
  const std::string refused = call("pallets.palletize", json::write(json::Value(request)).value());
  // A refusal comes back as JSON with the source text as its key, even though the request asks for
  // another language.
  EXPECT_NE(refused.find("\"messages\":[{\"key\":\"Укажите массу пустого поддона перед расчётом.\""), std::string::npos)
      << refused;
}

}  // namespace
}  // namespace qb::engine
