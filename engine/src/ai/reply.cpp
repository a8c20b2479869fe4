/*
 * Turns a JSON value into an AssistantReply, checks how its parts fit together, and writes a reply
 * back to JSON. readAssistantReply drives a Reader, whose methods return an empty result on a bad
 * value and append an Issue with its path, so one pass can report several problems. That issue
 * list is the shared state: a reply is handed out just when it is empty. assistantReplyRelations
 * works on a reply already built, and toJson writes the same member names that the reader demands.
 */
#include "ai/reply.hpp"

#include <cmath>
#include <initializer_list>
#include <string_view>

#include "text/text.hpp"

namespace qb::engine {
namespace {

// 2^53 - 1: from 2^53 on, neighbouring integers can share one double (2^53 + 1 rounds to 2^53), so
// integer() refuses larger magnitudes whatever bounds its caller passes.
constexpr double kMaxSafeInteger = 9007199254740991.0;

// Collects the problems of one reply; every read is by an explicit key.
class Reader {
 public:
  // Grows in reading order; unitIds() and action() compare its size before and after their work to
  // learn whether anything inside them failed.
  std::vector<Issue> issues;

  void add(std::string path, IssueCode code, std::string detail) {
    issues.push_back(Issue{std::move(path), code, std::move(detail), std::nullopt});
  }

  // The object at `path`, with exactly the listed keys (all required).
  const json::Object* object(const json::Value& v, const std::string& path, std::initializer_list<std::string_view> keys) {
    const json::Object* o = v.object();
    if (o == nullptr) {
      add(path, IssueCode::Type, "expected an object");
      return nullptr;
    }
    // Undeclared members are reported but do not by themselves withhold the object, so its
    // declared members still get read and their problems listed too. The caller has to look at
    // `issues` before it accepts the result.
    for (const auto& m : *o) {
      bool known = false;
      for (std::string_view k : keys) known = known || m.key == k;
      if (!known) add(join(path, m.key), IssueCode::Unknown, "undeclared member");
    }
    // One absent key is enough to return null, because callers dereference find() on the listed
    // keys without a check. A position without z therefore gets a Missing issue for z, and its x
    // and y go unread.
    bool complete = true;
    for (std::string_view k : keys) {
      if (!o->contains(k)) {
        add(join(path, k), IssueCode::Missing, "required member is absent");
        complete = false;
      }
    }
    return complete ? o : nullptr;
  }

  // An empty path is the top level and gets no leading dot: "" and "kind" give "kind", while
  // "actions[2]" and "zone" give "actions[2].zone".
  static std::string join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
  }

  std::optional<std::string> textValue(const json::Value& v, const std::string& path, std::size_t min, std::size_t max) {
    const std::string* s = v.string();
    if (s == nullptr) {
      add(path, IssueCode::Type, "expected a text");
      return std::nullopt;
    }
    // The bounds count UTF-16 units, not the bytes of the stored string, and both ends are
    // allowed. An emoji outside the basic plane counts as two.
    const std::size_t n = text::utf16Length(*s);
    if (n < min || n > max) {
      add(path, IssueCode::Length, "text length out of bounds");
      return std::nullopt;
    }
    return *s;
  }

  std::optional<bool> boolValue(const json::Value& v, const std::string& path) {
    if (const bool* b = v.boolean()) return *b;
    add(path, IssueCode::Type, "expected a boolean");
    return std::nullopt;
  }

  std::optional<double> finite(const json::Value& v, const std::string& path) {
    const double* d = v.number();
    if (d == nullptr) {
      add(path, IssueCode::Type, "expected a number");
      return std::nullopt;
    }
    if (!std::isfinite(*d)) {
      add(path, IssueCode::Range, "number is not finite");
      return std::nullopt;
    }
    return *d;
  }

  std::optional<std::int64_t> integer(const json::Value& v, const std::string& path, std::int64_t min, std::int64_t max) {
    const std::optional<double> d = finite(v, path);
    if (!d) return std::nullopt;
    // These tests come before the cast because converting a double outside the int64 range is
    // undefined. With bounds 0 to 9, 9.0 passes, 2.5 fails as floor gives 2, and 10.0 fails the
    // upper bound.
    if (std::floor(*d) != *d || std::fabs(*d) > kMaxSafeInteger || *d < static_cast<double>(min) ||
        *d > static_cast<double>(max)) {
      add(path, IssueCode::Range, "integer out of range");
      return std::nullopt;
    }
    return static_cast<std::int64_t>(*d);
  }

  template <class E>
  std::optional<E> choice(const json::Value& v, const std::string& path) {
    const std::string* s = v.string();
    if (s == nullptr) {
      add(path, IssueCode::Type, "expected a text");
      return std::nullopt;
    }
    const std::optional<E> e = fromText<E>(*s);
    if (!e) add(path, IssueCode::Choice, "not one of the allowed values");
    return e;
  }

  std::optional<std::vector<std::string>> unitIds(const json::Value& v, const std::string& path) {
    const json::Array* a = v.array();
    if (a == nullptr) {
      add(path, IssueCode::Type, "expected a list");
      return std::nullopt;
    }
    if (a->empty() || a->size() > kAssistantReplyLimits.maxUnitIds) {
      add(path, IssueCode::Length, "list length out of bounds");
      return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(a->size());
    // A bad id does not stop the loop, so each gets an issue with its own index, but a single one
    // voids the list. The ids "a", "", "b" report index 1 and return nothing, not a shortened list
    // that would act on fewer units. Repeated ids are kept.
    const std::size_t before = issues.size();
    for (std::size_t i = 0; i < a->size(); ++i) {
      auto s = textValue((*a)[i], path + "[" + std::to_string(i) + "]", 1, kAssistantReplyLimits.maxUnitId);
      if (s) out.push_back(std::move(*s));
    }
    if (issues.size() != before) return std::nullopt;
    return out;
  }

  // Dispatches on `type`, then demands that kind's keys through object(). Each branch fills a
  // default-constructed action, goes on after a bad field so that its siblings are checked as
  // well, and hands the action out just if no issue was added on the way.
  std::optional<AiAction> action(const json::Value& v, const std::string& path) {
    const std::string* type = nullptr;
    if (const json::Value* t = v.find("type")) type = t->string();
    if (!v.isObject()) {
      add(path, IssueCode::Type, "expected an object");
      return std::nullopt;
    }
    if (type == nullptr) {
      add(join(path, "type"), v.find("type") ? IssueCode::Type : IssueCode::Missing, "action type missing");
      return std::nullopt;
    }
    // Includes issues from earlier parts of the reply, so those do not void a later action: if 2
    // are already listed and this action adds none, 2 == 2 and it is returned. The comparison also
    // catches undeclared members, for which object() still returns the object.
    const std::size_t before = issues.size();
    const auto at = [&](std::string_view key) { return join(path, key); };
    const auto& L = kAssistantReplyLimits;
    if (*type == "cargo") {
      const json::Object* o = object(v, path, {"type", "cargoId", "field", "value"});
      if (o == nullptr) return std::nullopt;
      AiCargoAction a;
      if (auto id = textValue(*o->find("cargoId"), at("cargoId"), 1, L.maxCargoId)) a.cargoId = *id;
      if (auto f = choice<AiCargoField>(*o->find("field"), at("field"))) a.field = *f;
      // The value's type is not matched against `field` here. Null is a value of its own, kept as
      // monostate, while an absent `value` was already refused by object().
      const json::Value& value = *o->find("value");
      if (value.isNull()) {
        a.value = std::monostate{};
      } else if (const bool* b = value.boolean()) {
        a.value = *b;
      } else if (value.isNumber()) {
        if (auto d = finite(value, at("value"))) a.value = *d;
      } else if (value.isString()) {
        if (auto s = textValue(value, at("value"), 0, L.maxCargoText)) a.value = *s;
      } else {
        add(at("value"), IssueCode::Type, "expected a text, number, boolean or null");
      }
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "relocate") {
      const json::Object* o = object(v, path, {"type", "unitIds", "container", "zone", "orientationIndex", "position"});
      if (o == nullptr) return std::nullopt;
      AiRelocateAction a;
      if (auto ids = unitIds(*o->find("unitIds"), at("unitIds"))) a.unitIds = std::move(*ids);
      // Null leaves the optional empty. A bad number leaves it empty too, but adds an issue, and
      // the count at the end of the branch then drops the action.
      if (const json::Value& c = *o->find("container"); !c.isNull()) a.container = integer(c, at("container"), 0, L.maxContainerIndex);
      if (auto z = choice<AiZone>(*o->find("zone"), at("zone"))) a.zone = *z;
      if (const json::Value& r = *o->find("orientationIndex"); !r.isNull()) {
        a.orientationIndex = integer(r, at("orientationIndex"), 0, L.maxOrientationIndex);
      }
      if (const json::Value& p = *o->find("position"); !p.isNull()) {
        const std::string pp = at("position");
        if (const json::Object* po = object(p, pp, {"x", "y", "z"})) {
          Point3 point;
          // Slots and names run in step, so slots[i] must stay the coordinate called names[i]. An
          // out-of-range coordinate is still stored, but its issue makes the action be dropped
          // below.
          double* slots[] = {&point.x, &point.y, &point.z};
          const char* names[] = {"x", "y", "z"};
          for (int i = 0; i < 3; ++i) {
            const std::string cp = join(pp, names[i]);
            if (auto d = finite(*po->find(names[i]), cp)) {
              if (*d < 0 || *d > L.maxCoordinate) add(cp, IssueCode::Range, "coordinate out of range");
              *slots[i] = *d;
            }
          }
          a.position = point;
        }
      }
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "pin") {
      const json::Object* o = object(v, path, {"type", "unitIds", "pinned"});
      if (o == nullptr) return std::nullopt;
      AiPinAction a;
      if (auto ids = unitIds(*o->find("unitIds"), at("unitIds"))) a.unitIds = std::move(*ids);
      if (auto b = boolValue(*o->find("pinned"), at("pinned"))) a.pinned = *b;
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "container") {
      const json::Object* o = object(v, path, {"type", "index", "preset"});
      if (o == nullptr) return std::nullopt;
      AiContainerAction a;
      if (auto i = integer(*o->find("index"), at("index"), 0, L.maxContainerIndex)) a.index = *i;
      if (auto s = textValue(*o->find("preset"), at("preset"), 1, L.maxPresetId)) a.preset = *s;
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "fleet") {
      const json::Object* o = object(v, path, {"type", "count"});
      if (o == nullptr) return std::nullopt;
      AiFleetAction a;
      if (auto c = integer(*o->find("count"), at("count"), L.minFleet, L.maxFleet)) a.count = *c;
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "setting") {
      const json::Object* o = object(v, path, {"type", "field", "value"});
      if (o == nullptr) return std::nullopt;
      AiSettingAction a;
      if (auto f = choice<AiSettingField>(*o->find("field"), at("field"))) a.field = *f;
      const json::Value& value = *o->find("value");
      // Narrower than a cargo value: null and numbers get a Type issue. An empty text passes, as
      // the lower bound is 0.
      if (const bool* b = value.boolean()) {
        a.value = *b;
      } else if (value.isString()) {
        if (auto s = textValue(value, at("value"), 0, L.maxSettingText)) a.value = *s;
      } else {
        add(at("value"), IssueCode::Type, "expected a text or boolean");
      }
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "memory") {
      const json::Object* o = object(v, path, {"type", "text", "remove"});
      if (o == nullptr) return std::nullopt;
      AiMemoryAction a;
      if (const std::string* s = o->find("text")->string()) {
        // Trimmed before measuring, so a text of blanks alone counts 0 and is refused, and padding
        // does not use up the limit. The view points into the JSON string, hence the copy into
        // a.text.
        const std::string_view trimmed = text::trim(*s);
        const std::size_t n = text::utf16Length(trimmed);
        if (n < 1 || n > L.maxMemoryText) add(at("text"), IssueCode::Length, "text length out of bounds");
        a.text = std::string(trimmed);
      } else {
        add(at("text"), IssueCode::Type, "expected a text");
      }
      if (auto b = boolValue(*o->find("remove"), at("remove"))) a.remove = *b;
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    if (*type == "restore") {
      const json::Object* o = object(v, path, {"type", "number"});
      if (o == nullptr) return std::nullopt;
      AiRestoreAction a;
      if (auto n = integer(*o->find("number"), at("number"), 1, L.maxRestoreNumber)) a.number = *n;
      if (issues.size() != before) return std::nullopt;
      return a;
    }
    // Reached when no branch matched. The other members stay unchecked, as without a known type
    // there is no key list to hold them against.
    add(join(path, "type"), IssueCode::Choice, "unknown action type");
    return std::nullopt;
  }
};

json::Value valueJson(const AiValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return nullptr;
}

json::Value idsJson(const std::vector<std::string>& ids) {
  json::Array a;
  for (const std::string& id : ids) a.emplace_back(id);
  return a;
}

}  // namespace

ReadResult<AssistantReply> readAssistantReply(const json::Value& value) {
  Reader r;
  const auto& L = kAssistantReplyLimits;
  AssistantReply reply;
  const json::Object* o = r.object(value, "", {"kind", "reply", "questions", "actions", "goal"});
  // A missing top-level member stops the reading here: a reply without `goal` gets its Missing
  // issue, but the contents of `actions` are not looked at. Once all five are present, a bad one
  // does not keep the others from being read.
  if (o != nullptr) {
    if (auto k = r.choice<AiReplyKind>(*o->find("kind"), "kind")) reply.kind = *k;
    if (auto t = r.textValue(*o->find("reply"), "reply", 1, L.maxReply)) reply.reply = *t;
    if (const json::Array* q = o->find("questions")->array()) {
      if (q->size() > L.maxQuestions) r.add("questions", IssueCode::Length, "too many questions");
      // The cap bounds the work and the issue list when too many are sent: with 8 questions and a
      // limit of 5, one Length issue is added and just the first 5 are read. A question may be
      // empty, unlike `reply`.
      for (std::size_t i = 0; i < q->size() && i < L.maxQuestions; ++i) {
        if (auto t = r.textValue((*q)[i], "questions[" + std::to_string(i) + "]", 0, L.maxQuestion)) {
          reply.questions.push_back(*t);
        }
      }
    } else {
      r.add("questions", IssueCode::Type, "expected a list");
    }
    if (const json::Array* a = o->find("actions")->array()) {
      if (a->size() > L.maxActions) r.add("actions", IssueCode::Length, "too many actions");
      for (std::size_t i = 0; i < a->size() && i < L.maxActions; ++i) {
        if (auto act = r.action((*a)[i], "actions[" + std::to_string(i) + "]")) reply.actions.push_back(std::move(*act));
      }
    } else {
      r.add("actions", IssueCode::Type, "expected a list");
    }
    if (auto g = r.choice<AiGoal>(*o->find("goal"), "goal")) reply.goal = *g;
  }
  // A single issue, even an undeclared member, discards the partly filled reply. The move is
  // spelled out because a member of a local is not moved implicitly on return.
  if (!r.issues.empty()) return std::move(r.issues);
  return reply;
}

std::vector<Issue> assistantReplyRelations(const AssistantReply& reply) {
  std::vector<Issue> out;
  const auto add = [&](std::string path, std::string detail) {
    out.push_back(Issue{std::move(path), IssueCode::Relation, std::move(detail), std::nullopt});
  };
  if (reply.kind != AiReplyKind::Proposal) {
    if (!reply.actions.empty()) add("actions", "only a proposal carries actions");
    if (reply.goal != AiGoal::None) add("goal", "only a proposal carries a goal");
    return out;
  }
  if (reply.actions.empty() && reply.goal == AiGoal::None) add("actions", "a proposal needs an action or a goal");
  if (!reply.questions.empty()) add("questions", "a proposal asks no questions");
  // Both flags are gathered over the whole list first, since the rules concern the set and not one
  // action. A restore next to a relocation gives size 2 and breaks the last rule, and so do two
  // restores.
  bool relocate = false, restore = false;
  for (const AiAction& a : reply.actions) {
    relocate = relocate || std::holds_alternative<AiRelocateAction>(a);
    restore = restore || std::holds_alternative<AiRestoreAction>(a);
  }
  if (relocate && reply.goal != AiGoal::None) add("goal", "relocations come without a goal");
  if (restore && reply.actions.size() != 1) add("actions", "a restore comes alone");
  return out;
}

json::Value toJson(const AssistantReply& reply) {
  json::Object o;
  o.set("kind", toText(reply.kind));
  o.set("reply", reply.reply);
  json::Array questions;
  for (const std::string& q : reply.questions) questions.emplace_back(q);
  o.set("questions", std::move(questions));
  json::Array actions;
  for (const AiAction& action : reply.actions) {
    json::Object a;
    // Each branch writes the keys that Reader::action demands for that type, with null for an
    // empty optional, as a key left out would be reported Missing on reading back. The final else
    // takes the one alternative left, AiRestoreAction; a new action type needs its own branch here
    // and in the reader.
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, AiCargoAction>) {
            a.set("type", "cargo");
            a.set("cargoId", x.cargoId);
            a.set("field", toText(x.field));
            a.set("value", valueJson(x.value));
          } else if constexpr (std::is_same_v<T, AiRelocateAction>) {
            a.set("type", "relocate");
            a.set("unitIds", idsJson(x.unitIds));
            a.set("container", x.container ? json::Value(*x.container) : json::Value(nullptr));
            a.set("zone", toText(x.zone));
            a.set("orientationIndex", x.orientationIndex ? json::Value(*x.orientationIndex) : json::Value(nullptr));
            if (x.position) {
              json::Object p;
              p.set("x", x.position->x);
              p.set("y", x.position->y);
              p.set("z", x.position->z);
              a.set("position", std::move(p));
            } else {
              a.set("position", nullptr);
            }
          } else if constexpr (std::is_same_v<T, AiPinAction>) {
            a.set("type", "pin");
            a.set("unitIds", idsJson(x.unitIds));
            a.set("pinned", x.pinned);
          } else if constexpr (std::is_same_v<T, AiContainerAction>) {
            a.set("type", "container");
            a.set("index", x.index);
            a.set("preset", x.preset);
          } else if constexpr (std::is_same_v<T, AiFleetAction>) {
            a.set("type", "fleet");
            a.set("count", x.count);
          } else if constexpr (std::is_same_v<T, AiSettingAction>) {
            a.set("type", "setting");
            a.set("field", toText(x.field));
            a.set("value", valueJson(x.value));
          } else if constexpr (std::is_same_v<T, AiMemoryAction>) {
            a.set("type", "memory");
            a.set("text", x.text);
            a.set("remove", x.remove);
          } else {
            a.set("type", "restore");
            a.set("number", x.number);
          }
        },
        action);
    actions.emplace_back(std::move(a));
  }
  o.set("actions", std::move(actions));
  o.set("goal", toText(reply.goal));
  return o;
}

}  // namespace qb::engine
