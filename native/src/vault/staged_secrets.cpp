/*
 * Holds a short list of secrets in arrival order behind one mutex and gives each out at most once,
 * by id. Staging and taking drop expired entries before they touch the list, so an expired key is
 * not handed out.
 */
#include "vault/staged_secrets.hpp"

#include <algorithm>
#include <utility>

namespace qb::vault {

StagedSecrets::StagedSecrets(MonotonicClock clock)
    : clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })) {}

void StagedSecrets::purge() {
  const auto now = clock_();
  // Whole seconds: an entry expires once 120 of them have passed.
  std::erase_if(entries_, [now](const StagedSecret& entry) {
    // The cast drops the fraction: at 119.9 s the age counts as 119 and the entry stays, at 120.0
    // s it goes.
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.created) >= kStagedSecretLifetime;
  });
}

void StagedSecrets::stage(std::string stage_id, SecretBytes key, bool remember) {
  std::lock_guard lock(mutex_);
  purge();
  while (entries_.size() >= kMaxStagedSecrets) entries_.erase(entries_.begin());
  entries_.push_back({std::move(stage_id), std::move(key), clock_(), remember});
}

std::optional<StagedSecret> StagedSecrets::take(std::string_view stage_id) {
  std::lock_guard lock(mutex_);
  purge();
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [stage_id](const StagedSecret& entry) { return entry.stage_id == stage_id; });
  if (it == entries_.end()) return std::nullopt;
  StagedSecret taken = std::move(*it);
  // Erased in the same locked step, so a second take of this entry finds nothing.
  entries_.erase(it);
  return taken;
}

void StagedSecrets::remove(std::string_view stage_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [stage_id](const StagedSecret& entry) { return entry.stage_id == stage_id; });
  purge();
}

// Does not purge, so expired entries count until the next other call.
std::size_t StagedSecrets::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace qb::vault
