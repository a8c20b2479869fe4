// Arbitrary bytes through JSON parsing and project validation. The first byte
// picks how they are used: as a whole request, spliced into one member of an
// otherwise valid project (so that the later checks run too), as an external
// code, or as a catalogue query. Validation must answer every value with
// messages, each once, and never fail; the normaliser and the search must
// answer every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/api.hpp"
#include "catalog/catalog.hpp"
#include "text/json.hpp"
#include "text/text.hpp"
#include "records/unit_codes.hpp"
#include "analysis/validation.hpp"

namespace {

namespace json = qb::engine::json;
using namespace qb::engine;

constexpr std::string_view kProject =
    R"({"id":"p","name":"n","reference":"","origin":"","destination":"","updatedAt":"2026-01-01T00:00:00.000Z",)"
    R"("cargo":[{"id":"a","name":"Box","length":100,"width":80,"height":60,"quantity":3,"weight":10,"shape":"box",)"
    R"("color":"#e7a35d","upright":true,"stackable":true,"floorOnly":false,"note":""}],)"
    R"("equipment":{"preset":"40hc","name":"40′ High Cube","length":1203,"width":235,"height":269,"doorWidth":234,)"
    R"("doorHeight":258,"payload":28500,"count":1,"gap":0},"strategy":"compact",)"
    R"("fixedPlacements":[{"unitId":"a:1","cargoId":"a","instance":1,"container":0,"x":0,"y":0,"z":0,)"
    R"("length":100,"width":80,"height":60,"step":1}]})";

// Members the spliced value replaces; dotted paths into kProject.
constexpr std::string_view kPaths[] = {
    "securing",        "unitIdentifiers",     "catalogReferences", "fleetComparison", "planningNotes",
    "containers",      "fixedPlacements",     "clearances",        "cargo",           "equipment",
    "equipment.axles", "equipment.containerBalance", "cargo.0",    "cargo.0.pallet",  "cargo.0.massCenter",
    "cargo.0.quantity", "cargo.0.name",       "fixedPlacements.0", "fixedPlacements.0.x", "strategy"};

json::Value* memberAt(json::Value& root, std::string_view path) {
  json::Value* v = &root;
  while (!path.empty() && v != nullptr) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
    if (json::Array* a = v->array()) {
      v = part == "0" && !a->empty() ? &(*a)[0] : nullptr;
    } else if (json::Object* o = v->object()) {
      json::Value* next = o->find(part);
      v = next != nullptr ? next : &o->set(std::string(part), json::Value());
    } else {
      v = nullptr;
    }
  }
  return v;
}

void checkMessages(const json::Value& project) {
  const auto messages = validateProject(project);
  if (!project.isObject() && messages.size() != 1) std::abort();
  std::set<std::string> texts;
  for (const Message& m : messages) {
    if (!texts.insert(renderSource(m)).second) std::abort();  // a repeat
    (void)messageText(m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {  // a whole value, and the same through the operation
      auto parsed = json::parse(input);
      if (parsed) checkMessages(parsed.value());
      const std::string answer = call("project.validate", "{\"project\":" + std::string(input) + "}");
      if (answer.empty()) std::abort();
      break;
    }
    case 1: {  // one member of a valid project
      if (input.empty()) return 0;
      auto project = json::parse(kProject);
      if (!project) std::abort();
      json::Value& root = project.value();
      json::Value* target = memberAt(root, kPaths[static_cast<unsigned char>(input[0]) % std::size(kPaths)]);
      const std::string_view rest = input.substr(1);
      auto spliced = json::parse(rest);
      if (target != nullptr) {
        *target = spliced ? std::move(spliced).value()
                          : (text::isValidUtf8(rest) ? json::Value(std::string(rest)) : json::Value());
      }
      checkMessages(root);
      break;
    }
    case 2: {  // an external code
      if (!text::isValidUtf8(input)) return 0;
      const auto code = normalizeExternalCode(input);
      if (code.ok()) {
        // A canonical value reads back as itself.
        const auto again = normalizeExternalCodeFor(code.value().kind, code.value().value);
        if (!again.ok() || !(again.value() == code.value())) std::abort();
      }
      break;
    }
    default: {  // a catalogue query
      if (!text::isValidUtf8(input)) return 0;
      (void)searchNormalize(input);
      (void)searchTransportCatalog(input, CategoryFilter::All);
      break;
    }
  }
  return 0;
}
