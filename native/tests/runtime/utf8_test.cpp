/*
 * Feeds raw byte strings to the UTF-8 helpers and compares what they repair, accept and decode.
 * One table drives the repairing call, the validity check and the appending call, so the three
 * can't disagree about a row. A second test walks well-formed text scalar by scalar.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/utf8.hpp"

namespace qb::runtime {
namespace {

// A cut-off but possible start such as E2 82 counts as one part. In ED A0 80 the second byte may
// not follow ED, so each byte is replaced alone, giving three marks.
TEST(Utf8Lossy, ReplacesEachIllFormedPartAndSaysWhetherAnyWas) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last scalar
      {"\x80", "\xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xE0\x9F\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong three-byte form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated, one part
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xFFz", "a\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    // Repair changes each ill-formed row, so equality marks the well-formed ones.
    const bool well_formed = c.in == c.out;
    EXPECT_EQ(utf8Lossy(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(isValidUtf8(c.in), well_formed) << ::testing::PrintToString(c.in);
    // The prefix shows that appending leaves earlier content alone.
    std::string appended = "kept:";
    EXPECT_EQ(appendUtf8Lossy(c.in, appended), well_formed) << ::testing::PrintToString(c.in);
    EXPECT_EQ(appended, "kept:" + std::string(c.out)) << ::testing::PrintToString(c.in);
  }
}

TEST(Utf8Scalars, AreReadOneAfterAnotherFromWellFormedText) {
  const std::string_view text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  std::vector<char32_t> scalars;
  std::vector<std::size_t> ends;
  // nextScalar moves `at` itself; widths 1, 2, 3, 4 and 4 give the ends below.
  for (std::size_t at = 0; at < text.size();) {
    scalars.push_back(nextScalar(text, at));
    ends.push_back(at);
  }
  EXPECT_EQ(scalars, (std::vector<char32_t>{U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}));
  EXPECT_EQ(ends, (std::vector<std::size_t>{1, 3, 6, 10, 14}));
}

}  // namespace
}  // namespace qb::runtime
