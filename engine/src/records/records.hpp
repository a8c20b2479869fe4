#pragma once
// The records folder: the planning records and what stands next to them. The
// project, its rows, bodies and plan with the planning limits (records.hpp);
// their strict reading and ordered writing as JSON (json.hpp; reading.hpp
// holds the primitives the readers of each record family in
// reading_<family>.cpp share, writing.cpp the writer), the record checks the
// interface runs on their own (checks.hpp), the plan fingerprint
// (fingerprint.hpp), new records and demo projects (seeds.hpp), unit codes and
// their normaliser (unit_codes.hpp) and SHA-256 (sha256.hpp).
//
// Planning records: the project, its cargo rows and bodies, the plan computed
// for it, and the records hung on them; the planning limits; and the small
// measures every part of the engine shares.
//
// Units: cm, kg, m³ (volumes), m² (floor areas), cm² (bearing areas), daN,
// degrees, g. Texts are engine strings (see text/text.hpp); their bounds count
// UTF-16 code units. Optional members are std::optional so that absent stays
// apart from present; members that may be null are Nullable (nullopt = null).
// Reading and writing JSON: records/json.hpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/messages.hpp"
#include "text/text.hpp"

namespace qb::engine {

// ---- planning limits ------------------------------------------------------------

struct PlanningLimits {
  // Units in a project (pallet contents counted as their source units),
  // placements in a plan, pinned units, unit code bindings.
  std::int64_t maxProjectUnits;
  // Cargo rows in a project; pallet numbers 1..this.
  std::int64_t maxCargoRows;
  // Largest unit count the general packer accepts; above it the grid solver
  // plans alone, layouts take the large check and keep their stored order.
  std::int64_t maxGeneralSolverUnits;
  // A single-row project with at least this many units tries the grid solver first.
  std::int64_t homogeneousMinQuantity;
  friend bool operator==(const PlanningLimits&, const PlanningLimits&) = default;
};

// Safe integers above zero, general solver units, rows within project units,
// the grid threshold within general solver units.
constexpr bool planningLimitsConsistent(const PlanningLimits& l) noexcept {
  constexpr std::int64_t kMaxSafe = 9007199254740991;
  for (const std::int64_t v : {l.maxProjectUnits, l.maxCargoRows, l.maxGeneralSolverUnits, l.homogeneousMinQuantity}) {
    if (v <= 0 || v > kMaxSafe) return false;
  }
  return l.maxGeneralSolverUnits <= l.maxProjectUnits && l.maxCargoRows <= l.maxProjectUnits &&
         l.homogeneousMinQuantity <= l.maxGeneralSolverUnits;
}

inline constexpr PlanningLimits kPlanningLimits{2500, 500, 500, 128};
static_assert(planningLimitsConsistent(kPlanningLimits), "Invalid planning limits configuration");

// The message that stops the engine from loading, when the limits break their rules.
std::optional<Message> checkPlanningLimits(const PlanningLimits& limits);

// ---- enumerations -----------------------------------------------------------------

enum class UnitSystem : std::uint8_t { Metric, Imperial };
enum class Locale : std::uint8_t { En, Ru, ZhCn, Es, De, Pl, Uk, Ro, Lt, Nb, Nl, Fr };
enum class Strategy : std::uint8_t { Compact, Balanced };
enum class Distribution : std::uint8_t { Volume, Weight, Combined };
enum class OrderMode : std::uint8_t { Auto, List };
enum class LoadingMode : std::uint8_t { Geometry, Straight };
enum class Shape : std::uint8_t { Box, Cylinder };
enum class Rotation : std::uint8_t { Horizontal, All };
enum class CylinderKind : std::uint8_t { Bucket, Roll };
enum class Axis : std::uint8_t { X, Y, Z };
enum class PalletPreset : std::uint8_t { Eur12080, Metric120100, Us4840, Custom };
enum class CodeKind : std::uint8_t { Sscc, Barcode };
enum class AxleKind : std::uint8_t { Semitrailer, Rigid, Trailer };
enum class BalanceProfileKind : std::uint8_t { Ctu2014, Custom };
enum class SecuringProfile : std::uint8_t { IruRoadTopOver2014 };
enum class FleetObjective : std::uint8_t { Units, Cost };

// Stored texts of each enumeration, in enumerator order.
template <class E>
struct EnumTexts;
template <> struct EnumTexts<UnitSystem> { static constexpr std::array<std::string_view, 2> texts{"metric", "imperial"}; };
template <> struct EnumTexts<Locale> {
  static constexpr std::array<std::string_view, 12> texts{"en", "ru", "zh-CN", "es", "de", "pl",
                                                          "uk", "ro", "lt",    "nb", "nl", "fr"};
};
template <> struct EnumTexts<Strategy> { static constexpr std::array<std::string_view, 2> texts{"compact", "balanced"}; };
template <> struct EnumTexts<Distribution> {
  static constexpr std::array<std::string_view, 3> texts{"volume", "weight", "combined"};
};
template <> struct EnumTexts<OrderMode> { static constexpr std::array<std::string_view, 2> texts{"auto", "list"}; };
template <> struct EnumTexts<LoadingMode> { static constexpr std::array<std::string_view, 2> texts{"geometry", "straight"}; };
template <> struct EnumTexts<Shape> { static constexpr std::array<std::string_view, 2> texts{"box", "cylinder"}; };
template <> struct EnumTexts<Rotation> { static constexpr std::array<std::string_view, 2> texts{"horizontal", "all"}; };
template <> struct EnumTexts<CylinderKind> { static constexpr std::array<std::string_view, 2> texts{"bucket", "roll"}; };
template <> struct EnumTexts<Axis> { static constexpr std::array<std::string_view, 3> texts{"x", "y", "z"}; };
template <> struct EnumTexts<PalletPreset> {
  static constexpr std::array<std::string_view, 4> texts{"eur12080", "metric120100", "us4840", "custom"};
};
template <> struct EnumTexts<CodeKind> { static constexpr std::array<std::string_view, 2> texts{"sscc", "barcode"}; };
template <> struct EnumTexts<AxleKind> {
  static constexpr std::array<std::string_view, 3> texts{"semitrailer", "rigid", "trailer"};
};
template <> struct EnumTexts<BalanceProfileKind> { static constexpr std::array<std::string_view, 2> texts{"ctu-2014", "custom"}; };
template <> struct EnumTexts<SecuringProfile> {
  static constexpr std::array<std::string_view, 1> texts{"iru-2014-road-top-over"};
};
template <> struct EnumTexts<FleetObjective> { static constexpr std::array<std::string_view, 2> texts{"units", "cost"}; };

template <class E>
constexpr std::string_view toText(E e) noexcept {
  return EnumTexts<E>::texts[static_cast<std::size_t>(e)];
}
template <class E>
constexpr std::optional<E> fromText(std::string_view s) noexcept {
  for (std::size_t i = 0; i < EnumTexts<E>::texts.size(); ++i) {
    if (EnumTexts<E>::texts[i] == s) return static_cast<E>(i);
  }
  return std::nullopt;
}

// ---- records ------------------------------------------------------------------------

// A member that is always present but may be null (nullopt = null).
template <class T>
using Nullable = std::optional<T>;
// A member that may be absent, null or set.
template <class T>
using OptionalNullable = std::optional<std::optional<T>>;

struct Point3 {
  double x = 0, y = 0, z = 0;
  friend bool operator==(const Point3&, const Point3&) = default;
};

// Technological gaps, cm.
struct Clearances {
  double wall = 0, ceiling = 0, door = 0;
  friend bool operator==(const Clearances&, const Clearances&) = default;
};

// One placed unit; also a pinned unit of a project.
struct Placement {
  std::string unitId;   // row id, ":", instance
  std::string cargoId;  // row of the unit
  std::int64_t instance = 1;
  std::int64_t container = 0;  // 0-based vehicle index
  double x = 0, y = 0, z = 0;  // corner nearest the origin
  double length = 0, width = 0, height = 0;  // extent along X, Y, Z
  std::int64_t step = 1;  // loading step within its vehicle, 1 = first
  std::optional<Axis> cylinderAxis;            // absent = Z (standing)
  std::optional<std::string> orientationCode;  // absent = "xyz:+++"
  friend bool operator==(const Placement&, const Placement&) = default;
};

struct PalletSpec {
  PalletPreset preset = PalletPreset::Custom;
  double length = 0, width = 0, deckHeight = 0;
  Nullable<double> tareWeight;
  double maxHeight = 0;  // including the deck
  double maxGrossWeight = 0;
  double gap = 0;
  friend bool operator==(const PalletSpec&, const PalletSpec&) = default;
};

struct PalletItem;

// An assembled pallet (version 1).
struct PalletRecord {
  std::int64_t number = 1;
  PalletSpec spec;
  std::vector<PalletItem> items;
  double knownWeight = 0;
  Nullable<double> weight;
  Nullable<Point3> massCenter;  // pallet coordinates, origin at the deck corner on the ground
  friend bool operator==(const PalletRecord&, const PalletRecord&) = default;
};

// One cargo row; also an item of the workspace catalogue.
struct CargoItem {
  std::string id;
  std::string name;
  double length = 0, width = 0, height = 0;  // cylinder: diameter, diameter, length along its axis
  std::int64_t quantity = 1;
  Nullable<double> weight;  // kg per unit; null = unknown
  Shape shape = Shape::Box;
  std::string color;
  bool upright = false, stackable = false, floorOnly = false;
  std::string note;
  OptionalNullable<double> maxTopLoad;    // absent or null = no limit
  std::optional<std::int64_t> unloadOrder;  // 0 or absent = not set
  std::optional<Rotation> rotation;
  std::optional<CylinderKind> cylinderKind;
  std::optional<Point3> massCenter;  // from the row's corner, unrotated axes
  std::optional<double> bearingArea;
  std::optional<PalletRecord> pallet;
  friend bool operator==(const CargoItem&, const CargoItem&) = default;
};

struct PalletItem {
  std::string sourceCargoId;
  std::int64_t sourceInstance = 1;
  CargoItem cargo;      // one-unit box copy of the source row, without pallet and cylinderKind
  Placement placement;  // on the deck: Z = 0 is the top of the deck; container 0
  friend bool operator==(const PalletItem&, const PalletItem&) = default;
};

struct TractorModel {
  Nullable<double> wheelbase, kingpinFromFrontAxle, frontUnladen, rearUnladen;
  Nullable<double> frontLimit, rearLimit, grossLimit, combinationLimit;
  friend bool operator==(const TractorModel&, const TractorModel&) = default;
};

struct AxleModel {
  AxleKind kind = AxleKind::Rigid;
  Nullable<double> frontSupportX, rearSupportX, tareCenterX;  // cm along X, may be negative
  Nullable<double> tareWeight;
  Nullable<double> frontLimit, rearLimit, grossLimit;
  std::optional<TractorModel> tractor;  // semitrailers only
  friend bool operator==(const AxleModel&, const AxleModel&) = default;
};

struct BalanceLimits {
  Nullable<double> longitudinalOffsetPercent, transverseOffsetPercent, verticalCenterPercent, halfMassPercent;
  friend bool operator==(const BalanceLimits&, const BalanceLimits&) = default;
};

struct NullablePoint3 {
  Nullable<double> x, y, z;
  friend bool operator==(const NullablePoint3&, const NullablePoint3&) = default;
};

// Version 1. `reference` and `limits` belong to the custom profile only.
struct ContainerBalanceProfile {
  Nullable<double> tareWeight;
  NullablePoint3 tareCenter;  // cm in the body frame
  BalanceProfileKind profile = BalanceProfileKind::Ctu2014;
  std::string reference;
  BalanceLimits limits;
  friend bool operator==(const ContainerBalanceProfile&, const ContainerBalanceProfile&) = default;
};

// A vehicle body.
struct Equipment {
  std::string preset;  // transport catalogue id or "custom"
  std::string name;
  double length = 0, width = 0, height = 0;  // inner dimensions
  double doorWidth = 0, doorHeight = 0;
  double payload = 0;
  std::int64_t count = 1;  // on the project's equipment: number of vehicles
  double gap = 0;          // kept between units standing side by side
  std::optional<double> floorPressureLimit;  // kg/m²
  std::optional<AxleModel> axles;
  std::optional<ContainerBalanceProfile> containerBalance;
  friend bool operator==(const Equipment&, const Equipment&) = default;
};

struct UnitBinding {
  std::string unitId;
  CodeKind kind = CodeKind::Barcode;
  std::string value;
  friend bool operator==(const UnitBinding&, const UnitBinding&) = default;
};

// Version 1.
struct UnitIdentifiers {
  std::vector<UnitBinding> bindings;
  friend bool operator==(const UnitIdentifiers&, const UnitIdentifiers&) = default;
};

struct SecuringBinding {
  std::string epoch;           // UUID text
  std::string physicalDigest;  // 64 lowercase hexadecimal characters
  friend bool operator==(const SecuringBinding&, const SecuringBinding&) = default;
};

struct SecuringFriction {
  Nullable<double> value;
  std::string source;
  friend bool operator==(const SecuringFriction&, const SecuringFriction&) = default;
};

struct SecuringRestraint {
  Nullable<double> lcDaN, stfDaN, measuredLeftDaN, measuredRightDaN;
  Nullable<double> angleDegrees;
  std::string labelReference, measurementReference;
  friend bool operator==(const SecuringRestraint&, const SecuringRestraint&) = default;
};

struct SecuringAnchors {
  Nullable<double> capacityDaN;
  Nullable<std::int64_t> count;
  std::string reference;
  friend bool operator==(const SecuringAnchors&, const SecuringAnchors&) = default;
};

struct SecuringMinimum {
  Nullable<std::int64_t> straps;
  std::string reference;
  friend bool operator==(const SecuringMinimum&, const SecuringMinimum&) = default;
};

struct SecuringConfirmations {
  bool roadMode = false, rigidBody = false, fullBaseContact = false, packagingAndEdges = false;
  bool independentAnchors = false, symmetricPaths = false, forwardToClosedEnd = false;
  friend bool operator==(const SecuringConfirmations&, const SecuringConfirmations&) = default;
};

struct SecuringCase {
  std::string id;  // UUID text
  std::string name;
  std::string unitId;
  Nullable<SecuringBinding> binding;
  Nullable<SecuringProfile> profile;
  std::string vehicleReference;
  SecuringFriction friction;
  SecuringRestraint restraint;
  SecuringAnchors anchors;
  SecuringMinimum minimum;
  SecuringConfirmations confirmations;
  friend bool operator==(const SecuringCase&, const SecuringCase&) = default;
};

// Version 1.
struct SecuringData {
  std::string epoch;  // UUID text
  std::vector<SecuringCase> cases;
  friend bool operator==(const SecuringData&, const SecuringData&) = default;
};

struct FleetComparison {
  std::vector<std::string> presetIds;
  std::int64_t maxVehicles = 1;
  FleetObjective objective = FleetObjective::Units;
  std::vector<std::pair<std::string, double>> rates;  // vehicle key to amount, in stored order
  std::string currency;
  std::string rateDate;  // YYYY-MM-DD
  friend bool operator==(const FleetComparison&, const FleetComparison&) = default;
};

// Bounds of stored fleet settings.
struct FleetComparisonLimits {
  std::int64_t maxPresetIds = 32;
  std::int64_t maxVehicles = 100;
  std::int64_t maxRates = 64;
  double maxRateCents = 1000000000000;
  std::int64_t maxKeyLength = 200;  // UTF-16 units of a preset id or vehicle key
};
inline constexpr FleetComparisonLimits kFleetComparisonLimits{};

struct CatalogReference {
  std::string organizationId;  // UUID text
  std::string entryId;         // UUID text
  std::int64_t version = 1;
  friend bool operator==(const CatalogReference&, const CatalogReference&) = default;
};

// Cargo row id to shared catalogue version, in stored order.
using CatalogReferences = std::vector<std::pair<std::string, CatalogReference>>;

struct Project {
  std::optional<UnitIdentifiers> unitIdentifiers;
  std::optional<SecuringData> securing;
  std::string id;
  std::string name;
  std::string reference;
  std::string origin;
  std::string destination;
  std::string updatedAt;
  std::optional<FleetComparison> fleetComparison;
  std::optional<UnitSystem> unitSystem;
  std::optional<Locale> documentLanguage;
  std::optional<Locale> documentSecondaryLanguage;
  std::vector<CargoItem> cargo;
  std::optional<CatalogReferences> catalogReferences;
  Equipment equipment;  // body of vehicle 0; its count is the number of vehicles
  Strategy strategy = Strategy::Compact;
  std::optional<std::vector<Placement>> fixedPlacements;
  std::optional<std::vector<Equipment>> containers;
  std::optional<Distribution> distribution;
  std::optional<bool> balanceCenter;
  std::optional<bool> floorFirst;
  std::optional<OrderMode> orderMode;
  std::optional<std::vector<std::string>> planningNotes;
  std::optional<Clearances> clearances;
  std::optional<LoadingMode> loadingMode;
  std::optional<double> handlingLift;
  std::optional<double> stabilityAcceleration;
  friend bool operator==(const Project&, const Project&) = default;
};

struct UnplacedUnit {
  std::string cargoId;
  std::int64_t instance = 1;
  std::string reason;
  friend bool operator==(const UnplacedUnit&, const UnplacedUnit&) = default;
};

struct Plan {
  std::vector<Placement> placements;
  std::vector<UnplacedUnit> unplaced;
  std::string fingerprint;
  double duration = 0;  // ms
  std::optional<bool> floorFirst;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// ---- defaults of optional members ------------------------------------------------------

inline Distribution distributionOf(const Project& p) { return p.distribution.value_or(Distribution::Volume); }
inline bool balanceCenterOf(const Project& p) { return p.balanceCenter.value_or(false); }
inline bool floorFirstOf(const Project& p) { return p.floorFirst.value_or(true); }
inline OrderMode orderModeOf(const Project& p) { return p.orderMode.value_or(OrderMode::Auto); }
inline LoadingMode loadingModeOf(const Project& p) { return p.loadingMode.value_or(LoadingMode::Geometry); }
inline Clearances clearancesOf(const Project& p) { return p.clearances.value_or(Clearances{}); }

inline Axis cylinderAxisOf(const Placement& p) { return p.cylinderAxis.value_or(Axis::Z); }
inline std::string_view orientationCodeOf(const Placement& p) {
  return p.orientationCode ? std::string_view(*p.orientationCode) : std::string_view("xyz:+++");
}

// Unloading group: 1 leaves first; 0 or absent read as 100 (last).
inline std::int64_t unloadGroup(const CargoItem& row) {
  return row.unloadOrder.value_or(0) == 0 ? 100 : *row.unloadOrder;
}
// kg that may rest on one unit; nullopt = no limit.
inline std::optional<double> topLoadLimit(const CargoItem& row) {
  return row.maxTopLoad ? *row.maxTopLoad : std::nullopt;
}

// ---- shared measures -------------------------------------------------------------------

// Number of vehicles.
inline std::int64_t vehicleCount(const Project& p) { return p.equipment.count; }
// Body of vehicle i: entry i of `containers` when it exists, else `equipment`.
const Equipment& containerAt(const Project& project, std::size_t vehicle);

// Unit identifier: row id, ":", 1-based instance.
std::string unitIdOf(std::string_view rowId, std::int64_t instance);

// m³ of one unit of the row.
double unitVolume(const CargoItem& row);
// kg of one unit counted in mass sums: the weight, else a pallet row's known
// weight, else 0.
double knownMass(const CargoItem& row);

// Centre of mass of a placed unit of the row, in the placement's frame.
Point3 orientedMassCenter(const CargoItem& row, const Placement& placement);

struct PalletMass {
  double knownWeight = 0;
  std::optional<double> weight;      // nullopt when the tare or an item weight is unknown
  std::optional<Point3> massCenter;  // nullopt exactly when weight is
  friend bool operator==(const PalletMass&, const PalletMass&) = default;
};
// Derived mass values of a pallet.
PalletMass palletMass(const PalletRecord& pallet);
// Deck height plus the highest item top, cm.
double palletHeight(const PalletRecord& pallet);

// A stored plan made without floor-first placement for a project that does
// not switch it off.
bool isFloorFirstPlanStale(const Project& project, const Plan& plan);

// Engine operation "planning.limits".
std::string planningLimitsOperation(std::string_view request_json);

}  // namespace qb::engine
