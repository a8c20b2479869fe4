/*
 * Checks the JSON reader and writer against the behaviour of JavaScript's JSON.parse and
 * JSON.stringify. Text goes through the parser into a value tree and back out in a compact layout,
 * which keeps member order, or a canonical one, which sorts keys by UTF-16 code units. Fixed
 * tables pin down the edge cases, while loops with seeded random numbers compare reading and
 * printing with the C and C++ libraries. Strings may hold lone surrogates, stored as three bytes
 * each, which plain UTF-8 does not allow. The closing test runs both halves through the engine's
 * text entry.
 */
#include "text/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "text/text.hpp"

namespace {

namespace json = qb::engine::json;
using json::Layout;
using json::Value;

// On a parse error this reports a test failure with the parser's message and hands back a default
// value, so the calling test can go on.
Value parsed(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? std::move(r).value() : Value();
}

// Like parsed, it reports a failure and goes on, here with an empty string.
std::string written(const Value& v, Layout layout = Layout::Compact) {
  auto r = json::write(v, layout);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::string();
}

// Outputs that JavaScript gives for JSON.parse followed by JSON.stringify
// (compact) and by a key-sorted JSON.stringify (canonical).
TEST(JsonRoundTrip, MatchesJavaScript) {
  struct Case {
    const char* input;
    const char* compact;
    const char* canonical;
  };
  // Some rows show rules that are easy to miss. A repeated key keeps its first place and takes the
  // last value. Halves of a pair that stand alone stay escaped, while a full pair is written as
  // the character. -0 and 1e-400, which is too small for a double, both print as 0.
  const Case cases[] = {
      {R"( { "b" : [ 1 , 2.50 ] , "a" : null } )", R"({"b":[1,2.5],"a":null})", R"({"a":null,"b":[1,2.5]})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})", R"({"a":3,"b":2})"},
      {R"({"x":{"k":1,"k":{"z":2,"z":[3]}},"y":[{"q":1,"q":null}]})", R"({"x":{"k":{"z":[3]}},"y":[{"q":null}]})",
       R"({"x":{"k":{"z":[3]}},"y":[{"q":null}]})"},
      {R"({"\ud83d\ude00":1,"\uffff":2,"\ue000":3,"a":4,"":5})", "{\"😀\":1,\"\uffff\":2,\"\ue000\":3,\"a\":4,\"\":5}",
       "{\"\":5,\"a\":4,\"😀\":1,\"\ue000\":3,\"\uffff\":2}"},
      {R"(["\ud800","\udfff","\ud800a","\udc00\ud800","\uD83D\uDE00"])", R"(["\ud800","\udfff","\ud800a","\udc00\ud800","😀"])",
       R"(["\ud800","\udfff","\ud800a","\udc00\ud800","😀"])"},
      {R"("\"\\\/\b\f\n\r\t\u0000\u001f\u007f\u2028")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\u2028\"",
       "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\u2028\""},
      {R"([[[]],[[1,[2,[3]]]],{},[{}]])", R"([[[]],[[1,[2,[3]]]],{},[{}]])", R"([[[]],[[1,[2,[3]]]],{},[{}]])"},
      {R"([-0,1E2,1e+2,1.0e-2,0e0,-0.0,1e-400])", "[0,100,100,0.01,0,0,0]", "[0,100,100,0.01,0,0,0]"},
      {"\"Ünïcödé 漢字 😀 𝄞\"", "\"Ünïcödé 漢字 😀 𝄞\"", "\"Ünïcödé 漢字 😀 𝄞\""},
      {"true", "true", "true"},
      {"null", "null", "null"},
      {R"({"__proto__":1,"constructor":2})", R"({"__proto__":1,"constructor":2})", R"({"__proto__":1,"constructor":2})"},
  };
  for (const Case& c : cases) {
    const Value v = parsed(c.input);
    EXPECT_EQ(written(v), c.compact) << c.input;
    EXPECT_EQ(written(v, Layout::Canonical), c.canonical) << c.input;
    // Written text must parse and write to the same text again.
    EXPECT_EQ(written(parsed(written(v))), c.compact) << c.input;
  }
}

TEST(JsonRoundTrip, RepeatedKeysInLargeObjectsKeepFirstPlaceAndLastValue) {
  // 40 members over 23 distinct keys: past the size where lookups switch to a hash.
  std::string input = "{";
  // 7 and 23 share no factor, so i = 0 to 22 produces each key once and i = 23 to 39 repeats the
  // first 17 of them.
  for (int i = 0; i < 40; ++i) input += (i ? ",\"k" : "\"k") + std::to_string((i * 7) % 23) + "\":" + std::to_string(i);
  input += "}";
  const Value v = parsed(input);
  const json::Object& o = v.asObject();
  ASSERT_EQ(o.size(), 23u);
  for (int key = 0; key < 23; ++key) {
    // Works out the expected result by brute force. Key 7 first appears at i = 1 and again at i =
    // 24, since 24 × 7 = 168 and 168 mod 23 = 7, so it must sit in place 1 and hold 24.
    int first = -1, last = -1;
    for (int i = 0; i < 40; ++i) {
      if ((i * 7) % 23 != key) continue;
      if (first < 0) first = i;
      last = i;
    }
    // The place of a key is the number of distinct keys that appear before its first use.
    int position = 0;
    for (int i = 0; i < first; ++i) {
      bool seen = false;
      for (int j = 0; j < i; ++j) seen = seen || (j * 7) % 23 == (i * 7) % 23;
      if (!seen) ++position;
    }
    const std::string name = "k" + std::to_string(key);
    EXPECT_EQ(o.keyAt(static_cast<std::size_t>(position)), name);
    EXPECT_EQ(o.find(name)->asNumber(), last) << name;
  }
}

TEST(JsonValue, AbsentIsNotNull) {
  const Value v = parsed(R"({"present":null,"zero":0})");
  // find gives a null pointer for a missing member, but a pointer to a null value for one that is
  // present. ASSERT stops the test before the pointer is used.
  ASSERT_NE(v.find("present"), nullptr);
  EXPECT_TRUE(v.find("present")->isNull());
  EXPECT_EQ(v.find("absent"), nullptr);
  EXPECT_EQ(parsed("[1]").find("present"), nullptr);  // not an object: absent too
  EXPECT_EQ(v.find("zero")->asNumber(), 0);
}

TEST(JsonValue, ObjectsEditAndCompareLikeJavaScriptData) {
  json::Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("b", 3);  // replaced in place
  EXPECT_EQ(written(Value(o)), R"({"b":3,"a":2})");
  // erase tells whether the key was there, so the second call returns false.
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(written(Value(o)), R"({"a":2})");
  // Objects compare without regard to member order; arrays, two lines below, do not.
  EXPECT_EQ(parsed(R"({"x":1,"y":[true]})"), parsed(R"({"y":[true],"x":1})"));
  EXPECT_FALSE(parsed(R"({"x":1})") == parsed(R"({"x":1,"y":1})"));
  EXPECT_FALSE(parsed("[1,2]") == parsed("[2,1]"));
  EXPECT_EQ(parsed("-0"), parsed("0"));
}

TEST(JsonParse, RefusesWhatJsonParseRefuses) {
  struct Case {
    std::string input;
    std::size_t offset;
  };
  // The offsets follow a pattern. A malformed number is reported at its first byte, a bad escape
  // at its backslash, a raw control character at its own byte and an unclosed string at its
  // opening quote. "0x10" fails at 1 because the 0 is a complete number and the x is left over.
  // Split literals such as "\xC2\xA0" "1" keep the digit out of the hex escape, and the explicit
  // length 5 keeps the zero byte inside the string.
  const Case cases[] = {
      {"", 0},
      {"   ", 3},
      {"[1,2,]", 5},
      {"{\"a\":1,}", 7},
      {"[1 2]", 3},
      {"{\"a\" 1}", 5},
      {"{a:1}", 1},
      {"{'a':1}", 1},
      {"['a']", 1},
      {"// c\n1", 0},
      {"/* c */ 1", 0},
      {"[1] // c", 4},
      {"NaN", 0},
      {"Infinity", 0},
      {"-Infinity", 0},
      {"01", 0},
      {"-01", 0},
      {"+1", 0},
      {".5", 0},
      {"1.", 0},
      {"1.e5", 0},
      {"1e", 0},
      {"1e+", 0},
      {"0x10", 1},
      {"-", 0},
      {"tru", 0},
      {"nul", 0},
      {"True", 0},
      {"\"a\nb\"", 2},
      {"\"a\tb\"", 2},
      {std::string("\"a\0b\"", 5), 2},
      {"\"\\x41\"", 1},
      {"\"\\u12\"", 1},
      {"\"\\u12G4\"", 1},
      {"\"\\'\"", 1},
      {"\"abc", 0},
      {"\"abc\\", 0},
      {"1 2", 2},
      {"[1]]", 3},
      {"\xEF\xBB\xBF" "1", 0},       // byte order mark
      {"\v1", 0},                     // not JSON white space
      {"\xC2\xA0" "1", 0},            // no-break space
      {"\"\x80\"", 1},                // stray continuation byte
      {"\"\xC0\x80\"", 1},            // overlong
      {"\"\xED\xA0\x80\"", 1},        // a surrogate written raw
      {"\"\xF5\x80\x80\x80\"", 1},    // beyond U+10FFFF
      {"\"\xE6\xBC\"", 1},            // cut short
  };
  for (const Case& c : cases) {
    const auto r = json::parse(c.input);
    // PrintToString makes control bytes and broken UTF-8 readable in the failure message.
    ASSERT_FALSE(r.ok()) << testing::PrintToString(c.input);
    EXPECT_EQ(r.error().offset, c.offset) << testing::PrintToString(c.input) << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
  }
}

TEST(JsonParse, BoundsNestingDepth) {
  // Builds depth openings around a single 0, so the text is valid JSON and its depth is the one
  // thing that can be refused.
  const auto nested = [](std::size_t depth, const char* open, const char* close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += "0";
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  // The bound is inclusive, for arrays and objects alike.
  EXPECT_TRUE(json::parse(nested(json::kMaxDepth, "[", "]")).ok());
  EXPECT_TRUE(json::parse(nested(json::kMaxDepth, "{\"a\":", "}")).ok());
  for (const std::string& deep : {nested(json::kMaxDepth + 1, "[", "]"), nested(json::kMaxDepth + 1, "{\"a\":", "}"),
                                  nested(100000, "[", "]")}) {
    const auto r = json::parse(deep);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("256"), std::string::npos) << r.error().message;
  }
  // Each bracket is one byte and offsets count from 0, so the first bracket too many stands at
  // offset kMaxDepth.
  EXPECT_EQ(json::parse(nested(json::kMaxDepth + 1, "[", "]")).error().offset, json::kMaxDepth);
}

// The parser agrees with the C library's correctly rounded reading.
TEST(JsonParse, ReadsNumbersCorrectlyRounded) {
  // Many of these lie near a rounding limit. 2.4703282292062328e-324 is just above half of the
  // smallest double and rounds up to it, while the same text ending in 27 is just below and
  // becomes 0. 1.7976931348623158e308 still rounds down to the largest finite double, but 1e309
  // overflows.
  const char* inputs[] = {
      "0.1", "0.30000000000000004", "1.7976931348623157e308", "1.7976931348623158e308", "4.9406564584124654e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324", "2.2250738585072011e-308", "9007199254740993",
      "123456789012345678901234567890", "0.1000000000000000055511151231257827021181583404541015625",
      "1e23", "8.41e21", "-5e-310", "1e22", "1e-22", "123456789012345e-22", "999999999999999.9", "1e309", "-1e309",
      "0.000000000000000000000000000000000000000000001", "7.2057594037927933e16"};
  for (const char* input : inputs) {
    const double want = std::strtod(input, nullptr);
    const Value v = parsed(input);
    // Comparing bits is stricter than comparing values, since 0 and -0 are equal as numbers.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v.asNumber()), std::bit_cast<std::uint64_t>(want)) << input;
  }
  // The sign of -0 survives reading, although the writer prints it as 0.
  EXPECT_TRUE(std::signbit(parsed("-0").asNumber()));
  // A number too large for a double is read as infinity and not refused; it is the writer that
  // refuses it.
  EXPECT_EQ(parsed("1e400").asNumber(), std::numeric_limits<double>::infinity());
  // 2^53 + 1 is a tie that goes to 2^53; any later non-zero digit, however far
  // out, tips it up to 2^53 + 2.
  const std::string far = "9007199254740993." + std::string(1500, '0') + "1";
  EXPECT_EQ(parsed(far).asNumber(), 9007199254740994.0);
  EXPECT_EQ(parsed("9007199254740993." + std::string(1500, '0')).asNumber(), 9007199254740992.0);
  // The digits alone stand for 10^-2001, far below the smallest double. The exponent has to be
  // combined with them before anything is rounded, which gives exactly 1.
  const std::string longOne = "0." + std::string(2000, '0') + "1e2001";
  EXPECT_EQ(parsed(longOne).asNumber(), 1.0);
}

// Random doubles written with 1 to 19 significant digits and read back.
TEST(JsonParse, RandomNumberTextsReadAsTheCLibraryReadsThem) {
  // The fixed seed gives the same numbers in each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // Taking random bits as a double spreads the values over all exponents. Bit patterns for
    // infinity and NaN are skipped, as JSON has no text for them.
    const double d = std::bit_cast<double>(random());
    if (!std::isfinite(d)) continue;
    char buf[64];
    // A precision of 0 to 18 digits after the point gives 1 to 19 in total. Short texts no longer
    // stand for d, so the expected value is read back from the text itself.
    std::snprintf(buf, sizeof buf, "%.*e", static_cast<int>(random() % 19), d);
    const double want = std::strtod(buf, nullptr);
    const auto got = json::parse(buf);
    ASSERT_TRUE(got.ok()) << buf;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.value().asNumber()), std::bit_cast<std::uint64_t>(want)) << buf;
  }
}

TEST(JsonStrings, KeepLoneSurrogatesAndCountUtf16Units) {
  const Value v = parsed(R"(["\udc00","\ud83d\ude00","a\ud800b"])");
  const json::Array& a = v.asArray();
  // A lone half is kept as the three bytes that UTF-8 would use for its code point.
  EXPECT_EQ(a[0].asString(), "\xED\xB0\x80");
  EXPECT_EQ(a[1].asString(), "😀");
  EXPECT_EQ(qb::engine::text::utf16Length(a[0].asString()), 1u);
  EXPECT_EQ(qb::engine::text::utf16Length(a[1].asString()), 2u);
  // One unit each for a, the lone half and b, although the text takes five bytes.
  EXPECT_EQ(qb::engine::text::utf16Length(a[2].asString()), 3u);
  EXPECT_EQ(written(v), R"(["\udc00","😀","a\ud800b"])");
  // Halves of a pair stored apart still write as the one character they form.
  EXPECT_EQ(json::quote("\xED\xA0\xBD\xED\xB8\x80"), "\"😀\"");
}

TEST(JsonWrite, EscapesAsJsonStringify) {
  struct Case {
    std::string text;
    const char* quoted;
  };
  // Quotes, backslashes, characters below 0x20 and lone surrogates are escaped; the slash, 0x7F
  // and U+2028 are written as they are. The last row starts with the byte 0xED, as surrogates do,
  // so that byte alone must not trigger an escape.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f\u0080\u2028\u2029\ufeff", "\"\x7f\u0080\u2028\u2029\ufeff\""},
      {"\xED\xA0\x80", R"("\ud800")"},
      {"\xED\xBF\xBF", R"("\udfff")"},
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},  // U+D7FF is an ordinary character
  };
  for (const Case& c : cases) EXPECT_EQ(json::quote(c.text), c.quoted) << testing::PrintToString(c.text);
}

TEST(JsonWrite, CanonicalLayoutSortsByUtf16CodeUnits) {
  // UTF-8 byte order would put U+E000 and U+FFFF before the emoji.
  const Value v = parsed(R"({"\uffff":1,"\ue000":2,"\ud83d\ude00":3,"\ud83d":4,"z":5,"Z":6,"":7,"é":8,"aa":9,"a":10})");
  EXPECT_EQ(written(v, Layout::Canonical),
            "{\"\":7,\"Z\":6,\"a\":10,\"aa\":9,\"z\":5,\"é\":8,\"\\ud83d\":4,\"😀\":3,\"\ue000\":2,\"\uffff\":1}");
}

TEST(JsonWrite, CanonicalOrderMatchesUtf16ComparisonAtEverySize) {
  // Keys that differ first in an ASCII byte, in a non-ASCII byte, against an
  // ASCII byte, and as prefixes; objects of a record's size and far larger
  // are sorted by different code.
  const std::vector<std::string> base = {"b",          "a",           "ab",          "a\xC3\xA9",  "aa",
                                         "\xEE\x80\x80", "\xF0\x9F\x98\x80", "\xED\xA0\xBD", "x\xEF\xBF\xBF", "x\xF0\x9F\x98\x80",
                                         "xA",         "",            "Z",           "orientationCode", "unitId"};
  // Two keys, the 15 of the table, and 80.
  for (const std::size_t size : {std::size_t{2}, base.size(), std::size_t{80}}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < size; ++i) {
      // Past the end of the table the index is added to a table key. This keeps the keys distinct
      // while leaving long common beginnings to compare.
      keys.push_back(i < base.size() ? base[i] : base[i % base.size()] + "_" + std::to_string(i));
    }
    json::Object o;
    // Members go in backwards with their insertion index as value, so a value that loses its key
    // during sorting shows up in the text.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) o.set(*it, Value(static_cast<double>(it - keys.rbegin())));
    std::vector<std::string> sorted = keys;
    // The expected order comes from a standard sort with the plain UTF-16 comparison, independent
    // of the writer's own sorting.
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string& a, const std::string& b) { return qb::engine::text::lessUtf16(a, b); });
    std::string expected = "{";
    for (const std::string& k : sorted) {
      // The text starts with one brace, so a size above 1 means a member is already there and a
      // comma is due.
      if (expected.size() > 1) expected += ',';
      expected += json::quote(k) + ':' + json::write(*o.find(k)).value();
    }
    expected += '}';
    EXPECT_EQ(written(Value(std::move(o)), Layout::Canonical), expected) << size << " keys";
  }
}

TEST(JsonWrite, LongTextsReadAsTheirPartsWritten) {
  // Strings and numbers of many lengths, so that pieces of every size meet
  // the writer's buffer at every offset; each part must read as it does
  // written alone.
  json::Array items;
  std::string expected = "[";
  for (std::size_t length = 0; length < 2200; length += 37) {
    // Escapes fall at 7, 620, 1233 and 1846, then every 5 bytes. Even positions get a quote and
    // odd ones a line break.
    std::string s(length, 'x');
    // Escapes apart by more than half the buffer, and close together.
    for (std::size_t i = 7; i < length; i += i < 1500 ? 613 : 5) s[i] = i % 2 == 0 ? '"' : '\n';
    // Dividing by 7 mostly gives a long run of decimals, so number texts vary in length too.
    const double number = static_cast<double>(length) / 7;
    for (Value v : {Value(s), Value(number)}) {
      if (expected.size() > 1) expected += ',';
      expected += v.isString() ? json::quote(*v.string()) : json::numberToString(*v.number());
      items.push_back(std::move(v));
    }
  }
  expected += ']';
  const Value all(std::move(items));
  EXPECT_EQ(written(all, Layout::Compact), expected);
  // The array holds no objects, so there are no keys to sort and both layouts give the same text.
  EXPECT_EQ(written(all, Layout::Canonical), expected);
  // writeTo must add to the string it is given and leave what is already there.
  std::string appended = "prefix";
  ASSERT_TRUE(json::writeTo(appended, all, Layout::Compact));
  EXPECT_EQ(appended, "prefix" + expected);
}

TEST(JsonWrite, RefusesNumbersThatAreNotFinite) {
  for (const double d : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
    // The valid 1 comes first, so the refusal happens after part of the array has been handled.
    json::Array a{Value(1), Value(d)};
    const auto r = json::write(Value(std::move(a)), Layout::Canonical);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().message.empty());
  }
}

TEST(JsonNumbers, PrintAsNumberToString) {
  struct Case {
    double value;
    const char* text;
  };
  // The notation changes at fixed points: 1e20 is still written out and 1e21 takes an exponent,
  // while 1e-6 is written out and 1e-7 is not. Unlike the writer, this function also has texts for
  // infinity and NaN.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {9007199254740993.0, "9007199254740992"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {1e-7, "1e-7"},
      {5e-7, "5e-7"},
      {1.2345e-7, "1.2345e-7"},
      {1.5e300, "1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1125899906842624.25, "1125899906842624.2"},  // a tie between 17-digit decimals goes to the even one
      {0.5, "0.5"},
      {12.5, "12.5"},
      {123.456, "123.456"},
      {1e23, "1e+23"},
      {8.98846567431158e307, "8.98846567431158e+307"},  // 2^1023
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::numberToString(c.value), c.text) << c.text;
}

// Digits and decimal exponent of a number text: value = 0.digits × 10^exponent.
std::pair<std::string, int> decompose(std::string_view s) {
  // The sign is dropped, so the result describes the magnitude alone.
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  int exp10 = 0;
  const auto e = s.find_first_of("eE");
  if (e != std::string_view::npos) {
    // The part after the e is copied into a string because atoi needs a terminated text; it
    // accepts a leading plus, as in 1e+21.
    exp10 = std::atoi(std::string(s.substr(e + 1)).c_str());
    s = s.substr(0, e);
  }
  // Gathers the digits without the point and notes how many stood before it. "0.0000015" gives
  // 00000015 with one digit before the point; dropping six zeros leaves 15 and 1 − 6 = -5.
  // "1.5e-06" gives 15 and 1 − 6 = -5 as well, so both notations compare equal.
  std::string digits;
  int pointAt = -1;
  for (char c : s) {
    if (c == '.') {
      pointAt = static_cast<int>(digits.size());
    } else {
      digits.push_back(c);
    }
  }
  if (pointAt < 0) pointAt = static_cast<int>(digits.size());
  // One digit is always left, so a zero stays "0" and does not become empty. Each zero removed in
  // front moves the point by one.
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  pointAt -= static_cast<int>(lead);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return {digits, pointAt + exp10};
}

// Random doubles of every magnitude: the text reads back to the same bits and
// has the digits of the C++ library's shortest form.
TEST(JsonNumbers, RandomDoublesAreShortestAndReadBack) {
  std::mt19937_64 random(20240501);
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = random();
    // Clearing the low 52 bits leaves sign and exponent. At a power of two the next double below
    // is nearer than the one above, which is a hard case for finding the shortest digits.
    if (i % 5 == 0) bits &= ~((std::uint64_t{1} << 52) - 1);  // exact powers of two
    // Keeping just the low 52 bits clears the exponent. When i is a multiple of 35 both masks
    // apply and the value is 0.
    if (i % 7 == 0) bits &= (std::uint64_t{1} << 52) - 1;     // subnormals
    double d = std::bit_cast<double>(bits);
    if (i % 3 == 0) {  // short decimals of every size, as measured values are
      const double scale[] = {1e-9, 1e-6, 1e-3, 1e-1, 1, 1e3, 1e9, 1e17, 1e25};
      // Up to eight digits times one of nine scales, picked by higher bits of the same random
      // number. If bit 50 is set, the next line uses thousandths instead.
      d = static_cast<double>(bits % 100000000) * scale[(bits >> 40) % 9];
      if ((bits >> 50) & 1) d = static_cast<double>(bits % 100000000) / 1000;
      bits = std::bit_cast<std::uint64_t>(d);
    }
    if (!std::isfinite(d)) continue;
    const std::string text = json::numberToString(d);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;  // -0 prints as 0, as in JavaScript
#if defined(__cpp_lib_to_chars)
    // The two texts may use different notations, so they are compared as digits and exponent.
    // to_chars does not end its output with a zero byte, which is why the view takes its length
    // from the returned pointer. The check is left out where the library lacks this function.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    ASSERT_EQ(decompose(text), decompose(std::string_view(buf, static_cast<std::size_t>(end - buf)))) << text;
#endif
  }
}

TEST(JsonOperation, RoundtripAnswersCanonicalTextOrError) {
  // The answer is itself canonical: a comes before b although the request has them the other way
  // round, and the lone surrogate stays escaped.
  EXPECT_EQ(qb::engine::call("json.roundtrip", R"({"b":[1e21,-0],"a":"\ud800"})"),
            R"({"ok":true,"value":{"a":"\ud800","b":[1e+21,0]}})");
  // 300 open brackets go past the depth limit, whose value must appear in the message.
  const std::string refused = qb::engine::call("json.roundtrip", std::string(300, '[') + std::string(300, ']'));
  EXPECT_EQ(refused.rfind(R"({"error":{"message":")", 0), 0u) << refused;
  EXPECT_NE(refused.find("256"), std::string::npos);
  // Byte 3 is the closing bracket, found where a value should follow the comma.
  EXPECT_EQ(qb::engine::call("json.roundtrip", "[1,]"),
            R"({"error":{"message":"invalid JSON at byte 3: unexpected character"},"ok":false})");
}

}  // namespace
