/*
 * Pins down the transport catalogue through its lookup, search and list functions and through the
 * JSON operations reached with call(). The first tests fix the lists and their order, which the
 * search expectations then lean on, since results are compared as ordered id lists. Names and
 * notes are stored as message keys, so the tests resolve them through the message table before
 * comparing English text. The last tests check the compact list and the text of whole replies,
 * including refusals.
 */
#include "catalog/catalog.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "text/messages.hpp"
#include "text/text.hpp"

namespace {

using namespace qb::engine;

// Keeps the order of the results, so comparing the returned list checks ranking as well as
// membership.
std::vector<std::string> idsOf(const std::vector<const TransportCatalogEntry*>& entries) {
  std::vector<std::string> ids;
  for (const TransportCatalogEntry* e : entries) ids.push_back(e->equipment.preset);
  return ids;
}

// Three views are compared with one literal list: the catalogue entries and the preset ids match
// its 15 ids exactly, while the bodies hold a sixteenth, "custom", that the other two lack.
TEST(TransportCatalog, HoldsTheFixedListsInOrder) {
  const std::vector<std::string> catalogue{"40dc", "40hc",   "20dc",   "truck", "van",     "20hc",    "45hc",   "20rf",
                                           "40hcrf", "45pwrf", "mega", "curtain", "rigid75", "rigid12", "rigid18"};
  std::vector<std::string> entryIds, presetIds, bodyIds;
  for (const TransportCatalogEntry& e : transportCatalog()) entryIds.push_back(e.equipment.preset);
  for (const std::string_view id : transportPresetIds()) presetIds.emplace_back(id);
  for (const Equipment& e : transportPresets()) bodyIds.push_back(e.preset);
  EXPECT_EQ(entryIds, catalogue);
  EXPECT_EQ(presetIds, catalogue);
  std::vector<std::string> bodies{"40dc", "40hc", "20dc", "truck", "van", "custom"};
  // Skips the five ids already written out by hand, so "custom" lands at index 5, between "van"
  // and "20hc".
  bodies.insert(bodies.end(), catalogue.begin() + 5, catalogue.end());
  EXPECT_EQ(bodyIds, bodies);

  for (const Equipment& e : transportPresets()) {
    SCOPED_TRACE(e.preset);
    EXPECT_EQ(e.count, e.preset == "40dc" ? 2 : 1) << "only the 40dc preset brings two vehicles";
    EXPECT_EQ(e.gap, 0);
  }
  // Index 5 is the slot of "custom" in the order compared above; moving that body means changing
  // this index too.
  const Equipment& custom = transportPresets()[5];
  EXPECT_EQ(custom.name, definition(MessageId::CatalogNameCustom).key);
  EXPECT_EQ(definition(MessageId::CatalogNameCustom).english, "Your transport");
}

TEST(TransportCatalog, EntriesCarryTheirSourcesNotesAndNames) {
  // Gathers the distinct source ids that entries refer to. A source shared by two entries counts
  // once, which makes the size comparable with the source list below.
  std::set<std::string_view> used;
  for (const TransportCatalogEntry& e : transportCatalog()) {
    SCOPED_TRACE(e.equipment.preset);
    if (e.sourceIds.empty()) {  // a built-in preset
      EXPECT_EQ(e.status, CatalogStatus::Typical);
      EXPECT_EQ(e.note, definition(MessageId::CatalogNoteBuiltIn).key);
    }
    for (const std::string_view id : e.sourceIds) {
      // Ends the test at an unknown id, so the set holds known ids alone. Otherwise an unknown id
      // could make up for an unused source and the sizes would still agree.
      ASSERT_NE(findCatalogSource(id), nullptr) << id;
      used.insert(id);
    }
    ASSERT_TRUE(messageByKey(e.note).has_value()) << "notes are message keys";
    // A name is a message key, or a Latin name with a prime that every
    // language shows as it is.
    const bool keyed = messageByKey(e.equipment.name).has_value();
    EXPECT_TRUE(keyed || e.equipment.name.find("′") != std::string::npos) << e.equipment.name;
  }
  EXPECT_EQ(used.size(), catalogSources().size()) << "every source is used";
  for (const CatalogSource& s : catalogSources()) {
    EXPECT_TRUE(text::isCalendarDate(s.checkedOn));
    // An address is either unknown (empty) or a secure one.
    EXPECT_TRUE(s.url.empty() || s.url.starts_with("https://")) << s.id;
  }

  const TransportCatalogEntry* reefer = findCatalogPreset("40hcrf");
  ASSERT_NE(reefer, nullptr);
  EXPECT_EQ(reefer->category, TransportCategory::Sea);
  EXPECT_EQ(reefer->status, CatalogStatus::Reference);
  // Compared exactly, without a tolerance: the stored double has to be the one the literal 1158.4
  // gives. A length reached by arithmetic could differ in its last bit and fail here.
  EXPECT_EQ(reefer->equipment.length, 1158.4);
  EXPECT_EQ(reefer->equipment.doorHeight, 256.7);
  EXPECT_EQ(reefer->equipment.payload, 29300);
  EXPECT_EQ(definition(*messageByKey(reefer->equipment.name)).english, "40′ High Cube reefer");
  // The loop above has asserted that each entry's note is a message key, so this optional holds a
  // value.
  EXPECT_EQ(definition(*messageByKey(reefer->note)).english,
            "Height is limited to the load line. Temperature conditions and airflow channels require a separate check.");
}

TEST(TransportCatalog, FindsPresetsByTheirId) {
  struct Case {
    const char* id;
    bool found;
    // Left at its zero value in the rows that expect no entry, where it is not read.
    TransportCategory category;
  };
  // "custom" is a body without a catalogue entry, and "40DC" shows that the lookup, unlike the
  // search, distinguishes upper and lower case.
  const Case cases[] = {
      {"40dc", true, TransportCategory::Sea},   {"van", true, TransportCategory::Road},
      {"45pwrf", true, TransportCategory::Sea}, {"rigid18", true, TransportCategory::Road},
      {"custom", false, {}},                    {"40DC", false, {}},
      {"", false, {}},                          {"nope", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const TransportCatalogEntry* e = findCatalogPreset(c.id);
    ASSERT_EQ(e != nullptr, c.found);
    // Rows that expect a miss get past the assertion with a null pointer, so the category may be
    // read only behind this check.
    if (e != nullptr) {
      EXPECT_EQ(e->category, c.category);
    }
  }
  const TransportCatalogEntry* e = findCatalogPreset("40dc");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->status, CatalogStatus::Typical);
  EXPECT_TRUE(e->sourceIds.empty());
  EXPECT_TRUE(isCatalogSeaContainer("20dc"));
  EXPECT_FALSE(isCatalogSeaContainer("truck"));
  // An id without a catalogue entry answers false, just as a road vehicle does; the caller cannot
  // tell the two apart.
  EXPECT_FALSE(isCatalogSeaContainer("custom"));
}

TEST(TransportCatalogSearch, MatchesEveryTokenOfTheNormalisedQuery) {
  // Covers four presets. The others fall back to their stored name in the function below, so an
  // English word can match just these four.
  const std::map<std::string, std::string> english{{"20rf", "20′ reefer container"},
                                                   {"40hcrf", "40′ High Cube reefer"},
                                                   {"45pwrf", "45′ Pallet Wide reefer"},
                                                   {"truck", "Euro trailer 13.6 m"}};
  // Holds the map by reference, so it must not outlive this test's local variables.
  const DisplayNameFunction inEnglish = [&](const Equipment& e) -> std::optional<std::string> {
    const auto it = english.find(e.preset);
    return it == english.end() ? std::optional<std::string>(e.name) : std::optional<std::string>(it->second);
  };
  struct Case {
    const char* query;
    CategoryFilter category;
    // When false, the search receives an empty function and has no display names to match against.
    bool withNames;
    std::vector<std::string> ids;
  };
  // Each token must be found, and a part of a word is enough: "40 hc" gives "40" and "hc", both
  // inside "40hcrf", while "45hc" lacks "40". "trailer 13.6" becomes "trailer" and "136"; the
  // "1362" of mega and curtain contains "136" too, but they lack "trailer". A query with no tokens
  // returns the whole category in catalogue order: 7 road and 8 sea entries, together the 15 of
  // the catalogue.
  const Case cases[] = {
      {"40 hc", CategoryFilter::All, false, {"40hc", "40hcrf"}},
      {"13,62", CategoryFilter::All, false, {"mega", "curtain"}},
      {"13.62", CategoryFilter::All, false, {"mega", "curtain"}},
      {"1362", CategoryFilter::All, false, {"mega", "curtain"}},
      {"REEFER", CategoryFilter::All, true, {"20rf", "40hcrf", "45pwrf"}},
      {"REEFER", CategoryFilter::All, false, {}},  // the stored names are the Russian source texts
      {"", CategoryFilter::Road, false, {"truck", "van", "mega", "curtain", "rigid75", "rigid12", "rigid18"}},
      {" \t ", CategoryFilter::Sea, false, {"40dc", "40hc", "20dc", "20hc", "45hc", "20rf", "40hcrf", "45pwrf"}},
      {"reefer", CategoryFilter::Road, true, {}},
      {"45'HC", CategoryFilter::All, false, {"45hc"}},          // apostrophe removed on both sides
      {"40′", CategoryFilter::All, false, {"40dc", "40hc", "40hcrf"}},
      {"ЕВРОФУРА", CategoryFilter::All, false, {"truck"}},      // Cyrillic upper case
      {"ｍｅｇａ", CategoryFilter::All, false, {"mega"}},          // fullwidth forms decompose
      {"mégá", CategoryFilter::All, false, {"mega"}},           // accents are dropped
      {"рефрижераторныи", CategoryFilter::All, false, {"20rf"}},  // й is и with a breve
      {"trailer 13.6", CategoryFilter::All, true, {"truck"}},
      {"dry 20", CategoryFilter::All, false, {"20dc"}},
      {"xyz", CategoryFilter::All, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + std::string(toText(c.category)));
    EXPECT_EQ(idsOf(searchTransportCatalog(c.query, c.category, c.withNames ? inEnglish : DisplayNameFunction{})),
              c.ids);
  }
}

TEST(TransportCatalogSearch, NormalisesAsTheInterfaceDoes) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Commas, full stops, quotes and primes are removed, not turned into spaces, so "13,62" stays
  // one token, "1362". Compatibility forms are taken apart ("㎏" gives "kg") and combining marks
  // dropped. Letters are lowered rather than case folded, which is why "ß" does not become "ss". A
  // capital sigma becomes the final form after a letter at a word's end, but a lone one becomes
  // the ordinary "σ".
  const Case cases[] = {
      {"40′ High Cube", "40 high cube"},
      {"13,62 m.", "1362 m"},
      {"\"Quoted\" ’n’ ″double″", "quoted n double"},
      {"Crème Brûlée", "creme brulee"},
      {"ＡＢＣ１２", "abc12"},
      {"ﬁle ㎏", "file kg"},
      {"Ёлка ЙОД", "елка иод"},
      {"\u039F\u0394\u039F\u03A3 \u03A3\u0391", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1"},  // final sigma at a word's end
      {"Σ", "σ"},
      {"straße", "straße"},
      {"İ", "i"},
      {"한", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB"},  // Hangul decomposes into its jamo
      {"\xED\xA0\x80x", "\xED\xA0\x80x"},              // a lone surrogate passes
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(searchNormalize(c.in), c.out);
  }
}

TEST(TransportCatalog, GivesTheAiItsCompactList) {
  const std::vector<AiTransportPreset> list = catalogPresetsForAi();
  // Stops on a length mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(list.size(), transportCatalog().size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Equipment& e = transportCatalog()[i].equipment;
    EXPECT_EQ(list[i].id, e.preset);
    // The compact list passes the stored name on unchanged; it is not translated.
    EXPECT_EQ(list[i].name, e.name);
    EXPECT_EQ(list[i].lengthCm, e.length);
    EXPECT_EQ(list[i].payloadKg, e.payload);
  }
  // A prefix is enough to fix the member names, their order and the number format. The closing
  // "}," also shows that nothing follows payloadKg within an entry.
  EXPECT_TRUE(call("catalog.presetsForAi", "{}")
                  .starts_with("{\"ok\":true,\"value\":[{\"id\":\"40dc\",\"name\":\"40′ Dry Container\",\"lengthCm\":1203,"
                               "\"widthCm\":235,\"heightCm\":239,\"doorWidthCm\":234,\"doorHeightCm\":228,\"payloadKg\":28600},"));
}

TEST(TransportCatalogOperations, AnswerAndRefuseBadRequests) {
  // An unknown id is a successful answer with a null value. Leaving the id out, tested at the end,
  // is an error.
  EXPECT_EQ(call("catalog.find", R"({"id":"custom"})"), R"({"ok":true,"value":null})");
  EXPECT_NE(call("catalog.find", R"({"id":"20hc"})").find(R"("sourceIds":["npdl-20hc"])"), std::string::npos);
  const std::string all = call("catalog.presets", "{}");
  for (const char* part : {R"("catalog":[)", R"("presets":[)", R"("presetIds":["40dc",)", R"("sources":[{"id":"cma-containers")"}) {
    EXPECT_NE(all.find(part), std::string::npos) << part;
  }
  // The tokens match in either order. 20rf gets no display name in this request, so "reefer" finds
  // nothing there.
  const std::string found = call("catalog.search", R"({"query":"reefer 45","displayNames":{"45pwrf":"45′ Pallet Wide reefer"}})");
  EXPECT_NE(found.find(R"("preset":"45pwrf")"), std::string::npos);
  EXPECT_EQ(found.find(R"("preset":"20rf")"), std::string::npos);
  // In turn: a category that does not exist, a display name that is no string, a query that is no
  // string, and JSON that breaks off. All four must come back as an error reply rather than as an
  // empty result.
  for (const char* bad : {R"({"query":"x","category":"air"})", R"({"displayNames":{"van":1}})", R"({"query":5})", "[1"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(call("catalog.search", bad).starts_with(R"({"error":)"));
  }
  EXPECT_TRUE(call("catalog.find", "{}").starts_with(R"({"error":)"));
}

}  // namespace
