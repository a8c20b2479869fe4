/*
 * Checks the message table and the functions that read it: lookup by id and by key, placeholder
 * filling, the JSON form and the catalog call. The table and catalog tests walk whatever the table
 * holds, so a new entry is covered without an edit here. Both split an entry's declared parameter
 * list with the same helper; the table test compares it regardless of order, the catalog test in
 * its declared order.
 */
#include "text/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "text/text.hpp"

namespace {

using qb::engine::Message;
using qb::engine::MessageDefinition;
using qb::engine::MessageId;
namespace json = qb::engine::json;

// Splits at commas without trimming: "p0,p1" gives p0 and p1, an empty list gives no names, and a
// space after a comma would stay in the name.
std::vector<std::string> declared(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const auto comma = list.find(',');
    names.emplace_back(list.substr(0, comma));
    // Without the npos test, npos + 1 would wrap to 0 and the loop would read the same list for
    // ever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return names;
}

// Makes a comparison ignore order but not repeats, so a parameter declared twice would still fail.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

bool hasCyrillic(std::string_view s) {
  // Cyrillic letters are U+0400..U+04FF: lead bytes D0..D3.
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Where char is signed, byte D0 is negative and would fail the range test without this cast.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xD0 && b <= 0xD3;
  });
}

TEST(MessageTable, EveryEntryIsComplete) {
  std::set<std::string_view> keys, names;
  for (const MessageDefinition& m : qb::engine::messageTable()) {
    SCOPED_TRACE(std::string(m.name));
    EXPECT_FALSE(m.key.empty());
    EXPECT_FALSE(m.english.empty());
    EXPECT_TRUE(hasCyrillic(m.key)) << "the key is the Russian source text";
    EXPECT_EQ(qb::engine::text::trim(m.key), m.key);
    EXPECT_EQ(qb::engine::text::trim(m.english), m.english);
    EXPECT_TRUE(qb::engine::text::isValidUtf8(m.key) && qb::engine::text::isValidUtf8(m.english));
    // The two languages may use the placeholders in different orders, so all three lists are
    // sorted before they are compared.
    const auto params = sorted(declared(m.parameters));
    EXPECT_EQ(sorted(qb::engine::placeholdersOf(m.key)), params) << "placeholders of the source text";
    EXPECT_EQ(sorted(qb::engine::placeholdersOf(m.english)), params) << "placeholders of the English text";
    EXPECT_TRUE(keys.insert(m.key).second) << "repeated key";
    EXPECT_TRUE(names.insert(m.name).second) << "repeated identifier";
    // Compares addresses: the lookup must return this very entry, so two entries sharing an id
    // cannot both pass.
    EXPECT_EQ(&qb::engine::definition(m.id), &m);
    EXPECT_EQ(qb::engine::messageByKey(m.key), m.id);
  }
  EXPECT_FALSE(qb::engine::messageByKey("no such key").has_value());
}

TEST(MessageTable, QuotesTheEnglishTextsVerbatim) {
  EXPECT_EQ(qb::engine::definition(MessageId::InvalidPlanningLimits).english, "Invalid planning limits configuration");
  EXPECT_EQ(qb::engine::definition(MessageId::DuplicateSecuringCaseIdentity).english,
            "Duplicate securing case identity");
}

TEST(MessageRendering, FillsPlaceholdersAsTranslateDoes) {
  struct Case {
    const char* text;
    std::vector<std::string> params;
    const char* rendered;
  };
  // In the {p10} case index 10 selects "k" and index 1 selects "b", so the digits are read as one
  // number, not as {p1} followed by a 0.
  const Case cases[] = {
      {"Placed {p0} of {p1}.", {"3", "5"}, "Placed 3 of 5."},
      {"{p0}: quantity from 1 to {p1}", {"Crate"}, "Crate: quantity from 1 to {p1}"},  // missing stays
      {"{p1} × {p1} px", {"", "64"}, "64 × 64 px"},
      {"{p0}{p0}", {"ab"}, "abab"},
      {"{p10} and {p1}", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, "k and b"},
      {"{p} {p0 {p0", {"x"}, "{p} {p0 {p0"},
      {"no placeholders", {"x"}, "no placeholders"},
      {"{p0}", {"{p1}"}, "{p1}"},  // a value is not scanned again
  };
  for (const Case& c : cases) EXPECT_EQ(qb::engine::fillPlaceholders(c.text, c.params), c.rendered) << c.text;
  // Names come in order of first appearance, each listed once.
  EXPECT_EQ(qb::engine::placeholdersOf("{p1} then {p0} then {p1}"), (std::vector<std::string>{"p1", "p0"}));

  const Message m{MessageId::InvalidPlanningLimits, {}};
  EXPECT_EQ(qb::engine::renderEnglish(m), "Invalid planning limits configuration");
  EXPECT_EQ(qb::engine::renderSource(m), qb::engine::definition(m.id).key);
}

TEST(MessageRendering, TravelsAsKeyAndParameters) {
  const Message plain{MessageId::DuplicateSecuringCaseIdentity, {}};
  const std::string key(qb::engine::definition(plain.id).key);
  EXPECT_EQ(json::write(qb::engine::toJson(plain)).value(), "{\"key\":" + json::quote(key) + "}");
  const Message withParams{MessageId::DuplicateSecuringCaseIdentity, {"a", "b"}};
  // Parameters are named by position. This message's text has no placeholders, yet both values are
  // written.
  EXPECT_EQ(json::write(qb::engine::toJson(withParams)).value(),
            "{\"key\":" + json::quote(key) + ",\"params\":{\"p0\":\"a\",\"p1\":\"b\"}}");
}

TEST(MessageCatalog, ListsEveryMessageSortedByKey) {
  const json::Value catalog = qb::engine::messageCatalog();
  const json::Array& entries = catalog.asArray();
  ASSERT_EQ(entries.size(), qb::engine::messageTable().size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const json::Value& e = entries[i];
    ASSERT_EQ(e.asObject().size(), 4u);
    const auto id = qb::engine::messageByKey(e.find("key")->asString());
    ASSERT_TRUE(id.has_value());
    const MessageDefinition& m = qb::engine::definition(*id);
    EXPECT_EQ(e.find("en")->asString(), m.english);
    EXPECT_EQ(e.find("rendered")->asBool(), m.rendered);
    std::vector<std::string> params;
    for (const json::Value& p : e.find("params")->asArray()) params.push_back(p.asString());
    EXPECT_EQ(params, declared(m.parameters));
    if (i > 0) {
      // Strictly rising keys rule out repeats; together with the equal sizes this means each
      // message is listed exactly once.
      EXPECT_LT(qb::engine::text::compareUtf16(entries[i - 1].find("key")->asString(), e.find("key")->asString()), 0);
    }
  }
  EXPECT_EQ(qb::engine::call("messages.catalog", "{}"), "{\"ok\":true,\"value\":" + json::write(catalog).value() + "}");
}

}  // namespace
