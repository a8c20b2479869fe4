#pragma once
// Reading the request of an engine operation (engine/src/api.cpp's table):
// one place for the parse and member rules every operation shares. Failures
// throw; the operation table turns them into the error answer.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.hpp"
#include "records/json.hpp"
#include "analysis/securing.hpp"
#include "analysis/validation.hpp"
#include "text/hex.hpp"

namespace qb::engine::operation_request {

inline json::Value parseRequest(std::string_view request_json) {
  auto parsed = json::parse(request_json);
  if (!parsed) throw std::runtime_error("request is not JSON: " + parsed.error().message);
  return std::move(parsed).value();
}

inline json::Value parseObjectRequest(std::string_view request_json) {
  json::Value request = parseRequest(request_json);
  if (!request.isObject()) throw std::runtime_error("request must be an object");
  return request;
}

inline const json::Value& member(const json::Value& request, std::string_view key) {
  const json::Value* v = request.find(key);
  if (v == nullptr) throw std::runtime_error("request member missing: " + std::string(key));
  return *v;
}

// A number member that may be absent (then `fallback`).
inline double numberOr(const json::Value& request, std::string_view key, double fallback) {
  const json::Value* v = request.find(key);
  if (v == nullptr) return fallback;
  const double* d = v->number();
  if (d == nullptr) throw std::runtime_error(std::string(key) + " must be a number");
  return *d;
}

// The caller's templates for rendered messages ("templates": {source text:
// template in its language}), added to `language`; absent leaves it as it is.
inline void readTemplates(const json::Value& request, RenderLanguage& language) {
  const json::Value* templates = request.find("templates");
  if (templates == nullptr) return;
  const json::Object* map = templates->object();
  if (map == nullptr) throw std::runtime_error("templates must map source texts to texts");
  for (const auto member : *map) {
    if (!member.value.isString()) throw std::runtime_error("templates must map source texts to texts");
    language.templates.emplace_back(member.key, *member.value.string());
  }
}

// The caller's random bytes ("random": hexadecimal text).
inline std::vector<std::uint8_t> randomBytesOf(const json::Value& value) {
  const std::string* text = value.string();
  std::optional<std::vector<std::uint8_t>> bytes = text != nullptr ? hex::bytesOf(*text) : std::nullopt;
  if (!bytes) throw std::runtime_error("random must be hexadecimal bytes");
  return std::move(*bytes);
}

// Hands the bytes out in order; running out is a request fault.
inline RandomBytes randomSource(std::vector<std::uint8_t> bytes) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return [shared, used = std::size_t{0}](std::span<std::uint8_t> out) mutable {
    if (shared->size() - used < out.size()) throw std::runtime_error("not enough random bytes");
    std::copy_n(shared->begin() + static_cast<std::ptrdiff_t>(used), out.size(), out.begin());
    used += out.size();
  };
}

template <class T>
T take(ReadResult<T> read, std::string_view what) {
  if (!read) {
    std::string message = "invalid " + std::string(what);
    for (const Issue& issue : read.error()) message += "; " + describe(issue);
    throw std::runtime_error(message);
  }
  return std::move(read).value();
}

inline std::vector<Placement> placementsOf(const json::Value& value, std::string_view what) {
  const json::Array* items = value.array();
  if (items == nullptr) throw std::runtime_error(std::string(what) + " must be a list of placements");
  std::vector<Placement> out;
  out.reserve(items->size());
  for (const json::Value& item : *items) out.push_back(take(readPlacement(item), what));
  return out;
}

}  // namespace qb::engine::operation_request
