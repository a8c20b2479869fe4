/*
 * Turns a project into a loading plan and answers the JSON request for one. A project is validated
 * first; a single row with enough units then tries the verified grid, and other projects, or a
 * grid that fails, go through greedy passes that differ in how they rank the cargo rows. The best
 * pass result is kept, handed to the completion while units remain unplaced, and closed by finish,
 * which may balance the load and stamps the fingerprint and duration. The unit limit is checked
 * after the grid attempt, because the grid may serve projects above it. Refusals travel as
 * PackingRefused until the operation turns them into messages.
 */
#include "packing/packing.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "records/fingerprint.hpp"
#include "text/json.hpp"
#include "packing/loading_order.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"
#include "operation_request.hpp"
#include "packing/completion.hpp"
#include "packing/pass.hpp"
#include "packing/runs.hpp"

namespace qb::engine {
namespace {

// One message per line with no newline at the end; an empty list gives an empty string.
std::string joined(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) {
    if (!out.empty()) out += '\n';
    out += definition(m.id).rendered ? renderEnglish(m) : renderSource(m);
  }
  return out;
}

// Taken from the row's own length and width, whatever orientation its units end up in.
double footprint(const CargoItem& r) { return r.length * r.width; }
double longest(const CargoItem& r) { return std::max({r.length, r.width, r.height}); }

// Rows that pass 3 puts first: floor-only rows, tall rows and stackable boxes
// with a base larger than the smallest base of a tall row.
std::set<std::string> floorFirstRows(const Project& project) {
  // The tallest vehicle sets the bar for every row, so in a mixed fleet a row can count as not
  // tall although it fills more than half of a lower vehicle.
  double highest = 0;
  for (std::int64_t v = 0; v < vehicleCount(project); ++v) {
    highest = std::max(highest, containerAt(project, static_cast<std::size_t>(v)).height);
  }
  std::set<std::string> out;
  std::optional<double> smallestTallBase;
  for (const CargoItem& row : project.cargo) {
    const auto orientations = allowedOrientations(row);
    // With a highest body of 2,700, a row is tall when each allowed orientation stands above
    // 1,350; exactly 1,350 is not tall. The empty test is needed because all_of is true for an
    // empty list.
    const bool tall = !orientations.empty() && std::all_of(orientations.begin(), orientations.end(),
                                                           [&](const OrientedSize& o) { return o.height > highest / 2; });
    if (row.floorOnly || tall) out.insert(row.id);
    if (tall) {
      for (const OrientedSize& o : orientations) {
        const double base = o.length * o.width;
        if (!smallestTallBase || base < *smallestTallBase) smallestTallBase = base;
      }
    }
  }
  // This needs a second loop: the smallest base is known only after all rows are seen, so the
  // result does not depend on list order. With a tall base of 400 × 600 = 240,000, a stackable box
  // of 800 × 600 goes in, while one of 400 × 600 does not, as equal is not larger.
  if (smallestTallBase) {
    for (const CargoItem& row : project.cargo) {
      if (row.stackable && row.shape == Shape::Box && footprint(row) > *smallestTallBase) out.insert(row.id);
    }
  }
  return out;
}

// -1, 0, 1 for a before, tied with, after b under "largest first".
int largestFirst(double a, double b) { return a > b ? -1 : (a < b ? 1 : 0); }

}  // namespace

// The base class is initialised before the member, so the text is joined while the messages are
// still there to read; only then are they moved.
PackingRefused::PackingRefused(std::vector<Message> messages)
    : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}

// Ranks the rows by unload group, then by list mode, then by a given rowOrder, and only then by
// the key of the pass. Each criterion applies only where those before it leave the choice open.
std::vector<CargoItem> passOrder(const Project& project, int pass, const std::vector<std::string>* rowOrder) {
  const std::vector<CargoItem>& rows = project.cargo;
  const bool byList = orderModeOf(project) == OrderMode::List;
  // Under this setting passes 0, 1 and 2 share one key, mass and then volume, so they give the
  // same row order.
  const bool byWeight = project.strategy == Strategy::Balanced && distributionOf(project) == Distribution::Weight &&
                        pass >= 0 && pass <= 2;
  const std::set<std::string> first = pass == 3 ? floorFirstRows(project) : std::set<std::string>{};
  // Call this only with a rowOrder, which it dereferences. A row absent from that list gets -1 and
  // so comes before the listed ones, absent rows keeping their list order.
  auto position = [&](const CargoItem& r) -> std::ptrdiff_t {
    const auto it = std::find(rowOrder->begin(), rowOrder->end(), r.id);
    return it == rowOrder->end() ? -1 : it - rowOrder->begin();
  };
  auto key = [&](const CargoItem& a, const CargoItem& b) -> int {
    if (byWeight) {
      if (int c = largestFirst(knownMass(a), knownMass(b))) return c;
      return largestFirst(unitVolume(a), unitVolume(b));
    }
    switch (pass) {
      case 1:
        // A row of 1200 × 400 × 300 goes before one of 1000 × 1000 × 1000 here, since 1200 exceeds
        // 1000; volume decides only between equal longest sides.
        if (int c = largestFirst(longest(a), longest(b))) return c;
        return largestFirst(unitVolume(a), unitVolume(b));
      case 2:
        if (int c = largestFirst(a.height, b.height)) return c;
        return largestFirst(footprint(a), footprint(b));
      case 3: {
        const bool fa = first.count(a.id) != 0, fb = first.count(b.id) != 0;
        if (fa != fb) return fa ? -1 : 1;
        return largestFirst(unitVolume(a), unitVolume(b));
      }
      case 4:
        if (int c = largestFirst(knownMass(a), knownMass(b))) return c;
        return largestFirst(unitVolume(a), unitVolume(b));
      case 5:
        if (a.floorOnly != b.floorOnly) return a.floorOnly ? -1 : 1;
        if (int c = largestFirst(footprint(a), footprint(b))) return c;
        return largestFirst(unitVolume(a), unitVolume(b));
      // Pass 0 lands here, as does any number without a case of its own: plain volume, largest
      // first.
      default:
        return largestFirst(unitVolume(a), unitVolume(b));
    }
  };
  // The rows' places are sorted rather than the rows: the same stable order
  // without moving whole rows about.
  std::vector<std::size_t> places(rows.size());
  for (std::size_t i = 0; i < places.size(); ++i) places[i] = i;
  std::stable_sort(places.begin(), places.end(), [&](std::size_t i, std::size_t j) {
    const CargoItem& a = rows[i];
    const CargoItem& b = rows[j];
    const std::int64_t ga = unloadGroup(a), gb = unloadGroup(b);
    // Higher unload groups come first in every mode, so neither list order nor rowOrder can break
    // the grouping.
    if (ga != gb) return ga > gb;
    // Calling all rows of a group equal lets the stable sort keep them in list order.
    if (byList) return false;
    if (rowOrder != nullptr) return position(a) < position(b);
    return key(a, b) < 0;
  });
  std::vector<CargoItem> ordered;
  ordered.reserve(rows.size());
  for (const std::size_t i : places) ordered.push_back(rows[i]);
  return ordered;
}

// Moves the centre of mass of each vehicle towards the middle of its floor: first by swapping
// units of equal size, then by shifting the whole load, and last by numbering the steps anew. It
// edits placements in place and throws PackingRefused when the moved load has no loading order, so
// the list may then be partly changed.
void balancePass(const Project& project, std::vector<Placement>& placements) {
  const RowsById rows(project.cargo);
  const double w = clearancesOf(project).wall;
  std::set<std::string> pinned;
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) pinned.insert(p.unitId);
  }
  auto massOf = [&](const Placement& p) {
    const CargoItem* r = rows.find(p.cargoId);
    return r != nullptr ? knownMass(*r) : 0.0;
  };
  for (std::int64_t v = 0; v < vehicleCount(project); ++v) {
    std::vector<std::size_t> idx;
    for (std::size_t i = 0; i < placements.size(); ++i) {
      if (placements[i].container == v) idx.push_back(i);
    }
    if (idx.empty()) continue;
    double total = 0;
    for (const std::size_t i : idx) total += massOf(placements[i]);
    // The swap prediction divides by this total, so a load without known mass is left alone, its
    // steps included.
    if (total == 0) continue;
    const Equipment& body = containerAt(project, static_cast<std::size_t>(v));
    const double L = body.length, W = body.width;
    auto units = [&] {
      std::vector<Placement> out;
      for (const std::size_t i : idx) out.push_back(placements[i]);
      return out;
    };
    auto center = [&]() { return containerStatistics(project, units(), static_cast<std::size_t>(v)).center; };
    // Squared offset from the middle, relative to each side so that length does not outweigh
    // width. For a body of 12,000 × 2,400 and a centre at (6,600, 1,320), both offsets are 0.05
    // and the error is 0.0025 + 0.0025 = 0.005.
    auto error = [&](double cx, double cy) {
      const double ex = (cx - L / 2) / L, ey = (cy - W / 2) / W;
      return ex * ex + ey * ey;
    };
    // Tests the whole vehicle and not just the two swapped units, because a unit resting on one of
    // them may now stand on another row.
    auto allFit = [&] {
      const std::vector<Placement> all = units();
      for (std::size_t k = 0; k < all.size(); ++k) {
        // The unit itself must be taken out first, or it would be tested against its own place.
        std::vector<Placement> others = all;
        others.erase(others.begin() + static_cast<std::ptrdiff_t>(k));
        const CargoItem* r = rows.find(all[k].cargoId);
        if (r == nullptr || !fitsAt(all[k], *r, body, others, rows, project)) return false;
      }
      return true;
    };
    // Each round starts from the centre as it now is; the loop ends early once a round keeps no
    // swap.
    for (int round = 0; round < 4; ++round) {
      const std::optional<Point3> c = center();
      if (!c) break;
      const double current = error(c->x, c->y);
      struct Pair {
        double predicted;
        std::size_t a, b;
      };
      std::vector<Pair> pairs;
      for (std::size_t m = 0; m < idx.size(); ++m) {
        for (std::size_t n = m + 1; n < idx.size(); ++n) {
          const Placement& a = placements[idx[m]];
          const Placement& b = placements[idx[n]];
          if (pinned.count(a.unitId) != 0 || pinned.count(b.unitId) != 0) continue;
          if (std::abs(a.z - b.z) > kEpsilon) continue;
          // Exact equality, so that each unit fills precisely the outline the other one leaves.
          if (a.length != b.length || a.width != b.width || a.height != b.height) continue;
          if (cylinderAxisOf(a) != cylinderAxisOf(b)) continue;
          const CargoItem* ra = rows.find(a.cargoId);
          const CargoItem* rb = rows.find(b.cargoId);
          // Rows with their own mass centre are left out: the prediction below holds only when
          // mass sits alike in both units.
          if (ra == nullptr || rb == nullptr || ra->shape != rb->shape || ra->massCenter || rb->massCenter) continue;
          // Swapping moves the centre by the distance between the units times their mass
          // difference over the total. With masses 500 and 100 in a load of 4,000, f is 0.1, so
          // units 3,000 apart shift the centre by 300.
          const double f = (massOf(a) - massOf(b)) / total;
          const double predicted = error(c->x + (b.x - a.x) * f, c->y + (b.y - a.y) * f);
          // The small margin keeps rounding noise from counting as a gain; units of equal mass
          // give f = 0 and never qualify.
          if (predicted + 1e-12 < current) pairs.push_back({predicted, idx[m], idx[n]});
        }
      }
      std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) { return x.predicted < y.predicted; });
      // Bounds the costly fit tests to 12 a round, thus 48 a vehicle over four rounds.
      if (pairs.size() > 12) pairs.resize(12);
      // Each later pair is tried on the layout as the earlier swaps left it:
      // the fit test looks at the units where they now stand.
      bool accepted = false;
      for (const Pair& pr : pairs) {
        Placement& a = placements[pr.a];
        Placement& b = placements[pr.b];
        std::swap(a.x, b.x);
        std::swap(a.y, b.y);
        std::swap(a.z, b.z);
        if (allFit()) {
          accepted = true;
          continue;
        }
        std::swap(a.x, b.x);
        std::swap(a.y, b.y);
        std::swap(a.z, b.z);
      }
      if (!accepted) break;
    }
    // A single fixed unit rules out the shift, since the load moves as one block and would carry
    // that unit along.
    bool anyPinned = false;
    for (const std::size_t i : idx) anyPinned = anyPinned || pinned.count(placements[i].unitId) != 0;
    if (!anyPinned) {
      if (const std::optional<Point3> c = center()) {
        double minX = placements[idx[0]].x, minY = placements[idx[0]].y;
        double maxX = minX + placements[idx[0]].length, maxY = minY + placements[idx[0]].width;
        for (const std::size_t i : idx) {
          const Placement& p = placements[i];
          minX = std::min(minX, p.x);
          minY = std::min(minY, p.y);
          maxX = std::max(maxX, p.x + p.length);
          maxY = std::max(maxY, p.y + p.width);
        }
        // The wanted shift is cut to the room left before the wall clearance at either end. With L
        // = 12,000, w = 50, a load from 50 to 9,000 and its centre at 4,500, the wish is 1,500,
        // the room 2,950, and dx is 1,500. With the centre at 7,000 the wish is -1,000, but the
        // load already touches the near limit, so dx is 0.
        const double dx = std::max(w - minX, std::min(L - w - maxX, L / 2 - c->x));
        const double dy = std::max(w - minY, std::min(W - w - maxY, W / 2 - c->y));
        for (const std::size_t i : idx) {
          placements[i].x += dx;
          placements[i].y += dy;
        }
      }
    }
    // New steps, while the list keeps its order.
    std::vector<Placement> ordered = units();
    // Must follow the swaps and the shift, because the order is chosen from the final positions.
    // The call sorts its list by step, hence the match by unitId below.
    if (auto failure = buildLoadingOrder(ordered, rows, project, static_cast<std::size_t>(v))) {
      throw PackingRefused({*failure});
    }
    for (const std::size_t i : idx) {
      for (const Placement& o : ordered) {
        if (o.unitId == placements[i].unitId) placements[i].step = o.step;
      }
    }
  }
}

namespace {

std::int64_t totalUnits(const Project& project) {
  std::int64_t total = 0;
  for (const CargoItem& row : project.cargo) total += row.quantity;
  return total;
}

// Placements whose row is not found add nothing. It serves to break ties between passes that place
// equally many units.
double placedVolume(const Project& project, const PassResult& r) {
  const RowsById rows(project.cargo);
  double sum = 0;
  for (const Placement& p : r.placements) {
    if (const CargoItem* row = rows.find(p.cargoId)) sum += unitVolume(*row);
  }
  return sum;
}

void refuseInvalid(const Project& project) {
  std::vector<Message> messages = validateProject(project);
  if (!messages.empty()) throw PackingRefused(std::move(messages));
}

Message unitLimitMessage() {
  return Message{MessageId::PackGeneralSolverUnitLimit, {std::to_string(kPlanningLimits.maxGeneralSolverUnits)}};
}

// Balancing can throw PackingRefused, so a refusal may still come after every pass has succeeded.
// The duration is 0 without a clock.
Plan finish(const Project& project, PassResult result, double started, const PackOptions& options) {
  if (balanceCenterOf(project) && loadingModeOf(project) != LoadingMode::Straight) {
    balancePass(project, result.placements);
  }
  if (options.checkpoint) options.checkpoint();
  Plan plan;
  plan.placements = std::move(result.placements);
  plan.unplaced = std::move(result.unplaced);
  plan.fingerprint = planFingerprint(project);
  plan.floorFirst = floorFirstOf(project);
  plan.duration = options.clock ? options.clock() - started : 0;
  return plan;
}

}  // namespace

// Runs just the one pass, with no retries and no completion. Above the general limit the grid is
// the only way to a plan, and pass and rowOrder then play no part.
Plan packSinglePass(const Project& project, int pass, const std::vector<std::string>* rowOrder,
                    const PackOptions& options) {
  const double started = options.clock ? options.clock() : 0;
  refuseInvalid(project);
  if (totalUnits(project) > kPlanningLimits.maxGeneralSolverUnits) {
    std::optional<Plan> grid = gridSolve(project);
    // The grid is a proposal: one that fails verification is dropped, and the unit limit is
    // reported instead.
    if (grid && verifyPlan(project, *grid)) {
      grid->duration = options.clock ? options.clock() - started : 0;
      return std::move(grid).value();
    }
    throw PackingRefused({unitLimitMessage()});
  }
  return finish(project, greedyPass(project, pass, rowOrder, options.checkpoint), started, options);
}

namespace packing_detail {

// Takes the pass as a function so that the retry logic works with any runner. Set knownRunner only
// when runPass gives what the numbered greedy pass would: it allows a result to be reused instead
// of run again, and to be shown to the completion.
Plan packProjectWith(const Project& project, const PackOptions& options, const PassRunner& runPass, bool knownRunner) {
  if (options.checkpoint) options.checkpoint();
  const double started = options.clock ? options.clock() : 0;
  refuseInvalid(project);
  // A failed or unverified grid is no refusal here; the project goes on to the unit limit and the
  // general passes.
  if (project.cargo.size() == 1 && project.cargo.front().quantity >= kPlanningLimits.homogeneousMinQuantity) {
    std::optional<Plan> grid = gridSolve(project);
    if (grid && verifyPlan(project, *grid)) {
      if (options.checkpoint) options.checkpoint();
      grid->duration = options.clock ? options.clock() - started : 0;
      return std::move(grid).value();
    }
  }
  if (totalUnits(project) > kPlanningLimits.maxGeneralSolverUnits) throw PackingRefused({unitLimitMessage()});
  if (options.checkpoint) options.checkpoint();
  // This first pass stands outside the try below, so its refusal ends the whole call.
  PassResult kept = runPass(0, options.checkpoint);
  // What each pass gave, for the completion to tell a construction that repeats one.
  std::map<int, PassResult> ran;
  if (knownRunner) ran.emplace(0, kept);
  // In floor-first mode pass 3, which ranks the floor-first rows ahead, is the first retry.
  const std::vector<int> retries = floorFirstOf(project) ? std::vector<int>{3, 1, 2} : std::vector<int>{1, 2};
  for (const int pass : retries) {
    if (kept.unplaced.empty()) break;
    if (options.checkpoint) options.checkpoint();
    PassResult next;
    if (knownRunner && passesAlike(project, pass, 0)) {
      next = ran.at(0);  // the same pass again (say, floor-first rows that are already first)
    } else {
      try {
        next = runPass(pass, options.checkpoint);
      } catch (const PackingRefused&) {
        continue;  // a retry only ever improves on the kept plan; a refused one is not adopted
      }
    }
    // The copy must be stored before next is moved into kept below.
    if (knownRunner) ran.emplace(pass, next);
    // More units always win; with equal counts the larger volume does, and a full tie keeps the
    // earlier pass.
    if (next.placements.size() > kept.placements.size() ||
        (next.placements.size() == kept.placements.size() && placedVolume(project, next) > placedVolume(project, kept))) {
      kept = std::move(next);
    }
  }
  if (options.completion && !kept.unplaced.empty()) {
    CompletionSettings completion;
    completion.passes = retries;
    // Pass 0 is put back in front, giving 0, 3, 1, 2 in floor-first mode and 0, 1, 2 otherwise.
    completion.passes.insert(completion.passes.begin(), 0);
    completion.checkpoint = options.checkpoint;
    completion.progress = options.progress;
    completion.clock = options.clock;
    // Only borrowed: ran must outlive the completePacking call, as it does here.
    if (knownRunner) completion.knownPasses = &ran;
    kept = completePacking(project, std::move(kept), completion);
  }
  return finish(project, std::move(kept), started, options);
}

}  // namespace packing_detail

Plan packProject(const Project& project, const PackOptions& options) {
  return packing_detail::packProjectWith(
      project, options,
      [&](int pass, const Checkpoint& checkpoint) { return greedyPass(project, pass, nullptr, checkpoint); }, true);
}

// Answers {"plan"} on success, or {"messages"} when the project cannot be read or is refused.
// Other errors, such as a completion that is no boolean, leave as exceptions.
std::string packProjectOperation(std::string_view request_json, const std::function<void(std::int64_t)>& progress) {
  const json::Value request = operation_request::parseRequest(request_json);
  const json::Value& projectValue = operation_request::member(request, "project");
  json::Object out;
  auto project = readProject(projectValue);
  if (!project) {
    json::Array messages;
    // No Project exists at this point, so the raw JSON value is validated to find out what is
    // wrong.
    for (const Message& m : validateProject(projectValue)) messages.push_back(toJson(m));
    out.set("messages", json::Value(std::move(messages)));
    return canonicalJson(out);
  }
  try {
    PackOptions options;
    options.clock = steadyClock();
    options.progress = progress;
    if (const json::Value* completion = request.find("completion")) {
      const bool* on = completion->boolean();
      if (on == nullptr) throw std::runtime_error("completion must be a boolean");
      options.completion = *on;
    }
    const Plan plan = packProject(project.value(), options);
    // The plan is written straight into the text; out carries only the message answers.
    std::string text;
    {
      json::TextSink sink(text);
      sink += "{\"plan\":";
      appendCanonicalJson(sink, plan);
      sink.push_back('}');
    }
    return text;
  } catch (const PackingRefused& refused) {
    json::Array messages;
    for (const Message& m : refused.messages()) messages.push_back(toJson(m));
    out.set("messages", json::Value(std::move(messages)));
  }
  // Reached only after a refusal, since a plan has already returned above.
  return canonicalJson(out);
}

}  // namespace qb::engine
