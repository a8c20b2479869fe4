// Safe file names, the extension rule and the content checks of exports:
// everything decided before a dialog opens or a byte is written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_export.hpp"
#include "files/safe_names.hpp"

namespace {

namespace fs = std::filesystem;
using qb::files::FileError;
using qb::protocol::ErrorCode;
using Bytes = std::vector<std::uint8_t>;

// The view carries its length, so NUL bytes inside the text are copied too.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The piece may be several bytes long, such as one CJK character, which the fill constructor of
// std::string could not repeat.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One suffix is removed, the rest is cleaned, and the wanted extension is added. "Report:
// Q1/Q2.pdf" loses ".pdf", its colon and slash turn into "_", and ".pdf" comes back in lower case.
// For the workspace extension ".json" is removed as well, but just one suffix goes, so
// "plan.quillabrandt.json" ends as "plan.quillabrandt.quillabrandt".
TEST(SanitizeFileName, ProposesASafeDefaultName) {
  struct Case {
    std::string suggested;
    std::string extension;
    // Takes the place of the name when nothing usable is left: blanks, underscores alone, or a
    // Windows device name. The part before the first dot decides, in either case, so "Con.report"
    // and "lpt9.txt" fall back, while "COM10" and "LPT0" are not device names here and stay.
    std::string fallback;
    std::string expected;
  };
  // Ten characters over the limit of 120, which does not count the extension.
  const std::string letters130 = repeat("a", 130);
  // The position of a tab matters: at the start it is trimmed like other white space, but between
  // two letters it becomes "_". Dots and spaces are trimmed from both ends even when mixed, as in
  // " . plan . ".
  const std::vector<Case> cases = {
      {"Report: Q1/Q2.pdf", "pdf", "Quillabrandt", "Report_ Q1_Q2.pdf"},
      {"   ", "pdf", "Quillabrandt", "Quillabrandt.pdf"},
      {"con", "pdf", "Quillabrandt", "Quillabrandt.pdf"},
      {"Con.report", "pdf", "Quillabrandt", "Quillabrandt.pdf"},
      {"___", "pdf", "Quillabrandt", "Quillabrandt.pdf"},
      {"   ", "quillabrandt", "workspace", "workspace.quillabrandt"},
      {"con", "quillabrandt", "workspace", "workspace.quillabrandt"},
      {"Con.report", "quillabrandt", "workspace", "workspace.quillabrandt"},
      {"___", "quillabrandt", "workspace", "workspace.quillabrandt"},
      {"", "quillabrandt", "workspace", "workspace.quillabrandt"},
      {"plan.quillabrandt.json", "quillabrandt", "workspace", "plan.quillabrandt.quillabrandt"},
      {"...draft...", "pdf", "Quillabrandt", "draft.pdf"},
      {"COM10", "pdf", "Quillabrandt", "COM10.pdf"},
      {"LPT0", "pdf", "Quillabrandt", "LPT0.pdf"},
      {"lpt9.txt", "pdf", "Quillabrandt", "Quillabrandt.pdf"},
      {letters130, "pdf", "Quillabrandt", repeat("a", 120) + ".pdf"},
      // One suffix only, compared without regard to case.
      {"PLAN.PDF", "pdf", "Quillabrandt", "PLAN.pdf"},
      {"plan.json.pdf", "pdf", "Quillabrandt", "plan.json.pdf"},
      // White space folds into single spaces; control characters become "_".
      {"\t plan\u3000\u00a0 B\u2003", "csv", "Quillabrandt", "plan B.csv"},
      {"a\tb\u0085c\x7f", "csv", "Quillabrandt", "a_b_c_.csv"},
      {"a<b>c|d?e*f\"g\\h", "csv", "Quillabrandt", "a_b_c_d_e_f_g_h.csv"},
      {" . plan . ", "csv", "Quillabrandt", "plan.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qb::files::sanitizeFileName(c.suggested, c.extension, c.fallback), c.expected) << c.suggested;
  }
}

TEST(SanitizeFileName, CutsLongNamesToWhatAFolderTakes) {
  // 120 CJK characters are 360 bytes: the name is cut at a character
  // boundary so that it and ".pdf" fit in 255 bytes.
  const std::string name = qb::files::sanitizeFileName(repeat("\xe8\xa8\x88", 130), "pdf", "Quillabrandt");
  // Of the 255 bytes ".pdf" takes 4, which leaves 251. 83 characters of three bytes fill 249 and
  // an 84th would need 252, so the whole name is 253 bytes long.
  EXPECT_EQ(name, repeat("\xe8\xa8\x88", 83) + ".pdf");
  EXPECT_LE(name.size(), 255u);
  // The cut never leaves a trailing space or dot.
  const std::string spaced = qb::files::sanitizeFileName(repeat("\xe8\xa8\x88", 83) + " \xe8\xa8\x88", "pdf", "Q");
  // 249 bytes and the space make 250, which still fits in 251, but the next character does not.
  // The cut therefore falls right after the space, which has to go as well.
  EXPECT_EQ(spaced, repeat("\xe8\xa8\x88", 83) + ".pdf");
}

class EnsureExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("qb-ensure-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Stands for a file that exists already. It is fine as a direct choice and a conflict when it
    // results from appending.
    std::ofstream(folder_ / "taken.pdf") << "x";
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Builds a path and creates nothing, so a name passed here is free unless a test or SetUp made
  // the file.
  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

TEST_F(EnsureExtension, AppendsTheExtensionAndNeverSubstitutesIt) {
  struct Case {
    std::string chosen;
    std::string path;
    // True when the extension was added, so the path is not the one the dialog showed. That is why
    // an existing file is accepted for "taken.pdf" but refused for "taken" in the next test.
    bool appended;
  };
  // A matching extension in any case leaves the path untouched, so "plan.PDF" keeps its capitals.
  // Anything else is kept and extended: "plan.txt" gives "plan.txt.pdf" and "plan." gives
  // "plan..pdf". A trailing slash is dropped first, or the result would be a file named ".pdf"
  // inside "plan".
  const std::vector<Case> cases = {
      {at("plan.pdf"), at("plan.pdf"), false},
      {at("plan.PDF"), at("plan.PDF"), false},
      {at("taken.pdf"), at("taken.pdf"), false},  // the dialog asked about replacing it
      {at("plan"), at("plan.pdf"), true},
      {at("plan.txt"), at("plan.txt.pdf"), true},
      {at("plan."), at("plan..pdf"), true},
      {at("plan") + "/", at("plan.pdf"), true},
  };
  for (const auto& c : cases) {
    const auto target = qb::files::ensureExtension(qb::storage::systemFs(), c.chosen, "pdf");
    ASSERT_TRUE(std::holds_alternative<qb::files::WriteTarget>(target)) << c.chosen;
    EXPECT_EQ(std::get<qb::files::WriteTarget>(target).path, c.path) << c.chosen;
    EXPECT_EQ(std::get<qb::files::WriteTarget>(target).appended, c.appended) << c.chosen;
  }
}

TEST_F(EnsureExtension, RefusesATakenAppendedNameAndAPathWithoutAName) {
  const auto taken = qb::files::ensureExtension(qb::storage::systemFs(), at("taken"), "pdf");
  EXPECT_EQ(std::get<FileError>(taken), (FileError{ErrorCode::InvalidExtension, {{"existingAppendedName", true}}, ""}));
  // The link's target does not exist, so an existence check that follows links would call the name
  // free. The link itself must count as taken.
  fs::create_symlink(at("nowhere"), at("dangling.pdf"));
  EXPECT_EQ(std::get<FileError>(qb::files::ensureExtension(qb::storage::systemFs(), at("dangling"), "pdf")).code,
            ErrorCode::InvalidExtension);
  // None of these ends in a usable file name. The elements are spelled as std::string because the
  // type of the braced list is deduced and needs them to agree.
  for (const std::string& path : {std::string("/"), std::string(""), at(".."), at("x") + "/.."}) {
    EXPECT_EQ(std::get<FileError>(qb::files::ensureExtension(qb::storage::systemFs(), path, "pdf")),
              (FileError{ErrorCode::InvalidName, nullptr, ""}))
        << path;
  }
}

// Turns either result into one string so that the table can hold plain text: the extension on
// success, otherwise the code name followed by message and detail where present. A bare
// "invalid_request" therefore also proves that no message and no detail were given.
std::string verdict(std::string_view kind, std::string_view media_type, const Bytes& bytes) {
  const auto checked = qb::files::checkExportContent(kind, media_type, bytes);
  if (const auto* info = std::get_if<qb::files::ExportKindInfo>(&checked)) return std::string(info->extension);
  const auto& error = std::get<FileError>(checked);
  std::string text(qb::protocol::errorCodeName(error.code));
  if (!error.message.empty()) text += " " + error.message;
  if (!error.detail.is_null()) text += " " + error.detail.dump();
  return text;
}

TEST(ExportContent, IsCheckedAgainstItsMediaType) {
  // Ends in the five bytes "%%EOF", which are searched for in the last 1,024 bytes. With 1,019
  // spaces behind it the marker just fits, since 5 + 1,019 = 1,024; with 1,020 its first "%" falls
  // outside and the file is refused.
  const std::string pdf = "%PDF-1.7\n1 0 obj\n<<>>\nendobj\n%%EOF";
  // The deepest nesting accepted; one level more is refused, so the limit of 128 is inclusive.
  const std::string nested128 = repeat("[", 128) + repeat("]", 128);
  const std::string nested129 = repeat("[", 129) + repeat("]", 129);
  const std::string xlsx_type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  struct Case {
    std::string name;
    std::string kind;
    std::string media_type;
    // Rows with a NUL pass an explicit length, because a plain literal would end at the first NUL
    // and the byte under test would be lost.
    std::string bytes;
    // A refusal that names the media type means the type or its pairing with the kind was
    // rejected; the bare code means the content was. PDF and XLSX are refused when sent as text.
    std::string expected;
  };
  // A byte-order mark is allowed in CSV but not in JSON. JSON numbers fail when they overflow a
  // double, as 1e309 does, but not when they underflow to zero, as -1e-400 does. The 70 letters on
  // both sides keep the bad bytes away from the ends of the string, so a check of its edges alone
  // would not find them.
  const std::vector<Case> cases = {
      {"pdf ending in a line feed", "bytes", "application/pdf", pdf + "\n", "pdf"},
      {"pdf with 1,100 trailing bytes", "bytes", "application/pdf", pdf + repeat(" ", 1100), "invalid_request"},
      {"pdf trailer wholly inside the window", "bytes", "application/pdf", pdf + repeat(" ", 1019), "pdf"},
      {"pdf trailer cut by the window", "bytes", "application/pdf", pdf + repeat(" ", 1020), "invalid_request"},
      {"a 600-byte pdf is searched whole", "bytes", "application/pdf", "%PDF-%%EOF" + repeat("x", 590), "pdf"},
      {"pdf without the magic", "bytes", "application/pdf", "%PDF%%EOF", "invalid_request"},
      {"pdf sent as text", "text", "application/pdf", pdf, "invalid_request unsupported export media type"},
      {"csv", "text", "text/csv", "a;b\r\n\xc3\xa4;1\r\n", "csv"},
      {"csv with a byte-order mark", "bytes", "text/csv", "\xef\xbb\xbf" "a", "csv"},
      {"csv with a NUL", "bytes", "text/csv", std::string("a,\0b", 4), "invalid_request"},
      {"csv with invalid UTF-8", "bytes", "text/csv", "a,\xc3\x28", "invalid_request"},
      {"csv with an overlong form", "bytes", "text/csv", "\xc0\xaf", "invalid_request"},
      {"csv with a surrogate", "bytes", "text/csv", "\xed\xa0\x80", "invalid_request"},
      {"capital media type", "bytes", "TEXT/CSV", "a", "invalid_request unsupported export media type"},
      {"media type with parameters", "bytes", "text/csv; charset=utf-8", "a",
       "invalid_request unsupported export media type"},
      {"json surrounded by white space", "bytes", "application/json", " \t\r\n{\"a\":[1,2]} \n", "json"},
      {"json scalar", "text", "application/json", "12", "json"},
      {"two json values", "bytes", "application/json", "{\"a\":1} {\"b\":2}", "invalid_request"},
      {"json white space only", "bytes", "application/json", " \n\t", "invalid_request"},
      {"json with a byte-order mark", "bytes", "application/json", "\xef\xbb\xbf{}", "invalid_request"},
      {"json 128 levels deep", "bytes", "application/json", nested128, "json"},
      {"json 129 levels deep", "bytes", "application/json", nested129, "invalid_request"},
      {"json with a comment", "bytes", "application/json", "{} // x", "invalid_request"},
      {"json, a NUL and more", "bytes", "application/json", std::string("{}\0x", 4), "invalid_request"},
      {"json number past a double", "bytes", "application/json", "[1e309]", "invalid_request"},
      {"json number rounding past a double", "bytes", "application/json", "[1.7976931348623159e308]", "invalid_request"},
      {"json largest double", "bytes", "application/json", "[1.7976931348623157e308, -1e-400, 0e99999]", "json"},
      {"json long string with a character from every block",
       "bytes", "application/json", "[\"" + repeat("a", 70) + "\xc3\xa4\\u00e4\\n" + repeat("b", 70) + "\"]", "json"},
      {"json control character deep in a long string", "bytes", "application/json",
       "[\"" + repeat("a", 70) + "\x01" + repeat("b", 70) + "\"]", "invalid_request"},
      {"json invalid UTF-8 deep in a long string", "bytes", "application/json",
       "[\"" + repeat("a", 70) + "\xc3\x28" + repeat("b", 70) + "\"]", "invalid_request"},
      {"json long string cut short", "bytes", "application/json", "[\"" + repeat("a", 70), "invalid_request"},
      {"xlsx", "bytes", xlsx_type, std::string("PK\x03\x04rest", 8), "xlsx"},
      {"xlsx too short", "bytes", xlsx_type, std::string("PK\x03", 3), "invalid_request"},
      {"xlsx sent as text", "text", xlsx_type, std::string("PK\x03\x04", 4),
       "invalid_request unsupported export media type"},
      {"empty", "bytes", "text/csv", "", "invalid_request"},
      {"unknown type", "bytes", "image/png", "x", "invalid_request unsupported export media type"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.kind, c.media_type, bytesOf(c.bytes)), c.expected) << c.name;
}

TEST(ExportContent, RefusesHugeAndDeepContentWithoutACrash) {
  // 150 MiB of nesting: one pass that stops at level 129.
  const Bytes deep(150u << 20, '[');
  // 150 MiB is below the export limit, so the refusal comes from the content check; a size refusal
  // would read file_too_large. A parser that recursed for each bracket would run out of stack
  // here.
  EXPECT_EQ(verdict("bytes", "application/json", deep), "invalid_request");
  // One byte over the limit of 209,715,200, which is 200 times 1,048,576.
  Bytes over(qb::files::kExportBytes + 1, 'a');
  EXPECT_EQ(verdict("bytes", "text/csv", over), "file_too_large {\"limitBytes\":209715200}");
  // Removing one byte lands exactly on the limit, which is still accepted.
  over.pop_back();
  EXPECT_EQ(verdict("bytes", "text/csv", over), "csv");
}

}  // namespace
