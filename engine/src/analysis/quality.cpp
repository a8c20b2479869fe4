// Layout quality. One walk over each vehicle's units computes every figure;
// two ways of finding supports and the largest empty floor rectangle plug
// into it: the plain ones (a scan of all units, every pair of break points)
// kept as the reference, and the fast ones the engine uses (a top index for
// supports, a pruned strip search). Both give the same bits: the sums run in
// the same order and the pruning only skips strips that cannot win.
#include "analysis/quality.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "records/fingerprint.hpp"
#include "geometry/geometry.hpp"
#include "packing/loading_order.hpp"
#include "records/json.hpp"
#include "geometry/detail.hpp"
#include "operation_request.hpp"

namespace qb::engine {
namespace {

// The method is consulted at two points only, the floor rectangle and the support search; the
// other figures come from code that both methods share in computeQuality. For each vehicle that
// function collects the units and their rows, measures the floor, walks the units in step order
// for masses and feeding, and then examines each unit with the load above it. The order matters,
// because the step walk fills the mass centres that the stack pass reads. Sums run on across
// vehicles and become means at the end.
enum class Method : std::uint8_t { Plain, Fast };

// A unit whose row is missing reads as a box of unknown weight named by its
// row id, so that a plan of other inputs still gets figures.
struct RowSource {
  const RowsById& rows;
  // A deque, because of() hands out references and push_back leaves earlier deque elements where
  // they are; a vector could move them as it grows.
  std::deque<CargoItem> stand_ins;

  const CargoItem& of(const Placement& p) {
    if (const CargoItem* row = rows.find(p.cargoId)) return *row;
    CargoItem row;
    row.id = p.cargoId;
    row.name = p.cargoId;
    row.length = p.length;
    row.width = p.width;
    row.height = p.height;
    row.weight = std::nullopt;
    stand_ins.push_back(std::move(row));
    return stand_ins.back();
  }
};

// ---- floor -----------------------------------------------------------------------

struct Interval {
  double start, end;
};

struct FloorUnit {
  double x0, x1, y0, y1;
};

// The widest free band across [edge0, edge1] left by the intervals, sorted
// by start.
double widestBand(const std::vector<Interval>& sorted, double edge0, double edge1) {
  // The edge is the furthest end so far, so an interval nested in an earlier one cannot reopen
  // covered floor. Between 0 and 240, with 0 to 80 and 100 to 180 taken, the gaps are 0, 20 and
  // 60, and 60 wins.
  double best = 0;
  double edge = edge0;
  for (const Interval& iv : sorted) {
    best = std::max(best, std::max(0.0, iv.start - edge));
    edge = std::max(edge, iv.end);
  }
  return std::max(best, std::max(0.0, edge1 - edge));
}

// A largest empty rectangle can be stretched along the length until it meets a wall margin or a
// unit's edge, so these positions are enough as strip ends. Only exact repeats are dropped; nearly
// equal points are skipped later by the kEpsilon width test.
std::vector<double> breakPoints(const std::vector<FloorUnit>& units, double w, double length) {
  std::vector<double> xs;
  xs.reserve(2 * units.size() + 2);
  xs.push_back(w);
  xs.push_back(length - w);
  for (const FloorUnit& u : units) {
    xs.push_back(u.x0);
    xs.push_back(u.x1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  return xs;
}

// Every pair of break points, every strip's intervals sorted afresh.
double largestRectanglePlain(const std::vector<FloorUnit>& units, double w, const Equipment& body) {
  const std::vector<double> xs = breakPoints(units, w, body.length);
  double best = 0;
  std::vector<Interval> strip;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    for (std::size_t j = i + 1; j < xs.size(); ++j) {
      const double a = xs[i];
      const double b = xs[j];
      if (!(b - a >= kEpsilon)) continue;
      strip.clear();
      for (const FloorUnit& u : units) {
        // A unit that merely touches the strip's end does not block it; one that reaches in by
        // more than kEpsilon blocks its whole y range for the strip.
        if (u.x0 < b - kEpsilon && u.x1 > a + kEpsilon) strip.push_back({u.y0, u.y1});
      }
      std::stable_sort(strip.begin(), strip.end(),
                       [](const Interval& l, const Interval& r) { return l.start < r.start; });
      best = std::max(best, (b - a) * widestBand(strip, w, body.width - w));
    }
  }
  return best;
}

// For one left edge a the strips [a, b] only gain units as b grows, so their
// widest band only shrinks: the units enter in order of their start, and the
// walk stops once even the longest strip at the present band cannot win.
// Left edges stop once even a band across the whole floor cannot win.
double largestRectangleFast(const std::vector<FloorUnit>& units, double w, const Equipment& body) {
  const std::vector<double> xs = breakPoints(units, w, body.length);
  if (xs.empty()) return 0;
  const double edge1 = body.width - w;
  const double fullBand = std::max(0.0, edge1 - w);
  const double last = xs.back();
  std::vector<std::size_t> byStart(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) byStart[k] = k;
  std::stable_sort(byStart.begin(), byStart.end(),
                   [&](std::size_t l, std::size_t r) { return units[l].x0 < units[r].x0; });
  double best = 0;
  std::vector<Interval> strip;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double a = xs[i];
    // This bounds the strips from this left edge, and a only grows, so the remaining edges can go
    // too: with last 1200, fullBand 240 and best 144000, a = 600 yields exactly 144000 and ends
    // the search.
    if ((last - a) * fullBand <= best) break;
    strip.clear();
    std::size_t next = 0;  // into byStart: units not yet looked at
    double band = fullBand;
    bool changed = true;  // the strip gained units since `band` was taken
    for (std::size_t j = i + 1; j < xs.size(); ++j) {
      const double b = xs[j];
      // b cannot pass last and the band cannot widen, so no later strip from this left edge can
      // beat the best.
      if ((last - a) * band <= best) break;
      // b rises through the sorted break points, so the position in byStart only moves forward and
      // a unit is looked at no more than once per left edge.
      while (next < byStart.size() && units[byStart[next]].x0 < b - kEpsilon) {
        const FloorUnit& u = units[byStart[next]];
        ++next;
        if (!(u.x1 > a + kEpsilon)) continue;
        const Interval iv{u.y0, u.y1};
        const auto at = std::upper_bound(strip.begin(), strip.end(), iv.start,
                                         [](double s, const Interval& e) { return s < e.start; });
        strip.insert(at, iv);
        changed = true;
      }
      // Units are taken in before this test, and the changed flag stays set when a thin strip is
      // skipped, so the next wide enough strip recomputes the band with them.
      if (!(b - a >= kEpsilon)) continue;
      if (changed) band = widestBand(strip, w, edge1);
      changed = false;
      best = std::max(best, (b - a) * band);
    }
  }
  return best;
}

// ---- supports --------------------------------------------------------------------------

// supportingUnits of each unit among the other units of its vehicle, as
// indices into the vehicle's list.
std::vector<Supporters> supportsPlain(const std::vector<Placement>& units, const std::vector<const CargoItem*>& rowOf,
                                      const RowsById& rows) {
  std::vector<Supporters> out(units.size());
  std::vector<Placement> others;
  for (std::size_t i = 0; i < units.size(); ++i) {
    others.clear();
    for (std::size_t k = 0; k < units.size(); ++k) {
      if (k != i) others.push_back(units[k]);
    }
    const Supporters s = supportingUnits(units[i], *rowOf[i], others, rows);
    // The searched list has no unit i, so positions from i on shift by one: for i = 2, positions
    // 0, 1 and 2 are units 0, 1 and 3.
    const auto back = [i](std::size_t k) { return k >= i ? k + 1 : k; };
    if (s.size() == 1) out[i] = Supporters(back(s[0]));
    if (s.size() == 2) out[i] = Supporters(back(s[0]), back(s[1]));
  }
  return out;
}

std::vector<Supporters> supportsFast(const std::vector<Placement>& units, const RowsById& rows) {
  // The support search tells missing rows by its own stand-in, which holds
  // nothing up, as the plain search's skipping them does.
  std::vector<const CargoItem*> searchRows(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const CargoItem* row = rows.find(units[i].cargoId);
    searchRows[i] = row != nullptr ? row : &geometry_detail::missingRow();
  }
  return geometry_detail::supportersOfAll(geometry_detail::UnitList{units}, searchRows, rows);
}

// ---- the walk -------------------------------------------------------------------------

void addAssumption(std::vector<Message>& list, MessageId id) {
  // Only a match without parameters suppresses the addition, and the first occurrence keeps its
  // place.
  for (const Message& m : list) {
    if (m.id == id && m.params.empty()) return;
  }
  list.push_back(Message{id, {}});
}

LayoutQuality computeQuality(const Project& project, const Plan& plan, Method method) {
  LayoutQuality q;
  q.placed = static_cast<std::int64_t>(plan.placements.size());
  q.unplaced = static_cast<std::int64_t>(plan.unplaced.size());
  const RowsById rows(project.cargo);
  RowSource source{rows, {}};
  const Clearances clearances = clearancesOf(project);
  const double w = clearances.wall;
  const double lift = project.handlingLift.value_or(0);

  double knownMass = 0;
  double heightSum = 0;
  double stackedMass = 0;
  double balanceSum = 0;
  std::int64_t unknown = 0;
  double largest = 0;
  double freeFloor = 0;

  const std::int64_t vehicles = std::max<std::int64_t>(0, vehicleCount(project));
  std::vector<Placement> units;
  std::vector<const CargoItem*> rowOf;
  for (std::int64_t v = 0; v < vehicles; ++v) {
    const Equipment& body = containerAt(project, static_cast<std::size_t>(v));
    units.clear();
    for (const Placement& p : plan.placements) {
      // A placement whose container lies outside the vehicle range still counts in placed and
      // stacked, which go over the whole plan, but not in the figures gathered per vehicle.
      if (p.container == v) units.push_back(p);
    }
    rowOf.assign(units.size(), nullptr);
    for (std::size_t i = 0; i < units.size(); ++i) rowOf[i] = &source.of(units[i]);

    // Floor space.
    const double usableLength = std::max(0.0, body.length - 2 * w);
    const double usableWidth = std::max(0.0, body.width - 2 * w);
    if (usableLength > 0 && usableWidth > 0) {
      double occupied = 0;
      std::vector<FloorUnit> floor;
      for (const Placement& p : units) {
        if (!(p.z < kEpsilon)) continue;
        occupied += p.length * p.width;
        floor.push_back({p.x, p.x + p.length, p.y, p.y + p.width});
      }
      const double area = method == Method::Plain ? largestRectanglePlain(floor, w, body)
                                                  : largestRectangleFast(floor, w, body);
      largest = std::max(largest, area / 10000);
      // Clamped because footprints that overlap or reach into the wall margin can sum to more than
      // the usable area. Dividing by 10000 turns cm² into m²: 1200 by 240 is 288000, or 28.8.
      freeFloor += std::max(0.0, usableLength * usableWidth - occupied) / 10000;
    }

    // Masses and straight feed in step order.
    std::vector<std::size_t> byStep(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) byStep[i] = i;
    std::stable_sort(byStep.begin(), byStep.end(),
                     [&](std::size_t a, std::size_t b) { return units[a].step < units[b].step; });
    std::vector<Point3> centre(units.size());
    double vehicleMass = 0;
    double sumX = 0;
    double sumY = 0;
    std::vector<Placement> walked;
    walked.reserve(units.size());
    for (const std::size_t i : byStep) {
      const Placement& u = units[i];
      const CargoItem& row = *rowOf[i];
      centre[i] = orientedMassCenter(row, u);
      if (!row.weight) {
        ++unknown;
      } else {
        const double m = *row.weight;
        knownMass += m;
        vehicleMass += m;
        heightSum += m * centre[i].z;
        sumX += m * centre[i].x;
        sumY += m * centre[i].y;
        if (u.z > kEpsilon) stackedMass += m;
      }
      if (!row.massCenter) addAssumption(q.assumptions, MessageId::QualityUniformDensityAssumed);
      // Only units taken earlier in the walk are passed, so later ones cannot block this one. A
      // blocked unit is still added afterwards and is considered for those that follow.
      if (!straightFeedClear(u, row, body, walked, rows, lift, clearances.door, clearances.ceiling)) {
        ++q.loadingBlocked;
        q.issues.push_back({"loading", u.unitId,
                            Message{MessageId::QualityLoadingBlocked, {row.name, std::to_string(u.instance)}}});
      }
      walked.push_back(u);
      if (isCylinderRow(row) && cylinderAxisOf(u) != Axis::Z) {
        q.issues.push_back({"roll", u.unitId, Message{MessageId::QualityRollSecuring, {row.name}}});
      }
    }
    if (vehicleMass != 0) {
      const double cx = sumX / vehicleMass;
      const double cy = sumY / vehicleMass;
      // Offsets are shares of the body's length and width, so vehicles of different sizes can be
      // added up. A centre at 660 in a length of 1200 gives dx 0.05; with dy 0 and 1000 kg this
      // adds 2.5, and if that is all the known mass, the final division yields 0.0025.
      const double dx = (cx - body.length / 2) / body.length;
      const double dy = (cy - body.width / 2) / body.width;
      balanceSum += vehicleMass * (dx * dx + dy * dy);
    }

    // Stacks: each unit with everything resting on it.
    const std::vector<Supporters> supporters =
        method == Method::Plain ? supportsPlain(units, rowOf, rows) : supportsFast(units, rows);
    std::vector<std::vector<std::size_t>> restingOn(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
      for (const std::size_t s : supporters[i]) restingOn[s].push_back(i);
    }
    std::vector<std::size_t> stack;
    // Holds the last base i that reached a unit, so no clearing is needed between bases; the
    // initial value equals no index.
    std::vector<std::size_t> seenAt(units.size(), static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < units.size(); ++i) {
      stack.assign(1, i);
      seenAt[i] = i;
      // The stack is both result and work list and grows while it is read, hence the index loop;
      // iterators might not survive push_back.
      for (std::size_t k = 0; k < stack.size(); ++k) {
        for (const std::size_t r : restingOn[stack[k]]) {
          // A unit lying across two others can be reached by two paths and must be weighed once
          // per base. It still counts in full in the separate stack of each of its supporters.
          if (seenAt[r] == i) continue;
          seenAt[r] = i;
          stack.push_back(r);
        }
      }
      bool allKnown = true;
      double mass = 0;
      for (const std::size_t k : stack) {
        if (!rowOf[k]->weight) {
          allKnown = false;
          break;
        }
        mass += *rowOf[k]->weight;
      }
      // One unknown weight in a stack leaves its tipping and pressure unjudged, with no issue
      // raised; a zero mass would make the divisions below meaningless.
      if (!allKnown || mass == 0) continue;
      double cx = 0;
      double cy = 0;
      double cz = 0;
      for (const std::size_t k : stack) {
        const double m = *rowOf[k]->weight;
        cx += m * centre[k].x;
        cy += m * centre[k].y;
        cz += m * centre[k].z;
      }
      cx /= mass;
      cy /= mass;
      cz /= mass;
      const Placement& u = units[i];
      const CargoItem& row = *rowOf[i];
      if (project.stabilityAcceleration && row.shape == Shape::Box) {
        const double acceleration = *project.stabilityAcceleration;
        // d is the shortest way from the joint centre to a footprint edge, h that centre's height
        // above the unit's base. A 100 by 80 box with a centred load and h 100 has d 40:
        // acceleration 0.5 gives 50 and an issue, 0.3 gives 30 and none.
        const double d = std::min({cx - u.x, u.x + u.length - cx, cy - u.y, u.y + u.width - cy});
        const double h = cz - u.z;
        if (h > kEpsilon && acceleration * h >= d - kEpsilon) {
          q.issues.push_back({"tipping", u.unitId,
                              Message{MessageId::QualityTippingNotConfirmed, {row.name, json::numberToString(acceleration)}}});
        }
      }
      // Only floor units in a body with a limit are judged, and by the mass of the whole stack:
      // 1000 kg on a bearing area of 9600 cm² is 1000 / 0.96, about 1041.7 kg per m², which
      // exceeds a limit of 1000.
      if (u.z < kEpsilon && body.floorPressureLimit) {
        if (!row.bearingArea) {
          q.issues.push_back({"bearing-unknown", u.unitId, Message{MessageId::QualityBearingUnknown, {row.name}}});
        } else if (mass / (*row.bearingArea / 10000) > *body.floorPressureLimit + kEpsilon) {
          q.issues.push_back({"pressure", u.unitId, Message{MessageId::QualityPressureExceeded, {row.name}}});
        }
      }
    }
  }

  addAssumption(q.assumptions, project.stabilityAcceleration ? MessageId::QualityTippingModel
                                                             : MessageId::QualityAccelerationNotSet);
  addAssumption(q.assumptions, MessageId::QualityOpeningCentered);
  addAssumption(q.assumptions, MessageId::QualitySecuringDataSeparate);

  q.unknownMass = unknown;
  // An empty plan has no unknown weight but also no mass: the two means stay absent while
  // stackedMass becomes 0.
  if (unknown == 0 && knownMass != 0) {
    q.centerHeight = heightSum / knownMass;
    q.balanceError = balanceSum / knownMass;
  }
  if (unknown == 0) q.stackedMass = stackedMass;
  for (const Placement& p : plan.placements) {
    if (p.z > kEpsilon) ++q.stacked;
  }
  q.largestFloorRectangle = largest;
  q.freeFloor = freeFloor;
  return q;
}

// An absent figure is written as an explicit null, so its member is still present in the output.
json::Value optionalNumber(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

LayoutQuality layoutQuality(const Project& project, const Plan& plan) {
  return computeQuality(project, plan, Method::Fast);
}

namespace quality_detail {
LayoutQuality layoutQualityPlain(const Project& project, const Plan& plan) {
  return computeQuality(project, plan, Method::Plain);
}
}  // namespace quality_detail

json::Value toJson(const LayoutQuality& q) {
  json::Object o;
  o.set("placed", q.placed);
  o.set("unplaced", q.unplaced);
  o.set("unknownMass", q.unknownMass);
  o.set("centerHeight", optionalNumber(q.centerHeight));
  o.set("stacked", q.stacked);
  o.set("stackedMass", optionalNumber(q.stackedMass));
  o.set("balanceError", optionalNumber(q.balanceError));
  o.set("largestFloorRectangle", q.largestFloorRectangle);
  o.set("freeFloor", q.freeFloor);
  o.set("loadingBlocked", q.loadingBlocked);
  json::Array issues;
  for (const QualityIssue& issue : q.issues) {
    json::Object item;
    item.set("code", issue.code);
    item.set("unitId", issue.unitId);
    item.set("detail", toJson(issue.detail));
    issues.push_back(std::move(item));
  }
  o.set("issues", std::move(issues));
  json::Array assumptions;
  for (const Message& m : q.assumptions) assumptions.push_back(toJson(m));
  o.set("assumptions", std::move(assumptions));
  return o;
}

std::string qualityLayoutOperation(std::string_view request_json) {
  using namespace operation_request;
  const json::Value request = parseObjectRequest(request_json);
  // Rows that the plan names but the project lacks do not stop the calculation; RowSource fills in
  // for them.
  const Project project = take(readProject(member(request, "project")), "project");
  const Plan plan = take(readPlan(member(request, "plan")), "plan");
  return canonicalJson(toJson(layoutQuality(project, plan)));
}

}  // namespace qb::engine
