#pragma once
// The transport catalogue: the engine's fixed list of body presets and of
// reference bodies taken from published carrier and manufacturer data, with
// its lookup and search. Every worker and the interface read this one list.
//
// A body's stored `name` is its catalogue source text (a message key, or a
// name in Latin letters with a prime that reads the same in every language);
// notes are message keys too. Source addresses are data to show as text or
// to open through the host's external-link command; they grant nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.hpp"
#include "records/records.hpp"

namespace qb::engine {

enum class TransportCategory : std::uint8_t { Sea, Road };
enum class CatalogStatus : std::uint8_t { Reference, Typical };
// Which entries a search looks at.
enum class CategoryFilter : std::uint8_t { All, Sea, Road };

template <> struct EnumTexts<TransportCategory> { static constexpr std::array<std::string_view, 2> texts{"sea", "road"}; };
template <> struct EnumTexts<CatalogStatus> {
  static constexpr std::array<std::string_view, 2> texts{"reference", "typical"};
};
template <> struct EnumTexts<CategoryFilter> {
  static constexpr std::array<std::string_view, 3> texts{"all", "sea", "road"};
};

// A published page a catalogue body was taken from.
struct CatalogSource {
  std::string_view id;
  std::string_view title;      // shown as it is: the publisher's own title
  std::string_view checkedOn;  // YYYY-MM-DD
  std::string_view url;        // empty while no published address is recorded
};

struct TransportCatalogEntry {
  Equipment equipment;
  TransportCategory category = TransportCategory::Road;
  CatalogStatus status = CatalogStatus::Typical;
  std::vector<std::string_view> sourceIds;
  std::string_view note;  // message key
};

// The seven sources, in table order.
std::span<const CatalogSource> catalogSources() noexcept;
const CatalogSource* findCatalogSource(std::string_view id) noexcept;

// The catalogue (15 entries): the built-in presets except "custom", then the
// ten reference bodies.
std::span<const TransportCatalogEntry> transportCatalog();
// All body presets (16): the six built-in presets, "custom" last of them,
// then the bodies of the ten reference entries.
std::span<const Equipment> transportPresets();
// The catalogue's preset ids (15), in catalogue order.
std::span<const std::string_view> transportPresetIds() noexcept;

// The entry whose body has this preset id; nothing for "custom" and unknown ids.
const TransportCatalogEntry* findCatalogPreset(std::string_view presetId);

// Search normalisation: compatibility decomposition (NFKD), combining marks
// removed, lower case, then primes, apostrophes, quotation marks, full stops
// and commas removed. Lone surrogates pass through unchanged.
std::string searchNormalize(std::string_view text);

// The display name of a body, when the caller shows translated names; an
// empty optional adds nothing to the searched text.
using DisplayNameFunction = std::function<std::optional<std::string>(const Equipment&)>;

// Entries of the category whose text (preset id, stored name and, with a
// display name function, the displayed name) holds every token of the
// normalised query; an empty query matches the whole category. Catalogue order.
std::vector<const TransportCatalogEntry*> searchTransportCatalog(std::string_view query,
                                                                 CategoryFilter category = CategoryFilter::All,
                                                                 const DisplayNameFunction& displayName = {});

// The compact list the AI assistant receives.
struct AiTransportPreset {
  std::string_view id;
  std::string_view name;
  double lengthCm = 0, widthCm = 0, heightCm = 0, doorWidthCm = 0, doorHeightCm = 0, payloadKg = 0;
};
std::vector<AiTransportPreset> catalogPresetsForAi();

// The preset is a catalogue entry of category "sea".
bool isCatalogSeaContainer(std::string_view presetId);

json::Value toJson(const TransportCatalogEntry& entry);
json::Value toJson(const CatalogSource& source);
json::Value toJson(const AiTransportPreset& preset);

// Engine operations.
// {} → {"catalog": entries, "presets": bodies, "presetIds", "sources"}.
std::string catalogPresetsOperation(std::string_view request_json);
// {"id"} → the entry or null.
std::string catalogFindOperation(std::string_view request_json);
// {"query", "category"?, "displayNames"?: {preset id: displayed name}} → entries.
std::string catalogSearchOperation(std::string_view request_json);
// {} → [{"id", "name", "lengthCm", …, "payloadKg"}].
std::string catalogPresetsForAiOperation(std::string_view request_json);

}  // namespace qb::engine
