#pragma once
// Container balance: where the centre of gravity of the cargo placed in one
// vehicle lies, how its mass divides between the two halves of the length,
// and how that compares with the body's balance profile. A reference figure
// for the placed cargo, not an approval to lift or carry the unit. The check
// never fails: every refusal is a status and a reason.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class BalanceStatus : std::uint8_t { Invalid, Stale, Empty, Incomplete, Calculated };
enum class BalanceRowStatus : std::uint8_t { Within, Over, Unknown, NotSet };

struct BalanceHalf {
  double minKg = 0, maxKg = 0;
  std::optional<double> minPercent, maxPercent;
  friend bool operator==(const BalanceHalf&, const BalanceHalf&) = default;
};

struct BalanceHalves {
  BalanceHalf front, rear;  // front: closed end, x 0..L/2; rear: door half
  double crossingMass = 0;  // units crossing the middle
  friend bool operator==(const BalanceHalves&, const BalanceHalves&) = default;
};

struct BalanceRow {
  std::string_view key;  // "longitudinal", "transverse", "vertical", "half-mass"
  std::optional<double> value, limit;
  BalanceRowStatus status = BalanceRowStatus::NotSet;
  friend bool operator==(const BalanceRow&, const BalanceRow&) = default;
};

struct BalanceOffsets {
  double longitudinal = 0, transverse = 0;  // percentage points from the middle
  friend bool operator==(const BalanceOffsets&, const BalanceOffsets&) = default;
};

struct ContainerBalanceResult {
  double container = 0;  // as asked
  BalanceStatus status = BalanceStatus::Invalid;
  std::optional<Message> reason;
  bool configured = false;
  std::optional<BalanceProfileKind> profile;
  std::optional<std::string> reference, sourceUrl;
  std::int64_t placed = 0, unplaced = 0, unknownMass = 0;
  double knownMass = 0;
  std::optional<double> cargoMass;
  std::optional<Point3> cargoCenter, normalizedCenter;
  std::optional<BalanceOffsets> offsets;
  std::optional<double> grossMass;
  std::optional<Point3> grossCenter;
  BalanceHalves halves;
  std::array<BalanceRow, 4> rows;  // longitudinal, transverse, vertical, half-mass
  bool uniformDensityAssumed = false;
  friend bool operator==(const ContainerBalanceResult&, const ContainerBalanceResult&) = default;
};

// The built-in profile's reference text ("CTU Code 2014 · Annex 7 §3.1.4").
std::string_view ctuBalanceReference();

// `project` and `plan` as values of any shape (plan null or absent: none);
// `container` the vehicle index asked for, checked here.
ContainerBalanceResult containerBalanceCheck(const json::Value& project, const json::Value* plan,
                                             double container = 0);

// A new profile of the given kind: no tare, for "custom" a blank reference
// and no limits.
ContainerBalanceProfile defaultBalanceProfile(BalanceProfileKind profile = BalanceProfileKind::Ctu2014);

json::Value toJson(const ContainerBalanceResult& result);

// Display texts of the balance panel and documents, by role.
struct BalanceText {
  std::string_view role;
  MessageId message;
};
std::span<const BalanceText> balanceDisplayTexts();

// "analysis.balance" {"project", "plan"?, "container"?} → the result; the
// reason as {"key", "params"?}. "profile" {"profile"?} of
// "analysis.defaultBalanceProfile" → the new profile.
std::string analysisBalanceOperation(std::string_view request_json);
std::string analysisDefaultBalanceProfileOperation(std::string_view request_json);
// "analysis.balanceTexts" {} → {role: source text}.
std::string analysisBalanceTextsOperation(std::string_view request_json);

}  // namespace qb::engine
