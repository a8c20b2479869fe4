#pragma once
// The analysis folder: judging a project and its plan. Project validation and
// the checks of the records hung on it (validation.hpp; pallet_checks.cpp for
// pallet records, what both share in validation_detail.hpp), the plan verifier
// (verifier.hpp), whether a plan may be analysed at all (analysis.hpp), and
// the analyses of a current plan: layout quality (quality.hpp), axle loads
// (axles.hpp), container balance (balance.hpp) and securing cases with their
// reference calculation (securing.hpp, securing_reference.cpp).
//
// Whether a plan may be analysed: every analysis (balance, axle loads,
// securing, quality) asks here, so that they all refuse the same plans with
// the same reason instead of showing figures of a layout that no longer is.
#include <cstdint>

#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class PlanCurrency : std::uint8_t {
  Current,     // the plan belongs to the project and passes the verifier
  Missing,     // no plan
  Stale,       // made for other inputs (fingerprint differs)
  Unverified,  // current fingerprint, but the verifier rejects it
};

// The project is taken as valid; callers check validation first.
PlanCurrency planCurrency(const Project& project, const Plan* plan);

// "Calculate an up-to-date plan first.": the reason analyses give for a plan
// that is not current.
Message planNotCurrentMessage();

}  // namespace qb::engine
