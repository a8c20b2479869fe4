// The completion of a packing run that left units over. The greedy pass
// commits each unit to the best position it sees then; what it cannot see is
// a layout that serves the rows after it (a row turned the other way, a lane
// of one row along a wall that leaves a strip of the right width for the
// next, boxes already stacked into columns). Each construction here is such
// a start, handed to the same greedy pass: lanes as pinned units, turned
// rows and columns as rows of a copy of the project, mapped back to the
// project's own rows afterwards. The judge is the plan verifier, against the
// project as it is, so a construction can never bring in what the project
// forbids.
#include "packing/completion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "records/fingerprint.hpp"
#include "packing/loading_order.hpp"
#include "analysis/verifier.hpp"
#include "packing/pass.hpp"

namespace qb::engine::packing_detail {
namespace {

// Past this the run ends whatever budget is left: a stop for a machine far
// slower than any the budget was set for, never reached in normal work.
constexpr double kSafetyStopMs = 20'000;
// Unit placements the completion may spend, over all its constructions.
constexpr std::int64_t kPlacementBudget = 8'000;
constexpr std::size_t kMinAttempts = 8, kMaxAttempts = 48;
// Marks the id of a column row of the working copy; no row id of a valid
// project holds a control character.
constexpr char kColumnMark = '\x1f';

std::int64_t unitsOf(const Project& project) {
  std::int64_t n = 0;
  for (const CargoItem& row : project.cargo) n += row.quantity;
  return n;
}

double placedVolume(const RowsById& rows, const std::vector<Placement>& placements) {
  double sum = 0;
  for (const Placement& p : placements) {
    if (const CargoItem* row = rows.find(p.cargoId)) sum += unitVolume(*row);
  }
  return sum;
}

// The packer's own rule: more units, or as many with a larger placed volume.
bool better(const RowsById& rows, const PassResult& a, const PassResult& b) {
  if (a.placements.size() != b.placements.size()) return a.placements.size() > b.placements.size();
  return placedVolume(rows, a.placements) > placedVolume(rows, b.placements);
}

bool plainBox(const CargoItem& row) { return row.shape == Shape::Box && !row.massCenter && !row.pallet; }

// A start the greedy pass builds on.
struct Construction {
  enum class Kind { Lane, Turned, Columns } kind;
  std::size_t row = 0;          // the row (index into the project's cargo); Turned: all rows when npos
  std::size_t orientation = 0;  // Lane: which allowed orientation
  bool farSide = false;         // Lane: along the far side wall instead of the near one
};
constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// The working copy of the project for one construction, and how its rows
// map back.
struct Working {
  Project project;
  // Column rows: index into project.cargo of the copy → source row index, k.
  struct Column {
    std::size_t source;
    std::int64_t height;     // boxes per column
    std::int64_t columns;    // columns in the copy's row
  };
  std::vector<std::optional<Column>> columnOf;  // per row of the copy
};

std::set<std::string> pinnedUnits(const Project& project) {
  std::set<std::string> out;
  if (project.fixedPlacements) {
    for (const Placement& p : *project.fixedPlacements) out.insert(p.unitId);
  }
  return out;
}

bool rowHasPins(const Project& project, const std::string& rowId) {
  if (!project.fixedPlacements) return false;
  return std::any_of(project.fixedPlacements->begin(), project.fixedPlacements->end(),
                     [&](const Placement& p) { return p.cargoId == rowId; });
}

// A lane of the row along one side wall of the first vehicle, from the
// closed end, as pinned units of the copy. Nothing when not even one unit
// of it stands there.
std::optional<Working> laneOf(const Project& project, const Construction& c, const std::set<std::string>& pinned) {
  const CargoItem& row = project.cargo[c.row];
  const std::vector<OrientedSize> orientations = allowedOrientations(row);
  if (c.orientation >= orientations.size() || vehicleCount(project) < 1) return std::nullopt;
  const OrientedSize& o = orientations[c.orientation];
  const Equipment& body = containerAt(project, 0);
  if (!passesSizeTests(o, body)) return std::nullopt;
  const Clearances cl = clearancesOf(project);
  const RowsById rows(project.cargo);
  std::vector<Placement> units = project.fixedPlacements.value_or(std::vector<Placement>{});
  std::vector<Placement> vehicleUnits;
  double mass = 0;
  for (const Placement& p : units) {
    if (p.container != 0) continue;
    vehicleUnits.push_back(p);
    if (const CargoItem* r = rows.find(p.cargoId)) mass += knownMass(*r);
  }
  const double y = c.farSide ? body.width - cl.wall - o.width : cl.wall;
  const double step = o.length + body.gap;
  if (!(step > 0)) return std::nullopt;
  std::size_t added = 0;
  double x = cl.wall;
  for (std::int64_t instance = 1; instance <= row.quantity; ++instance) {
    const std::string id = unitIdOf(row.id, instance);
    if (pinned.count(id) != 0) continue;
    bool placed = false;
    while (!placed && x + o.length <= body.length - cl.wall + kEpsilon) {
      Placement p;
      p.unitId = id;
      p.cargoId = row.id;
      p.instance = instance;
      p.container = 0;
      p.x = x;
      p.y = y;
      p.z = 0;
      p.step = 0;
      applyOrientation(p, o);
      x += step;
      if (mass + knownMass(row) > body.payload + kEpsilon) return std::nullopt;
      if (!fitsAt(p, row, body, vehicleUnits, rows, project)) continue;
      mass += knownMass(row);
      vehicleUnits.push_back(p);
      units.push_back(std::move(p));
      placed = true;
      ++added;
    }
    if (!placed) break;
  }
  if (added == 0) return std::nullopt;
  Working w{project, {}};
  w.project.fixedPlacements = std::move(units);
  w.columnOf.assign(w.project.cargo.size(), std::nullopt);
  return w;
}

// Every plain box row (or the one row) with its footprint turned, so that
// the turned orientation comes first and wins the ties.
std::optional<Working> turnedOf(const Project& project, const Construction& c) {
  Working w{project, {}};
  bool any = false;
  for (std::size_t i = 0; i < w.project.cargo.size(); ++i) {
    CargoItem& row = w.project.cargo[i];
    if (c.row != kAllRows && c.row != i) continue;
    if (!plainBox(row) || row.length == row.width) continue;
    std::swap(row.length, row.width);
    any = true;
  }
  if (!any) return std::nullopt;
  w.columnOf.assign(w.project.cargo.size(), std::nullopt);
  return w;
}

// The number of boxes of a row that stand on one another in one column:
// as high as the body, its door and the row's top load allow.
std::int64_t columnHeight(const Project& project, const CargoItem& row) {
  if (!plainBox(row) || !row.stackable || row.floorOnly || !(row.height > 0)) return 1;
  const Clearances cl = clearancesOf(project);
  double room = std::numeric_limits<double>::infinity();
  for (std::int64_t v = 0; v < vehicleCount(project); ++v) {
    const Equipment& body = containerAt(project, static_cast<std::size_t>(v));
    room = std::min({room, body.height - cl.ceiling, body.doorHeight - cl.door});
  }
  if (!std::isfinite(room)) return 1;
  std::int64_t k = static_cast<std::int64_t>(std::floor((room + kEpsilon) / row.height));
  if (const std::optional<double> limit = topLoadLimit(row)) {
    const double w = knownMass(row);
    if (!row.weight) return 1;
    if (w > 0) k = std::min<std::int64_t>(k, 1 + static_cast<std::int64_t>(std::floor((*limit + kEpsilon) / w)));
  }
  return std::clamp<std::int64_t>(k, 1, row.quantity);
}

// The row (or every row) stacked into columns of equal boxes before it is
// placed; the boxes left over stay single.
std::optional<Working> columnsOf(const Project& project, const Construction& c) {
  Working w{project, {}};
  w.project.cargo.clear();
  bool any = false;
  for (std::size_t i = 0; i < project.cargo.size(); ++i) {
    const CargoItem& row = project.cargo[i];
    const std::int64_t k = (c.row == kAllRows || c.row == i) && !rowHasPins(project, row.id)
                               ? columnHeight(project, row)
                               : 1;
    const std::int64_t columns = k > 1 ? row.quantity / k : 0;
    if (columns == 0) {
      w.project.cargo.push_back(row);
      w.columnOf.push_back(std::nullopt);
      continue;
    }
    any = true;
    CargoItem column = row;
    column.id = row.id + kColumnMark;
    column.quantity = columns;
    column.height = row.height * static_cast<double>(k);
    if (row.weight) column.weight = *row.weight * static_cast<double>(k);
    if (const std::optional<double> limit = topLoadLimit(row)) {
      column.maxTopLoad = std::optional<double>(*limit - knownMass(row) * static_cast<double>(k - 1));
    }
    column.rotation = Rotation::Horizontal;
    column.upright = true;
    w.project.cargo.push_back(std::move(column));
    w.columnOf.push_back(Working::Column{i, k, columns});
    if (row.quantity > columns * k) {
      CargoItem rest = row;
      rest.quantity = row.quantity - columns * k;
      w.project.cargo.push_back(std::move(rest));
      w.columnOf.push_back(std::nullopt);
    }
  }
  if (!any) return std::nullopt;
  return w;
}

std::optional<Working> workingOf(const Project& project, const Construction& c, const std::set<std::string>& pinned) {
  switch (c.kind) {
    case Construction::Kind::Lane:
      return laneOf(project, c, pinned);
    case Construction::Kind::Turned:
      return turnedOf(project, c);
    case Construction::Kind::Columns:
      return columnsOf(project, c);
  }
  return std::nullopt;
}

// The greedy pass's result on the copy in the project's own rows: column
// units become their boxes, the steps are built anew when any did.
PassResult mapBack(const Project& project, const Working& w, PassResult result, const Checkpoint& checkpoint) {
  bool columns = false;
  for (const auto& c : w.columnOf) columns = columns || c.has_value();
  if (!columns) return result;
  // Which copy row a placement's id names, and the source instance offset of a leftover row.
  auto copyIndex = [&](const std::string& id) -> std::size_t {
    for (std::size_t i = 0; i < w.project.cargo.size(); ++i) {
      if (w.project.cargo[i].id == id) return i;
    }
    return kAllRows;
  };
  auto leftoverOffset = [&](const std::string& id) -> std::int64_t {
    for (const auto& c : w.columnOf) {
      if (c && project.cargo[c->source].id == id) return c->height * c->columns;
    }
    return 0;
  };
  const RowsById rows(project.cargo);
  auto noFitText = [&](const CargoItem& row) {
    bool fits = false;
    for (std::int64_t v = 0; v < vehicleCount(project) && !fits; ++v) {
      for (const OrientedSize& o : allowedOrientations(row)) {
        fits = fits || passesSizeTests(o, containerAt(project, static_cast<std::size_t>(v)));
      }
    }
    return renderSource(Message{fits ? MessageId::PackNoLocationFound : MessageId::PackDoesNotFitDimensions, {}});
  };
  PassResult out;
  const std::size_t vehicles = static_cast<std::size_t>(std::max<std::int64_t>(0, vehicleCount(project)));
  std::vector<std::vector<Placement>> perVehicle(vehicles);
  for (Placement& p : result.placements) {
    const std::size_t i = copyIndex(p.cargoId);
    const auto& column = i < w.columnOf.size() ? w.columnOf[i] : std::nullopt;
    const auto v = static_cast<std::size_t>(p.container);
    if (!column) {
      if (i != kAllRows) p.instance += leftoverOffset(p.cargoId);
      p.unitId = unitIdOf(p.cargoId, p.instance);
      perVehicle[v].push_back(std::move(p));
      continue;
    }
    const CargoItem& source = project.cargo[column->source];
    for (std::int64_t k = 0; k < column->height; ++k) {
      Placement box = p;
      box.cargoId = source.id;
      box.instance = (p.instance - 1) * column->height + k + 1;
      box.unitId = unitIdOf(source.id, box.instance);
      box.height = source.height;
      box.z = p.z + source.height * static_cast<double>(k);
      perVehicle[v].push_back(std::move(box));
    }
  }
  for (UnplacedUnit& u : result.unplaced) {
    const std::size_t i = copyIndex(u.cargoId);
    const auto& column = i < w.columnOf.size() ? w.columnOf[i] : std::nullopt;
    if (!column) {
      u.instance += leftoverOffset(u.cargoId);
      out.unplaced.push_back(std::move(u));
      continue;
    }
    const CargoItem& source = project.cargo[column->source];
    const std::string reason = noFitText(source);
    for (std::int64_t k = 0; k < column->height; ++k) {
      out.unplaced.push_back({source.id, (u.instance - 1) * column->height + k + 1, reason});
    }
  }
  for (std::size_t v = 0; v < vehicles; ++v) {
    if (auto failure = buildLoadingOrder(perVehicle[v], rows, project, v, checkpoint)) {
      throw PackingRefused({*failure});
    }
    for (Placement& p : perVehicle[v]) out.placements.push_back(std::move(p));
  }
  return out;
}

// The constructions in the order they are tried: every row at once in
// columns and turned, then lanes of the rows that cover the most floor
// first, then each row turned and in columns alone.
std::vector<Construction> constructionsOf(const Project& project) {
  std::vector<std::size_t> byFloor(project.cargo.size());
  for (std::size_t i = 0; i < byFloor.size(); ++i) byFloor[i] = i;
  auto floorOf = [&](std::size_t i) {
    const CargoItem& r = project.cargo[i];
    return r.length * r.width * static_cast<double>(r.quantity);
  };
  std::stable_sort(byFloor.begin(), byFloor.end(), [&](std::size_t a, std::size_t b) { return floorOf(a) > floorOf(b); });

  std::vector<Construction> out;
  out.push_back({Construction::Kind::Columns, kAllRows, 0, false});
  out.push_back({Construction::Kind::Turned, kAllRows, 0, false});
  for (const std::size_t i : byFloor) {
    const CargoItem& row = project.cargo[i];
    if (row.shape != Shape::Box || row.quantity < 2) continue;
    const std::vector<OrientedSize> orientations = allowedOrientations(row);
    std::vector<std::pair<double, double>> footprints;
    for (std::size_t o = 0; o < orientations.size(); ++o) {
      const std::pair<double, double> f{orientations[o].length, orientations[o].width};
      if (std::find(footprints.begin(), footprints.end(), f) != footprints.end()) continue;
      footprints.push_back(f);
      for (const bool far : {false, true}) out.push_back({Construction::Kind::Lane, i, o, far});
    }
  }
  for (const std::size_t i : byFloor) {
    if (plainBox(project.cargo[i])) out.push_back({Construction::Kind::Turned, i, 0, false});
  }
  for (const std::size_t i : byFloor) {
    if (columnHeight(project, project.cargo[i]) > 1) out.push_back({Construction::Kind::Columns, i, 0, false});
  }
  return out;
}

// The greedy pass of a construction, or nothing once it is known not to
// beat `kept`:
// - a turned row changes only the order in which that row's orientations
//   are tried (the same sizes, no orientation codes for a plain box), so the
//   pass repeats the known pass of its number as long as the row's units go
//   where they went there, and the kept plan is at least as good as that;
//   the rows it meets before that row as the known pass did, it takes from
//   the known pass unsearched;
// - without columns a unit of the copy is a unit of the project, so a pass
//   that has left more units over than the kept plan could still place
//   ends with fewer placed.
std::optional<PassResult> passOf(const Project& project, const Working& w, const Construction& c, int pass,
                                 const PassResult& kept, const CompletionSettings& settings) {
  if (!settings.cutoffs) return greedyPass(w.project, pass, settings.rowOrder, settings.checkpoint);
  PassCutoff cutoff;
  std::optional<RepeatedRow> repeated;
  if (c.kind == Construction::Kind::Turned && c.row != kAllRows && settings.knownPasses != nullptr &&
      !rowHasPins(project, project.cargo[c.row].id)) {
    const auto known = settings.knownPasses->find(pass);
    if (known != settings.knownPasses->end()) {
      const std::string& rowId = project.cargo[c.row].id;
      const std::vector<CargoItem> knownOrder = passOrder(project, pass, settings.rowOrder);
      const std::vector<CargoItem> order = passOrder(w.project, pass, settings.rowOrder);
      std::size_t same = 0;
      while (same < order.size() && same < knownOrder.size() && order[same].id != rowId &&
             order[same] == knownOrder[same]) {
        ++same;
      }
      repeated.emplace(rowId, known->second, same);
      cutoff.repeated = &*repeated;
    }
  }
  if (c.kind != Construction::Kind::Columns) {
    const auto units = static_cast<std::size_t>(unitsOf(w.project));
    if (units >= kept.placements.size()) cutoff.maxUnplaced = units - kept.placements.size();
  }
  std::optional<PassResult> result = greedyPassWithCutoff(w.project, pass, settings.rowOrder, settings.checkpoint, cutoff);
  if (!result && settings.cutShort != nullptr) ++*settings.cutShort;
  return result;
}

}  // namespace

std::size_t completionBudget(std::int64_t units) {
  const std::int64_t n = std::max<std::int64_t>(1, units);
  return std::clamp<std::size_t>(static_cast<std::size_t>(kPlacementBudget / n), kMinAttempts, kMaxAttempts);
}

bool floorFirstHolds(const Project& project, const std::vector<Placement>& placements) {
  if (!floorFirstOf(project)) return true;
  const RowsById rows(project.cargo);
  const Clearances cl = clearancesOf(project);
  const CandidateSettings settings{true, cl.wall, cl.door, loadingModeOf(project) == LoadingMode::Straight};
  const std::size_t vehicles = static_cast<std::size_t>(std::max<std::int64_t>(0, vehicleCount(project)));
  std::vector<std::vector<Placement>> units(vehicles);
  std::vector<double> mass(vehicles, 0);
  for (const Placement& p : placements) {
    if (p.container < 0 || static_cast<std::size_t>(p.container) >= vehicles) continue;
    units[static_cast<std::size_t>(p.container)].push_back(p);
    if (const CargoItem* r = rows.find(p.cargoId)) mass[static_cast<std::size_t>(p.container)] += knownMass(*r);
  }
  // One question per row and vehicle: whether the floor offers a place to
  // any unit of it; the unit asked about stands above the floor on a unit
  // that covers its footprint, so leaving it out frees no floor.
  std::set<std::string> asked;
  for (const Placement& p : placements) {
    if (!(p.z >= kEpsilon) || !asked.insert(p.cargoId).second) continue;
    const CargoItem* row = rows.find(p.cargoId);
    if (row == nullptr) continue;
    for (std::size_t v = 0; v < vehicles; ++v) {
      const Equipment& body = containerAt(project, v);
      const bool own = p.container == static_cast<std::int64_t>(v);
      if (!own && mass[v] + knownMass(*row) > body.payload + kEpsilon) continue;
      for (const OrientedSize& o : allowedOrientations(*row)) {
        if (!passesSizeTests(o, body)) continue;
        for (const Point3& c : candidatePoints(o, *row, body, units[v], rows, settings)) {
          if (c.z >= kEpsilon) continue;
          Placement q = p;
          q.container = static_cast<std::int64_t>(v);
          applyOrientation(q, o);
          q.x = c.x;
          q.y = c.y;
          q.z = 0;
          if (fitsAt(q, *row, body, units[v], rows, project)) return false;
        }
      }
    }
  }
  return true;
}

PassResult completePacking(const Project& project, PassResult kept, const CompletionSettings& settings) {
  if (kept.unplaced.empty() || settings.passes.empty()) return kept;
  const auto now = [&] { return settings.clock ? settings.clock() : 0.0; };
  const double started = now();
  const RowsById rows(project.cargo);
  const std::set<std::string> pinned = pinnedUnits(project);
  const std::string fingerprint = planFingerprint(project);
  const std::size_t budget = settings.maxAttempts != 0 ? settings.maxAttempts : completionBudget(unitsOf(project));
  const std::vector<Construction> constructions = constructionsOf(project);

  std::int64_t attempts = 0;
  // Every construction with the first pass, then with the next, and so on:
  // the cheap breadth first, so that a small budget still sees every kind.
  for (const int pass : settings.passes) {
    for (const Construction& c : constructions) {
      if (kept.unplaced.empty() || static_cast<std::size_t>(attempts) >= budget) return kept;
      if (settings.clock && now() - started >= kSafetyStopMs) return kept;
      if (settings.checkpoint) settings.checkpoint();
      std::optional<Working> w = workingOf(project, c, pinned);
      if (!w) continue;
      ++attempts;
      if (settings.progress) settings.progress(attempts);
      PassResult candidate;
      try {
        std::optional<PassResult> result = passOf(project, *w, c, pass, kept, settings);
        if (!result) continue;  // known not to beat the kept plan
        candidate = mapBack(project, *w, std::move(*result), settings.checkpoint);
      } catch (const PackingRefused&) {
        continue;  // no loading order for this construction
      }
      if (!better(rows, candidate, kept)) continue;
      Plan plan;
      plan.placements = candidate.placements;
      plan.unplaced = candidate.unplaced;
      plan.fingerprint = fingerprint;
      plan.floorFirst = floorFirstOf(project);
      if (!verifyPlan(project, plan) || !floorFirstHolds(project, plan.placements)) continue;
      kept = std::move(candidate);
    }
  }
  return kept;
}

}  // namespace qb::engine::packing_detail
