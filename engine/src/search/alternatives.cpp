// The layout alternatives search. Every attempt is a full packing pass and a
// verification; duplicates are recognised by their layout signature before
// their quality is computed. The random source is local to one search, so a
// search is repeatable.
#include "search/alternatives.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/packing.hpp"
#include "records/json.hpp"
#include "analysis/verifier.hpp"
#include "operation_request.hpp"

namespace qb::engine {

// A missing or NaN limit takes the default; NaN must be caught first because clamping lets it
// through and its conversion to an integer is undefined. Clamping before the conversion also tames
// infinity: 0 gives 1, 7.9 gives 7 and infinity gives 40.
std::int64_t alternativeAttemptBudget(std::optional<double> maxAttempts) {
  if (!maxAttempts || std::isnan(*maxAttempts)) return kDefaultAlternativeAttempts;
  return static_cast<std::int64_t>(std::floor(std::clamp(*maxAttempts, 1.0, 40.0)));
}

// The same rule in milliseconds, from 50 to 60,000, with fractions kept. The result is never zero,
// which the search relies on when it runs without a clock.
double alternativeTimeBudget(std::optional<double> maxTimeMs) {
  if (!maxTimeMs || std::isnan(*maxTimeMs)) return kDefaultAlternativeTimeMs;
  return std::clamp(*maxTimeMs, 50.0, 60000.0);
}

namespace {

// Only pressure and tipping issues count. The number ranks layouts in orderingKey and also bars
// any attempt that has more of them than the starting layout.
std::int64_t hardIssues(const LayoutQuality& q) {
  std::int64_t n = 0;
  for (const QualityIssue& issue : q.issues) {
    if (issue.code == "pressure" || issue.code == "tipping") ++n;
  }
  return n;
}

// Builds a key in which smaller is better at every position, so quantities to be maximised are
// negated. Placed units, unplaced units and hard issues lead under every criterion; the criterion
// only adds its own value behind them and cannot outweigh them. Keys have seven entries for
// criterion 0 and eight for 1 and 2, so only keys of the same criterion may be compared.
std::vector<double> orderingKey(const LayoutQuality& q, int criterion) {
  const double stacked = static_cast<double>(q.stacked);
  // An unknown centre height or stacked mass is replaced by the stacked count, and an unknown
  // balance error by 0, so the key has a number at every position.
  const std::array<double, 3> tail{q.centerHeight.value_or(stacked), q.stackedMass.value_or(stacked),
                                   q.balanceError.value_or(0)};
  std::vector<double> key{-static_cast<double>(q.placed), static_cast<double>(q.unplaced),
                          static_cast<double>(hardIssues(q))};
  if (criterion == 1) key.push_back(-q.largestFloorRectangle);
  if (criterion == 2) key.push_back(static_cast<double>(q.loadingBlocked));
  key.insert(key.end(), tail.begin(), tail.end());
  key.push_back(static_cast<double>(q.loadingBlocked));
  return key;
}

double placedVolume(const Project& project, const Plan& plan) {
  const RowsById rows(project.cargo);
  double volume = 0;
  for (const Placement& p : plan.placements) {
    // A placement whose cargo row is not in the project adds no volume instead of failing.
    if (const CargoItem* row = rows.find(p.cargoId)) volume += unitVolume(*row);
  }
  return volume;
}

// A unit counts as pinned by its id alone; where the plan has put it is not compared with the
// fixed placement.
bool isPinned(const Project& project, const Placement& p) {
  if (!project.fixedPlacements) return false;
  return std::any_of(project.fixedPlacements->begin(), project.fixedPlacements->end(),
                     [&](const Placement& f) { return f.unitId == p.unitId; });
}

// The best candidate's placements outside the ruined set: the units of the
// first rows of the shuffled order that are not pinned, and whatever rests
// on them. A pinned unit resting on a ruined one cannot stay.
std::vector<Placement> keptAfterRuin(const Project& project, const Plan& best, const std::vector<std::string>& order) {
  const std::size_t ruinedRows = std::min<std::size_t>(3, order.size());
  // The search covers only the first ruined rows of the order, so a miss is the end of that prefix
  // and not the end of the order. With fewer than three rows all of them are ruined.
  const auto inRuinedRows = [&](const Placement& p) {
    return std::find(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(ruinedRows), p.cargoId) !=
           order.begin() + static_cast<std::ptrdiff_t>(ruinedRows);
  };
  const std::vector<Placement>& all = best.placements;
  std::vector<char> ruined(all.size(), 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    ruined[i] = inRuinedRows(all[i]) && !isPinned(project, all[i]) ? 1 : 0;
  }
  // What holds each unit up, among the units of its own vehicle.
  const RowsById rows(project.cargo);
  std::vector<std::vector<std::size_t>> supportersOf(all.size());
  std::vector<Placement> others;
  std::vector<std::size_t> indexOf;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const CargoItem* row = rows.find(all[i].cargoId);
    // A unit without a row gets no supporters, so it can be ruined only directly and never through
    // what lies beneath it.
    if (row == nullptr) continue;
    others.clear();
    indexOf.clear();
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (k == i || all[k].container != all[i].container) continue;
      others.push_back(all[k]);
      // The support test returns positions in the filtered list, and this maps them back. For unit
      // 1 among units 0, 1 and 2 of one vehicle the list is {0, 2}, so position 1 means unit 2.
      indexOf.push_back(k);
    }
    for (const std::size_t s : supportingUnits(all[i], *row, others, rows)) supportersOf[i].push_back(indexOf[s]);
  }
  // Repeats until a pass marks nothing new, because a unit may be listed before its support. With
  // top, middle and ruined bottom in that order, the first pass marks the middle, the second the
  // top and the third ends the loop. One ruined supporter is enough to ruin a unit.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (ruined[i] != 0) continue;
      const bool onRuined = std::any_of(supportersOf[i].begin(), supportersOf[i].end(),
                                        [&](std::size_t s) { return ruined[s] != 0; });
      if (!onRuined) continue;
      // The exception ends only this attempt: the search catches it and goes on with the next one.
      if (isPinned(project, all[i])) throw std::runtime_error("Pinned support chain");
      ruined[i] = 1;
      changed = true;
    }
  }
  std::vector<Placement> kept;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (ruined[i] == 0) kept.push_back(all[i]);
  }
  return kept;
}

// The row ids, floor-only rows first (stable), shuffled by Fisher–Yates.
std::vector<std::string> shuffledRowOrder(const Project& project, AlternativesRandom& random) {
  std::vector<std::string> order;
  for (const CargoItem& row : project.cargo) {
    if (row.floorOnly) order.push_back(row.id);
  }
  for (const CargoItem& row : project.cargo) {
    if (!row.floorOnly) order.push_back(row.id);
  }
  // The index runs from the last position down to 1, and lists of no or one row are left alone.
  // The shuffle covers the whole list, so the floor-only grouping fixes the starting order, not
  // the final one.
  for (std::size_t i = order.size(); i-- > 1;) {
    const auto j = static_cast<std::size_t>(std::floor(random.next() * static_cast<double>(i + 1)));
    // The cap keeps the index in range even if the random number times i + 1 rounds up to i + 1.
    std::swap(order[i], order[std::min(j, i)]);
  }
  return order;
}

// The first of the candidates under the criterion: the first of a stable
// sort, found by one pass so that equal keys keep the earlier candidate.
const AlternativeCandidate& firstUnder(const std::vector<AlternativeCandidate>& candidates, int criterion) {
  // The list must not be empty. The returned reference points into it and becomes invalid when a
  // candidate is added.
  const AlternativeCandidate* best = &candidates.front();
  for (const AlternativeCandidate& c : candidates) {
    if (compareQuality(c.quality, best->quality, criterion) < 0) best = &c;
  }
  return *best;
}

// For criterion 0 the title names the first tail value that differs from the baseline, in the
// order of orderingKey: centre height, then stacked mass, then balance.
Message titleFor(int criterion, const LayoutQuality& q, const LayoutQuality& baseline) {
  if (criterion == 1) return {MessageId::AlternativeMoreFloor, {}};
  if (criterion == 2) return {MessageId::AlternativeStraightFeed, {}};
  if (q.centerHeight != baseline.centerHeight) return {MessageId::AlternativeLowerCenter, {}};
  if (q.stackedMass == baseline.stackedMass) return {MessageId::AlternativeEvenMass, {}};
  return {MessageId::AlternativeLessMassOnTop, {}};
}

json::Value nullable(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// An option that is missing or not a number reads as not given, so the budget falls back to its
// default instead of failing the request.
std::optional<double> budgetMember(const json::Value* options, std::string_view key) {
  if (options == nullptr) return std::nullopt;
  const json::Value* v = options->find(key);
  if (v == nullptr || v->number() == nullptr) return std::nullopt;
  return *v->number();
}

}  // namespace

int compareQuality(const LayoutQuality& a, const LayoutQuality& b, int criterion) {
  const std::vector<double> ka = orderingKey(a, criterion);
  const std::vector<double> kb = orderingKey(b, criterion);
  for (std::size_t i = 0; i < ka.size(); ++i) {
    // The first position that differs by more than the tolerance decides, whatever follows. Centre
    // heights of 1.2 and 1.20000001 count as equal, and the next value is compared.
    if (std::abs(ka[i] - kb[i]) > 1e-7) return ka[i] < kb[i] ? -1 : 1;
  }
  return 0;
}

// Sorting by unit id makes the text independent of the order in which units were placed. The step
// is left out as well, so two plans that differ only in loading sequence have the same signature.
std::string layoutSignature(const Plan& plan) {
  std::vector<const Placement*> sorted;
  sorted.reserve(plan.placements.size());
  for (const Placement& p : plan.placements) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Placement* a, const Placement* b) { return a->unitId < b->unitId; });
  json::Array items;
  items.reserve(sorted.size());
  for (const Placement* p : sorted) {
    json::Array item;
    // Ten entries: unit id, container, six coordinates and sizes, axis and orientation code.
    // Absent ones are written as null so that the positions stay fixed.
    item.reserve(10);
    item.emplace_back(p->unitId);
    item.emplace_back(p->container);
    for (const double v : {p->x, p->y, p->z, p->length, p->width, p->height}) item.emplace_back(v);
    item.push_back(p->cylinderAxis ? json::Value(toText(*p->cylinderAxis)) : json::Value(nullptr));
    item.push_back(nullable(p->orientationCode));
    items.push_back(std::move(item));
  }
  return json::write(json::Value(std::move(items))).value();
}

namespace {

// The plan the search starts from: the current one when it verifies and
// leaves nothing over; otherwise the packer's, unless a verified current
// plan places more (or as many with more volume): a plan made before the
// packer could complete it gives way to the complete one.
Plan baseOf(const Project& project, const Plan* current, const PackOptions& timed) {
  const bool verified = current != nullptr && verifyPlan(project, *current);
  // A verified plan with nothing left over is taken as it is, without a packing pass.
  if (verified && current->unplaced.empty()) return *current;
  Plan packed = packProject(project, timed);
  if (!verified) return packed;
  // On equal count and equal volume the current plan stays, so the user's layout is not replaced
  // without a gain.
  const bool packedBetter =
      packed.placements.size() > current->placements.size() ||
      (packed.placements.size() == current->placements.size() &&
       placedVolume(project, packed) > placedVolume(project, *current));
  return packedBetter ? packed : *current;
}

}  // namespace

LayoutAlternatives searchAlternatives(const Project& project, const Plan* current, const AlternativesOptions& options) {
  // Without a clock every reading is 0: the time limit is never reached, the attempt budget alone
  // ends the search, and the reported duration is 0.
  const auto now = [&options] { return options.clock ? options.clock() : 0.0; };
  const double start = now();
  const std::int64_t maxAttempts = alternativeAttemptBudget(options.maxAttempts);
  const double maxTime = alternativeTimeBudget(options.maxTimeMs);

  // The plans' own durations come from the system clock: a clock the caller
  // gave paces the search, and reading it more often would change the pace.
  PackOptions timed;
  timed.clock = steadyClock();
  const Plan base = baseOf(project, current, timed);
  LayoutAlternatives out;
  out.fingerprint = planFingerprint(project);
  out.baseline = layoutQuality(project, base);
  const double baseVolume = placedVolume(project, base);

  std::vector<AlternativeCandidate> candidates;
  candidates.push_back({"current", Message{MessageId::AlternativeCurrentLayout, {}}, base, out.baseline});
  // The base is entered first, so an attempt that merely reproduces it is dropped as a duplicate.
  std::set<std::string> seen{layoutSignature(base)};
  AlternativesRandom random;
  const std::int64_t baselineHard = hardIssues(out.baseline);

  for (std::int64_t t = 0; t < maxAttempts; ++t) {
    // The time spent on the base counts, but the first attempt runs regardless. The limit is
    // tested only between attempts, so a long one can overrun it.
    if (t > 0 && now() - start >= maxTime) break;
    ++out.attempts;
    // This call is outside the try block, so an exception from the callback ends the whole search.
    if (options.progress) options.progress(out.attempts);
    try {
      Plan plan;
      const int pass = static_cast<int>(t % 6);
      if (t < 6) {
        plan = packSinglePass(project, pass, nullptr, timed);
      } else {
        // The first six attempts use the six passes in the project's own order; later ones start
        // from a shuffled order. The best plan is copied because the candidate list may grow
        // afterwards.
        const Plan best = firstUnder(candidates, 0).plan;
        const std::vector<std::string> order = shuffledRowOrder(project, random);
        // Even attempts rebuild part of the best plan and odd ones pack everything anew: attempt 6
        // is a rebuild with pass 0, attempt 7 a full packing with pass 1. In list order mode every
        // attempt packs anew. The order is drawn before this test, so both branches consume the
        // same random numbers.
        if (t % 2 == 0 && orderModeOf(project) != OrderMode::List) {
          Project partial = project;
          // The kept units are fixed in a copy of the project, so the packer only has to place the
          // rest and the caller's project stays unchanged.
          partial.fixedPlacements = keptAfterRuin(project, best, order);
          plan = packSinglePass(partial, pass, &order, timed);
          // The partial project has other fixed placements than the real one, so the plan is given
          // the real project's fingerprint before it is verified against that project.
          plan.fingerprint = out.fingerprint;
        } else {
          plan = packSinglePass(project, pass, &order, timed);
        }
      }
      const auto placed = static_cast<std::int64_t>(plan.placements.size());
      // The cheap count comes first, so an attempt that places fewer units than the baseline is
      // dropped without verification.
      if (placed < out.baseline.placed || !verifyPlan(project, plan)) continue;
      // With as many units as the baseline, the attempt must not hold less volume; this stops it
      // from swapping large units for small ones. More units pass without this test.
      if (placed == out.baseline.placed && placedVolume(project, plan) + 1e-8 < baseVolume) continue;
      std::string signature = layoutSignature(plan);
      if (seen.count(signature) != 0) continue;
      LayoutQuality quality = layoutQuality(project, plan);
      if (hardIssues(quality) > baselineHard) continue;
      // When the floor is to be filled first, an alternative may not raise the centre of mass. If
      // either height is unknown, the test is skipped.
      if (floorFirstOf(project) && quality.centerHeight && out.baseline.centerHeight &&
          *quality.centerHeight > *out.baseline.centerHeight + 1e-7) {
        continue;
      }
      seen.insert(std::move(signature));
      candidates.push_back({"trial-" + std::to_string(t), std::nullopt, std::move(plan), std::move(quality)});
    } catch (const std::exception&) {
      // A refused or impossible attempt is dropped; it still counts.
    }
  }

  const AlternativeCandidate& currentCandidate = candidates.front();
  for (int k = 0; k < 3; ++k) {
    // At most one alternative per criterion. If the leader is the current layout or was already
    // chosen, the criterion yields nothing; the runner-up does not take its place.
    const AlternativeCandidate& first = firstUnder(candidates, k);
    if (first.id == "current") continue;
    if (std::any_of(out.candidates.begin(), out.candidates.end(),
                    [&](const AlternativeCandidate& c) { return c.id == first.id; })) {
      continue;
    }
    // The direct comparison is needed because comparing with a tolerance is not transitive:
    // leading the list does not by itself prove a gain over the current layout.
    if (compareQuality(first.quality, currentCandidate.quality, k) >= 0) continue;
    // A candidate may lead because of an earlier key entry, such as more placed units. Its title
    // speaks of floor space here and of straight loading for criterion 2, so that very value must
    // have improved too.
    if (k == 1 && !(first.quality.largestFloorRectangle > out.baseline.largestFloorRectangle + 1e-7)) continue;
    if (k == 2 && !(first.quality.loadingBlocked < out.baseline.loadingBlocked)) continue;
    AlternativeCandidate chosen = first;
    chosen.title = titleFor(k, first.quality, out.baseline);
    out.candidates.push_back(std::move(chosen));
  }
  out.duration = now() - start;
  return out;
}

json::Value toJson(const LayoutAlternatives& a) {
  json::Object o;
  o.set("fingerprint", a.fingerprint);
  json::Array candidates;
  for (const AlternativeCandidate& c : a.candidates) {
    json::Object item;
    item.set("id", c.id);
    item.set("title", c.title ? toJson(*c.title) : json::Value(nullptr));
    item.set("plan", toJson(c.plan));
    item.set("quality", toJson(c.quality));
    candidates.push_back(std::move(item));
  }
  o.set("candidates", std::move(candidates));
  o.set("attempts", a.attempts);
  o.set("duration", a.duration);
  o.set("baseline", toJson(a.baseline));
  return o;
}

std::string alternativesSearchOperation(std::string_view request_json, const Progress& progress) {
  using namespace operation_request;
  const json::Value request = parseObjectRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  std::optional<Plan> current;
  // A current plan that is absent, null or unreadable leaves the optional empty, and the search
  // then starts from the packer's plan.
  if (const json::Value* c = request.find("current"); c != nullptr && !c->isNull()) {
    if (auto read = readPlan(*c)) current = std::move(read).value();
  }
  const json::Value* optionsValue = request.find("options");
  AlternativesOptions options;
  options.maxAttempts = budgetMember(optionsValue, "maxAttempts");
  options.maxTimeMs = budgetMember(optionsValue, "maxTimeMs");
  options.progress = progress;
  // Setting the clock is what makes the time budget effective for this operation.
  options.clock = steadyClock();
  LayoutAlternatives result = searchAlternatives(project, current ? &*current : nullptr, options);
  return canonicalJson(toJson(result));
}

}  // namespace qb::engine
