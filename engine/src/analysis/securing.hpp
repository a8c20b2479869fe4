#pragma once
// Securing cases: how they are tied to the physical state of a plan. A case
// is bound to the project's securing epoch and to the digest of its
// vehicle; any physical change renews the epoch, so every case must be bound
// again. The snapshot texts are stored in project files (through their
// digests): their bytes must stay the same in every build and over time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

// Fills the span with cryptographically secure random bytes. The engine has
// no source of its own: natively the host passes one, in WebAssembly the
// caller passes bytes from crypto.getRandomValues.
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;

// A version 4 UUID text (lowercase) from 16 random bytes.
std::string uuidV4(std::span<const std::uint8_t, 16> bytes);
std::string newUuid(const RandomBytes& random);

// {version 1, a new epoch, no cases}.
SecuringData newSecuringData(const RandomBytes& random);
// A case with a new id for the unit: empty texts, null numbers, no binding,
// no profile, nothing confirmed.
SecuringCase newSecuringCase(std::string unitId, const RandomBytes& random);

// The JSON text whose SHA-256 is the physical digest of vehicle `vehicle`.
std::string physicalSnapshotText(const Project& project, const Plan& plan, std::size_t vehicle);
// 64 lowercase hexadecimal digits.
std::string physicalDigest(const Project& project, const Plan& plan, std::size_t vehicle);
// The whole project's physical state; `plan` may be null.
std::string projectPhysicalSnapshotText(const Project& project, const Plan* plan);

// The new project, with a new securing epoch when it has cases and its
// physical state differs from the old one's.
Project renewSecuringEpoch(const Project& oldProject, const Plan* oldPlan, const Project& newProject,
                           const Plan* newPlan, const RandomBytes& random);

// Ties a case for `unitId` to the plan: the binding of its vehicle, or
// "Calculate an up-to-date plan first." (no plan, epoch no UUID, project
// invalid, plan stale or rejected by the verifier), or "Select a placed
// cargo unit." when no placement has the unit.
Result<SecuringBinding, Message> bindSecuringCase(const Project& project, const Plan* plan, std::string_view unitId,
                                                  std::string_view epoch);

// ---- the top-over lashing reference calculation ----------------------------------------

// The built-in reference profile (one row): top-over lashings against
// sliding on the road. Directions in the order forward (towards the closed
// end, decreasing X), rearward, left (towards Y = 0), right.
struct SecuringDirectionFactors {
  std::string_view key;  // "forward", "rearward", "left", "right"
  double coefficient = 0, safetyFactor = 0;
};
struct SecuringReferenceProfile {
  SecuringProfile id = SecuringProfile::IruRoadTopOver2014;
  std::string_view reference;      // "IRU CIT-2014 version 01 · EQ10 · p.39"
  std::string_view sourceAddress;  // shown as text only; the engine never opens it
  double gravity = 9.81;           // m/s²
  double verticalCoefficient = 1;
  double minAngleDegrees = 30, maxAngleDegrees = 90;
  std::array<SecuringDirectionFactors, 4> directions;
};
const SecuringReferenceProfile& securingReferenceProfile();

// The securing limits the interface receives.
struct SecuringLimits {
  std::int64_t cases = 500, referenceStraps = 1000, anchors = 2000;
  double forceDaN = 1000000;
};
inline constexpr SecuringLimits kSecuringLimits{};

enum class SecuringStatus : std::uint8_t { Incomplete, Unsupported, Stale, ReferenceCalculated };

struct SecuringDirectionResult {
  std::string_view key;
  double coefficient = 0, safetyFactor = 0;
  // Null until computed.
  std::optional<double> tippingLeverCm, cgHeightCm;
  std::optional<bool> stable;
  std::optional<double> demandDaN, rawStraps, slidingStraps;
  friend bool operator==(const SecuringDirectionResult&, const SecuringDirectionResult&) = default;
};

struct SecuringCaseResult {
  std::string caseId, unitId;
  std::optional<std::int64_t> container;  // vehicle of the placed unit, once known
  SecuringStatus status = SecuringStatus::Incomplete;
  std::vector<Message> reasons;  // why unsupported or stale
  std::vector<Message> missing;  // inputs still missing, in label order
  std::optional<double> massKg;
  std::optional<Point3> localCenter;  // relative to the unit's own corner
  std::optional<double> creditedPretensionDaN, perStrapFrictionDaN;
  std::optional<std::int64_t> candidateCount;  // straps the method calls for
  std::optional<std::int64_t> referenceCount;  // the same, only when fully computed
  std::optional<std::int64_t> requiredAnchorCount;
  std::array<SecuringDirectionResult, 4> directions;
  std::string_view sourceReference, sourceUrl;
  friend bool operator==(const SecuringCaseResult&, const SecuringCaseResult&) = default;
};

// One result per case, in case order; nothing without securing data or when
// they fail their record rules. A project that fails validation, or a plan
// that is missing, stale or rejected by the verifier, makes every case
// stale. Each case is computed only when it is bound to the current epoch
// and to the current digest of its vehicle. The calculation stops at the
// first status it reaches: a model limit ("unsupported", the missing inputs
// still listed) or a missing input ("incomplete") leaves the plausibility
// checks and the figures out.
std::vector<SecuringCaseResult> evaluateSecuringCases(const Project& project, const Plan* plan);

json::Value toJson(const SecuringCaseResult& result);

// Sine of an angle in degrees, 0..90, from arithmetic alone so that both
// builds give the same bits (exact at 0, 30 and 90).
double sineOfDegrees(double degrees);

// Display texts of the panel and documents, by role.
struct SecuringText {
  std::string_view role;
  MessageId message;
};
std::span<const SecuringText> securingDisplayTexts();

// Engine operations. Those that make ids take "random": hexadecimal text,
// 32 digits for each new UUID (the caller's secure source; the engine has
// none of its own).
// "securing.physicalDigest" {"project", "plan", "container"} → {"digest", "text"}.
std::string securingPhysicalDigestOperation(std::string_view request_json);
// "securing.evaluate" {"project", "plan"?} → [result…], messages as {"key", "params"?}.
std::string securingEvaluateOperation(std::string_view request_json);
// "securing.newData" {"random"} → the securing data.
std::string securingNewDataOperation(std::string_view request_json);
// "securing.newCase" {"unitId", "random"} → the case.
std::string securingNewCaseOperation(std::string_view request_json);
// "securing.bind" {"project", "plan"?, "unitId", "epoch"} → {"binding"} or
// {"message": {"key", "text"}}.
std::string securingBindOperation(std::string_view request_json);
// "securing.renewEpoch" {"oldProject", "oldPlan"?, "newProject", "newPlan"?,
// "random"} → the new project.
std::string securingRenewEpochOperation(std::string_view request_json);
// "securing.reference" {} → {"profile", "limits", "texts": {role: key}}.
std::string securingReferenceOperation(std::string_view request_json);

}  // namespace qb::engine
