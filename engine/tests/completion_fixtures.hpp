#pragma once
// The project the greedy passes leave a third of: 40′ High Cube, pallets
// that do not stack on one another, crates too wide for a pallet's top and
// drums. Every unit fits when the pallets run crosswise along one wall.
#include "catalog/catalog.hpp"
#include "records/records.hpp"
#include "geometry_fixtures.hpp"

namespace qb::engine::testing {

inline Project palletsCratesDrums() {
  CargoItem pallets = boxRow("pallets", 120, 80, 140);
  pallets.name = "Euro pallets";
  pallets.quantity = 20;
  pallets.weight = 450.0;
  CargoItem crates = boxRow("crates", 100, 100, 90);
  crates.name = "Wooden crates";
  crates.quantity = 12;
  crates.weight = 300.0;
  CargoItem drums = cylinderRow("drums", 60, 90, CylinderKind::Bucket);
  drums.name = "Steel drums";
  drums.quantity = 6;
  drums.weight = 180.0;
  drums.stackable = false;
  Equipment hc = findCatalogPreset("40hc")->equipment;
  hc.count = 1;
  return projectWith({pallets, crates, drums}, hc);
}

}  // namespace qb::engine::testing
