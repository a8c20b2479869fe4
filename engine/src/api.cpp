/*
 * Turns an operation name and a JSON request text into a JSON answer text. The name is looked up
 * in a constant table whose entries point to functions of the engine's other modules; the function
 * found parses the request itself and returns its result as JSON. That result is wrapped as
 * {"ok":true,"value":...}, while an unknown name or an exception from the operation becomes
 * {"error":{"message":...},"ok":false}. Operations of the manual editor also receive a session
 * store that outlives the call, so their answers can depend on earlier calls.
 */
#include "engine/api.hpp"

#include <exception>

#include "ai/proposal.hpp"
#include "search/alternatives.hpp"
#include "analysis/axles.hpp"
#include "search/axles_optimizer.hpp"
#include "analysis/balance.hpp"
#include "catalog/catalog.hpp"
#include "search/fleet.hpp"
#include "geometry/operations.hpp"
#include "packing/grid_solver.hpp"
#include "editing/history.hpp"
#include "text/json.hpp"
#include "packing/loading_order.hpp"
#include "editing/sessions.hpp"
#include "text/messages.hpp"
#include "packing/packing.hpp"
#include "search/pallets.hpp"
#include "analysis/quality.hpp"
#include "records/checks.hpp"
#include "records/records.hpp"
#include "records/seeds.hpp"
#include "analysis/securing.hpp"
#include "records/unit_codes.hpp"
#include "analysis/validation.hpp"
#include "analysis/verifier.hpp"

namespace qb::engine {
namespace {

// In place: a plan's answer is large, and a copy of it costs fresh pages.
std::string ok(std::string value_json) {
  // The value is spliced in unescaped, so it must already be complete JSON text: {"valid":true}
  // becomes {"ok":true,"value":{"valid":true}}.
  value_json.insert(0, "{\"ok\":true,\"value\":");
  value_json.push_back('}');
  return value_json;
}

// Quoting matters because the message can hold any text, such as an exception's words or the
// unknown name a caller sent; a bare quotation mark or line break would spoil the JSON.
std::string failure(std::string_view message) {
  return "{\"error\":{\"message\":" + json::quote(message) + "},\"ok\":false}";
}

// Takes a request it does not read, so that its signature fits Operation::run like the others.
std::string engineInfo(std::string_view) {
  return "{\"name\":\"quillabrandt-engine\",\"version\":" + json::quote(kEngineVersion) + "}";
}

// The manual editor's open sessions: the one state the engine keeps between
// calls, so that a preview frame sends only the unit and its change
// (editing/sessions.hpp says why and how it is bounded).
ManualSessions& manualSessions() {
  // Built on the first manual operation and kept until the program ends. The language guarantees
  // that it is built once, even if two threads get here together.
  static ManualSessions sessions;
  return sessions;
}
// Binds the session store to an operation that needs it. As F is a template argument, each use
// yields a plain function with the signature of `run`, which the constant table can hold; a lambda
// capturing the store would not convert to such a pointer.
template <std::string (*F)(ManualSessions&, std::string_view)>
std::string withManualSessions(std::string_view request_json) {
  return F(manualSessions(), request_json);
}

// Each entry sets exactly one of the two function pointers. The short form {"name", function}
// fills `run`, so an operation that takes a Progress has to name its field. An entry with neither
// would make call go through a null pointer.
struct Operation {
  std::string_view name;
  std::string (*run)(std::string_view request_json) = nullptr;
  // Set instead of `run` for operations that report progress.
  std::string (*runWithProgress)(std::string_view request_json, const Progress& progress) = nullptr;
};

// Sorted by name; one line per operation. Progress-reporting operations are
// written {.name = "...", .runWithProgress = ...}.
constexpr Operation kOperations[] = {
    {.name = "ai.applyProposal", .runWithProgress = aiApplyProposalOperation},
    {.name = "alternatives.search", .runWithProgress = alternativesSearchOperation},
    {"analysis.balance", analysisBalanceOperation},
    {"analysis.balanceTexts", analysisBalanceTextsOperation},
    {"analysis.defaultBalanceProfile", analysisDefaultBalanceProfileOperation},
    {"axles.defaultModel", axlesDefaultModelOperation},
    {"axles.loads", axlesLoadsOperation},
    {"axles.newTractorModel", axlesNewTractorModelOperation},
    {.name = "axles.optimize", .runWithProgress = axlesOptimizeOperation},
    {"catalog.find", catalogFindOperation},
    {"catalog.presets", catalogPresetsOperation},
    {"catalog.presetsForAi", catalogPresetsForAiOperation},
    {"catalog.search", catalogSearchOperation},
    {"codes.normalize", codesNormalizeOperation},
    {"engine.info", engineInfo},
    {"fleet.mergeRates", fleetMergeRatesOperation},
    {"fleet.progressTotal", fleetProgressTotalOperation},
    {.name = "fleet.search", .runWithProgress = fleetSearchOperation},
    {"fleet.vehicleKey", fleetVehicleKeyOperation},
    {"geometry.canonicalJson", geometryCanonicalJsonOperation},
    {"geometry.collide", geometryCollideOperation},
    {"geometry.cradleContact", geometryCradleContactOperation},
    {"geometry.cradlePositions", geometryCradlePositionsOperation},
    {"geometry.fingerprint", geometryFingerprintOperation},
    {"geometry.fingerprintMatches", geometryFingerprintMatchesOperation},
    {"geometry.fitsAt", geometryFitsAtOperation},
    {"geometry.largeLayoutCheck", geometryLargeLayoutCheckOperation},
    {"geometry.orientations", geometryOrientationsOperation},
    {"geometry.ringPositions", geometryRingPositionsOperation},
    {"geometry.supports", geometrySupportsOperation},
    {"history.append", historyAppendOperation},
    {"history.normalize", historyNormalizeOperation},
    {"history.record", historyRecordOperation},
    {"history.stateKey", historyStateKeyOperation},
    {"history.valid", historyValidOperation},
    {"json.roundtrip", jsonRoundtripOperation},
    {"manual.applyManualMove", withManualSessions<manualApplyManualMoveOperation>},
    {"manual.close", withManualSessions<manualCloseOperation>},
    {"manual.manualPlanIssue", withManualSessions<manualPlanIssueOperation>},
    {"manual.moveUnit", withManualSessions<manualMoveUnitOperation>},
    {"manual.nextUnitDraft", withManualSessions<manualNextUnitDraftOperation>},
    {"manual.open", withManualSessions<manualOpenOperation>},
    {"manual.placeCargoUnit", withManualSessions<manualPlaceCargoUnitOperation>},
    {"manual.removeUnit", withManualSessions<manualRemoveUnitOperation>},
    {"manual.roundToStep", manualRoundToStepOperation},
    {"manual.startManualBuild", manualStartManualBuildOperation},
    {"manual.unitClearances", withManualSessions<manualUnitClearancesOperation>},
    {"messages.catalog", messagesCatalogOperation},
    {"pack.grid", packGridOperation},
    {.name = "pack.project", .runWithProgress = packProjectOperation},
    {"pallets.centerOffset", palletsCenterOffsetOperation},
    {"pallets.palletize", palletsPalletizeOperation},
    {"pallets.presets", palletsPresetsOperation},
    {"plan.loadingOrder", planLoadingOrderOperation},
    {"plan.refreshFingerprint", planRefreshFingerprintOperation},
    {"plan.statistics", planStatisticsOperation},
    {"plan.straightFeedClear", planStraightFeedClearOperation},
    {"plan.straightFeedOrder", planStraightFeedOrderOperation},
    {"plan.verify", planVerifyOperation},
    {"planning.limits", planningLimitsOperation},
    {"project.validate", projectValidateOperation},
    {"quality.layout", qualityLayoutOperation},
    {"records.isCalendarDate", recordsCalendarDateOperation},
    {"records.isCentAmount", recordsCentAmountOperation},
    {"records.isValidCargoList", recordsCargoListValidOperation},
    {"records.isValidFleetComparison", recordsFleetComparisonValidOperation},
    {"records.isValidPalletRow", recordsPalletRowValidOperation},
    {"records.isValidSecuringCase", recordsSecuringCaseValidOperation},
    {"records.isValidSecuringData", recordsSecuringDataValidOperation},
    {"records.isValidUnitIdentifiers", recordsUnitIdentifiersValidOperation},
    {"records.limits", recordsLimitsOperation},
    {"records.measures", recordsMeasuresOperation},
    {"records.validatePalletRecord", recordsPalletRecordValidOperation},
    {"securing.bind", securingBindOperation},
    {"securing.evaluate", securingEvaluateOperation},
    {"securing.newCase", securingNewCaseOperation},
    {"securing.newData", securingNewDataOperation},
    {"securing.physicalDigest", securingPhysicalDigestOperation},
    {"securing.reference", securingReferenceOperation},
    {"securing.renewEpoch", securingRenewEpochOperation},
    {"seed.demoProject", seedDemoProjectOperation},
    {"seed.newCargoItem", seedNewCargoItemOperation},
    {"seed.newProject", seedNewProjectOperation},
    {"seed.palette", seedPaletteOperation},
    {"seed.tutorialProject", seedTutorialProjectOperation},
};

}  // namespace

// The form for callers that do not follow progress: it hands on a default Progress and otherwise
// takes the same path.
std::string call(std::string_view op, std::string_view request_json) { return call(op, request_json, Progress{}); }

// Goes through the table in order and compares names exactly, including case. The scan does not
// rely on the sorting, but the first match answers, so a second entry of the same name would never
// run.
std::string call(std::string_view op, std::string_view request_json, const Progress& progress) {
  for (const Operation& operation : kOperations) {
    if (operation.name == op) {
      try {
        // The progress form is tested first, and `run` is called without a test because it is the
        // one set otherwise. Both calls stand inside the try, together with the wrapping of their
        // result.
        if (operation.runWithProgress != nullptr) return ok(operation.runWithProgress(request_json, progress));
        return ok(operation.run(request_json));
      } catch (const std::exception& error) {
        // The exception's text reaches the caller word for word, so operations should throw
        // messages fit to be read. For plan.statistics with "vehicle": -1 the answer is
        // {"error":{"message":"vehicle must be an index"},"ok":false}.
        return failure(error.what());
      } catch (...) {
        // Catches thrown values not derived from std::exception, which have no what() to pass on,
        // so a fixed text stands in.
        return failure("internal error");
      }
    }
  }
  // Reached when no entry matched. An unknown name is answered like a failed operation rather than
  // thrown, so callers have one error shape to handle.
  return failure("unknown operation: " + std::string(op));
}

}  // namespace qb::engine
