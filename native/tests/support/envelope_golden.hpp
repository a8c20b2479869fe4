#pragma once
// The golden workspace envelopes the interface codec and the host both read
// (ui/src/workspace/envelope-golden), their password and key, and a key
// derivation that runs each real derivation once per test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "security/envelope_crypto.hpp"

namespace qb::testing {

inline std::string goldenEnvelope(const std::string& name) {
  std::ifstream in(std::string(QB_ENVELOPE_GOLDEN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct GoldenSecrets {
  std::string password;
  std::string key;
};

// Read without test assertions, so it may run before any test does.
inline const GoldenSecrets& goldenSecrets() {
  static const GoldenSecrets secrets = [] {
    std::ifstream in(std::string(QB_ENVELOPE_GOLDEN_DIR) + "/secrets.json");
    const auto json = nlohmann::json::parse(in, nullptr, false);
    return GoldenSecrets{json.value("password", ""), json.value("key", "")};
  }();
  return secrets;
}

inline security::EnvelopeSeams memoisedDerivation() {
  security::EnvelopeSeams seams;
  seams.derive = [](std::string_view password, std::span<const std::uint8_t> salt, std::span<std::uint8_t> out) {
    static std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> keys;
    auto& slot = keys[{std::string(password), std::string(salt.begin(), salt.end())}];
    if (slot.empty()) {
      slot.resize(out.size());
      if (!security::deriveFileKey(password, salt, slot)) return false;
    }
    std::copy(slot.begin(), slot.end(), out.begin());
    return true;
  };
  return seams;
}

}  // namespace qb::testing
