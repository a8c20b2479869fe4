/*
 * Empties the selected rows deck by deck: units are split into groups, each deck gets a bounded
 * offer that is packed and verified as a small project, then centred, balanced and turned into a
 * new cargo row. `run` drives this and throws `Refused` at the first broken rule, which
 * `palletize` turns into the error result. Decks share two pieces of state, the unused instance
 * numbers of each row and the set of pallet numbers taken. Before returning, `run` checks that no
 * unit was lost or gained. The operations at the end wrap this in JSON requests and answers.
 */
#include "search/pallets.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "records/fingerprint.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "records/seeds.hpp"
#include "text/text.hpp"
#include "analysis/verifier.hpp"
#include "operation_request.hpp"
#include "packing/completion.hpp"

namespace qb::engine {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr std::int64_t kMaxDeckUnits = 500;    // the packer's general limit
// Numbers run from 1 to this limit and are shared with the pallets already in the project.
constexpr std::int64_t kMaxPalletNumber = 500;
// Applied to the whole project, not just to the selected rows.
constexpr std::int64_t kMaxSourceUnits = 2500;
// A backstop for the deck loop: each deck either places a unit or gives up the rows it was
// offered, so a group shrinks every time.
constexpr int kMaxDecksPerGroup = 2500;
constexpr int kBalanceRounds = 2;
// A trial exchange costs a full centring and a validation, so a round tries only the most
// promising ones.
constexpr std::size_t kPairsPerRound = 8;
// An exchange has to gain more than this, so rounding noise does not count as an improvement.
constexpr double kScoreMargin = 1e-12;

Message msg(MessageId id, std::vector<std::string> params = {}) { return Message{id, std::move(params)}; }

// Leaves `run` and its helpers from any depth with the one message for the caller. It has no
// standard exception as its base, so a handler for those does not take it.
struct Refused {
  Message message;
};

// The selected ids: a non-empty list of distinct texts naming rows.
std::vector<std::string> selection(const Value& ids, const std::vector<CargoItem>& cargo) {
  const Array* list = ids.array();
  if (list == nullptr || list->empty()) throw Refused{msg(MessageId::PalletSelectCargo)};
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Value& id : *list) {
    const std::string* text = id.string();
    // The insertion doubles as the test for duplicates; a repeated id would put its row into the
    // groups twice and have its units packed twice.
    if (text == nullptr || !seen.insert(*text).second) throw Refused{msg(MessageId::PalletSelectCargo)};
    const bool known = std::any_of(cargo.begin(), cargo.end(), [&](const CargoItem& r) { return r.id == *text; });
    if (!known) throw Refused{msg(MessageId::PalletSelectCargo)};
    // The caller's order is kept, since it decides the order of the groups and with it the pallet
    // numbers.
    out.push_back(*text);
  }
  return out;
}

// Floor-only rows first, then heavier (unknown as -1), larger, then by id.
void sortRows(std::vector<const CargoItem*>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const CargoItem* a, const CargoItem* b) {
    if (a->floorOnly != b->floorOnly) return a->floorOnly;
    // With -1 for unknown, weights 20, unknown and 0 sort as 20, 0, unknown: even a weightless row
    // comes before one that was never weighed.
    const double wa = a->weight.value_or(-1), wb = b->weight.value_or(-1);
    if (wa != wb) return wa > wb;
    const double va = a->length * a->width * a->height, vb = b->length * b->width * b->height;
    if (va != vb) return va > vb;
    // Ids are distinct within a selection, so this last comparison settles ties without regard to
    // the order in which the rows were selected.
    return text::lessUtf16(a->id, b->id);
  });
}

// The container that stands for one deck. Its height and payload are what the pallet itself leaves
// over: with a maximum height of 150 and a deck of 14.4 there are 135.6 to fill, and 1500 gross
// less 25 tare leaves 1475.
Equipment deckBody(const PalletSpec& spec) {
  Equipment body;
  body.preset = "custom";
  body.name = "Pallet deck";
  body.length = spec.length;
  body.width = spec.width;
  body.height = spec.maxHeight - spec.deckHeight;
  // The door spans the full cross-section, so it sets no tighter limit than the body does.
  body.doorWidth = spec.width;
  body.doorHeight = body.height;
  body.payload = spec.maxGrossWeight - spec.tareWeight.value_or(0);
  body.count = 1;
  body.gap = spec.gap;
  return body;
}

// Of the caller's project only `updatedAt` is taken over. Its strategy, order mode and fixed
// placements do not reach the packer, so a deck is packed the same way whatever the project is set
// to.
Project deckProject(const Project& project, std::vector<CargoItem> rows, const PalletSpec& spec) {
  Project deck;
  deck.id = "pallet-search";
  deck.name = "Pallet search";
  deck.updatedAt = project.updatedAt;
  deck.cargo = std::move(rows);
  deck.equipment = deckBody(spec);
  deck.strategy = Strategy::Compact;
  deck.floorFirst = true;
  deck.orderMode = OrderMode::Auto;
  return deck;
}

// The item's centre of mass in plan, deck coordinates.
Point3 itemCenter(const PalletItem& item) { return orientedMassCenter(item.cargo, item.placement); }

// Moves the load so that its centre of mass (or, with an unknown weight, the
// middle of its footprint) comes as near the deck centre as the deck's edges
// allow; then steps by level.
void centre(std::vector<PalletItem>& items, const PalletSpec& spec) {
  // The bounds below start from the first item, so an empty load has to leave here.
  if (items.empty()) return;
  double minX = items[0].placement.x, minY = items[0].placement.y;
  double maxX = minX + items[0].placement.length, maxY = minY + items[0].placement.width;
  double mass = 0, mx = 0, my = 0;
  bool allKnown = true;
  for (const PalletItem& item : items) {
    const Placement& p = item.placement;
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x + p.length);
    maxY = std::max(maxY, p.y + p.width);
    // One unknown weight switches the whole load to the middle of its footprint, because a centre
    // made from the known weights alone would lean towards them. The item still had to widen the
    // bounds above, hence the skip comes after them.
    if (!item.cargo.weight) {
      allKnown = false;
      continue;
    }
    const Point3 c = itemCenter(item);
    mass += *item.cargo.weight;
    mx += *item.cargo.weight * c.x;
    my += *item.cargo.weight * c.y;
  }
  // Weights that are all zero are known but give no centre, and would divide by zero below.
  const bool weighted = allKnown && mass > 0;
  const double targetX = weighted ? mx / mass : (minX + maxX) / 2;
  const double targetY = weighted ? my / mass : (minY + maxY) / 2;
  // The wanted shift is clamped to the room on both sides. On a deck of 120 with a load from 0 to
  // 100 and its centre at 30, the wanted shift is 30, but only 20 is free at the far edge, so the
  // load moves by 20.
  const double dx = std::max(-minX, std::min(spec.length - maxX, spec.length / 2 - targetX));
  const double dy = std::max(-minY, std::min(spec.width - maxY, spec.width / 2 - targetY));
  for (PalletItem& item : items) {
    item.placement.x += dx;
    item.placement.y += dy;
  }
  // Sorting from the bottom up gives a carried item a later step than the one under it. It also
  // reorders the vector, so indexes taken before a call do not hold after it.
  std::stable_sort(items.begin(), items.end(), [](const PalletItem& a, const PalletItem& b) {
    const Placement &p = a.placement, &q = b.placement;
    if (p.z != q.z) return p.z < q.z;
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.step < q.step;
  });
  std::int64_t step = 1;
  for (PalletItem& item : items) item.placement.step = step++;
}

// Spec and items have to be in place before `palletMass` is called, as it works from the record
// itself.
PalletRecord record(std::int64_t number, const PalletSpec& spec, std::vector<PalletItem> items) {
  PalletRecord r;
  r.number = number;
  r.spec = spec;
  r.items = std::move(items);
  const PalletMass mass = palletMass(r);
  r.knownWeight = mass.knownWeight;
  r.weight = mass.weight;
  r.massCenter = mass.massCenter;
  return r;
}

// The squared distance from the deck's middle, each axis measured against its own length; 0 is
// perfect. On 120 by 80, being 6 off in length or 4 off in width both give 0.05 squared, 0.0025.
double score(double x, double y, const PalletSpec& spec) {
  const double ex = (x - spec.length / 2) / spec.length;
  const double ey = (y - spec.width / 2) / spec.width;
  return ex * ex + ey * ey;
}

// Centres the items, then tries exchanges of equal boxes on one level that
// bring the centre of gravity nearer the middle of the deck.
void balance(std::vector<PalletItem>& items, const PalletSpec& spec) {
  centre(items, spec);
  // The exchange arithmetic reads every weight, so a load with an unknown one stays as centred.
  if (std::any_of(items.begin(), items.end(), [](const PalletItem& i) { return !i.cargo.weight; })) return;
  // A round accepts at most one exchange. The next one measures afresh, because the accepted trial
  // has been shifted and reordered.
  for (int round = 0; round < kBalanceRounds; ++round) {
    // The number 1 just completes the record for measuring; the real number is assigned in `run`.
    const PalletMass mass = palletMass(record(1, spec, items));
    if (!mass.massCenter || !mass.weight || *mass.weight <= 0) return;
    const double total = *mass.weight;
    const double s0 = score(mass.massCenter->x, mass.massCenter->y, spec);
    struct Pair {
      double score;
      std::size_t i, j;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        const Placement &a = items[i].placement, &b = items[j].placement;
        // Level and placed dimensions must match exactly, so that after an exchange the same space
        // is occupied as before.
        if (a.z != b.z || a.length != b.length || a.width != b.width || a.height != b.height) continue;
        // Predicts the new centre without building the trial. In a load of 100, exchanging 30 at x
        // 20 with 10 at x 80 gives a factor of 0.2 and moves the centre by 60 × 0.2 = 12.
        // Recentring is left out here, so the real score is checked below.
        const double factor = (*items[i].cargo.weight - *items[j].cargo.weight) / total;
        const double px = mass.massCenter->x + (b.x - a.x) * factor;
        const double py = mass.massCenter->y + (b.y - a.y) * factor;
        const double s = score(px, py, spec);
        if (s < s0 - kScoreMargin) pairs.push_back({s, i, j});
      }
    }
    // Pairs with equal scores keep their index order, which makes the choice repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score < b.score; });
    if (pairs.size() > kPairsPerRound) pairs.resize(kPairsPerRound);
    bool accepted = false;
    for (const Pair& pair : pairs) {
      // Works on a copy, so a rejected exchange leaves the load untouched.
      std::vector<PalletItem> trial = items;
      // Indexes refer to `items`, whose order centring keeps until accepted.
      std::swap(trial[pair.i].placement.x, trial[pair.j].placement.x);
      // The pair shares a level, so z needs no exchange.
      std::swap(trial[pair.i].placement.y, trial[pair.j].placement.y);
      centre(trial, spec);
      const PalletRecord candidate = record(1, spec, trial);
      // The spaces stay the same but the boxes in them do not: weights and handling rules have
      // changed places, so the record has to pass its rules again.
      if (!candidate.massCenter || !validatePalletRecord(toJson(candidate))) continue;
      // Judged by the centre measured after recentring, not by the prediction that chose the pair.
      if (score(candidate.massCenter->x, candidate.massCenter->y, spec) < s0 - kScoreMargin) {
        items = std::move(trial);
        accepted = true;
        break;
      }
    }
    // Another round would start from the same load and find the same pairs.
    if (!accepted) return;
  }
}

// Needs at least one item. The first item speaks for the pallet's colour and unloading order; the
// order is common to the load, because a group is either a single row or rows of one unloading
// order.
CargoItem palletRow(const PalletRecord& pallet, const PalletizeHooks& hooks) {
  const PalletItem& first = pallet.items.front();
  CargoItem row;
  row.id = hooks.newUuid();
  row.name = messageText(msg(MessageId::PalletName, {std::to_string(pallet.number)}),
                         hooks.language);
  row.length = pallet.spec.length;
  row.width = pallet.spec.width;
  row.height = palletHeight(pallet);
  row.quantity = 1;
  row.weight = pallet.weight;
  row.shape = Shape::Box;
  row.color = first.cargo.color;
  // These settings make the finished pallet a unit that stands on the floor, turns only in plan
  // and carries nothing on top.
  row.upright = true;
  row.rotation = Rotation::Horizontal;
  row.stackable = false;
  row.floorOnly = true;
  row.maxTopLoad = 0.0;
  row.unloadOrder = first.cargo.unloadOrder.value_or(0);
  if (pallet.massCenter) row.massCenter = *pallet.massCenter;
  // The embedded record is also how later runs know a pallet: they refuse to palletize its row
  // again and keep its number reserved.
  row.pallet = pallet;
  return row;
}

// `run` compares this total before and after the change, so a pallet row has to count for the
// units it carries.
std::int64_t sourceUnits(const std::vector<CargoItem>& rows) {
  std::int64_t total = 0;
  for (const CargoItem& row : rows) total += sourceUnitCount(toJson(row));
  return total;
}

double elapsed(const PalletizeHooks& hooks, double started) { return hooks.clock ? hooks.clock() - started : 0; }

// The order of the checks decides which message is reported when several rules are broken, and
// later steps build on earlier ones: the project is read without a further test because validation
// found no problems.
PalletizeResult run(const json::Value& projectValue, const PalletizeOptions& options, const PalletizeHooks& hooks) {
  const double started = hooks.clock ? hooks.clock() : 0;
  PalletizeResult result;
  result.sourceProject = json::write(projectValue).value();
  if (const std::vector<Message> problems = validateProject(projectValue); !problems.empty()) {
    throw Refused{problems.front()};
  }
  const Project project = std::move(readProject(projectValue)).value();

  auto specRead = readPalletSpec(options.spec);
  if (!specRead) throw Refused{msg(MessageId::PalletCheckSpec)};
  const PalletSpec spec = std::move(specRead).value();
  // A spec may leave the tare open, as two of the presets do, but the payload cannot be worked out
  // without it. A tare equal to the gross limit is refused next, since it leaves nothing to load.
  if (!spec.tareWeight) throw Refused{msg(MessageId::PalletTareMissing)};
  if (*spec.tareWeight >= spec.maxGrossWeight) throw Refused{msg(MessageId::PalletGrossNotAboveTare)};

  const std::vector<std::string> selected = selection(options.selectedCargoIds, project.cargo);
  const std::set<std::string> selectedSet(selected.begin(), selected.end());
  std::vector<const CargoItem*> rows;
  for (const std::string& id : selected) {
    const auto found = std::find_if(project.cargo.begin(), project.cargo.end(),
                                    [&](const CargoItem& r) { return r.id == id; });
    if (found->shape != Shape::Box || found->pallet) throw Refused{msg(MessageId::PalletSelectBoxes)};
    // The pointers stay good for the whole run because `project` is constant and outlives them.
    rows.push_back(&*found);
  }
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) {
      // A pinned placement names units of a row that is about to leave the cargo list.
      if (selectedSet.count(p.cargoId) != 0) throw Refused{msg(MessageId::PalletUnpinFirst)};
    }
  }
  if (sourceUnits(project.cargo) > kMaxSourceUnits) {
    throw Refused{msg(MessageId::TooManySourceUnits, {std::to_string(kMaxSourceUnits)})};
  }

  // Groups: per row, or per unloading group in order of first appearance.
  std::vector<std::vector<const CargoItem*>> groups;
  if (options.mixed) {
    std::vector<std::int64_t> orders;
    for (const CargoItem* row : rows) {
      // A row without an unloading order counts as order 0. Rows with orders 2, none, 2 and 0 give
      // two groups: the first with the third, and the second with the fourth.
      const std::int64_t order = row->unloadOrder.value_or(0);
      const auto at = std::find(orders.begin(), orders.end(), order);
      if (at == orders.end()) {
        orders.push_back(order);
        groups.push_back({row});
      } else {
        groups[static_cast<std::size_t>(at - orders.begin())].push_back(row);
      }
    }
  } else {
    for (const CargoItem* row : rows) groups.push_back({row});
  }

  std::set<std::int64_t> usedNumbers;
  for (const CargoItem& row : project.cargo) {
    if (row.pallet) usedNumbers.insert(row.pallet->number);
  }
  // Gives the lowest free number and reserves it in the same step. With pallets 1 and 3 in the
  // project, the new ones become 2, 4, 5.
  const auto nextNumber = [&] {
    for (std::int64_t n = 1; n <= kMaxPalletNumber; ++n) {
      if (usedNumbers.insert(n).second) return n;
    }
    throw Refused{msg(MessageId::PalletTooMany)};
  };

  if (std::any_of(rows.begin(), rows.end(), [](const CargoItem* r) { return !r->weight; })) {
    result.warnings.push_back(msg(MessageId::PalletWarnUnknownWeights));
  }
  if (std::any_of(rows.begin(), rows.end(), [](const CargoItem* r) { return r->floorOnly; })) {
    result.warnings.push_back(msg(MessageId::PalletWarnFloorOnly));
  }
  result.warnings.push_back(msg(MessageId::PalletWarnCheckSeparately));

  // Volume and payload have to match those of `deckBody`, or the units offered would not fit the
  // limits the packer works to.
  const double deckVolume = spec.length * spec.width * (spec.maxHeight - spec.deckHeight);
  const double deckPayload = spec.maxGrossWeight - *spec.tareWeight;
  std::int64_t itemCount = 0;
  const std::string doesNotFit = renderSource(msg(MessageId::PalletDoesNotFit));
  for (std::vector<const CargoItem*>& group : groups) {
    // Sorting comes first because `rowOrder`, `remaining` and `deckRowIndex` all refer to
    // positions in the sorted group.
    sortRows(group);
    std::vector<std::string> rowOrder;
    std::vector<std::vector<std::int64_t>> remaining;
    for (const CargoItem* row : group) {
      rowOrder.push_back(row->id);
      std::vector<std::int64_t> instances;
      // Instances count from 1 and are used up from the front, so each list holds the source row's
      // units that are still to be placed.
      for (std::int64_t i = 1; i <= row->quantity; ++i) instances.push_back(i);
      remaining.push_back(std::move(instances));
    }
    for (int deckNumber = 0; deckNumber < kMaxDecksPerGroup; ++deckNumber) {
      // Fill a deck with up to the packer's limit of units, row by row. Units
      // beyond the deck's free volume or payload cannot be placed, so they
      // are not offered: packing a deck then costs what it holds, not what is
      // left of the group. A deck is never offered nothing while units remain,
      // so a unit too large for any deck is still reported unplaced.
      std::vector<CargoItem> deckRows;
      std::vector<std::size_t> deckRowIndex;
      std::int64_t taken = 0;
      double freeVolume = deckVolume;
      double freePayload = deckPayload;
      for (std::size_t r = 0; r < group.size() && taken < kMaxDeckUnits; ++r) {
        auto count = std::min<std::int64_t>(static_cast<std::int64_t>(remaining[r].size()), kMaxDeckUnits - taken);
        const double volume = group[r]->length * group[r]->width * group[r]->height;
        // An unknown weight takes nothing from the payload, so such rows are limited by volume and
        // unit count alone.
        const double mass = group[r]->weight.value_or(0);
        // The small addition saves a unit that rounding would lose: 0.3 / 0.1 comes out just under
        // 3 and would otherwise be cut to 2.
        if (volume > 0) count = std::min(count, static_cast<std::int64_t>(std::floor(freeVolume / volume + 1e-9)));
        if (mass > 0) count = std::min(count, static_cast<std::int64_t>(std::floor(freePayload / mass + 1e-9)));
        if (count <= 0 && taken == 0 && !remaining[r].empty()) count = 1;
        // A single unit forced onto an empty deck can push the free volume or payload below zero.
        // Later rows that need what has run out then come to zero or less and are skipped here.
        if (count <= 0) continue;
        freeVolume -= static_cast<double>(count) * volume;
        freePayload -= static_cast<double>(count) * mass;
        CargoItem copy = *group[r];
        copy.quantity = count;
        deckRows.push_back(std::move(copy));
        // Rows may be skipped, so a position in `deckRows` does not tell the position in the
        // group.
        deckRowIndex.push_back(r);
        taken += count;
      }
      if (deckRows.empty()) break;
      const Project deck = deckProject(project, deckRows, spec);
      Plan plan;
      try {
        plan = packSinglePass(deck, 0, &rowOrder);
        if (!plan.unplaced.empty()) {
          // What the pass leaves goes to the next deck, so a deck the
          // completion fills better saves pallets.
          packing_detail::CompletionSettings completion;
          completion.passes = {0};
          completion.rowOrder = &rowOrder;
          PassResult done = packing_detail::completePacking(deck, {plan.placements, plan.unplaced}, completion);
          plan.placements = std::move(done.placements);
          plan.unplaced = std::move(done.unplaced);
        }
      } catch (const PackingRefused&) {
        // A refusal by the packer becomes this one message; other exceptions pass through.
        throw Refused{msg(MessageId::PalletAssemblyInvalid)};
      }
      if (!verifyPlan(deck, plan)) throw Refused{msg(MessageId::PalletAssemblyInvalid)};
      if (plan.placements.empty()) {
        // An empty deck took none of these rows, and the next one would not either. Therefore all
        // their remaining instances are given up, not just the units offered, while rows that were
        // not offered get their turn on the next deck.
        for (const std::size_t r : deckRowIndex) {
          for (const std::int64_t instance : remaining[r]) result.unplaced.push_back({group[r]->id, instance, doesNotFit});
          remaining[r].clear();
        }
        continue;
      }
      // Instance numbers are handed out in loading order, so the placements have to be in step
      // order first.
      std::vector<Placement> placements = plan.placements;
      std::stable_sort(placements.begin(), placements.end(),
                       [](const Placement& a, const Placement& b) { return a.step < b.step; });
      std::vector<std::size_t> usedPerRow(group.size(), 0);
      std::vector<PalletItem> items;
      items.reserve(placements.size());
      for (const Placement& p : placements) {
        const std::size_t r = static_cast<std::size_t>(
            std::find(rowOrder.begin(), rowOrder.end(), p.cargoId) - rowOrder.begin());
        // The packer numbered the units of this deck's copy, so each gets the next unused number
        // of its source row instead. If the first deck took 4 of a row of 10, the second deck
        // starts with instance 5.
        const std::int64_t instance = remaining[r][usedPerRow[r]++];
        PalletItem item;
        item.sourceCargoId = group[r]->id;
        item.sourceInstance = instance;
        item.cargo = *group[r];
        // The embedded cargo describes a single unit, whatever the source row's quantity was.
        item.cargo.quantity = 1;
        item.cargo.cylinderKind.reset();
        item.cargo.pallet.reset();
        item.placement = p;
        item.placement.container = 0;
        item.placement.instance = instance;
        item.placement.unitId = group[r]->id + ":" + std::to_string(instance);
        items.push_back(std::move(item));
      }
      // Has to come before `record`, which derives the centre of mass from the final positions.
      balance(items, spec);
      // Counted before the next line moves the items away.
      itemCount += static_cast<std::int64_t>(items.size());
      const PalletRecord pallet = record(nextNumber(), spec, std::move(items));
      CargoItem row = palletRow(pallet, hooks);
      if (!palletRowValid(toJson(row))) throw Refused{msg(MessageId::PalletAssemblyInvalid)};
      result.pallets.push_back(std::move(row));
      for (std::size_t r = 0; r < group.size(); ++r) {
        // Numbers were taken from the front, so erasing that many there leaves exactly the
        // unplaced units for the next deck.
        remaining[r].erase(remaining[r].begin(), remaining[r].begin() + static_cast<std::ptrdiff_t>(usedPerRow[r]));
      }
    }
  }

  // The new list: unselected rows, selected rows with what was left, pallets.
  for (const CargoItem& row : project.cargo) {
    if (selectedSet.count(row.id) == 0) result.cargo.push_back(row);
  }
  for (const CargoItem* row : rows) {
    const auto left = std::count_if(result.unplaced.begin(), result.unplaced.end(),
                                    [&](const UnplacedUnit& u) { return u.cargoId == row->id; });
    if (left == 0) continue;
    CargoItem rest = *row;
    rest.quantity = left;
    result.cargo.push_back(std::move(rest));
  }
  for (const CargoItem& pallet : result.pallets) result.cargo.push_back(pallet);
  // The change is all or nothing: one unplaced unit brings back the original list, while `pallets`
  // still shows what was built.
  if (!result.unplaced.empty()) result.cargo = project.cargo;

  std::int64_t selectedUnits = 0;
  for (const CargoItem* row : rows) selectedUnits += row->quantity;
  // Two counts must agree: placed plus unplaced units with the selected ones, such as 7 + 3 for
  // 10, and the units of the new list with those of the old one.
  if (itemCount + static_cast<std::int64_t>(result.unplaced.size()) != selectedUnits ||
      sourceUnits(result.cargo) != sourceUnits(project.cargo)) {
    throw Refused{msg(MessageId::PalletUnitsNotPreserved)};
  }
  // With units left over the list is the original, which was validated at the start, so only a
  // changed list is checked.
  if (result.unplaced.empty()) {
    Project changed = project;
    changed.cargo = result.cargo;
    if (changed.fixedPlacements) {
      std::erase_if(*changed.fixedPlacements, [&](const Placement& p) { return selectedSet.count(p.cargoId) != 0; });
    }
    if (!validateProject(toJson(changed)).empty()) throw Refused{msg(MessageId::PalletAssemblyInvalid)};
  }
  result.sourceUnits = selectedUnits;
  result.duration = elapsed(hooks, started);
  return result;
}

RenderLanguage requestLanguage(const Value& request) {
  RenderLanguage language;
  // Any locale outside the interface languages gives English.
  if (const Value* locale = request.find("locale"); locale != nullptr && locale->isString()) {
    if (fromText<Locale>(*locale->string())) language.locale = *locale->string();
  }
  operation_request::readTemplates(request, language);
  return language;
}

// The `rendered` key appears only when it is true.
Value messageJson(const Message& m, const RenderLanguage& language) {
  Value entry = toJson(m);
  if (definition(m.id).rendered) entry.asObject().set("rendered", true);
  entry.asObject().set("text", messageText(m, language));
  return entry;
}

// An absent point is written as null, so the key is still there for the reader.
Value pointJson(const std::optional<Point3>& p) { return p ? toJson(*p) : Value(nullptr); }

}  // namespace

std::vector<PalletPresetEntry> palletPresets() {
  const auto preset = [](PalletPreset id, double length, double width, double deck, std::optional<double> tare) {
    PalletSpec s;
    s.preset = id;
    s.length = length;
    s.width = width;
    s.deckHeight = deck;
    s.tareWeight = tare;
    s.maxHeight = 150;
    s.maxGrossWeight = 1500;
    s.gap = 0;
    return s;
  };
  // The US pallet is converted from inches: 48 × 2.54 = 121.92 and 40 × 2.54 = 101.6. Presets
  // without a tare weight have to be given one before `palletize` accepts them.
  return {
      {"eur12080", "EUR 120 × 80", preset(PalletPreset::Eur12080, 120, 80, 14.4, 25.0)},
      {"metric120100", "120 × 100", preset(PalletPreset::Metric120100, 120, 100, 15, std::nullopt)},
      {"us4840", "US 48 × 40", preset(PalletPreset::Us4840, 121.92, 101.6, 15, std::nullopt)},
  };
}

// Only a `Refused` becomes the error result; any other exception goes on to the caller.
Result<PalletizeResult, Message> palletize(const json::Value& project, const PalletizeOptions& options,
                                           const PalletizeHooks& hooks) {
  try {
    return run(project, options, hooks);
  } catch (const Refused& refused) {
    return refused.message;
  }
}

// The offset is centre minus target: on a deck of 120 by 80 a centre at (63, 38) gives (3, -2).
// Without a centre of mass both `center` and `offset` stay empty.
PalletCenterOffset palletCenterOffset(const PalletRecord& record) {
  PalletCenterOffset out;
  out.target = Point3{record.spec.length / 2, record.spec.width / 2, 0};
  if (record.massCenter) {
    out.center = Point3{record.massCenter->x, record.massCenter->y, 0};
    out.offset = Point3{out.center->x - out.target.x, out.center->y - out.target.y, 0};
  }
  return out;
}

json::Value toJson(const PalletizeResult& result, const RenderLanguage& language) {
  Object out;
  Array cargo, pallets, unplaced, warnings;
  for (const CargoItem& row : result.cargo) cargo.push_back(toJson(row));
  for (const CargoItem& row : result.pallets) pallets.push_back(toJson(row));
  for (const UnplacedUnit& u : result.unplaced) {
    Object entry;
    entry.set("cargoId", u.cargoId);
    entry.set("instance", u.instance);
    entry.set("reason", u.reason);
    unplaced.push_back(std::move(entry));
  }
  // Warnings are put into words here, in the language given, while the reasons for unplaced units
  // were already text when they were stored.
  for (const Message& w : result.warnings) warnings.emplace_back(messageText(w, language));
  out.set("cargo", std::move(cargo));
  out.set("pallets", std::move(pallets));
  out.set("unplaced", std::move(unplaced));
  out.set("warnings", std::move(warnings));
  out.set("sourceProject", result.sourceProject);
  out.set("sourceUnits", result.sourceUnits);
  out.set("duration", result.duration);
  return out;
}

std::string palletsPresetsOperation(std::string_view) {
  Array out;
  for (const PalletPresetEntry& p : palletPresets()) {
    Object entry;
    entry.set("id", p.id);
    entry.set("name", p.name);
    entry.set("spec", toJson(p.spec));
    out.push_back(std::move(entry));
  }
  return canonicalJson(Value(std::move(out)));
}

// A request of the wrong shape throws, while a broken palletizing rule comes back under
// `messages`. No clock is set, so `duration` is 0.
std::string palletsPalletizeOperation(std::string_view request_json) {
  using namespace operation_request;
  const Value request = parseObjectRequest(request_json);
  const Value& project = member(request, "project");
  const Value& optionsValue = member(request, "options");
  if (!optionsValue.isObject()) throw std::runtime_error("options must be an object");
  PalletizeOptions options;
  // A missing list or spec stays at its default, which leaves it to `palletize` to answer for it.
  if (const Value* ids = optionsValue.find("selectedCargoIds")) options.selectedCargoIds = *ids;
  if (const Value* spec = optionsValue.find("spec")) options.spec = *spec;
  if (const Value* mixed = optionsValue.find("mixed")) {
    if (!mixed->isBool()) throw std::runtime_error("options.mixed must be true or false");
    options.mixed = mixed->asBool();
  }
  PalletizeHooks hooks;
  hooks.newUuid = requestSeedHooks(request).newUuid;
  hooks.language = requestLanguage(request);
  Object out;
  auto result = palletize(project, options, hooks);
  if (result) {
    out.set("result", toJson(result.value(), hooks.language));
  } else {
    Array messages;
    messages.push_back(messageJson(result.error(), hooks.language));
    out.set("messages", std::move(messages));
  }
  return canonicalJson(Value(std::move(out)));
}

std::string palletsCenterOffsetOperation(std::string_view request_json) {
  using namespace operation_request;
  const Value request = parseObjectRequest(request_json);
  const PalletRecord record = take(readPalletRecord(member(request, "record")), "record");
  const PalletCenterOffset offset = palletCenterOffset(record);
  Object out;
  out.set("target", toJson(offset.target));
  out.set("center", pointJson(offset.center));
  out.set("offset", pointJson(offset.offset));
  return canonicalJson(Value(std::move(out)));
}

}  // namespace qb::engine
