#pragma once
// AI keys found in opened workspace files, held on the host until the
// interface commits or aborts them: at most two, each for less than 120
// seconds on the monotonic clock. Nothing here is written to disk.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/secret.hpp"

namespace qb::vault {

inline constexpr std::size_t kMaxStagedSecrets = 2;
inline constexpr std::chrono::seconds kStagedSecretLifetime{120};

// The staged list's sense of time; tests move it.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct StagedSecret {
  std::string stage_id;
  SecretBytes key;
  std::chrono::steady_clock::time_point created;
  bool remember = false;  // the user chose the credential store, not the session
};

class StagedSecrets {
 public:
  explicit StagedSecrets(MonotonicClock clock = {});
  StagedSecrets(const StagedSecrets&) = delete;
  StagedSecrets& operator=(const StagedSecrets&) = delete;

  // Purges, drops the oldest until one is left, then appends.
  void stage(std::string stage_id, SecretBytes key, bool remember);
  // Purges, then takes out the first entry whose id equals `stage_id` byte
  // for byte; none when there is no such entry.
  std::optional<StagedSecret> take(std::string_view stage_id);
  // Removes every entry with that id, then purges.
  void remove(std::string_view stage_id);
  std::size_t size();

 private:
  void purge();  // with mutex_ held

  MonotonicClock clock_;
  std::mutex mutex_;
  std::vector<StagedSecret> entries_;  // oldest first; keys wipe themselves
};

}  // namespace qb::vault
