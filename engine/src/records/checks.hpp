#pragma once
// The record checks the interface runs on their own to accept an edit (a
// cargo list, a pallet row, a unit code list, securing and fleet settings),
// so that it never writes these rules again: each operation answers
// {"valid"} for a value of any shape. And the engine's own measures of a
// project's rows and vehicles, which the interface's small copies of them
// are checked against.
#include <string>
#include <string_view>

namespace qb::engine {

// "records.isValidCargoList" {"rows"}: every quantity 1 to 2,500, pallet rows
// valid with distinct numbers, source units distinct and at most 2,500.
std::string recordsCargoListValidOperation(std::string_view request_json);
// "records.isValidPalletRow" {"row"}: a row without a pallet, or a sound pallet row.
std::string recordsPalletRowValidOperation(std::string_view request_json);
// "records.validatePalletRecord" {"record"}.
std::string recordsPalletRecordValidOperation(std::string_view request_json);
// "records.isCentAmount" {"value", "maximum"?: cents, default the fleet rate bound}.
std::string recordsCentAmountOperation(std::string_view request_json);
// "records.isCalendarDate" {"text"}: YYYY-MM-DD of a real date.
std::string recordsCalendarDateOperation(std::string_view request_json);
// "records.isValidSecuringData", "records.isValidSecuringCase",
// "records.isValidUnitIdentifiers", "records.isValidFleetComparison" {"value"}.
std::string recordsSecuringDataValidOperation(std::string_view request_json);
std::string recordsSecuringCaseValidOperation(std::string_view request_json);
std::string recordsUnitIdentifiersValidOperation(std::string_view request_json);
std::string recordsFleetComparisonValidOperation(std::string_view request_json);
// "records.limits" {} → {"unitIdentifiers": {"maxBindings", "maxValueLength",
// "maxScanLength", "maxUnitIdLength"}, "fleetComparison": {"maxPresetIds",
// "maxVehicles", "maxRates", "maxRateCents", "maxKeyLength"}}.
std::string recordsLimitsOperation(std::string_view request_json);
// "records.measures" {"project"} → {"bodies": the body of each vehicle,
// "capacity": m³ of all bodies, "rows": [{"id", "unitVolume", "knownMass",
// "rotation"}]}.
std::string recordsMeasuresOperation(std::string_view request_json);

}  // namespace qb::engine
