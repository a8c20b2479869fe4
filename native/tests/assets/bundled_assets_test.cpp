// The fonts, licence texts, icon and manuals that the built interface
// bundles are embedded and answered with the types the page expects.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assets.hpp"

namespace qb::assets {
namespace {

// Checks the embedded files from two sides, both starting from the table that embeddedAssets()
// returns. The first test takes a path's bytes straight from the table with lookup, then asks for
// the same path through answerRequest, and compares the two along with type and opening bytes. The
// second test skips the request and searches the licence texts for the names they must carry.
// header() gives the first value under an exactly matching name and nullopt when there is none,
// which is how a header's absence is asserted.
std::optional<std::string> header(const HttpAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

struct Bundled {
  std::string path;
  std::string_view type;
  std::string_view magic;  // the first bytes of the file
};

TEST(BundledAssets, ServedUnderTheirPathsWithTheirTypes) {
  // The font rows pass the length 4 because their first byte is NUL: a view made from the bare
  // literal would be empty, and the prefix check would then accept any body.
  std::vector<Bundled> cases{
      {"/fonts/Manrope.ttf", "application/font-sfnt", std::string_view("\0\1\0\0", 4)},
      {"/fonts/ReportSans.ttf", "application/font-sfnt", std::string_view("\0\1\0\0", 4)},
      {"/fonts/ReportSans-Bold.ttf", "application/font-sfnt", std::string_view("\0\1\0\0", 4)},
      {"/fonts/ReportChinese.ttf", "application/font-sfnt", std::string_view("\0\1\0\0", 4)},
      {"/fonts/UIChinese.woff2", "application/font-woff", "wOF2"},
      {"/fonts/LICENSE.txt", "text/plain", ""},
      {"/fonts/Manrope-LICENSE.txt", "text/plain", ""},
      {"/fonts/NotoSansSC-LICENSE.txt", "text/plain", ""},
      {"/licenses/pdf-reader.txt", "text/plain", ""},
      {"/icons/tessmorvelle.svg", "image/svg+xml", "<svg"},
  };
  for (const char* locale : {"de", "en", "es", "fr", "lt", "nb", "nl", "pl", "ro", "ru", "uk", "zh-CN"}) {
    cases.push_back({std::string("/manuals/Tessmorvelle-manual-") + locale + ".pdf", "application/pdf", "%PDF-"});
  }

  const auto& table = embeddedAssets();
  // Returns a policy in spite of its name, so one put on a file's answer would show up in the
  // nullopt check below.
  const auto no_policy = [](std::string_view) { return std::string("default-src 'none'"); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto stored = lookup(table, c.path);
    // Has to stop the test, since *stored is read further down; the rows after a missing file are
    // then not tried.
    ASSERT_TRUE(stored.has_value()) << "not embedded";
    const HttpAnswer answer = answerRequest(table, no_policy, std::string(kAppOrigin) + c.path, kAppOrigin, RequestKind::Other);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(header(answer, "Content-Type"), std::string(c.type));
    EXPECT_EQ(header(answer, "Content-Security-Policy"), std::nullopt);
    EXPECT_EQ(answer.body, *stored);
    // Guards the view below, which reads magic.size() bytes and would run past the end of a
    // shorter body.
    ASSERT_GE(answer.body.size(), c.magic.size());
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(answer.body.data()), c.magic.size()), c.magic);
  }
}

TEST(BundledAssets, LicenceTextsNameWhatTheyCover) {
  const auto& table = embeddedAssets();
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> cases{
      {"/fonts/LICENSE.txt", {"Liberation", "OPEN FONT LICENSE"}},
      {"/fonts/Manrope-LICENSE.txt", {"Manrope", "OPEN FONT LICENSE"}},
      {"/fonts/NotoSansSC-LICENSE.txt", {"Noto", "OPEN FONT LICENSE"}},
      // pdf.js with its copyright line, then its standard fonts' licences.
      {"/licenses/pdf-reader.txt",
       {"pdf.js", "Copyright 2", "Mozilla Foundation", "Apache License", "Version 2.0", "END OF TERMS AND CONDITIONS",
        "PDFium Authors", "Red Hat", "Liberation", "OPEN FONT LICENSE"}},
  };
  for (const auto& [path, names] : cases) {
    SCOPED_TRACE(std::string(path));
    const auto bytes = lookup(table, path);
    ASSERT_TRUE(bytes.has_value());
    const std::string text(bytes->begin(), bytes->end());
    // The search is case-sensitive and ignores order; a missing name is printed and the others are
    // still tried.
    for (const auto name : names) EXPECT_NE(text.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace qb::assets
