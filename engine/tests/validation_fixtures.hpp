/*
 * Gives the tests a fresh valid project, lets each case change it by path, and compares
 * validateProject's messages with the expected ones. runCases drives this: validProject, then the
 * case's mutation, then the check, so no case sees another's edits. put writes through at, which
 * creates what the path lacks, and drop removes a member.
 */
#pragma once
// Projects as JSON for the validation tests: a valid one to start from, edits
// by dotted path, and a runner for tables of edits and the messages expected.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "text/messages.hpp"
#include "analysis/validation.hpp"

namespace qb::engine::testing {

using json::Array;
using json::Object;
using json::Value;

// A text that does not parse fails the test but still returns a null Value, so the caller goes on.
inline Value parse(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : Value();
}

// The member at a dotted path ("cargo.0.name"), created when missing.
inline Value& at(Value& root, std::string_view path) {
  Value* v = &root;
  while (!path.empty()) {
    const std::size_t dot = path.find('.');
    const std::string part(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (Array* a = v->array()) {
      const std::size_t i = std::stoul(part);
      // An index equal to the size appends an empty object, so "cargo.1" adds a second row; a
      // larger index is not allowed.
      if (i == a->size()) a->emplace_back(Object{});
      v = &(*a)[i];
    } else {
      // A scalar or null on the way is replaced by an empty object, and its old value is lost.
      if (!v->isObject()) *v = Object{};
      Value* next = v->asObject().find(part);
      v = next != nullptr ? next : &v->asObject().set(part, Object{});
    }
  }
  return *v;
}
inline void put(Value& root, std::string_view path, Value value) { at(root, path) = std::move(value); }
inline void drop(Value& root, std::string_view path) {
  const std::size_t dot = path.rfind('.');
  Value& parent = dot == std::string_view::npos ? root : at(root, path.substr(0, dot));
  parent.asObject().erase(dot == std::string_view::npos ? path : path.substr(dot + 1));
}

inline constexpr const char* kRow =
    R"({"id":"a1","name":"Crate","length":120,"width":80,"height":100,"quantity":4,"weight":50,"shape":"box",)"
    R"("color":"#e7a35d","upright":true,"stackable":true,"floorOnly":false,"note":""})";

inline Value validProject() {
  Value p = parse(R"({"id":"p1","name":"Load","reference":"","origin":"","destination":"",)"
                  R"("updatedAt":"2026-01-01T00:00:00.000Z","cargo":[],)"
                  R"("equipment":{"preset":"40hc","name":"40′ High Cube","length":1203,"width":235,"height":269,)"
                  R"("doorWidth":234,"doorHeight":258,"payload":28500,"count":1,"gap":0},"strategy":"compact"})");
  at(p, "cargo").asArray().push_back(parse(kRow));
  return p;
}

inline Message msg(MessageId id, std::vector<std::string> params = {}) { return Message{id, std::move(params)}; }

// Messages are compared as their English text, so a failure shows readable sentences with the
// parameters filled in.
inline std::vector<std::string> names(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const Message& m : messages) out.push_back(renderEnglish(m));
  return out;
}

using Mutation = std::function<void(Value&)>;

struct Case {
  const char* what;
  Mutation mutate;
  std::vector<Message> expected;
};

inline void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value p = validProject();
    c.mutate(p);
    // Both the order and the number of messages must match.
    EXPECT_EQ(names(validateProject(p)), names(c.expected));
  }
}

}  // namespace qb::engine::testing
