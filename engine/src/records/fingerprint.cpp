// The canonical text of a project's planning inputs.
#include "records/fingerprint.hpp"

#include "records/json.hpp"
#include "text/text.hpp"

namespace qb::engine {
namespace {

using json::Array;
using json::Object;
using json::Value;

template <class T>
Value arrayOf(const std::vector<T>& items) {
  Array out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(toJson(item));
  return Value(std::move(out));
}

// The settings members of the third and fourth inputs that are present.
void setOrderingMembers(Object& o, const Project& p) {
  if (p.containers) o.set("containers", arrayOf(*p.containers));
  if (p.distribution) o.set("distribution", toText(*p.distribution));
  if (p.balanceCenter) o.set("balanceCenter", *p.balanceCenter);
  if (p.floorFirst) o.set("floorFirst", *p.floorFirst);
  if (p.orderMode) o.set("orderMode", toText(*p.orderMode));
}

// A copy in which numbers that are not finite are null, as JSON.stringify
// writes them.
Value withoutNonFinite(const Value& v) {
  if (const double* d = v.number()) return text::isFinite(*d) ? v : Value(nullptr);
  if (const Array* a = v.array()) {
    Array out;
    out.reserve(a->size());
    for (const Value& item : *a) out.push_back(withoutNonFinite(item));
    return out;
  }
  if (const Object* o = v.object()) {
    Object out;
    for (const auto member : *o) out.set(member.key, withoutNonFinite(member.value));
    return out;
  }
  return v;
}

bool hasPins(const Project& p) { return p.fixedPlacements && !p.fixedPlacements->empty(); }

// Every input but the pinned units.
Array inputsBesidePins(const Project& p) {
  Array inputs;
  inputs.reserve(5);
  inputs.push_back(arrayOf(p.cargo));
  inputs.push_back(toJson(p.equipment));
  inputs.push_back(Value(toText(p.strategy)));
  // Optional enumerations are present only as one of their non-empty texts.
  if (p.containers || p.distribution || p.balanceCenter == true || p.floorFirst || p.orderMode) {
    Object ordering;
    setOrderingMembers(ordering, p);
    inputs.push_back(std::move(ordering));
  }
  if (p.clearances || p.loadingMode || p.handlingLift || p.stabilityAcceleration || p.planningNotes) {
    Object settings;
    setOrderingMembers(settings, p);
    if (p.clearances) settings.set("clearances", toJson(*p.clearances));
    if (p.loadingMode) settings.set("loadingMode", toText(*p.loadingMode));
    if (p.handlingLift) settings.set("handlingLift", *p.handlingLift);
    if (p.stabilityAcceleration) settings.set("stabilityAcceleration", *p.stabilityAcceleration);
    if (p.planningNotes) {
      Array notes;
      notes.reserve(p.planningNotes->size());
      for (const std::string& note : *p.planningNotes) notes.emplace_back(note);
      settings.set("planningNotes", std::move(notes));
    }
    inputs.push_back(std::move(settings));
  }
  return inputs;
}

}  // namespace

Array fingerprintInputs(const Project& p) {
  Array inputs = inputsBesidePins(p);
  if (hasPins(p)) inputs.insert(inputs.begin() + 3, arrayOf(*p.fixedPlacements));
  return inputs;
}

std::string canonicalJson(const Value& value) {
  auto text = json::canonical(value);
  if (text) return std::move(text).value();
  return std::move(json::canonical(withoutNonFinite(value))).value();
}

std::string planFingerprint(const Project& project) {
  if (!hasPins(project)) return canonicalJson(fingerprintInputs(project));
  // The same text as canonicalJson(fingerprintInputs(project)), with the
  // pinned units (the fourth input) written directly: projects can pin
  // thousands of units, and the fingerprint is taken on every verification.
  const Array others = inputsBesidePins(project);
  std::string out = "[";
  const auto appendPins = [&] {
    json::TextSink sink(out);
    appendCanonicalJson(sink, *project.fixedPlacements);
  };
  for (std::size_t i = 0; i < others.size(); ++i) {
    if (i > 0) out.push_back(',');
    if (i == 3) {
      appendPins();
      out.push_back(',');
    }
    out += canonicalJson(others[i]);
  }
  if (others.size() == 3) {
    out.push_back(',');
    appendPins();
  }
  out.push_back(']');
  return out;
}

bool fingerprintMatches(const Project& project, std::string_view stored) {
  const std::string expected = planFingerprint(project);
  if (stored == expected) return true;
  const auto parsed = json::parse(stored);
  return parsed && canonicalJson(parsed.value()) == expected;
}

bool fingerprintMatches(const Project& project, const json::Value& stored) {
  const std::string* text = stored.string();
  return text != nullptr && fingerprintMatches(project, std::string_view(*text));
}

}  // namespace qb::engine
