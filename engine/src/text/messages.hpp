#pragma once
// Every message the engine can produce: its identifier, and how results
// carry it and let it leave the engine.
//
// A message is a catalogue entry keyed by its Russian source text; the
// English text is the English catalogue's entry for it. Engine results carry
// a message as its identifier plus parameters, and leave the engine as the
// source text with the parameters filled in, except the messages marked
// "rendered", which callers render at once (in English inside a worker).
// The interface's English catalogue is generated from the table of texts
// (engine/src/text/messages.cpp) through the "messages.catalog" operation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"

namespace qb::engine {

// Identifiers only, in table order; the texts live in engine/src/text/messages.cpp,
// so that editing a text rebuilds that one file. A new message adds its
// identifier here and its row there (the build checks both agree).
#define QB_ENGINE_MESSAGE_IDS(X) \
  /* palletizer */ \
  X(PalletCheckSpec) \
  X(PalletTareMissing) \
  X(PalletGrossNotAboveTare) \
  X(PalletSelectCargo) \
  X(PalletSelectBoxes) \
  X(PalletUnpinFirst) \
  X(PalletTooMany) \
  X(PalletWarnUnknownWeights) \
  X(PalletWarnFloorOnly) \
  X(PalletWarnCheckSeparately) \
  X(PalletAssemblyInvalid) \
  X(PalletDoesNotFit) \
  X(PalletUnitsNotPreserved) \
  X(PalletName) \
  /* planning records and limits */ \
  X(InvalidPlanningLimits) \
  X(DuplicateSecuringCaseIdentity) \
  /* project validation */ \
  X(InvalidProjectFormat) \
  X(InvalidSecuringData) \
  X(InvalidUnitIdentifiers) \
  X(TooManyCargoRows) \
  X(TooManySourceUnits) \
  X(InvalidCatalogReference) \
  X(RearSupportBehindFront) \
  X(TractorOnlyForSemitrailer) \
  X(InvalidAxleModel) \
  X(InvalidPalletContents) \
  X(InvalidPalletAssembly) \
  X(InvalidFleetSettings) \
  X(UnknownUnitSystem) \
  X(UnknownDocumentLanguage) \
  X(UnknownSecondDocumentLanguage) \
  X(InvalidPlanningNotes) \
  X(ContainerListMismatch) \
  X(InvalidBalanceProfile) \
  X(CtuProfileSeaOnly) \
  X(TareCenterOutsideBody) \
  X(FloorPressureLimitPositive) \
  X(VehicleDimensionsPositive) \
  X(TransportQuantityRange) \
  X(GapRange) \
  X(CargoIdsUnique) \
  X(CargoNameRequired) \
  X(CargoDimensionsPositive) \
  X(CargoUnknownShape) \
  X(CylinderWidthMatchesDiameter) \
  X(CargoQuantityRange) \
  X(CargoWeightNonNegative) \
  X(CargoPlacementRules) \
  X(CargoColor) \
  X(CargoTopLoad) \
  X(CargoRotationRule) \
  X(CargoMassCenter) \
  X(CargoBearingArea) \
  X(CargoCylinderKind) \
  X(CargoUnloadOrder) \
  X(TooManyCargoUnits) \
  X(UnknownStrategy) \
  X(UnknownDistribution) \
  X(UnknownListPriority) \
  X(InvalidBalanceCenterRule) \
  X(InvalidFloorPriority) \
  X(ClearancesRange) \
  X(UnknownLoadingMode) \
  X(HandlingLiftRange) \
  X(StabilityAccelerationRange) \
  X(WeightDistributionNeedsMass) \
  X(InvalidFixedPlacements) \
  X(FixedPositionsMismatch) \
  X(FixedLayoutViolation) \
  /* loading order and plan verifier */ \
  X(LargeLayoutNeedsNewSupportOrder) \
  X(LoadingSequenceSupportMissing) \
  X(StraightFeedSequenceNotFound) \
  X(SavedLayoutDamaged) \
  /* analyses: current plan, container balance */ \
  X(PlanNotCurrent) \
  X(BalanceUnknownVehicle) \
  X(BalanceInvalidInput) \
  X(SavedLayoutNotVerified) \
  X(SelectPlacedUnit) \
  X(BalanceNoPlacedCargo) \
  X(BalanceUnknownMass) \
  X(BalancePartlyPlaced) \
  X(BalanceZeroMass) \
  /* container balance: display texts */ \
  X(BalanceTitle) \
  X(BalanceRowLongitudinal) \
  X(BalanceRowTransverse) \
  X(BalanceRowVertical) \
  X(BalanceRowHalfMass) \
  X(BalanceStatusWithin) \
  X(BalanceStatusOver) \
  X(InsufficientDataToVerify) \
  X(BalanceStatusNotSet) \
  X(BalanceScopeNote) \
  X(BalanceLiftingNote) \
  X(BalanceAxesNote) \
  X(BalanceCrossingNote) \
  X(BalanceUnknownMassNote) \
  X(BalanceCtuProfileNote) \
  X(BalancePlanNote) \
  /* axle loads and the axle optimiser */ \
  X(AxleNotConfigured) \
  X(AxleUnknownVehicle) \
  X(AxleInvalidInput) \
  X(AxleLoadsIncomplete) \
  X(AxleTractorIncomplete) \
  X(AxleWarningEstimated) \
  X(AxleWarningGroup) \
  X(AxleWarningDynamics) \
  X(AxleWarningUplift) \
  X(AxleWarningOver) \
  X(AxleWarningLimitsMissing) \
  X(AxleWarningUnplaced) \
  X(AxleLabelKingpin) \
  X(AxleLabelFrontAxle) \
  X(AxleLabelSemitrailerGroup) \
  X(AxleLabelRearAxle) \
  X(AxleLabelVehicleGross) \
  X(AxleLabelTrailerGross) \
  X(AxleLabelTractorFront) \
  X(AxleLabelTractorDrive) \
  X(AxleLabelTractorGross) \
  X(AxleLabelCombinationGross) \
  X(AxleOptimizerNeedsModel) \
  X(AxleOptimizerNoImprovement) \
  X(AxleOptimizerCandidateTitle) \
  /* securing reference calculation */ \
  X(SecuringNoLongerPlaced) \
  X(SecuringBindAgain) \
  X(SecuringPhysicalChanged) \
  X(SecuringModelRigidBox) \
  X(SecuringModelFloor) \
  X(SecuringModelBearingArea) \
  X(SecuringModelCargoAbove) \
  X(SecuringCheckLcStf) \
  X(SecuringMeasuredPretension) \
  X(SecuringAngleRange) \
  X(SecuringZeroFriction) \
  X(SecuringStabilityUnconfirmed) \
  X(SecuringCountBeyondLimits) \
  X(SecuringAnchorsPerStrap) \
  X(SecuringMissingMass) \
  X(SecuringMissingProfile) \
  X(SecuringMissingVehicle) \
  X(SecuringMissingFriction) \
  X(SecuringMissingStrap) \
  X(SecuringMissingPretension) \
  X(SecuringMissingAngle) \
  X(SecuringMissingAnchors) \
  X(SecuringMissingMinimum) \
  X(SecuringMissingRoadMode) \
  X(SecuringMissingRigidBody) \
  X(SecuringMissingBaseContact) \
  X(SecuringMissingPackaging) \
  X(SecuringMissingIndependentAnchors) \
  X(SecuringMissingSymmetricPaths) \
  X(SecuringMissingForwardDirection) \
  X(SecuringTitle) \
  X(SecuringProfileName) \
  X(SecuringStatusStale) \
  X(SecuringStatusUnsupported) \
  X(SecuringStatusCalculated) \
  X(SecuringDirectionForward) \
  X(SecuringDirectionRearward) \
  X(SecuringDirectionLeft) \
  X(SecuringDirectionRight) \
  X(SecuringScopeNote) \
  X(SecuringPlanNote) \
  X(SecuringAlternativesNote) \
  X(SecuringLcStfNote) \
  X(SecuringReferenceCount) \
  X(SecuringCountUndetermined) \
  /* external unit codes */ \
  X(EnterExternalCode) \
  X(ExternalCodeTooLong) \
  X(ExternalCodeUnsupportedCharacters) \
  X(CompositeGs1NotSupported) \
  X(LoadingQrNotExternalCode) \
  X(SsccEighteenDigits) \
  X(SsccCheckDigit) \
  /* packing */ \
  X(PackDoesNotFitDimensions) \
  X(PackNoLocationFound) \
  X(PackGeneralSolverUnitLimit) \
  /* transport catalogue: body names (names in Latin letters with a prime are the same in every language and are no entries) */ \
  X(CatalogNameEuroTrailer) \
  X(CatalogNameVan) \
  X(CatalogNameCustom) \
  X(CatalogNameReefer20) \
  X(CatalogNameReefer40HighCube) \
  X(CatalogNameReefer45PalletWide) \
  X(CatalogNameMegaTrailer) \
  X(CatalogNameCurtainsider) \
  X(CatalogNameRigid75) \
  X(CatalogNameRigid12) \
  X(CatalogNameRigid18) \
  /* transport catalogue: notes */ \
  X(CatalogNoteBuiltIn) \
  X(CatalogNoteFleet) \
  X(CatalogNoteReefer) \
  X(CatalogNoteTrailer) \
  X(CatalogNoteRigid) \
  /* layout quality and alternatives */ \
  X(QualityLoadingBlocked) \
  X(QualityRollSecuring) \
  X(QualityTippingNotConfirmed) \
  X(QualityBearingUnknown) \
  X(QualityPressureExceeded) \
  X(QualityUniformDensityAssumed) \
  X(QualityAccelerationNotSet) \
  X(QualityTippingModel) \
  X(QualityOpeningCentered) \
  X(QualitySecuringDataSeparate) \
  X(AlternativeCurrentLayout) \
  X(AlternativeMoreFloor) \
  X(AlternativeStraightFeed) \
  X(AlternativeLowerCenter) \
  X(AlternativeEvenMass) \
  X(AlternativeLessMassOnTop) \
  /* fleet selection */ \
  X(FleetInvalidConfiguration) \
  X(FleetCheckPresets) \
  X(FleetCheckMaxVehicles) \
  X(FleetCheckObjective) \
  X(FleetCheckRates) \
  X(FleetEnterRate) \
  X(FleetAddCargo) \
  X(FleetInvalidBudget) \
  X(FleetPinnedNeedMoreVehicles) \
  X(FleetCapacityInsufficient) \
  X(FleetRejectedByCheck) \
  X(FleetCouldNotCheck) \
  X(FleetCouldNotFind) \
  /* manual edit model */ \
  X(ManualSpaceNotFound) \
  X(ManualTooManyUnits) \
  X(ManualInvalidPosition) \
  X(ManualArrangementFailed) \
  X(ManualPlanOutOfDate) \
  X(ManualAllUnitsPlaced) \
  X(ManualCargoNotFound) \
  X(ManualContainerNotFound) \
  X(ManualPayloadExceeded) \
  X(ManualRemoveSecuringFirst) \
  X(ManualRemovalLeavesUnsupported) \
  X(ManualCouldNotRemove) \
  X(ManualUnpinBeforeBuild) \
  X(ManualRecalculateFirst) \
  X(ManualSpecifyCoordinates) \
  X(ManualRotationProhibited) \
  X(ManualLargeLayoutBoxesOnly) \
  X(ManualOverlapOrNoSupport) \
  X(ManualMoveLeavesUnsupported) \
  X(ManualNotYetPlaced) \
  /* AI proposal applier */ \
  X(AiNotProposal) \
  X(AiRestoreSeparate) \
  X(AiSettingNeedsToggle) \
  X(AiUnknownSettingValue) \
  X(AiUnknownContainer) \
  X(AiPreferenceMissing) \
  X(AiCargoNotFound) \
  X(AiNeedsNumber) \
  X(AiNeedsYesNo) \
  X(AiInvalidCargoValue) \
  X(AiUnitNotInLayout) \
  X(AiUnitsNotPlaced) \
  X(AiGroupPinned) \
  X(AiPositionOneGroup) \
  X(AiRotateStack) \
  X(AiRotationForbidden) \
  X(AiContainerMissing) \
  X(AiNoSpace) \
  X(AiVerifyFailed) \
  X(AiNoChanges) \
  X(AiPrepareFailed) \
  X(AiRowDeleted) \
  X(AiRowAdded) \
  X(AiContainerChanged) \
  X(AiFixedChanged) \
  X(AiPreferenceSaved) \
  X(AiPreferenceRemoved) \
  X(AiPlacedChanged) \
  X(AiUnitsMoved) \
  X(AiLabelLength) \
  X(AiLabelWidth) \
  X(AiLabelHeight) \
  X(AiLabelQuantity) \
  X(AiLabelWeight) \
  X(AiLabelFloorOnly) \
  X(AiLabelStackable) \
  X(AiLabelRotation) \
  X(AiLabelUpright) \
  X(AiLabelMaxTopLoad) \
  X(AiLabelUnloadOrder) \
  X(AiLabelNote) \
  X(AiLabelName) \
  X(AiLabelCylinderKind) \
  X(AiSettingFloorFirst) \
  X(AiSettingBalanceCenter) \
  X(AiSettingStrategy) \
  X(AiSettingDistribution) \
  X(AiSettingLoadingMode) \
  X(AiWordNotSet) \
  X(AiWordYes) \
  X(AiWordNo) \
  X(AiWordRemoved) \
  /* seed projects and layout history */ \
  X(SeedNewProjectName) \
  X(SeedDemoProjectName) \
  X(SeedVanPresetMissing) \
  X(HistoryStateBeforeChanges) \
  X(LayoutHistoryCorrupted)

enum class MessageId : std::uint16_t {
#define QB_ENGINE_MESSAGE_ID(id) id,
  QB_ENGINE_MESSAGE_IDS(QB_ENGINE_MESSAGE_ID)
#undef QB_ENGINE_MESSAGE_ID
};

inline constexpr std::size_t kMessageCount = 0
#define QB_ENGINE_MESSAGE_COUNT(id) +1
    QB_ENGINE_MESSAGE_IDS(QB_ENGINE_MESSAGE_COUNT)
#undef QB_ENGINE_MESSAGE_COUNT
    ;

struct MessageDefinition {
  MessageId id;
  std::string_view name;        // the C++ identifier, for diagnostics
  std::string_view key;         // Russian source text: the catalogue key
  std::string_view english;     // English catalogue entry
  std::string_view parameters;  // "p0,p1"
  bool rendered;                // rendered at once rather than passed as key
};

// All messages in table order.
std::span<const MessageDefinition> messageTable() noexcept;
const MessageDefinition& definition(MessageId id) noexcept;
std::optional<MessageId> messageByKey(std::string_view key) noexcept;

// A message as results carry it: params[n] fills {pn}.
struct Message {
  MessageId id;
  std::vector<std::string> params;
  friend bool operator==(const Message&, const Message&) = default;
};

// Replaces every {pN} that has a parameter; other placeholders stay as they
// are (as the interface's translate does).
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params);
// Placeholder names in order of first appearance, without repeats.
std::vector<std::string> placeholdersOf(std::string_view text);

// The source text with its parameters: how messages leave the engine.
std::string renderSource(const Message& message);
// The English rendering (workers carry only English).
std::string renderEnglish(const Message& message);

// {"key": source text, "params": {"p0": ..., ...}} (params omitted when none).
json::Value toJson(const Message& message);

// [{key, en, params: [...], rendered}] sorted by key in UTF-16 order.
json::Value messageCatalog();

// Engine operation "messages.catalog".
std::string messagesCatalogOperation(std::string_view request_json);

}  // namespace qb::engine
