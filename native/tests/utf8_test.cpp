/*
 * Runs one table of byte strings through `utf8Lossy`, `isValidUtf8` and `appendUtf8Lossy`, so the
 * three must agree on what is well formed and what replaces the rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/utf8.hpp"

namespace qb::runtime {
namespace {

TEST(Utf8Lossy, ReplacesEachIllFormedPartAndSaysWhetherAnyWas) {
  // The bytes EF BF BD are U+FFFD. A cut-off but possible start such as E2 82 gives one of them,
  // while in E0 9F BF the 9F cannot follow E0, so the three bytes give three.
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
    // Validity is derived: a case whose output equals its input is expected to be valid.
    const bool well_formed = c.in == c.out;
    EXPECT_EQ(utf8Lossy(c.in), c.out) << ::testing::PrintToString(c.in);
    EXPECT_EQ(isValidUtf8(c.in), well_formed) << ::testing::PrintToString(c.in);
    // The starting text shows that appending keeps what the string already held.
    std::string appended = "kept:";
    EXPECT_EQ(appendUtf8Lossy(c.in, appended), well_formed) << ::testing::PrintToString(c.in);
    EXPECT_EQ(appended, "kept:" + std::string(c.out)) << ::testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace qb::runtime
