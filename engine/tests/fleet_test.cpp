/*
 * Tests the search that packs a project into chosen vehicle presets and ranks the results against
 * its current equipment. Options arrive as JSON, are checked into amounts in cents and vehicle
 * keys, and then drive packing attempts with rising vehicle counts. The current equipment is
 * attempted first, then each preset from the lowest count that volume, payload and pinned units
 * allow. Ranking is tested on hand-made candidates, the search on real packings, and the JSON
 * operations at the end on reply texts. Attempt and time budgets can end a search early, which the
 * limited flag reports.
 */
#include "search/fleet.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "catalog/catalog.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"
#include "completion_fixtures.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine {
namespace {

using testing::body;
using testing::boxRow;
using testing::projectWith;

// A parse failure is recorded and an empty value returned, because the fatal gtest macros cannot
// be used in a function that returns a value.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

CargoItem rowOf(std::string id, double l, double w, double h, std::int64_t quantity, double weight = 10) {
  CargoItem row = boxRow(std::move(id), l, w, h);
  row.quantity = quantity;
  row.weight = weight;
  return row;
}

// Returns a copy so that tests may change its dimensions or count without touching the shared
// preset list.
Equipment presetCopy(std::string_view id) {
  for (const Equipment& e : transportPresets()) {
    if (e.preset == id) return e;
  }
  ADD_FAILURE() << "no preset " << id;
  return {};
}

// A small custom body holding six 120 × 80 × 100 boxes on its floor, one high.
Project smallProject(std::int64_t boxes) { return projectWith({rowOf("a", 120, 80, 100, boxes)}, body(360, 160, 100)); }

// Takes raw JSON for both parts. The second part goes last, so an "objective" or "rates" given
// there repeats a member written earlier, and the tests count on the later one taking effect:
// adding "objective":"cost" turns the default "units" into a cost search.
std::string optionsText(std::string_view presets, std::string_view rest = "") {
  return std::string(R"({"presetIds":)") + std::string(presets) +
         R"(,"maxVehicles":3,"objective":"units","currency":"EUR","rateDate":"2026-12-01","rates":{})" +
         (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

// ---- configuration, keys, rates ----------------------------------------------------

TEST(FleetConfiguration, RulesOfTheLimits) {
  // The configuration in use must pass its own check. Each block below restores it before changing
  // one limit, so a refusal can be put down to that limit.
  EXPECT_FALSE(checkFleetConfiguration(kFleetConfiguration).has_value());
  FleetConfiguration c = kFleetConfiguration;
  const auto refused = [](const FleetConfiguration& bad) {
    const auto m = checkFleetConfiguration(bad);
    return m.has_value() && m->id == MessageId::FleetInvalidConfiguration;
  };
  // Twelve presets and the current equipment make 13 candidates, one more than the 12 allowed.
  c.maxSelectedPresets = 12;  // the presets and the current equipment no longer fit among 12 candidates
  EXPECT_TRUE(refused(c));
  c = kFleetConfiguration;
  c.maxVehicles = 11;
  EXPECT_TRUE(refused(c));
  c = kFleetConfiguration;
  c.maxAttempts = 0;
  EXPECT_TRUE(refused(c));
  c = kFleetConfiguration;
  c.maxUnitRateCents = 1000000000001;
  EXPECT_TRUE(refused(c));
}

// A known preset id is the key by itself. Otherwise the key holds length, width and height, then
// the door's width and height, then the payload, each rounded to three decimals.
TEST(FleetVehicleKey, PresetIdOrRoundedDimensions) {
  struct Case {
    Equipment body;
    std::string key;
  };
  Equipment custom = body(600, 240, 240);
  custom.payload = 10000;
  Equipment odd = custom;
  odd.length = 245.5;
  odd.width = 100.12345;
  odd.height = 0.0005;  // rounds half up to 0.001
  // Too large for plain notation, so the key carries the exponent form 1e+21.
  odd.doorWidth = 1e21;
  Equipment reshapedPreset = presetCopy("40dc");
  reshapedPreset.length = 1;  // the preset id is the key, whatever the dimensions
  Equipment unknownPreset = custom;
  // An id that names no preset is ignored, and the key falls back to the dimensions.
  unknownPreset.preset = "tanker";
  const Case cases[] = {
      {presetCopy("mega"), "mega"},
      {reshapedPreset, "40dc"},
      {custom, "body:v1:600x240x240/240x240/10000"},
      {odd, "body:v1:245.5x100.123x0.001/1e+21x240/10000"},
      {unknownPreset, "body:v1:600x240x240/240x240/10000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fleetVehicleKey(c.body), c.key);
}

TEST(FleetRates, CostsAreSummedInWholeCents) {
  Project p = smallProject(1);
  p.equipment.count = 3;
  p.containers = std::vector<Equipment>{body(360, 160, 100), presetCopy("van"), body(360, 160, 100)};
  const std::string custom = fleetVehicleKey(body(360, 160, 100));
  // One rate is charged per vehicle: 10 + 20 + 10 = 40 cents, with the custom body counted twice.
  EXPECT_EQ(fleetTransportCents(p, {{custom, 10}, {"van", 20}}), 40);
  // One missing rate makes the whole cost unknown; a partial sum would make the fleet look cheaper
  // than it is.
  EXPECT_EQ(fleetTransportCents(p, {{custom, 10}}), std::nullopt);  // the van has no rate

  // Amounts 0.1 and 0.2 sum to 0.3 exactly, not to 0.30000000000000004.
  p.equipment.count = 2;
  // Leaves one custom body and one van, in step with the count of 2.
  p.containers->pop_back();
  const auto options = checkFleetOptions(parsed(optionsText(R"(["van"])", R"("rates":{")" + custom + R"(":0.1,"van":0.2})")), p);
  ASSERT_TRUE(options.ok());
  FleetCandidate c;
  // The rates are already whole cents here, 10 and 20, so the sum is exactly 30. It turns back
  // into the amount 0.3 when the candidate is written as JSON.
  c.transportCents = fleetTransportCents(p, options.value().rates);
  EXPECT_EQ(c.transportCents, 30);
  EXPECT_EQ(json::numberToString(toJson(c).asObject().find("transportCost")->asNumber()), "0.3");
}

TEST(FleetRates, MergeKeepsEarlierRatesOfTheSameCurrencyAndDate) {
  FleetComparison run;
  run.presetIds = {"mega"};
  run.maxVehicles = 3;
  run.currency = "EUR";
  run.rateDate = "2026-12-01";
  run.rates = {{"mega", 900}};
  FleetComparison previous = run;
  // The four entries take different paths: van and the body key are carried over, mega gives way
  // to the run's 900, and truck is dropped because its key belongs to the run.
  previous.rates = {{"van", 100}, {"mega", 800}, {"truck", 700}, {"body:v1:1x1x1/1x1/1", 5}};
  const std::vector<std::string> runKeys{"mega", "truck"};

  const FleetComparison merged = mergeFleetRates(previous, run, runKeys);
  // Keys of the run are left to the run, even when it gave no rate for one (truck).
  const std::vector<std::pair<std::string, double>> expected{{"mega", 900}, {"van", 100}, {"body:v1:1x1x1/1x1/1", 5}};
  EXPECT_EQ(merged.rates, expected);
  EXPECT_EQ(merged.presetIds, run.presetIds);

  // Amounts in another currency or of another date cannot be compared with the run's, so the
  // earlier rates are dropped entirely, including those whose keys the run does not have.
  FleetComparison otherCurrency = previous;
  otherCurrency.currency = "USD";
  EXPECT_EQ(mergeFleetRates(otherCurrency, run, runKeys).rates, run.rates);
  FleetComparison otherDate = previous;
  otherDate.rateDate = "2026-12-02";
  EXPECT_EQ(mergeFleetRates(otherDate, run, runKeys).rates, run.rates);
  EXPECT_EQ(mergeFleetRates(std::nullopt, run, runKeys), run);

  FleetComparison many = previous;
  many.rates.clear();
  for (int i = 0; i < 80; ++i) many.rates.emplace_back("k" + std::to_string(i), i);
  const FleetComparison capped = mergeFleetRates(many, run, runKeys);
  // The cap is 64 rates. The run's single rate comes first and leaves room for 63 earlier ones, k0
  // to k62; the last 17 fall away.
  ASSERT_EQ(capped.rates.size(), 64u);
  EXPECT_EQ(capped.rates[1].first, "k0");
  EXPECT_EQ(capped.rates.back().first, "k62");
}

// ---- option and budget checks -----------------------------------------------------------

TEST(FleetOptions, EachRuleFailsWithItsMessage) {
  const Project p = smallProject(1);
  // The current equipment is a custom body, so rates refer to it by its dimensions key.
  const std::string currentKey = fleetVehicleKey(p.equipment);
  struct Case {
    std::string options;
    MessageId message;
  };
  // The five ids in the first row are known and distinct, so their number alone is at fault.
  // Objective, currency and date share one message. A missing "rates" member is refused while an
  // empty object passes, except under the cost objective, which needs at least one rate. 12.345 is
  // no whole number of cents, and 1000000.01 is one cent above the highest rate.
  const Case cases[] = {
      {optionsText(R"(["mega","truck","van","40hc","20dc"])"), MessageId::FleetCheckPresets},
      {optionsText(R"(["mega","mega"])"), MessageId::FleetCheckPresets},
      {optionsText(R"(["custom"])"), MessageId::FleetCheckPresets},
      {optionsText(R"([])"), MessageId::FleetCheckPresets},
      {optionsText(R"(["tanker"])"), MessageId::FleetCheckPresets},
      {optionsText(R"("mega")"), MessageId::FleetCheckPresets},
      {R"({"maxVehicles":3})", MessageId::FleetCheckPresets},
      {"[]", MessageId::FleetCheckPresets},
      // the first rule that fails decides
      {R"({"presetIds":["custom"],"maxVehicles":0})", MessageId::FleetCheckPresets},
      {R"({"presetIds":["mega"],"maxVehicles":0})", MessageId::FleetCheckMaxVehicles},
      {R"({"presetIds":["mega"],"maxVehicles":11})", MessageId::FleetCheckMaxVehicles},
      {R"({"presetIds":["mega"],"maxVehicles":2.5})", MessageId::FleetCheckMaxVehicles},
      {R"({"presetIds":["mega"],"maxVehicles":"3"})", MessageId::FleetCheckMaxVehicles},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"speed","currency":"EUR","rateDate":"2026-12-01"})",
       MessageId::FleetCheckObjective},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","currency":"GBP","rateDate":"2026-12-01"})",
       MessageId::FleetCheckObjective},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","currency":"EUR","rateDate":"2026-02-30"})",
       MessageId::FleetCheckObjective},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","currency":"EUR","rateDate":"2026-2-03"})",
       MessageId::FleetCheckObjective},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","currency":"EUR","rateDate":"2026-12-01"})",
       MessageId::FleetCheckRates},
      {R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","currency":"EUR","rateDate":"2026-12-01","rates":[]})",
       MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("rates":{"mega":12.345})"), MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("rates":{"mega":-1})"), MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("rates":{"mega":"12"})"), MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("rates":{"mega":1000000.01})"), MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("rates":{"van":12})"), MessageId::FleetCheckRates},  // neither selected nor current
      {optionsText(R"(["mega"])", R"("rates":{"__proto__":12})"), MessageId::FleetCheckRates},
      {optionsText(R"(["mega"])", R"("objective":"cost")"), MessageId::FleetEnterRate},
  };
  for (const Case& c : cases) {
    const auto checked = checkFleetOptions(parsed(c.options), p);
    ASSERT_FALSE(checked.ok()) << c.options;
    EXPECT_EQ(checked.error().id, c.message) << c.options;
  }

  // Amounts of whole cents pass, rounded to cents; the current body's key is allowed.
  const auto passed = checkFleetOptions(
      parsed(optionsText(R"(["mega","van"])",
                         R"("objective":"cost","rates":{"mega":12.34,")" + currentKey + R"(":1000000,"van":0})")),
      p);
  ASSERT_TRUE(passed.ok());
  // The rates keep the order of the request. Zero is a valid rate and differs from having none.
  const FleetRates expected{{"mega", 1234}, {currentKey, 100000000}, {"van", 0}};
  EXPECT_EQ(passed.value().rates, expected);
  EXPECT_EQ(passed.value().objective, FleetObjective::Cost);
  // Writing turns cents back into amounts, 1234 into 12.34, so the stored options can be read
  // again by the same check.
  EXPECT_EQ(json::write(toJson(passed.value())).value(),
            R"({"presetIds":["mega","van"],"maxVehicles":3,"objective":"cost","rates":{"mega":12.34,")" + currentKey +
                R"(":1000000,"van":0},"currency":"EUR","rateDate":"2026-12-01"})");
}

// Takes doubles so that fractional and NaN budgets, which a JSON caller could send or compute, can
// be tried as well. An empty value leaves that hook unset.
FleetHooks budgets(std::optional<double> attempts, std::optional<double> timeMs) {
  FleetHooks hooks;
  hooks.maxAttempts = attempts;
  hooks.maxTimeMs = timeMs;
  return hooks;
}

TEST(FleetSearch, RefusalsComeInCheckOrder) {
  // Returns the id of the refusal's message. When nothing is thrown the test is marked failed, and
  // the id returned then is one that no expectation below asks for.
  const auto refusal = [](const Project& p, std::string_view options, const FleetHooks& hooks = {}) {
    try {
      searchFleet(p, parsed(options), hooks);
    } catch (const FleetSearchRefused& refused) {
      return refused.message().id;
    }
    ADD_FAILURE() << "no refusal";
    return MessageId::FleetCouldNotFind;
  };
  const std::string good = optionsText(R"(["mega"])");
  Project invalid = smallProject(1);
  invalid.cargo[0].length = -1;
  EXPECT_NE(refusal(invalid, "{}"), MessageId::FleetCheckPresets);  // validation before options
  EXPECT_EQ(refusal(projectWith({}, body(360, 160, 100)), "{}"), MessageId::FleetAddCargo);
  // Both the options and the budget are wrong here, and the message shows which is looked at
  // first.
  EXPECT_EQ(refusal(smallProject(1), "{}", budgets(0, std::nullopt)), MessageId::FleetCheckPresets);  // options before budget

  // Attempts must be a whole number from 1 to 36, and time must be above 0 and at most 12000 ms.
  // NaN compares false with any limit, so a check written as "too small or too large" would let it
  // through.
  const FleetHooks badBudgets[] = {
      budgets(0, std::nullopt),      budgets(37, std::nullopt), budgets(2.5, std::nullopt),
      budgets(std::nullopt, 0),      budgets(std::nullopt, -1), budgets(std::nullopt, 12000.5),
      budgets(std::nullopt, std::numeric_limits<double>::quiet_NaN()),
  };
  for (const FleetHooks& hooks : badBudgets) EXPECT_EQ(refusal(smallProject(1), good, hooks), MessageId::FleetInvalidBudget);
}

// ---- first counts ----------------------------------------------------------------------

TEST(FleetSearch, FirstCountsFromVolumePayloadAndPinnedUnits) {
  // A 40′ High Cube holds 76.05 m³ and 28,500 kg; the total counts 1 + (10 − first + 1).
  struct Case {
    const char* what;
    Project project;
    // One attempt for the current equipment plus one for each count from the first to the limit of
    // 10.
    std::int64_t total;
  };
  Project pinned = projectWith({rowOf("a", 100, 100, 100, 1)}, body(360, 160, 200));
  pinned.equipment.count = 4;
  Placement fixed = testing::unitOf(pinned.cargo[0], 1, 0, 0, 0);
  // Container numbers start at 0, so 3 is the fourth vehicle, and the count of 4 above makes that
  // vehicle exist.
  fixed.container = 3;
  pinned.fixedPlacements = std::vector<Placement>{fixed};
  // Volume: 100 / 76.05 ≈ 1.3, so two vehicles. Payload: 60,000 / 28,500 ≈ 2.1, so three. The
  // single 1203 × 235 × 269 item has just the volume of the container and must not be rounded up
  // to a second one.
  const Case cases[] = {
      {"light 100 m³ start at two", projectWith({rowOf("a", 100, 100, 100, 100, 1)}, body(360, 160, 200)), 1 + 9},
      {"exactly 76.05 m³ starts at one", projectWith({rowOf("a", 1203, 235, 269, 1, 1)}, body(1300, 240, 300)), 1 + 10},
      {"60 t start at three", projectWith({rowOf("a", 100, 100, 100, 20, 3000)}, body(360, 160, 200)), 1 + 8},
      {"a unit pinned in vehicle 4 starts at four", pinned, 1 + 7},
  };
  // Only the progress total is asked for, so the starting count is checked without packing
  // anything.
  for (const Case& c : cases) {
    EXPECT_EQ(fleetProgressTotal(c.project, parsed(R"({"presetIds":["40hc"],"maxVehicles":10,"objective":"units",)"
                                                   R"("currency":"EUR","rateDate":"2026-12-01","rates":{}})")),
              c.total)
        << c.what;
  }
}

TEST(FleetSearch, LightCargoOfHundredCubicMetresStartsAtTwoVehicles) {
  // 100 boxes of 1 m³: 48 fit in one 40′ High Cube, so three are needed.
  const Project p = projectWith({rowOf("a", 100, 100, 100, 100, 1)}, body(360, 160, 200));
  std::vector<FleetSearchProgress> seen;
  FleetHooks hooks;
  hooks.progress = [&](const FleetSearchProgress& progress) { seen.push_back(progress); };
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["40hc"])")), hooks);
  // Each pair is the attempt number and the total. With a first count of two and a limit of three,
  // the total is 1 + 2 = 3.
  const std::vector<FleetSearchProgress> expected{{1, 3}, {2, 3}, {3, 3}};  // current, 40hc-2, 40hc-3
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(r.attempts, 3);
  EXPECT_FALSE(r.limited);
  // Three attempts give two candidates: two containers hold 96 of the 100 boxes, and that
  // incomplete 40hc-2 is not listed beside the complete 40hc-3.
  ASSERT_EQ(r.candidates.size(), 2u);
  EXPECT_EQ(r.candidates[0].id, "40hc-3");
  EXPECT_EQ(r.candidates[0].unplaced, 0);
  EXPECT_TRUE(r.candidates[0].pareto);
  EXPECT_EQ(r.candidates[1].id, "current");
  EXPECT_GT(r.candidates[1].unplaced, 0);
  EXPECT_FALSE(r.candidates[1].pareto);  // never with unplaced units
  // Each plan is checked against its candidate's own project, since the equipment there differs
  // from that of the project passed in.
  for (const FleetCandidate& c : r.candidates) EXPECT_TRUE(verifyPlan(c.project, c.plan)) << c.id;
  const Project& chosen = r.candidates[0].project;
  EXPECT_EQ(chosen.equipment.preset, "40hc");
  EXPECT_EQ(chosen.equipment.count, 3);
  ASSERT_TRUE(chosen.containers.has_value());
  EXPECT_EQ(chosen.containers->size(), 3u);
  // The chosen project lists its vehicles one by one, so a listed body stands for a single
  // vehicle, while the total of 3 is kept in the equipment's count.
  EXPECT_EQ(chosen.containers->front().count, 1);
}

TEST(FleetSearch, OneContainerWhenThePackerCompletesTheLayout) {
  // The passes alone leave the crates over in one 40′ High Cube, which made
  // two containers look needed.
  const Project p = testing::palletsCratesDrums();
  // The cargo is about 40 m³ and 13,680 kg, well within one container's volume and payload, so the
  // search begins at one and the result depends on the packer alone.
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["40hc"])")));
  ASSERT_FALSE(r.candidates.empty());
  const FleetCandidate& best = r.candidates.front();
  EXPECT_EQ(best.vehicleCount, 1);
  EXPECT_EQ(best.unplaced, 0);
  EXPECT_TRUE(best.pareto);
  EXPECT_TRUE(verifyPlan(best.project, best.plan));
}

TEST(FleetSearch, PinnedUnitsBeyondTheLimitEndEveryPresetAtOnce) {
  Project p = projectWith({rowOf("a", 100, 100, 100, 2)}, body(360, 160, 200));
  p.equipment.count = 4;
  Placement fixed = testing::unitOf(p.cargo[0], 1, 0, 0, 0);
  fixed.container = 3;
  p.fixedPlacements = std::vector<Placement>{fixed};
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["mega","van"])")));
  // A unit pinned in the fourth vehicle puts the first count above the limit of three, so neither
  // preset is packed. Each is reported once, with the limit as its count.
  EXPECT_EQ(r.attempts, 1);  // the current equipment only
  EXPECT_FALSE(r.limited);
  const std::vector<FleetError> expected{
      {"mega", 3, "Закреплённые грузовые места требуют больше транспортных единиц."},
      {"van", 3, "Закреплённые грузовые места требуют больше транспортных единиц."}};
  EXPECT_EQ(r.errors, expected);
  ASSERT_EQ(r.candidates.size(), 1u);
  EXPECT_TRUE(r.candidates[0].current);
  EXPECT_FALSE(r.candidates[0].pareto);  // four vehicles, above the limit of three
}

// ---- ranking --------------------------------------------------------------------------------

FleetCandidate candidate(std::string id, std::int64_t vehicles, std::int64_t unplaced, double fill,
                         std::optional<std::int64_t> cents, bool current = false) {
  // Fills just the fields that the ranking cases vary; the others keep their defaults, and no
  // project or plan is attached.
  FleetCandidate c;
  c.id = std::move(id);
  c.vehicleCount = vehicles;
  c.unplaced = unplaced;
  c.fill = fill;
  c.transportCents = cents;
  c.current = current;
  return c;
}

TEST(FleetRanking, ComparisonAndDominanceOfCandidatePairs) {
  struct Case {
    const char* what;
    FleetCandidate a, b;
    // Separate from beating: one candidate may be listed ahead of another without being better in
    // every respect.
    int unitsOrder;  // sign of compare(a, b) under "units"
    int costOrder;   // under "cost"
    bool aBeatsB, bBeatsA;
  };
  // An empty cost means that it is unknown, which is not the same as a cost of zero.
  const std::optional<std::int64_t> none;
  // Having no unplaced units comes before anything else. One candidate beats another only if it is
  // no worse in cost, count and fill and better in at least one: 300 against 400 cents with equal
  // count and fill beats, but one vehicle for 500 against two for 400 does not. Incomplete
  // candidates neither beat nor are beaten, and a known cost against an unknown one settles
  // nothing.
  const Case cases[] = {
      {"complete before incomplete", candidate("x-3", 3, 0, 50, 900), candidate("y-1", 1, 2, 90, 100), -1, -1, false,
       false},
      {"fewer unplaced first", candidate("x-1", 1, 1, 50, none), candidate("y-1", 1, 4, 90, none), -1, -1, false, false},
      {"units: fewer vehicles before a lower cost", candidate("x-1", 1, 0, 60, 500), candidate("y-2", 2, 0, 30, 300), -1,
       1, false, false},
      {"equal counts: a known cost first", candidate("x-2", 2, 0, 40, 500), candidate("y-2", 2, 0, 40, none), -1, -1,
       false, false},
      {"cost: a known cost before fewer vehicles", candidate("x-3", 3, 0, 40, 900), candidate("y-2", 2, 0, 50, none), 1,
       -1, false, false},
      {"equal cost and count: higher fill first", candidate("x-2", 2, 0, 70, 400), candidate("y-2", 2, 0, 60, 400), -1,
       -1, true, false},
      {"fill within 1e-7 beats nobody", candidate("x-2", 2, 0, 60 + 5e-8, 400), candidate("y-2", 2, 0, 60, 400), -1, -1,
       false, false},
      {"lower cost, same count and fill", candidate("x-2", 2, 0, 60, 300), candidate("y-2", 2, 0, 60, 400), -1, -1, true,
       false},
      {"fewer vehicles at a higher cost beats nobody", candidate("x-1", 1, 0, 80, 500), candidate("y-2", 2, 0, 40, 400),
       -1, 1, false, false},
      {"both unknown: fewer vehicles", candidate("x-1", 1, 0, 80, none), candidate("y-2", 2, 0, 40, none), -1, -1, true,
       false},
      {"both unknown: fewer vehicles but lower fill", candidate("x-1", 1, 0, 30, none), candidate("y-2", 2, 0, 40, none),
       -1, -1, false, false},
      {"ties: the current equipment first", candidate("x-2", 2, 0, 50, 400, false), candidate("current", 2, 0, 50, 400, true),
       1, 1, false, false},
      {"ties: then by id", candidate("mega-2", 2, 0, 50, 400), candidate("truck-2", 2, 0, 50, 400), -1, -1, false, false},
  };
  for (const Case& c : cases) {
    // The comparison promises only a sign, so its result is reduced to −1, 0 or 1 before it is
    // compared.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(compareFleetCandidates(c.a, c.b, FleetObjective::Units)), c.unitsOrder) << c.what;
    // Swapping the pair must reverse the order; a sort with a comparison that breaks this would
    // have no defined result.
    EXPECT_EQ(sign(compareFleetCandidates(c.b, c.a, FleetObjective::Units)), -c.unitsOrder) << c.what;
    EXPECT_EQ(sign(compareFleetCandidates(c.a, c.b, FleetObjective::Cost)), c.costOrder) << c.what;
    EXPECT_EQ(fleetCandidateBeats(c.a, c.b), c.aBeatsB) << c.what;
    EXPECT_EQ(fleetCandidateBeats(c.b, c.a), c.bBeatsA) << c.what;
  }
}

// ---- the search -------------------------------------------------------------------------------

TEST(FleetSearch, PresetEqualToTheCurrentBodyIsPackedOnceAndStaysCurrent) {
  Project p = projectWith({rowOf("a", 120, 80, 100, 8)}, presetCopy("truck"));
  int reports = 0;
  FleetHooks hooks;
  hooks.progress = [&](const FleetSearchProgress&) { ++reports; };
  const FleetSearchResult r =
      searchFleet(p, parsed(optionsText(R"(["truck"])", R"("objective":"cost","rates":{"truck":850.5})")), hooks);
  // The preset and the current equipment share the key "truck", so the preset would repeat the
  // first attempt and is not packed again.
  EXPECT_EQ(r.attempts, 1);
  EXPECT_EQ(reports, 1);
  ASSERT_EQ(r.candidates.size(), 1u);
  const FleetCandidate& c = r.candidates[0];
  EXPECT_EQ(c.id, "current");
  EXPECT_TRUE(c.current);
  EXPECT_TRUE(c.pareto);
  // The rate is given for the preset, yet it prices the current equipment too, since both are
  // looked up by the same key: 850.5 becomes 85050 cents.
  EXPECT_EQ(c.transportCents, 85050);
  EXPECT_EQ(c.placed, 8);
  // The result carries the fingerprint that its plan was made under, so the two can be matched
  // later.
  EXPECT_EQ(r.fingerprint, c.plan.fingerprint);
  EXPECT_TRUE(r.errors.empty());
}

TEST(FleetSearch, AttemptBudgetEndsTheSearchWithThePartialCandidates) {
  // Thirty boxes: two vans of fifteen once the boxes stand both ways round
  // (the passes alone put twelve in a van); rigid trucks of 7.5 t are tried
  // alongside.
  const Project p = projectWith({rowOf("a", 120, 80, 100, 30)}, body(360, 160, 100));
  const std::string options = optionsText(R"(["van","rigid75"])");
  FleetHooks hooks;
  // Enough for the current equipment and one attempt at each preset, but not for a second count of
  // rigid75.
  hooks.maxAttempts = 3;
  const FleetSearchResult r = searchFleet(p, parsed(options), hooks);
  EXPECT_TRUE(r.limited);
  EXPECT_EQ(r.attempts, 3);
  std::vector<std::string> ids;
  for (const FleetCandidate& c : r.candidates) ids.push_back(c.id);
  // van-2 (volume alone needs two vans) places all; rigid75-1 and current leave units over.
  EXPECT_EQ(ids, (std::vector<std::string>{"van-2", "rigid75-1", "current"}));
  // Here the candidates that place everything are exactly the undominated ones, since van-2 is the
  // only complete one.
  for (const FleetCandidate& c : r.candidates) EXPECT_EQ(c.pareto, c.unplaced == 0) << c.id;
  EXPECT_EQ(r.candidates[0].unplaced, 0);

  // The same search run to the end is not limited, and runs give the same result.
  const FleetSearchResult full = searchFleet(p, parsed(options));
  EXPECT_FALSE(full.limited);
  // Two full runs are compared as written text, so a difference in order, ids or numbers would
  // show.
  EXPECT_EQ(json::write(toJson(full)).value(), json::write(toJson(searchFleet(p, parsed(options)))).value());
}

TEST(FleetSearch, TimeBudgetWithAFakeClock) {
  const Project p = projectWith({rowOf("a", 120, 80, 100, 30)}, body(360, 160, 100));
  // Starts away from zero so that the budget has to be measured from the first reading, not from
  // the clock's own zero.
  double now = 1000;
  FleetHooks hooks;
  hooks.now = [&now] { return now; };
  hooks.maxTimeMs = 10000;
  // The clock moves only when progress is reported, so the number of attempts that fit the budget
  // does not depend on the machine.
  hooks.progress = [&now](const FleetSearchProgress&) { now += 4000; };  // each packing takes 4 s
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["van","rigid75"])")), hooks);
  EXPECT_TRUE(r.limited);
  EXPECT_EQ(r.attempts, 3);  // started at 0, 4 and 8 s; at 12 s the 10 s budget is spent
  // 13000 − 1000. The last packing may overrun the budget, because time is checked before an
  // attempt starts and a running one is not cut short.
  EXPECT_EQ(r.duration, 12000);
}

TEST(FleetSearch, CurrentEquipmentAboveTheLimitIsSortedLast) {
  Project p = projectWith({rowOf("a", 120, 80, 100, 4)}, body(360, 160, 100));
  // Four boxes fit the first body easily, so this candidate is complete. It comes last and is not
  // marked because its five vehicles exceed the limit of three.
  p.equipment.count = 5;
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["van","truck"])")));
  ASSERT_EQ(r.candidates.size(), 3u);
  EXPECT_EQ(r.candidates.back().id, "current");
  EXPECT_FALSE(r.candidates.back().pareto);
  EXPECT_EQ(r.candidates[0].id, "van-1");  // one vehicle, fuller than a truck
  EXPECT_TRUE(r.candidates[0].pareto);
  EXPECT_EQ(r.candidates[1].id, "truck-1");
  EXPECT_FALSE(r.candidates[1].pareto);  // the van has the same count and a higher fill
}

TEST(FleetSearch, FailedVariantsAreListedAndTheSearchGoesOn) {
  // 600 small units: above the general packer's size without a grid plan, so every packing is refused.
  const Project p = projectWith({rowOf("a", 10, 10, 10, 300, 1), rowOf("b", 10, 10, 20, 300, 1)}, body(360, 160, 100));
  const FleetSearchResult r = searchFleet(p, parsed(optionsText(R"(["van"])")));
  EXPECT_FALSE(r.limited);
  EXPECT_TRUE(r.candidates.empty());
  // A refused packing still counts as an attempt. The search cannot tell that a higher count will
  // be refused too, so it goes through each count up to the limit.
  EXPECT_EQ(r.attempts, 4);  // current, van-1, van-2, van-3
  ASSERT_EQ(r.errors.size(), 4u);
  EXPECT_EQ(r.errors[0].presetId, "current");
  EXPECT_EQ(r.errors[3].presetId, "van");
  EXPECT_EQ(r.errors[3].count, 3);
  // The reason is the refusal's own text, built here from the same message and its parameter, 500,
  // the unit limit that the 600 units exceed.
  EXPECT_EQ(r.errors[3].reason, PackingRefused({Message{MessageId::PackGeneralSolverUnitLimit, {"500"}}}).what());
}

// ---- operations ----------------------------------------------------------------------------------

TEST(FleetOperations, SearchReportsEachAttemptAndAnswersTheResult) {
  const Project p = projectWith({rowOf("a", 120, 80, 100, 8)}, body(360, 160, 100));
  const std::string request = R"({"project":)" + json::write(toJson(p)).value() + R"(,"options":)" +
                              optionsText(R"(["van"])") + R"(,"hooks":{"maxAttempts":36}})";
  std::vector<std::int64_t> counts;
  // The callback receives the attempt number alone; the total comes from the separate
  // fleet.progressTotal operation.
  const std::string answer = call("fleet.search", request, [&](std::int64_t n) { counts.push_back(n); });
  // Attempt 1 is the current equipment, attempt 2 a single van. The van takes all eight boxes, so
  // higher counts are not tried.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2}));
  const json::Value reply = parsed(answer);
  ASSERT_EQ(reply.find("ok")->asBool(), true) << answer;
  const json::Value& value = *reply.find("value");
  EXPECT_EQ(value.find("attempts")->asNumber(), 2);
  EXPECT_EQ(value.find("candidates")->asArray().size(), 2u);
  // Verifies the project and plan as they stand in the reply, which also shows that they survive
  // being written as JSON.
  EXPECT_TRUE(verifyPlan(*value.find("candidates")->asArray()[0].find("project"),
                         *value.find("candidates")->asArray()[0].find("plan")));

  const std::string badBudget = R"({"project":)" + json::write(toJson(p)).value() + R"(,"options":)" +
                                optionsText(R"(["van"])") + R"(,"hooks":{"maxAttempts":"many"}})";
  // A budget that is no number gets the same refusal as one out of range, not a general complaint
  // about the request.
  EXPECT_EQ(call("fleet.search", badBudget),
            R"({"error":{"message":"Некорректный бюджет подбора транспорта."},"ok":false})");
  // The total is the most attempts there can be, 1 + 3 for counts one to three, so the search
  // above may end at 2 of 4.
  EXPECT_EQ(call("fleet.progressTotal", R"({"project":)" + json::write(toJson(p)).value() + R"(,"options":)" +
                                            optionsText(R"(["van"])") + "}"),
            R"({"ok":true,"value":{"total":4}})");
}

TEST(FleetOperations, KeysAndMergedSettings) {
  EXPECT_EQ(call("fleet.vehicleKey", R"({"body":)" + json::write(toJson(body(600, 240.5, 240))).value() + "}"),
            R"({"ok":true,"value":{"key":"body:v1:600x240.5x240/240.5x240/100000"}})");
  const std::string settings =
      R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","rates":{"mega":9},"currency":"EUR","rateDate":"2026-12-01"})";
  const std::string previous =
      R"({"presetIds":["van"],"maxVehicles":2,"objective":"cost","rates":{"van":4,"mega":1},"currency":"EUR","rateDate":"2026-12-01"})";
  // The run's settings stay as they are: its limit, objective and presets win over the earlier
  // ones. Only the van's rate is added, because mega is among the run's keys.
  EXPECT_EQ(call("fleet.mergeRates", R"({"previous":)" + previous + R"(,"options":)" + settings + R"(,"keys":["mega"]})"),
            R"({"ok":true,"value":{"settings":{"currency":"EUR","maxVehicles":3,"objective":"units","presetIds":["mega"],)"
            R"("rateDate":"2026-12-01","rates":{"mega":9,"van":4}}}})");
  // A reserved key never reaches the stored rates.
  const std::string reserved =
      R"({"presetIds":["mega"],"maxVehicles":3,"objective":"units","rates":{"__proto__":9},"currency":"EUR","rateDate":"2026-12-01"})";
  // The whole request is refused; the key is not silently dropped from an otherwise accepted
  // merge.
  EXPECT_EQ(parsed(call("fleet.mergeRates", R"({"options":)" + reserved + R"(,"keys":[]})")).find("ok")->asBool(), false);
}

}  // namespace
}  // namespace qb::engine
