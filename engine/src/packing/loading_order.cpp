// Loading order of one vehicle and the straight-feed test.
#include "operation_request.hpp"
#include "packing/loading_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "analysis/validation.hpp"
#include "geometry/detail.hpp"
#include "packing/straight_feed.hpp"

namespace qb::engine {

using operation_request::parseRequest;
using operation_request::member;
using operation_request::take;
using operation_request::placementsOf;

using namespace geometry_detail;

namespace {

const CargoItem& plainBox() {
  static const CargoItem row;  // a box, carries nothing
  return row;
}

}  // namespace

namespace straight_feed {

bool passesOpening(const Placement& u, const Equipment& body, double lift, double d, double c) {
  if (!withinDoorOpening(u.y, u.width, body.width, body.doorWidth, d)) return false;
  return u.z + u.height + lift <= std::min(body.doorHeight - d, body.height - c) + kEpsilon;
}

// Read conservatively: from the unit's own floor up to its top plus the
// lift, so that the lift is never assumed to clear what stands beside the
// unit at its own level. Only its geometry is read: it carries no ids, which
// would cost a copy per candidate in the packer.
Placement sweptBox(const Placement& u, const Equipment& body, double lift) {
  Placement swept;
  swept.x = u.x;
  swept.y = u.y;
  swept.z = u.z;
  swept.length = body.length - u.x;
  swept.width = u.width;
  swept.height = u.height + lift;
  return swept;
}

bool standsInCorridor(const Placement& swept, const Placement& other, const CargoItem& rowOther, double gap) {
  return unitsCollide(swept, plainBox(), other, rowOther, gap);
}

std::uint8_t sealedTopCorners(const Placement& u, const Placement& q, const CargoItem& rowQ, const Equipment& body) {
  const double e = kEpsilon, s = body.gap, top = u.z + u.height;
  // The tests of unitsCollide between two boxes, each taken at the corridor
  // least likely to meet q: the corridor runs from the corner to the door
  // end, as wide as the unit (at least 4 ε) and as high (at least 2 ε).
  // The level test first: most pairs fail it, and it returns what the
  // tests of finite values would.
  const bool acrossZ = q.z <= top && top < q.z + q.height - e;
  const bool reachesDoor = body.length + s > q.x + e;
  if (!acrossZ || !reachesDoor) return 0;
  if (isCylinderRow(rowQ) || !(s >= 0) || !text::isFinite(s)) return 0;
  for (const double v : {u.x, u.y, u.z, u.length, u.width, u.height, q.x, q.y, q.z, q.length, q.width, q.height}) {
    if (!text::isFinite(v)) return 0;
  }
  const bool nearX = u.x < q.x + q.length + s - e;
  const bool farX = u.x + u.length <= q.x + q.length + s + 2 * e;
  const bool nearY = q.y <= u.y + s + 2 * e && u.y < q.y + q.width + s - e;
  const bool farY = u.y + u.width <= q.y + q.width + s + 2 * e && u.y + u.width + s > q.y + e;
  return static_cast<std::uint8_t>((nearX && nearY ? 1 : 0) | (farX && nearY ? 2 : 0) | (nearX && farY ? 4 : 0) |
                                   (farX && farY ? 8 : 0));
}

}  // namespace straight_feed

using straight_feed::passesOpening;
using straight_feed::standsInCorridor;
using straight_feed::sweptBox;

namespace {

const CargoItem& rowOrPlain(const RowsById& rows, const Placement& p) {
  const CargoItem* row = rows.find(p.cargoId);
  return row != nullptr ? *row : missingRow();
}

// A lying roll k could be one side of the cradle of the lying roll u: same
// axis, below it and touching. Only then can ordering k complete u's cradle.
bool touchesFromBelow(const Placement& k, const CargoItem& rowK, const Placement& u, const CargoItem& rowU) {
  const Axis axis = cylinderAxisOf(u);
  if (axis == Axis::Z || cylinderAxisOf(k) != axis) return false;
  const Axis across = horizontalAcross(axis);
  const double kZ = k.z + k.height / 2;
  const double uZ = u.z + u.height / 2;
  if (!(kZ < uZ - kEpsilon)) return false;
  const double gap = hypot2(centerAlong(k, across) - centerAlong(u, across), kZ - uZ) - (radiusOf(rowK) + radiusOf(rowU));
  return std::abs(gap) < kRollContact;
}

struct FeedSettings {
  bool straight = false;
  double lift = 0, door = 0, ceiling = 0;
};

FeedSettings feedSettingsOf(const Project& project) {
  const Clearances c = clearancesOf(project);
  return {loadingModeOf(project) == LoadingMode::Straight, project.handlingLift.value_or(0.0), c.door, c.ceiling};
}

// Above the general packer's size: keep the present step order and check it.
std::optional<Message> keepStepOrder(std::vector<Placement>& units, const RowsById& rows, const Equipment& body,
                                     const FeedSettings& feed, MessageId failure) {
  std::vector<Placement> ordered = units;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Placement& a, const Placement& b) { return a.step < b.step; });
  const std::span<const Placement> all(ordered);
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const Placement& u = ordered[i];
    const CargoItem& row = rowOrPlain(rows, u);
    const std::span<const Placement> before = all.first(i);
    if (!isSupported(u, row, before, rows)) return Message{failure, {}};
    if (feed.straight && !straightFeedClear(u, row, body, before, rows, feed.lift, feed.door, feed.ceiling)) {
      return Message{failure, {}};
    }
  }
  for (std::size_t i = 0; i < ordered.size(); ++i) ordered[i].step = static_cast<std::int64_t>(i) + 1;
  units = std::move(ordered);
  return std::nullopt;
}

// The greedy order: of the units that stand on what is ordered (and, when
// straight, pass the door past it), the smallest x, then z, then y, then list
// order. Both properties change only when a unit is ordered, and only one
// way (support once found stays; a corridor once blocked stays blocked), so
// each pair is looked at once and the whole pass stays quadratic.
//
// Taking the deepest unit first can block a unit that had to go before it
// (a low box beside a lying roll stands in the roll's corridor, while the
// roll's round side leaves the box's corridor free). With `yielding` set,
// a unit is taken only while it stands in no remaining unit's corridor.
// That choice never spoils an order that still exists (a unit blocking
// nothing can go first in any of them, and support only grows), and the
// first unit of any existing order qualifies, so it finds an order whenever
// one exists.
std::optional<std::vector<std::size_t>> greedyOrder(const std::vector<Placement>& units,
                                                    const std::vector<const CargoItem*>& rowOf,
                                                    const std::vector<Placement>& swept, const RowsById& rows,
                                                    const Equipment& body, const FeedSettings& feed, bool yielding) {
  const std::size_t n = units.size();
  std::vector<char> supported(n, 0);
  std::vector<char> clear(n, 1);
  // blocking[k]: remaining units whose corridor unit k stands in.
  std::vector<std::size_t> blocking(yielding ? n : 0, 0);
  for (std::size_t i = 0; i < n; ++i) {
    supported[i] = units[i].z < kEpsilon ? 1 : 0;
    if (feed.straight) clear[i] = passesOpening(units[i], body, feed.lift, feed.door, feed.ceiling) ? 1 : 0;
  }
  auto corridorHolds = [&](std::size_t u, std::size_t k) {
    return u != k && standsInCorridor(swept[u], units[k], *rowOf[k], body.gap);
  };
  if (yielding) {
    for (std::size_t u = 0; u < n; ++u) {
      for (std::size_t k = 0; k < n; ++k) {
        if (corridorHolds(u, k)) ++blocking[k];
      }
    }
  }
  std::vector<char> done(n, 0);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<Placement> ordered;
  ordered.reserve(n);
  for (std::size_t step = 0; step < n; ++step) {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] != 0 || supported[i] == 0 || clear[i] == 0) continue;
      if (yielding && blocking[i] != 0) continue;
      if (best == n) {
        best = i;
        continue;
      }
      const Placement& a = units[i];
      const Placement& b = units[best];
      if (a.x < b.x || (a.x == b.x && (a.z < b.z || (a.z == b.z && a.y < b.y)))) best = i;
    }
    if (best == n) return std::nullopt;
    done[best] = 1;
    order.push_back(best);
    ordered.push_back(units[best]);
    const Placement& k = units[best];
    const CargoItem& rowK = *rowOf[best];
    if (yielding) {
      for (std::size_t j = 0; j < n; ++j) {
        if (done[j] == 0 && corridorHolds(best, j)) --blocking[j];
      }
    }
    const bool cradleMaker = isRollRow(rowK) && rowK.stackable && cylinderAxisOf(k) != Axis::Z;
    for (std::size_t i = 0; i < n; ++i) {
      if (done[i] != 0) continue;
      if (supported[i] == 0 && !rowOf[i]->floorOnly) {
        const Placement& u = units[i];
        if (std::abs(k.z + k.height - u.z) <= kEpsilon && holdsAlone(u, *rowOf[i], k, rowK)) {
          supported[i] = 1;
        } else if (cradleMaker && isRollRow(*rowOf[i]) && touchesFromBelow(k, rowK, u, *rowOf[i]) &&
                   !cradleIn(u, *rowOf[i], UnitList{ordered}, rows).empty()) {
          supported[i] = 1;
        }
      }
      if (feed.straight && clear[i] != 0 && standsInCorridor(swept[i], k, rowK, body.gap)) clear[i] = 0;
    }
  }
  return order;
}

// The greedy order, and when it stalls in straight loading the yielding one.
std::optional<Message> orderUnits(std::vector<Placement>& units, const RowsById& rows, const Equipment& body,
                                  const FeedSettings& feed, MessageId failure) {
  const std::size_t n = units.size();
  std::vector<const CargoItem*> rowOf(n);
  std::vector<Placement> swept;
  if (feed.straight) swept.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    rowOf[i] = &rowOrPlain(rows, units[i]);
    if (feed.straight) swept.push_back(sweptBox(units[i], body, feed.lift));
  }
  std::optional<std::vector<std::size_t>> order = greedyOrder(units, rowOf, swept, rows, body, feed, false);
  // Without straight feed nothing blocks: a stalled greedy order means that
  // no order exists.
  if (!order && feed.straight) order = greedyOrder(units, rowOf, swept, rows, body, feed, true);
  if (!order) return Message{failure, {}};
  std::vector<Placement> out;
  out.reserve(n);
  for (std::size_t s = 0; s < n; ++s) {
    out.push_back(std::move(units[(*order)[s]]));
    out.back().step = static_cast<std::int64_t>(s) + 1;
  }
  units = std::move(out);
  return std::nullopt;
}

bool aboveGeneralSize(std::size_t n) { return n > static_cast<std::size_t>(kPlanningLimits.maxGeneralSolverUnits); }

}  // namespace

bool straightFeedClear(const Placement& unit, const CargoItem& row, const Equipment& body,
                       std::span<const Placement> loaded, const RowsById& rows, double lift, double doorClearance,
                       double ceilingClearance) {
  (void)row;  // the swept box is a box whatever the unit's shape
  if (!passesOpening(unit, body, lift, doorClearance, ceilingClearance)) return false;
  const Placement swept = sweptBox(unit, body, lift);
  for (const Placement& other : loaded) {
    // Most loaded units are apart from the corridor; skip their row lookup.
    if (apartInZ(swept, other) || apartInX(swept, other, body.gap) || apartInY(swept, other, body.gap)) continue;
    if (standsInCorridor(swept, other, rowOrPlain(rows, other), body.gap)) return false;
  }
  return true;
}

Result<std::vector<Placement>, Message> straightFeedOrder(std::vector<Placement> units, const RowsById& rows,
                                                          const Equipment& body, const Project& project) {
  FeedSettings feed = feedSettingsOf(project);
  feed.straight = true;
  const MessageId failure = MessageId::StraightFeedSequenceNotFound;
  std::optional<Message> message = aboveGeneralSize(units.size()) ? keepStepOrder(units, rows, body, feed, failure)
                                                                  : orderUnits(units, rows, body, feed, failure);
  if (message) return std::move(*message);
  return units;
}

std::optional<Message> buildLoadingOrder(std::vector<Placement>& units, const RowsById& rows, const Project& project,
                                         std::size_t vehicle, const std::function<void()>& checkpoint) {
  if (checkpoint) checkpoint();
  const Equipment& body = containerAt(project, vehicle);
  if (loadingModeOf(project) == LoadingMode::Straight) {
    auto ordered = straightFeedOrder(units, rows, body, project);
    if (!ordered) return ordered.error();
    units = std::move(ordered).value();
    return std::nullopt;
  }
  const FeedSettings feed{};
  std::vector<Placement> work = units;
  std::optional<Message> message =
      aboveGeneralSize(work.size()) ? keepStepOrder(work, rows, body, feed, MessageId::LargeLayoutNeedsNewSupportOrder)
                                    : orderUnits(work, rows, body, feed, MessageId::LoadingSequenceSupportMissing);
  if (message) return message;
  units = std::move(work);
  return std::nullopt;
}

// ---- operations ------------------------------------------------------------------------

namespace {

using json::Array;
using json::Object;
using json::Value;

double numberOr(const Value& request, std::string_view key, double fallback) {
  const Value* v = request.find(key);
  if (v == nullptr) return fallback;
  const double* d = v->number();
  if (d == nullptr) throw std::runtime_error(std::string(key) + " must be a number");
  return *d;
}

std::size_t vehicleOf(const Value& request, const Project& project) {
  const double v = numberOr(request, "vehicle", 0);
  if (!text::isSafeInteger(v) || v < 0 || v >= static_cast<double>(vehicleCount(project))) {
    throw std::runtime_error("vehicle must be an index of the project's vehicles");
  }
  return static_cast<std::size_t>(v);
}

Value messageValue(const Message& message) {
  Value entry = toJson(message);
  if (definition(message.id).rendered) entry.asObject().set("rendered", true);
  entry.asObject().set("text", messageText(message));
  return entry;
}

std::string orderAnswer(const Result<std::vector<Placement>, Message>& result) {
  Object out;
  if (!result) {
    out.set("message", messageValue(result.error()));
  } else {
    Array items;
    items.reserve(result.value().size());
    for (const Placement& p : result.value()) items.push_back(toJson(p));
    out.set("placements", std::move(items));
  }
  return canonicalJson(out);
}

}  // namespace

std::string planLoadingOrderOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  std::vector<Placement> units = placementsOf(member(request, "placements"), "placements");
  const RowsById rows(project.cargo);
  const std::optional<Message> message = buildLoadingOrder(units, rows, project, vehicleOf(request, project));
  if (message) return orderAnswer(*message);
  return orderAnswer(std::move(units));
}

std::string planStraightFeedOrderOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  std::vector<Placement> units = placementsOf(member(request, "placements"), "placements");
  const RowsById rows(project.cargo);
  const Equipment& body = containerAt(project, vehicleOf(request, project));
  return orderAnswer(straightFeedOrder(std::move(units), rows, body, project));
}

std::string planStraightFeedClearOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const Project project = take(readProject(member(request, "project")), "project");
  const Placement unit = take(readPlacement(member(request, "unit")), "unit");
  const std::vector<Placement> loaded = placementsOf(member(request, "loaded"), "loaded");
  const RowsById rows(project.cargo);
  const Equipment& body = containerAt(project, vehicleOf(request, project));
  Object out;
  out.set("clear", straightFeedClear(unit, rowOrPlain(rows, unit), body, loaded, rows, numberOr(request, "lift", 0),
                                     numberOr(request, "doorClearance", 0), numberOr(request, "ceilingClearance", 0)));
  return canonicalJson(out);
}

}  // namespace qb::engine
