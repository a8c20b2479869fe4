#pragma once
// Securing cases: how they are tied to the physical state of a plan. A case
// is bound to the project's securing epoch and to the digest of its
// vehicle; any physical change renews the epoch, so every case must be bound
// again. The snapshot texts are stored in project files (through their
// digests): their bytes must stay the same in every build and over time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/messages.hpp"
#include "engine/records.hpp"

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

// "securing.physicalDigest" {"project", "plan", "container"} → {"digest", "text"}.
std::string securingPhysicalDigestOperation(std::string_view request_json);

}  // namespace qb::engine
