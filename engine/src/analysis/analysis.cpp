/*
 * Ranks a plan's state by checks in fixed order, absence, then fingerprint, then verifier, so the
 * first failure names the state and a null plan is not dereferenced.
 */
#include "analysis/analysis.hpp"

#include "records/fingerprint.hpp"
#include "analysis/verifier.hpp"

namespace qb::engine {

PlanCurrency planCurrency(const Project& project, const Plan* plan) {
  if (plan == nullptr) return PlanCurrency::Missing;
  if (!fingerprintMatches(project, std::string_view(plan->fingerprint))) return PlanCurrency::Stale;
  if (!verifyPlan(project, *plan)) return PlanCurrency::Unverified;
  return PlanCurrency::Current;
}

Message planNotCurrentMessage() { return Message{MessageId::PlanNotCurrent, {}}; }

}  // namespace qb::engine
