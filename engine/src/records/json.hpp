#pragma once
// Planning records to and from JSON values.
//
// Reading is strict, as for stored data: a key not declared for a record is
// refused, a required key must be there, and each member must have its type
// and its stored bound (numbers finite, integers safe, text lengths in UTF-16
// units). The meaning checks of a project (positive sizes, quantities up to
// the limits, colours and so on) are project validation's, not the reader's.
// Every problem found is reported with its path (`cargo[3].weight`).
//
// Writing gives each record's members in their stored order, so that reading
// and writing a stored record keeps its text.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class IssueCode : std::uint8_t {
  Type,         // wrong JSON type
  Missing,      // a required member is absent
  Unknown,      // a member the record does not declare
  Range,        // a number outside its bound, not finite or not a safe integer
  Length,       // a text or list too short or too long
  Format,       // a text of the wrong form or with characters it may not hold
  Choice,       // not one of the allowed values
  Duplicate,    // a repeated identity
  SupportOrder, // an axle model's rear support not behind its front support
  TractorKind,  // tractor parameters on a body that is no semitrailer
  Relation,     // members that contradict each other
};

struct Issue {
  std::string path;  // e.g. "cargo[3].weight"; empty for the record itself
  IssueCode code = IssueCode::Type;
  std::string detail;                // English, for diagnosis
  std::optional<MessageId> message;  // when the rule has a message of its own
  friend bool operator==(const Issue&, const Issue&) = default;
};

// "cargo[3].weight: expected a number".
std::string describe(const Issue& issue);

template <class T>
using ReadResult = Result<T, std::vector<Issue>>;

ReadResult<Project> readProject(const json::Value& value);
ReadResult<Plan> readPlan(const json::Value& value);
ReadResult<CargoItem> readCargoItem(const json::Value& value);
ReadResult<Equipment> readEquipment(const json::Value& value);
ReadResult<Placement> readPlacement(const json::Value& value);
ReadResult<Clearances> readClearances(const json::Value& value);
ReadResult<PalletSpec> readPalletSpec(const json::Value& value);
ReadResult<PalletRecord> readPalletRecord(const json::Value& value);
ReadResult<UnitIdentifiers> readUnitIdentifiers(const json::Value& value);
ReadResult<SecuringData> readSecuringData(const json::Value& value);
ReadResult<SecuringCase> readSecuringCase(const json::Value& value);
ReadResult<AxleModel> readAxleModel(const json::Value& value);
ReadResult<ContainerBalanceProfile> readContainerBalanceProfile(const json::Value& value);
ReadResult<FleetComparison> readFleetComparison(const json::Value& value);
ReadResult<CatalogReferences> readCatalogReferences(const json::Value& value);

json::Value toJson(const Project& project);
json::Value toJson(const Plan& plan);
json::Value toJson(const CargoItem& row);
json::Value toJson(const Equipment& body);
json::Value toJson(const Placement& placement);
json::Value toJson(const Clearances& clearances);
json::Value toJson(const PalletSpec& spec);
json::Value toJson(const PalletRecord& pallet);
json::Value toJson(const UnitIdentifiers& identifiers);
json::Value toJson(const SecuringData& securing);
json::Value toJson(const AxleModel& axles);
json::Value toJson(const ContainerBalanceProfile& profile);
json::Value toJson(const FleetComparison& fleet);
json::Value toJson(const CatalogReferences& references);
json::Value toJson(const PlanningLimits& limits);
json::Value toJson(const Point3& point);

// canonicalJson (records/fingerprint.hpp) of the toJson of placements or of a plan,
// written without building the value first: a plan holds up to 2,500
// placements, and their value tree costs more to build and free than the
// plan took to compute.
void appendCanonicalJson(json::TextSink& out, std::span<const Placement> placements);
void appendCanonicalJson(json::TextSink& out, const Plan& plan);

}  // namespace qb::engine
