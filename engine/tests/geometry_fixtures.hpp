#pragma once
// Small builders for geometry tests: rows, placements, bodies and projects.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/records.hpp"

namespace qb::engine::testing {

inline CargoItem boxRow(std::string id, double l, double w, double h) {
  CargoItem row;
  row.id = std::move(id);
  row.name = "Box";
  row.length = l;
  row.width = w;
  row.height = h;
  row.quantity = 1;
  row.weight = 10.0;
  row.shape = Shape::Box;
  row.color = "#e7a35d";
  row.upright = true;
  row.stackable = true;
  return row;
}

// A cylinder of diameter d and length h along its own axis.
inline CargoItem cylinderRow(std::string id, double d, double h, std::optional<CylinderKind> kind) {
  CargoItem row = boxRow(std::move(id), d, d, h);
  row.shape = Shape::Cylinder;
  row.cylinderKind = kind;
  return row;
}
inline CargoItem rollRow(std::string id, double d, double h) {
  return cylinderRow(std::move(id), d, h, CylinderKind::Roll);
}

// A placed unit of the row with the given id; `n` makes the unit id.
inline Placement unit(const std::string& rowId, int n, double x, double y, double z, double l, double w, double h,
                      std::optional<Axis> axis = std::nullopt) {
  Placement p;
  p.cargoId = rowId;
  p.instance = n;
  p.unitId = unitIdOf(rowId, n);
  p.x = x;
  p.y = y;
  p.z = z;
  p.length = l;
  p.width = w;
  p.height = h;
  p.step = n;
  p.cylinderAxis = axis;
  return p;
}

// A placed unit of a row in its first orientation (row sizes as they are).
inline Placement unitOf(const CargoItem& row, int n, double x, double y, double z) {
  return unit(row.id, n, x, y, z, row.length, row.width, row.height,
              row.shape == Shape::Cylinder ? std::optional<Axis>(Axis::Z) : std::nullopt);
}
// A lying roll along `axis` (X or Y).
inline Placement lyingRoll(const CargoItem& row, int n, Axis axis, double along, double across, double z) {
  const double d = row.length;
  const double h = row.height;
  return axis == Axis::X ? unit(row.id, n, along, across, z, h, d, d, Axis::X)
                         : unit(row.id, n, across, along, z, d, h, d, Axis::Y);
}

inline Equipment body(double l, double w, double h, double gap = 0) {
  Equipment e;
  e.preset = "custom";
  e.name = "Body";
  e.length = l;
  e.width = w;
  e.height = h;
  e.doorWidth = w;
  e.doorHeight = h;
  e.payload = 100000;
  e.count = 1;
  e.gap = gap;
  return e;
}

inline Project projectWith(std::vector<CargoItem> rows, Equipment equipment) {
  Project p;
  p.id = "p";
  p.name = "Project";
  p.updatedAt = "2025-01-01T00:00:00.000Z";
  p.cargo = std::move(rows);
  p.equipment = std::move(equipment);
  return p;
}

}  // namespace qb::engine::testing
