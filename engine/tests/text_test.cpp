/*
 * Runs the text helpers against tables of inputs and expected answers: UTF-16 counting and
 * ordering, UTF-8 validity, trimming, character classes, text rules and JavaScript number
 * rounding. Engine strings are byte strings, while lengths and order are judged in UTF-16 code
 * units, so many rows pick texts where bytes, characters and units disagree. u16 builds the
 * strings with unpaired surrogates, which a literal cannot name as characters. The tests share no
 * state and may run in any order.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace text = qb::engine::text;

// Engine strings from UTF-16 code units, lone surrogates included.
std::string u16(std::u16string_view units) { return text::fromUtf16(units); }

TEST(TextUtf16, LengthCountsCodeUnits) {
  struct Case {
    std::string s;
    // Units, neither bytes nor characters: "a😀b" is 6 bytes and 3 characters but 4 units, since
    // the emoji takes a surrogate pair.
    std::size_t units;
  };
  const Case cases[] = {
      {"", 0},       {"abc", 3},         {"é", 1},           {"漢字", 2},     {"😀", 2},
      {"a😀b", 4},   {"𝄞𝄞", 4},          {u16(u"\xD800"), 1}, {u16(u"\xDC00x\xD83D"), 3},
      {std::string(20000, 'x') + "😀", 20002},
  };
  for (const Case& c : cases) EXPECT_EQ(text::utf16Length(c.s), c.units) << testing::PrintToString(c.s);
}

TEST(TextUtf16, ConversionsKeepLoneSurrogates) {
  // In the fifth sample DC00 stands before D800. A low half before a high one forms no pair, so
  // both must come back as separate units.
  const std::u16string samples[] = {u"", u"plain", u"\xD800", u"\xDFFF", u"a\xDC00\xD800z", u"\xD83D\xDE00",
                                    u"\xFFFF\xE000"};
  for (const std::u16string& s : samples) {
    EXPECT_EQ(text::toUtf16(text::fromUtf16(s)), s);
    EXPECT_EQ(text::utf16Length(text::fromUtf16(s)), s.size());
  }
  // The round trip above would also hold if each half were encoded alone; comparing with the
  // literal demands the four-byte form.
  EXPECT_EQ(text::fromUtf16(u"\xD83D\xDE00"), "😀");  // a pair is one character
}

TEST(TextUtf16, ComparesByCodeUnits) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"a", "b", -1},
      {"Z", "a", -1},
      {"a", "aa", -1},
      {"é", "z", 1},
      {"😀", "\uffff", -1},  // D83D < FFFF although the UTF-8 bytes sort the other way
      {"😀", "\ue000", -1},
      {"\ue000", "\uffff", -1},
      {u16(u"\xD83D"), "😀", -1},     // a prefix in code units
      {u16(u"\xD83Dx"), "😀", -1},    // 'x' < DE00
      {u16(u"\xDE00"), "😀", 1},      // DE00 > D83D
      {u16(u"\xD83D\xDE00"), "😀", 0},
      {"a😀b", "a😁a", -1},
      {"x\ue000", "x😀", 1},
  };
  for (const Case& c : cases) {
    const int got = text::compareUtf16(c.a, c.b);
    // The result is reduced to -1, 0 or 1, so compareUtf16 may return a number of any size.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    // Swapping the arguments must flip the sign, which a sort relies on.
    const int back = text::compareUtf16(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

TEST(TextUtf16, SortsAsJavaScriptSorts) {
  // ["\uffff","😀","\ue000","a","","é","B","\ud800"].sort() in JavaScript.
  std::vector<std::string> keys = {"\uffff", "😀", "\ue000", "a", "", "é", "B", u16(u"\xD800")};
  std::stable_sort(keys.begin(), keys.end(), text::lessUtf16);
  // First units in order: none, 0042, 0061, 00E9, D800, D83D, E000, FFFF. Sorting by bytes would
  // put the emoji last.
  const std::vector<std::string> js = {"", "B", "a", "é", u16(u"\xD800"), "😀", "\ue000", "\uffff"};
  EXPECT_EQ(keys, js);
}

TEST(TextUtf8, ValidityRefusesEverythingButWellFormedText) {
  EXPECT_TRUE(text::isValidUtf8("plain é 漢 😀"));
  // A stray continuation byte, overlong forms, an encoded surrogate (ED A0 80), values past
  // U+10FFFF (F4 90 80 80 would be U+110000), bytes that UTF-8 does not use, and sequences cut
  // short.
  for (const char* bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80",
                          "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE6\xBC", "a\xC3"}) {
    EXPECT_FALSE(text::isValidUtf8(bad)) << testing::PrintToString(std::string(bad));
  }
}

TEST(TextTrim, RemovesJavaScriptWhiteSpaceOnly) {
  const char32_t space[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                            0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
  for (const char32_t cp : space) {
    std::string s;
    text::appendCodePoint(s, cp);
    EXPECT_TRUE(text::isJsWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(text::trim(s + "a b" + s), "a b") << std::hex << static_cast<unsigned>(cp);
    EXPECT_TRUE(text::isBlank(s + s));
  }
  // Not white space for String.prototype.trim.
  for (const char32_t cp : {char32_t{0x85}, char32_t{0x180E}, char32_t{0x200B}, char32_t{0x2060}, char32_t{0x00}}) {
    std::string s;
    text::appendCodePoint(s, cp);
    // Unicode counts U+0085 as white space but JavaScript's trim does not, so a general Unicode
    // test would fail here.
    EXPECT_FALSE(text::isJsWhiteSpace(cp)) << std::hex << static_cast<unsigned>(cp);
    EXPECT_EQ(text::trim(s), s) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_TRUE(text::isBlank(""));
  EXPECT_FALSE(text::isBlank(" x "));
}

TEST(TextClasses, ControlFormatSeparatorsAndSurrogates) {
  struct Case {
    std::string s;
    // A tab is a control character but passes the first check, and a lone surrogate fails the
    // first but is no control. anyRefused is true wherever either of the others is.
    bool nulOrSurrogate, control, anyRefused;
  };
  // The string with a NUL is given its length, because construction from the bare literal would
  // stop after "a".
  const Case cases[] = {
      {"plain text é 😀", false, false, false},
      {std::string("a\0b", 3), true, true, true},
      {"tab\there", false, true, true},
      {"\u0085", false, true, true},     // NEL: Cc
      {"soft\u00ADhyphen", false, false, true},  // Cf
      {"zero\u200Bwidth", false, false, true},   // Cf
      {"\ufeff", false, false, true},            // Cf
      {"\U000E0041", false, false, true},        // tag letter: Cf
      {"line\u2028sep", false, false, true},     // Zl
      {"para\u2029sep", false, false, true},     // Zp
      {u16(u"\xD800"), true, false, true},
      {"\u00A0nbsp\u3000", false, false, false},  // space separators are allowed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::hasNulOrLoneSurrogate(c.s), c.nulOrSurrogate) << testing::PrintToString(c.s);
    EXPECT_EQ(text::hasControl(c.s), c.control) << testing::PrintToString(c.s);
    EXPECT_EQ(text::hasControlFormatSeparatorOrLoneSurrogate(c.s), c.anyRefused) << testing::PrintToString(c.s);
  }
}

TEST(TextRules, Identifiers) {
  struct Case {
    std::string s;
    bool ok;
  };
  // An identifier may have 200 UTF-16 units: 100 emoji are 400 bytes but exactly 200 units, and
  // one more makes 202.
  std::string emoji100, emoji101;
  for (int i = 0; i < 100; ++i) emoji100 += "😀";
  emoji101 = emoji100 + "😀";
  // The refused names have a special meaning as JavaScript object keys. The match is exact, so
  // another case or a suffix passes.
  const Case cases[] = {
      {"", false},           {"a", true},          {std::string(200, 'x'), true}, {std::string(201, 'x'), false},
      {emoji100, true},      {emoji101, false},    {"__proto__", false},          {"prototype", false},
      {"constructor", false}, {"Constructor", true}, {"__proto__x", true},         {"a1:3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(text::isIdentifier(c.s), c.ok) << c.s.substr(0, 20);
  EXPECT_TRUE(text::isLongText(std::string(20000, 'x')));
  EXPECT_FALSE(text::isLongText(std::string(20001, 'x')));
  std::string multi;
  for (int i = 0; i < 10000; ++i) multi += "😀";
  EXPECT_TRUE(text::isLongText(multi));  // 40,000 bytes, 20,000 units
  EXPECT_FALSE(text::isLongText(multi + "a"));
}

TEST(TextRules, UuidTexts) {
  struct Case {
    const char* s;
    bool ok;
  };
  // The third group starts with the version, where 1, 4 and 8 pass here and 0 and 9 do not; the
  // fourth starts with the variant, where 9, a and B pass and 7 and c do not. The all-zero text is
  // accepted although version 0 is otherwise refused.
  const Case cases[] = {
      {"123e4567-e89b-42d3-a456-426614174000", true},
      {"123E4567-E89B-12D3-B456-426614174000", true},
      {"123e4567-e89b-82d3-9456-426614174000", true},
      {"123e4567-e89b-02d3-a456-426614174000", false},  // version 0
      {"123e4567-e89b-92d3-a456-426614174000", false},  // version 9
      {"123e4567-e89b-42d3-c456-426614174000", false},  // variant c
      {"123e4567-e89b-42d3-7456-426614174000", false},  // variant 7
      {"00000000-0000-0000-0000-000000000000", true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", true},
      {"123e4567e89b42d3a456426614174000", false},
      {"123e4567-e89b-42d3-a456-42661417400", false},
      {"123e4567-e89b-42d3-a456-4266141740000", false},
      {"123e4567-e89b-42d3-a456_426614174000", false},
      {"g23e4567-e89b-42d3-a456-426614174000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(text::isUuidText(c.s), c.ok) << c.s;
}

TEST(TextRules, ColoursDigestsAndDates) {
  EXPECT_TRUE(text::isHexColor("#a1B2c3"));
  for (const char* bad : {"a1b2c3", "#a1b2c", "#a1b2c3d", "#g1b2c3", "#A1B2C "}) EXPECT_FALSE(text::isHexColor(bad)) << bad;
  EXPECT_TRUE(text::isLowerHex(std::string(64, 'a'), 64));
  EXPECT_FALSE(text::isLowerHex(std::string(64, 'A'), 64));
  EXPECT_FALSE(text::isLowerHex(std::string(63, 'a'), 64));

  struct Case {
    const char* s;
    bool ok;
  };
  // 1900 is divisible by 100 but not by 400 and so has no 29 February, while 2000 has one. Month
  // and day need two digits, and a time part is refused.
  const Case dates[] = {
      {"2024-02-29", true},  {"2023-02-29", false}, {"1900-02-29", false}, {"2000-02-29", true},
      {"2024-04-31", false}, {"2024-12-31", true},  {"2024-13-01", false}, {"2024-00-10", false},
      {"2024-01-00", false}, {"2024-1-01", false},  {"2024-01-01T00:00", false}, {"0000-01-01", true},
  };
  for (const Case& c : dates) EXPECT_EQ(text::isCalendarDate(c.s), c.ok) << c.s;

  // Hour 24 is accepted for midnight exactly, an offset needs its colon, and a date without a time
  // takes no Z. The outer bounds are those of JavaScript dates, 8.64e15 milliseconds either side
  // of 1970: one millisecond further fails.
  const Case times[] = {
      {"2024-05-01T12:30:45.123Z", true},
      {"2024-05-01T12:30:45Z", true},
      {"2024-05-01T12:30Z", true},
      {"2024-05-01T12:30", true},
      {"2024-05-01T12:30:45.1+02:00", true},
      {"2024-05-01T12:30:45.123456-05:30", true},
      {"2024-05-01", true},
      {"2024-05", true},
      {"2024", true},
      {"+002024-05-01T00:00:00Z", true},
      {"-000001-01-01T00:00:00Z", true},
      {"-000000-01-01T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", true},
      {"2024-01-01T24:00:01Z", false},
      {"2024-01-01T23:60:00Z", false},
      {"2024-01-01T23:59:60Z", false},
      {"2024-02-30T00:00:00Z", false},
      {"2024-01-01T10:00:00+24:00", false},
      {"2024-01-01T10:00:00+0100", false},
      {"2024-01-01 10:00:00Z", false},
      {"2024-01-01t10:00:00z", false},
      {"2024-01-01T10:00:00.Z", false},
      {"2024-01-01Z", false},
      {"+275760-09-13T00:00:00.000Z", true},
      {"+275760-09-13T00:00:00.001Z", false},
      {"-271821-04-20T00:00:00.000Z", true},
      {"-271821-04-19T23:59:59.999Z", false},
      {"yesterday", false},
      {"", false},
  };
  for (const Case& c : times) EXPECT_EQ(text::isDateTime(c.s), c.ok) << c.s;
}

TEST(TextNumbers, MathRound) {
  struct Case {
    double x, rounded;
  };
  // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2. For 0.49999999999999994,
  // adding 0.5 and taking the floor would give 1, because the sum rounds to 1.
  const Case cases[] = {
      {0.5, 1},   {1.5, 2},  {2.5, 3},  {-0.4, -0.0}, {-0.5, -0.0}, {-0.6, -1}, {-1.5, -1}, {-2.5, -2},
      {0.49999999999999994, 0}, {4503599627370495.5, 4503599627370496}, {-4503599627370495.5, -4503599627370495},
      {1e300, 1e300}, {-0.0, -0.0}, {0.0, 0.0}, {123.456, 123}, {-123.5, -123},
  };
  for (const Case& c : cases) {
    const double got = text::jsRound(c.x);
    EXPECT_EQ(got, c.rounded) << c.x;
    // 0.0 == -0.0 holds, so the sign of zero needs its own check: -0.4 must give -0.
    EXPECT_EQ(std::signbit(got), std::signbit(c.rounded)) << c.x;
  }
  EXPECT_TRUE(std::isnan(text::jsRound(std::numeric_limits<double>::quiet_NaN())));
  static_assert(text::jsRound(2.5) == 3 && text::jsRound(-2.5) == -2);
}

TEST(TextNumbers, IntegersAndSafeIntegers) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    bool integer, safe;
  };
  // 2^53 - 1 is the last safe integer; 2^53 is whole but no longer safe. Infinities and NaN are
  // neither.
  const Case cases[] = {
      {0, true, true},           {-0.0, true, true},        {3, true, true},   {-3, true, true},
      {3.5, false, false},       {1e-300, false, false},    {9007199254740991.0, true, true},
      {9007199254740992.0, true, false}, {-9007199254740992.0, true, false}, {1e300, true, false},
      {inf, false, false},       {-inf, false, false},      {std::numeric_limits<double>::quiet_NaN(), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::isInteger(c.x), c.integer) << c.x;
    EXPECT_EQ(text::isSafeInteger(c.x), c.safe) << c.x;
  }
  // Rounding is toward minus infinity: a cast would turn -0.5 into 0, not -1.
  static_assert(text::floorExact(-0.5) == -1 && text::floorExact(2.75) == 2 && text::floorExact(-3) == -3);
}

}  // namespace
