// The transport catalogue's data, lookup and search.
#include "operation_request.hpp"
#include "catalog/catalog.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "catalog/fold.hpp"
#include "records/json.hpp"
#include "text/text.hpp"

namespace qb::engine {

using operation_request::parseRequest;
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr CatalogSource kSources[] = {
    {"cma-containers", "CMA CGM · Container specifications", "2026-10-31",
     "https://www.cma-cgm.com/products-services/containers"},
    {"npdl-20hc", "Neptune Pacific · 20 Foot High Cube", "2026-10-31", ""},
    {"dsv-mega", "DSV · Mega trailer", "2026-10-31", ""},
    {"dsv-curtain", "DSV · Curtain trailer", "2026-10-31", ""},
    {"gps-rigid", "GPS Logistics · Fleet", "2026-10-31", ""},
    {"jameson-12t", "R Jameson · 12 Tonne Truck", "2026-10-31", ""},
    {"transam-18t", "Transam · 18t rigid box truck", "2026-10-31", ""},
};

std::string_view key(MessageId id) { return definition(id).key; }

Equipment body(std::string_view preset, std::string_view name, double length, double width, double height,
               double doorWidth, double doorHeight, double payload, std::int64_t count = 1) {
  Equipment e;
  e.preset = std::string(preset);
  e.name = std::string(name);
  e.length = length;
  e.width = width;
  e.height = height;
  e.doorWidth = doorWidth;
  e.doorHeight = doorHeight;
  e.payload = payload;
  e.count = count;
  e.gap = 0;
  return e;
}

struct CatalogData {
  std::vector<Equipment> presets;  // all 16 bodies
  std::vector<TransportCatalogEntry> entries;
};

CatalogData buildCatalog() {
  CatalogData d;
  // Built-in presets, "custom" (a blank body to edit) last.
  d.presets = {
      body("40dc", "40′ Dry Container", 1203, 235, 239, 234, 228, 28600, 2),
      body("40hc", "40′ High Cube", 1203, 235, 269, 234, 258, 28500),
      body("20dc", "20′ Dry Container", 590, 235, 239, 234, 228, 28200),
      body("truck", key(MessageId::CatalogNameEuroTrailer), 1360, 245, 270, 245, 265, 24000),
      body("van", key(MessageId::CatalogNameVan), 420, 210, 220, 200, 210, 1000),
      body("custom", key(MessageId::CatalogNameCustom), 600, 240, 240, 240, 240, 10000),
  };
  for (const Equipment& e : d.presets) {
    if (e.preset == "custom") continue;
    const bool road = e.preset == "truck" || e.preset == "van";
    d.entries.push_back({e, road ? TransportCategory::Road : TransportCategory::Sea, CatalogStatus::Typical, {},
                         key(MessageId::CatalogNoteBuiltIn)});
  }

  using C = TransportCategory;
  using S = CatalogStatus;
  const auto add = [&d](Equipment e, C category, S status, std::string_view source, MessageId note) {
    d.presets.push_back(e);
    d.entries.push_back({std::move(e), category, status, {source}, key(note)});
  };
  add(body("20hc", "20′ High Cube", 589.8, 235.2, 269.8, 234, 258.5, 28165), C::Sea, S::Reference, "npdl-20hc",
      MessageId::CatalogNoteFleet);
  add(body("45hc", "45′ High Cube", 1355.6, 235.2, 270, 234, 258.5, 25780), C::Sea, S::Reference, "cma-containers",
      MessageId::CatalogNoteFleet);
  add(body("20rf", key(MessageId::CatalogNameReefer20), 545.6, 229.4, 215.8, 229, 226.4, 27470), C::Sea,
      S::Reference, "cma-containers", MessageId::CatalogNoteReefer);
  add(body("40hcrf", key(MessageId::CatalogNameReefer40HighCube), 1158.4, 229.4, 239.4, 228.4, 256.7, 29300),
      C::Sea, S::Reference, "cma-containers", MessageId::CatalogNoteReefer);
  add(body("45pwrf", key(MessageId::CatalogNameReefer45PalletWide), 1328, 244, 248.2, 244, 256.7, 27820), C::Sea,
      S::Reference, "cma-containers", MessageId::CatalogNoteReefer);
  add(body("mega", key(MessageId::CatalogNameMegaTrailer), 1362, 248, 294, 245, 290, 24000), C::Road, S::Typical,
      "dsv-mega", MessageId::CatalogNoteTrailer);
  add(body("curtain", key(MessageId::CatalogNameCurtainsider), 1362, 248, 270, 245, 267, 24000), C::Road,
      S::Typical, "dsv-curtain", MessageId::CatalogNoteTrailer);
  add(body("rigid75", key(MessageId::CatalogNameRigid75), 570, 220, 230, 180, 210, 2300), C::Road, S::Reference,
      "gps-rigid", MessageId::CatalogNoteRigid);
  add(body("rigid12", key(MessageId::CatalogNameRigid12), 605, 242, 242, 222, 216, 5000), C::Road, S::Reference,
      "jameson-12t", MessageId::CatalogNoteRigid);
  add(body("rigid18", key(MessageId::CatalogNameRigid18), 785, 245, 284, 234, 270, 8000), C::Road, S::Typical,
      "transam-18t", MessageId::CatalogNoteRigid);
  return d;
}

// Built once, never changed afterwards.
const CatalogData& catalogData() {
  static const CatalogData data = buildCatalog();
  return data;
}

constexpr std::array<std::string_view, 15> kPresetIds{"40dc", "40hc",  "20dc",    "truck",   "van",
                                                      "20hc", "45hc",  "20rf",    "40hcrf",  "45pwrf",
                                                      "mega", "curtain", "rigid75", "rigid12", "rigid18"};

// ---- search normalisation -------------------------------------------------------

// Decodes one code point of an engine string (a lone surrogate included).
char32_t decodeAt(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  const char32_t lead = b(0);
  const std::size_t left = s.size() - i;
  char32_t cp = 0xFFFD;  // a broken sequence, which the JSON reader never produces
  std::size_t n = 1;
  if (lead < 0x80) {
    cp = lead;
  } else if (lead >= 0xF0 && left >= 4) {
    cp = ((lead & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    n = 4;
  } else if (lead >= 0xE0 && left >= 3) {
    cp = ((lead & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    n = 3;
  } else if (lead >= 0xC0 && left >= 2) {
    cp = ((lead & 0x1F) << 6) | (b(1) & 0x3F);
    n = 2;
  }
  i += n;
  return cp;
}

bool inRanges(const catalog_fold::Range* ranges, std::size_t count, char32_t cp) {
  const auto* end = ranges + count;
  const auto* it = std::upper_bound(ranges, end, cp, [](char32_t c, const catalog_fold::Range& r) { return c < r.first; });
  return it != ranges && cp <= (it - 1)->last;
}

bool isMark(char32_t cp) { return inRanges(catalog_fold::kMarks, catalog_fold::kMarksCount, cp); }
bool isCased(char32_t cp) { return inRanges(catalog_fold::kCased, catalog_fold::kCasedCount, cp); }
bool isCaseIgnorable(char32_t cp) {
  return inRanges(catalog_fold::kCaseIgnorable, catalog_fold::kCaseIgnorableCount, cp);
}

// Appends the fold of one code point: the table's, Hangul by formula, or itself.
void appendFold(std::string& out, char32_t cp) {
  if (cp >= 0xAC00 && cp <= 0xD7A3) {
    const char32_t s = cp - 0xAC00;
    text::appendCodePoint(out, 0x1100 + s / (21 * 28));
    text::appendCodePoint(out, 0x1161 + (s % (21 * 28)) / 28);
    if (s % 28 != 0) text::appendCodePoint(out, 0x11A7 + s % 28);
    return;
  }
  const auto* end = catalog_fold::kFold + catalog_fold::kFoldCount;
  const auto* it = std::lower_bound(catalog_fold::kFold, end, cp,
                                    [](const catalog_fold::FoldEntry& e, char32_t c) { return e.cp < c; });
  if (it != end && it->cp == cp) {
    out.append(reinterpret_cast<const char*>(catalog_fold::kPool) + it->offset, it->length);
  } else if (!isMark(cp)) {
    text::appendCodePoint(out, cp);
  }
}

bool removedBySearch(char32_t cp) {
  return cp == 0x2032 || cp == 0x27 || cp == 0x2019 || cp == 0x2033 || cp == 0x22 || cp == 0x2E || cp == 0x2C;
}

std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(decodeAt(s, i));
  return out;
}

// Splits at runs of white space; empty tokens dropped.
std::vector<std::string> tokensOf(std::string_view normalized) {
  std::vector<std::string> tokens;
  std::string current;
  for (const char32_t cp : codePoints(normalized)) {
    if (text::isJsWhiteSpace(cp)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      text::appendCodePoint(current, cp);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool inCategory(const TransportCatalogEntry& entry, CategoryFilter category) {
  switch (category) {
    case CategoryFilter::All:
      return true;
    case CategoryFilter::Sea:
      return entry.category == TransportCategory::Sea;
    case CategoryFilter::Road:
      return entry.category == TransportCategory::Road;
  }
  return false;
}

// ---- requests -----------------------------------------------------------------------

std::string written(const Value& value) {
  std::string out;
  json::writeTo(out, value, json::Layout::Compact);
  return out;
}

const std::string* textMember(const Value& request, std::string_view name, bool required) {
  const Value* v = request.find(name);
  if (v == nullptr) {
    if (required) throw std::runtime_error("request member missing: " + std::string(name));
    return nullptr;
  }
  const std::string* s = v->string();
  if (s == nullptr) throw std::runtime_error(std::string(name) + " must be a text");
  return s;
}

}  // namespace

std::span<const CatalogSource> catalogSources() noexcept { return kSources; }

const CatalogSource* findCatalogSource(std::string_view id) noexcept {
  for (const CatalogSource& s : kSources) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::span<const TransportCatalogEntry> transportCatalog() { return catalogData().entries; }
std::span<const Equipment> transportPresets() { return catalogData().presets; }
std::span<const std::string_view> transportPresetIds() noexcept { return kPresetIds; }

const TransportCatalogEntry* findCatalogPreset(std::string_view presetId) {
  for (const TransportCatalogEntry& e : catalogData().entries) {
    if (e.equipment.preset == presetId) return &e;
  }
  return nullptr;
}

bool isCatalogSeaContainer(std::string_view presetId) {
  const TransportCatalogEntry* e = findCatalogPreset(presetId);
  return e != nullptr && e->category == TransportCategory::Sea;
}

std::string searchNormalize(std::string_view input) {
  const std::vector<char32_t> in = codePoints(input);
  // Fold each character; remember where a capital sigma went, for the
  // final-sigma rule of lower casing, which looks at the folded neighbours.
  std::string folded;
  folded.reserve(input.size());
  std::vector<std::size_t> sigmas;
  for (const char32_t cp : in) {
    if (cp == 0x03A3) sigmas.push_back(folded.size());
    appendFold(folded, cp);
  }
  if (!sigmas.empty()) {
    const std::vector<char32_t> out = codePoints(folded);
    // Byte offset of each folded code point.
    std::vector<std::size_t> offsets;
    offsets.reserve(out.size());
    for (std::size_t i = 0; i < folded.size();) {
      offsets.push_back(i);
      decodeAt(folded, i);
    }
    for (const std::size_t at : sigmas) {
      const auto pos = static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), at) - offsets.begin());
      bool before = false;
      for (std::size_t k = pos; k-- > 0;) {
        if (isCaseIgnorable(out[k])) continue;
        before = isCased(out[k]);
        break;
      }
      bool after = false;
      for (std::size_t k = pos + 1; k < out.size(); ++k) {
        if (isCaseIgnorable(out[k])) continue;
        after = isCased(out[k]);
        break;
      }
      if (before && !after) folded[at + 1] = static_cast<char>(0x82);  // σ (CF 83) → ς (CF 82)
    }
  }
  std::string result;
  result.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size();) {
    const std::size_t start = i;
    const char32_t cp = decodeAt(folded, i);
    if (!removedBySearch(cp)) result.append(folded, start, i - start);
  }
  return result;
}

std::vector<const TransportCatalogEntry*> searchTransportCatalog(std::string_view query, CategoryFilter category,
                                                                 const DisplayNameFunction& displayName) {
  const std::vector<std::string> tokens = tokensOf(text::trim(searchNormalize(query)));
  std::vector<const TransportCatalogEntry*> out;
  for (const TransportCatalogEntry& entry : catalogData().entries) {
    if (!inCategory(entry, category)) continue;
    if (!tokens.empty()) {
      std::string haystack = entry.equipment.preset + " " + entry.equipment.name;
      if (displayName) {
        if (const std::optional<std::string> shown = displayName(entry.equipment)) haystack += " " + *shown;
      }
      const std::string normalized = searchNormalize(haystack);
      const bool all = std::all_of(tokens.begin(), tokens.end(),
                                   [&](const std::string& t) { return normalized.find(t) != std::string::npos; });
      if (!all) continue;
    }
    out.push_back(&entry);
  }
  return out;
}

std::vector<AiTransportPreset> catalogPresetsForAi() {
  std::vector<AiTransportPreset> out;
  for (const TransportCatalogEntry& entry : catalogData().entries) {
    const Equipment& e = entry.equipment;
    out.push_back({e.preset, e.name, e.length, e.width, e.height, e.doorWidth, e.doorHeight, e.payload});
  }
  return out;
}

json::Value toJson(const TransportCatalogEntry& entry) {
  Object o;
  o.set("equipment", toJson(entry.equipment));
  o.set("category", toText(entry.category));
  o.set("status", toText(entry.status));
  Array sources;
  for (const std::string_view id : entry.sourceIds) sources.emplace_back(id);
  o.set("sourceIds", std::move(sources));
  o.set("note", entry.note);
  return o;
}

json::Value toJson(const CatalogSource& source) {
  Object o;
  o.set("id", source.id);
  o.set("title", source.title);
  o.set("checkedOn", source.checkedOn);
  o.set("url", source.url);
  return o;
}

json::Value toJson(const AiTransportPreset& preset) {
  Object o;
  o.set("id", preset.id);
  o.set("name", preset.name);
  o.set("lengthCm", preset.lengthCm);
  o.set("widthCm", preset.widthCm);
  o.set("heightCm", preset.heightCm);
  o.set("doorWidthCm", preset.doorWidthCm);
  o.set("doorHeightCm", preset.doorHeightCm);
  o.set("payloadKg", preset.payloadKg);
  return o;
}

std::string catalogPresetsOperation(std::string_view) {
  Object o;
  Array entries;
  for (const TransportCatalogEntry& e : transportCatalog()) entries.push_back(toJson(e));
  o.set("catalog", std::move(entries));
  Array presets;
  for (const Equipment& e : transportPresets()) presets.push_back(toJson(e));
  o.set("presets", std::move(presets));
  Array ids;
  for (const std::string_view id : transportPresetIds()) ids.emplace_back(id);
  o.set("presetIds", std::move(ids));
  Array sources;
  for (const CatalogSource& s : catalogSources()) sources.push_back(toJson(s));
  o.set("sources", std::move(sources));
  return written(o);
}

std::string catalogFindOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const TransportCatalogEntry* entry = findCatalogPreset(*textMember(request, "id", true));
  return entry != nullptr ? written(toJson(*entry)) : std::string("null");
}

std::string catalogSearchOperation(std::string_view request_json) {
  const Value request = parseRequest(request_json);
  const std::string* query = textMember(request, "query", false);
  CategoryFilter category = CategoryFilter::All;
  if (const std::string* c = textMember(request, "category", false)) {
    const auto chosen = fromText<CategoryFilter>(*c);
    if (!chosen) throw std::runtime_error("category must be \"all\", \"sea\" or \"road\"");
    category = *chosen;
  }
  DisplayNameFunction displayName;
  if (const Value* names = request.find("displayNames")) {
    const Object* map = names->object();
    if (map == nullptr) throw std::runtime_error("displayNames must map preset ids to texts");
    for (const auto member : *map) {
      if (!member.value.isString()) throw std::runtime_error("displayNames must map preset ids to texts");
    }
    displayName = [map](const Equipment& e) -> std::optional<std::string> {
      const Value* shown = map->find(e.preset);
      if (shown == nullptr) return std::nullopt;
      return *shown->string();
    };
  }
  Array out;
  for (const TransportCatalogEntry* e : searchTransportCatalog(query ? *query : std::string_view(), category, displayName)) {
    out.push_back(toJson(*e));
  }
  return written(out);
}

std::string catalogPresetsForAiOperation(std::string_view) {
  Array out;
  for (const AiTransportPreset& p : catalogPresetsForAi()) out.push_back(toJson(p));
  return written(out);
}

}  // namespace qb::engine
