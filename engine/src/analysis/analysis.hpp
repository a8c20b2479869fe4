#pragma once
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
