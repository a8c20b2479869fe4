/*
 * Builds starter records (an empty cargo row, an empty project, a demonstration project and a
 * tutorial project) and offers them as operations that take JSON text and return canonical JSON
 * text. Shared helpers fill in defaults and the builders overwrite what differs. Time and random
 * identifiers come in through SeedHooks, which the operations make from their request. Those hooks
 * use up the random bytes as they go, so the order in which a builder asks for identifiers decides
 * which bytes each record gets. Malformed requests throw, while a missing van preset travels back
 * as a Message value.
 */
#include "operation_request.hpp"
#include "records/seeds.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "catalog/catalog.hpp"
#include "records/fingerprint.hpp"
#include "records/json.hpp"
#include "analysis/securing.hpp"
#include "text/text.hpp"
#include "analysis/validation.hpp"

namespace qb::engine {

using operation_request::parseObjectRequest;
namespace {

// Gives the message's catalogue key rather than a rendered text, so project names set from it are
// keys.
std::string sourceText(MessageId id) { return std::string(definition(id).key); }

// Row k of the demo project: name, length, width, height, quantity, cylinder, stackable.
struct DemoRow {
  // A view of a string literal, which lets the table be constexpr; demoProject copies it into an
  // owning string.
  std::string_view name;
  double length, width, height;
  std::int64_t quantity;
  bool cylinder, stackable;
};

// Order matters: the position k becomes the row's id and picks its colour, so inserting a row in
// the middle changes the ids and colours of the rows after it.
constexpr std::array<DemoRow, 22> kDemoRows{{
    {"Knife Pleating Machine #1", 173, 63, 138, 1, false, false},
    {"Knife Pleating Machine #2", 238, 148, 214, 1, false, false},
    {"LESITE #1", 275, 110, 182, 1, false, false},
    {"LESITE #2", 180, 120, 60, 1, false, false},
    {"LESITE #3", 135, 105, 122, 1, false, false},
    {"LESITE #4", 170, 125, 127, 1, false, false},
    {"LESITE #5", 200, 146, 225, 1, false, true},
    {"LESITE #6", 298, 170, 225, 1, false, true},
    {"LESITE #7", 210, 165, 218, 1, false, true},
    {"LESITE #8", 180, 126, 200, 1, false, true},
    {"LESITE #9", 180, 162, 115, 1, false, true},
    {"Fiberglass Paper", 77, 77, 128, 24, false, true},
    {"Neutralisation Cabinet", 144, 124, 210, 1, false, false},
    {"RT Fiberglass Media", 77, 77, 75, 1, false, true},
    {"RT rigid pocket media", 63, 32, 36, 1, false, false},
    {"Storage systems #1", 164, 66, 24, 2, false, true},
    {"Storage systems #2", 151, 101, 23, 2, false, true},
    {"Storage systems #3, #4", 56, 28, 24, 2, false, true},
    {"G4", 55, 55, 40, 24, true, true},
    {"F7", 55, 55, 71, 30, true, true},
    {"F9", 55, 55, 71, 22, true, true},
    {"Plastic Frame", 120, 130, 200, 2, false, true},
}};

// Calls newUuid before now and each exactly once, so a project takes the first identifier the
// hooks have to give. Cargo stays empty for the caller to fill.
Project emptyProject(const SeedHooks& hooks, std::string name, Equipment body) {
  Project project;
  project.id = hooks.newUuid();
  project.name = std::move(name);
  project.updatedAt = hooks.now();
  project.equipment = std::move(body);
  project.strategy = Strategy::Compact;
  return project;
}

// Touches no hook: the id comes from the caller, so rows with fixed ids cost no random bytes.
CargoItem blankRow(std::string id, std::int64_t colorIndex) {
  CargoItem row;
  row.id = std::move(id);
  row.length = 120;
  row.width = 80;
  row.height = 100;
  row.quantity = 1;
  row.weight = std::nullopt;
  row.shape = Shape::Box;
  // A negative index still lands on a colour, as ((i % 10) + 10) % 10 does.
  const std::int64_t slot = ((colorIndex % 10) + 10) % 10;
  // slot lies in 0 to 9: index -3 gives -3 % 10 = -3, plus 10 is 7, the eighth colour. The 10 in
  // that formula has to match the palette's size.
  row.color = std::string(cargoPalette[static_cast<std::size_t>(slot)]);
  row.upright = true;
  row.stackable = true;
  row.floorOnly = false;
  return row;
}

}  // namespace

// Draws one identifier from the hooks and never asks for the time.
CargoItem newCargoItem(const SeedHooks& hooks, std::int64_t colorIndex) {
  return blankRow(hooks.newUuid(), colorIndex);
}

Project newProject(const SeedHooks& hooks) {
  // body is an object of its own, so setting its count leaves the preset alone. front() requires a
  // list with at least one preset.
  Equipment body = transportPresets().front();
  body.count = 1;
  return emptyProject(hooks, sourceText(MessageId::SeedNewProjectName), std::move(body));
}

// Only the project itself draws an identifier; the rows carry fixed ids, so one UUID is enough for
// the whole project.
Project demoProject(const SeedHooks& hooks) {
  Equipment body = transportPresets().front();
  body.count = 2;
  Project project = emptyProject(hooks, sourceText(MessageId::SeedDemoProjectName), std::move(body));
  project.reference = "TV-2026-001";
  project.cargo.reserve(kDemoRows.size());
  for (std::size_t k = 0; k < kDemoRows.size(); ++k) {
    const DemoRow& d = kDemoRows[k];
    // Row k = 12 gets the id "demo-12" and colour slot 12 % 10 = 2, the third in the palette.
    CargoItem row = blankRow("demo-" + std::to_string(k), static_cast<std::int64_t>(k));
    row.name = std::string(d.name);
    row.length = d.length;
    row.width = d.width;
    row.height = d.height;
    row.quantity = d.quantity;
    row.shape = d.cylinder ? Shape::Cylinder : Shape::Box;
    row.upright = true;
    row.stackable = d.stackable;
    project.cargo.push_back(std::move(row));
  }
  return project;
}

// Takes the presets as a parameter, so the missing-van case can be reached without changing the
// catalogue. The first preset marked "van" wins.
Result<Project, Message> tutorialProject(const SeedHooks& hooks, const TutorialTexts& texts,
                                         std::span<const Equipment> presets) {
  const Equipment* van = nullptr;
  for (const Equipment& body : presets) {
    if (body.preset == "van") {
      van = &body;
      break;
    }
  }
  // Returned before any hook is called, so this failure uses up no random bytes.
  if (van == nullptr) return Message{MessageId::SeedVanPresetMissing, {}};
  Equipment body = *van;
  body.count = 1;
  Project project = emptyProject(hooks, texts.name, std::move(body));
  // The second identifier: with request hooks the project has taken bytes 0 to 15 and this row
  // takes 16 to 31.
  CargoItem row = newCargoItem(hooks, 0);
  row.name = texts.cargo;
  row.length = 60;
  row.width = 40;
  row.height = 40;
  row.quantity = 30;
  row.weight = 20;
  row.note = texts.note;
  project.cargo.push_back(std::move(row));
  return project;
}

Result<Project, Message> tutorialProject(const SeedHooks& hooks, const TutorialTexts& texts) {
  return tutorialProject(hooks, texts, transportPresets());
}

// ---- operations ------------------------------------------------------------------------

namespace {

// The returned reference points into request, so it must not outlive that value.
const std::string& requestText(const json::Value& request, std::string_view key) {
  const json::Value* v = request.find(key);
  if (v == nullptr || !v->isString()) throw std::runtime_error("request member must be text: " + std::string(key));
  return v->asString();
}

}  // namespace

// Both hooks hold the same Source through a shared_ptr, so they may outlive the request, and
// copies of them advance one common position. A missing "now" is reported only when the time is
// asked for, which lets a request for a single cargo row omit it.
SeedHooks requestSeedHooks(const json::Value& request) {
  struct Source {
    std::optional<std::string> now;
    std::vector<std::uint8_t> random;
    std::size_t used = 0;
  };
  auto source = std::make_shared<Source>();
  if (request.find("now") != nullptr) source->now = requestText(request, "now");
  if (const json::Value* random = request.find("random")) {
    requestText(request, "random");  // text, or this operation's own fault
    source->random = operation_request::randomBytesOf(*random);
  }
  SeedHooks hooks;
  hooks.now = [source] {
    if (!source->now) throw std::runtime_error("request member must be text: now");
    return *source->now;
  };
  hooks.newUuid = [source] {
    // used grows only after this check and never passes the size, so the unsigned subtraction
    // cannot wrap. With 40 bytes, two calls succeed and the third finds 8 left and throws.
    if (source->random.size() - source->used < 16) throw std::runtime_error("not enough random bytes");
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(source->random.begin() + static_cast<std::ptrdiff_t>(source->used), 16, bytes.begin());
    source->used += 16;
    return uuidV4(bytes);
  };
  return hooks;
}

// The request text is ignored, not even parsed.
std::string seedPaletteOperation(std::string_view) {
  json::Array colours;
  for (const std::string_view colour : cargoPalette) colours.emplace_back(colour);
  return canonicalJson(json::Value(std::move(colours)));
}

std::string seedNewCargoItemOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  std::int64_t index = 0;
  if (const json::Value* v = request.find("colorIndex")) {
    // Checked before the cast: a fraction or a number too large to be held exactly is refused, so
    // the conversion loses nothing. Without the member the index stays 0.
    if (!v->isNumber() || !text::isSafeInteger(v->asNumber())) throw std::runtime_error("colorIndex must be an integer");
    index = static_cast<std::int64_t>(v->asNumber());
  }
  return canonicalJson(toJson(newCargoItem(requestSeedHooks(request), index)));
}

std::string seedNewProjectOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  return canonicalJson(toJson(newProject(requestSeedHooks(request))));
}

std::string seedDemoProjectOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  return canonicalJson(toJson(demoProject(requestSeedHooks(request))));
}

std::string seedTutorialProjectOperation(std::string_view request_json) {
  const json::Value request = parseObjectRequest(request_json);
  const json::Value* texts = request.find("texts");
  if (texts == nullptr || !texts->isObject()) throw std::runtime_error("request member must be an object: texts");
  // Braced initialisers run left to right, so when several texts are missing the fault names the
  // first in this order.
  const TutorialTexts given{requestText(*texts, "name"), requestText(*texts, "cargo"), requestText(*texts, "note")};
  const auto project = tutorialProject(requestSeedHooks(request), given);
  json::Object out;
  if (project) {
    out.set("project", toJson(project.value()));
  } else {
    json::Value message = toJson(project.error());
    message.asObject().set("text", messageText(project.error()));
    out.set("message", std::move(message));
  }
  return canonicalJson(out);
}

}  // namespace qb::engine
