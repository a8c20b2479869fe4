#pragma once
// What the project checks (validation.cpp) and the pallet checks
// (pallet_checks.cpp) share: reading JSON values of any shape loosely, and the
// pallet rows' checks the project check runs. Not part of the engine's API.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "records/records.hpp"
#include "text/text.hpp"

namespace qb::engine::validation_detail {

using json::Array;
using json::Value;

// ---- reading JSON values loosely --------------------------------------------------------

inline const Value* memberOf(const Value& v, std::string_view key) { return v.find(key); }

inline std::optional<double> finiteNumber(const Value* v) {
  if (v == nullptr) return std::nullopt;
  const double* d = v->number();
  if (d == nullptr || !text::isFinite(*d)) return std::nullopt;
  return *d;
}

inline bool isText(const Value* v) { return v != nullptr && v->isString(); }
inline bool isTextEqual(const Value* v, std::string_view s) { return v != nullptr && v->isString() && *v->string() == s; }
inline bool isTrue(const Value* v) { return v != nullptr && v->isBool() && *v->boolean(); }
inline bool isFalse(const Value* v) { return v != nullptr && v->isBool() && !*v->boolean(); }
inline bool isBoolean(const Value* v) { return v != nullptr && v->isBool(); }

// A finite number within [min, max].
inline bool numberIn(const Value* v, double min, double max) {
  const auto d = finiteNumber(v);
  return d && *d >= min && *d <= max;
}
// A finite number within (min, max].
inline bool numberAboveUpTo(const Value* v, double min, double max) {
  const auto d = finiteNumber(v);
  return d && *d > min && *d <= max;
}
// An integer within [min, max].
inline bool integerIn(const Value* v, double min, double max) {
  const auto d = finiteNumber(v);
  return d && text::isInteger(*d) && *d >= min && *d <= max;
}

template <class E>
inline bool isChoice(const Value* v) {
  return v != nullptr && v->isString() && fromText<E>(*v->string()).has_value();
}

// String(value) as JavaScript gives it; `absent` is undefined.
void appendJsString(std::string& out, const Value* v, int depth);

// ---- pallet rows ------------------------------------------------------------------------

bool hasPallet(const Value& row);
// The valid pallet of a pallet row; nothing for a row without pallet or an
// invalid one.
std::optional<PalletRecord> validPalletOfRow(const Value& row);
// Source units of rows whose pallet rows passed palletRowValid (`pallets`
// holds their records by row index).
bool sourceUnitsDistinct(const Array& rows, const std::vector<std::optional<PalletRecord>>& pallets);

}  // namespace qb::engine::validation_detail
