/*
 * Checks the path of a web asset from the folder it is packed from to the HTTP answer that carries
 * it. The first tests take the run-time steps one at a time (finding and decoding a stream,
 * turning an address into a name, choosing a media type), then together through answerRequest over
 * small in-memory tables. The packer tests start the built program on a temporary folder and read
 * its blob, manifest and generated source back with the same decompress, lookup and
 * scriptHashSource functions, so both sides must agree on the format. The last test checks the
 * table linked into the test binary. Each test builds its own table or folder, so the tests can
 * run in any order.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "assets/assets.hpp"
#include "assets/url_path.hpp"
#include "fixtures/assets/fixture_table.hpp"

// POSIX has programs declare this themselves. runPacker passes it on so that the child gets the
// same environment as the tests.
extern char** environ;

namespace qb::assets {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Pair;
using qb::testing::bytesOf;
using qb::testing::FixtureTable;
using qb::testing::textOf;

// Bytes that defeat compression and cross several 4,096-byte chunks.
std::vector<std::uint8_t> noise(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  // The fixed seed makes each run produce the same bytes, so a failure can be repeated, and a
  // shorter result is a prefix of a longer one.
  std::uint32_t state = 12345;
  for (auto& b : out) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of a generator that wraps at a power of two
    // repeat after short periods, and such patterns would compress.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

// Gives the first header whose name matches exactly, case included. An absent header gives
// nullopt, which a test can tell apart from a header with an empty value.
std::optional<std::string> header(const HttpAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- lookup

TEST(AssetLookup, DecodesExactPathsOnly) {
  // 50,000 bytes fill twelve 4,096-byte chunks and part of a thirteenth, so decoding has to go on
  // past the first chunk and also handle a last one that is not full.
  const auto big = noise(50'000);
  FixtureTable fixture;
  fixture.add("/index.html", "<!doctype html>").addBytes("/big.bin", big).add("/empty.txt", "");
  const auto& table = fixture.table();

  EXPECT_EQ(lookup(table, "/big.bin"), big);
  // An empty asset is found and has no bytes. That differs from nullopt, which means there is
  // nothing to serve at this path.
  EXPECT_EQ(lookup(table, "/empty.txt"), std::vector<std::uint8_t>{});
  EXPECT_EQ(textOf(*lookup(table, "/index.html")), "<!doctype html>");
  // Each entry is a near miss: wrong case, no leading slash, an added slash, the bare root,
  // nothing, and a trailing space. The table does not normalise paths, so these differences have
  // to be settled before lookup is called.
  for (const std::string_view missing : {"/Index.html", "index.html", "/index.html/", "/", "", "/big.bin "}) {
    EXPECT_EQ(lookup(table, missing), std::nullopt) << missing;
  }
}

TEST(AssetLookup, DamagedStreamsCountAsMissing) {
  const auto good = qb::testing::brotli(noise(10'000));
  // Without its last byte the stream never reaches its end. The bytes decoded up to that point
  // must not be handed out as if they were the whole asset.
  const std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  // Here the stream itself is complete, so a decoder that stops at the end of the stream without
  // checking for leftover input would accept it.
  auto trailing = good;
  trailing.push_back(0);
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cases{
      {"not brotli", bytesOf("this is plain text, not a stream")},
      {"truncated", truncated},
      {"stray bytes after the end", trailing},
      {"empty", {}},
  };
  for (const auto& [label, stored] : cases) {
    FixtureTable fixture;
    // addStored puts the bytes into the table as they are, where add would compress them first.
    // This is how a damaged stream gets into a table.
    fixture.addStored("/x", stored);
    EXPECT_EQ(lookup(fixture.table(), "/x"), std::nullopt) << label;
  }
}

// ---------------------------------------------------------------- text steps

TEST(RequestedName, FollowsTheAddressRules) {
  // The order of the steps shows in the results. The fragment is cut first, so the "?" inside
  // "#frag?not-a-query" starts no query. The path then loses its leading slash and at most one
  // trailing slash, and an empty rest becomes "index.html": "/?x=/other" is cut to "/", then to
  // nothing. Escapes are decoded and bytes that are not UTF-8 become U+FFFD. An address outside
  // the expected scheme and host gives the page's name, and the host must match as a whole, not
  // just as a prefix.
  const struct {
    std::string_view url;
    std::string_view name;
  } cases[] = {
      {"quillabrandt://localhost", "index.html"},
      {"quillabrandt://localhost/", "index.html"},
      {"quillabrandt://localhost/index", "index"},
      {"quillabrandt://localhost/manuals/", "manuals"},
      {"quillabrandt://localhost/manuals//", "manuals/"},  // one "/" only
      {"quillabrandt://localhost/assets/index-R_YwfAXZ.js?v=1#x", "assets/index-R_YwfAXZ.js"},
      {"quillabrandt://localhost/a#frag?not-a-query", "a"},
      {"quillabrandt://localhost/?x=/other", "index.html"},
      {"quillabrandt://localhost/fonts/Manrope%2Ettf", "fonts/Manrope.ttf"},
      {"quillabrandt://localhost/a%2fb", "a/b"},
      {"quillabrandt://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"quillabrandt://localhost/a%zz", "a%zz"},              // not an escape: kept
      {"quillabrandt://localhost/a%2", "a%2"},
      {"quillabrandt://localhost/a%", "a%"},
      {"quillabrandt://localhost/a%FFb", "a\xEF\xBF\xBD" "b"},  // not UTF-8: replaced
      {"quillabrandt://localhost/a%C3", "a\xEF\xBF\xBD"},
      {"quillabrandt://localhost/a+b", "a+b"},
      {"quillabrandt://localhostevil/app.js", "index.html"},   // another host
      {"https://example.com/assets/app.js", "index.html"},
      {"/assets/app.js", "index.html"},
      {"", "index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(requestedName(c.url), c.name) << c.url;
}

// ---------------------------------------------------------------- media types

TEST(MediaType, KnownExtensionsDecideWithoutSniffing) {
  // A PNG signature contradicts the extensions in the table below, so a type taken from the
  // content would come out as image/png and fail the row.
  const std::string png = "\x89PNG\r\n\x1A\n....";
  const struct {
    std::string_view name;
    std::string_view type;
  } cases[] = {
      {"a.bin", "application/octet-stream"}, {"a.css", "text/css"},
      {"a.less", "text/css"},                {"a.sass", "text/css"},
      {"a.styl", "text/css"},                {"a.csv", "text/csv"},
      {"a.html", "text/html"},               {"a.ico", "image/vnd.microsoft.icon"},
      {"assets/a.js", "text/javascript"},    {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},        {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},                {"a.rtf", "application/rtf"},
      {"icons/x.svg", "image/svg+xml"},      {"a.txt", "text/plain"},
      {"engine.wasm", "application/wasm"},   {"fonts/Manrope.ttf", "application/font-sfnt"},
      {"UIChinese.woff2", "application/font-woff"}, {"manuals/m.pdf", "application/pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaTypeFor(c.name, bytesOf(png)), c.type) << c.name;
}

TEST(MediaType, SvgIsNeverSniffed) {
  // By content alone these bodies would be text/html, text/xml and text/html, as the sniffing test
  // below shows for the same openings. The .svg extension has to win over all three.
  for (const std::string_view body : {"<!-- drawn by hand --><svg/>", "<?xml version=\"1.0\"?><svg/>", "<html>"}) {
    EXPECT_EQ(mediaTypeFor("icons/tessmorvelle.svg", bytesOf(body)), "image/svg+xml") << body;
  }
}

TEST(MediaType, UnknownExtensionsAreSniffed) {
  using namespace std::string_literals;
  const struct {
    std::string_view name;
    // The rows use the s suffix because several signatures contain zero bytes. A string built from
    // a plain literal would end at the first one, leaving "\0asm" empty.
    std::string bytes;
    std::string_view type;
  } cases[] = {
      {"x.woff", "wOFF\0\1\0\0"s, "application/font-woff"},
      {"x.woff", "wOF2\0\1\0\0"s, "application/font-woff"},
      {"x.otf", "OTTO\0\x0A"s, "application/font-sfnt"},
      {"x.font", "\0\1\0\0\0\x0A"s, "application/font-sfnt"},
      {"x.png", "\x89PNG\r\n\x1A\n\0\0"s, "image/png"},
      {"x.jpg", "\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"x.gif", "GIF89a.."s, "image/gif"},
      {"x.webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
      {"x.cur", "\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"x.dat", "\0asm\1\0\0\0"s, "application/wasm"},
      {"x.zip", "PK\3\4...."s, "application/zip"},
      {"x.gz", "\x1F\x8B\x08\0"s, "application/gzip"},
      {"x.doc", "%PDF-1.7\n"s, "application/pdf"},
      {"x.xml", "  <?xml version=\"1.0\"?>"s, "text/xml"},
      {"index", "<!DOCTYPE html>\n<html>"s, "text/html"},
      {"api/auth/session", "\t\n\f\r <HTML>"s, "text/html"},
      {"page.htm", "<html lang=\"en\">"s, "text/html"},
      {"page.x", "<a href=x>"s, "text/html"},
      {"page.x", "<p>"s, "text/html"},
      {"page.x", "<!-- note -->"s, "text/html"},
      {"page.x", "<Body>"s, "text/html"},
      {"page.x", "<pre>"s, "application/octet-stream"},  // "<P" must end the tag
      {"page.x", "<p"s, "application/octet-stream"},     // nothing after the tag
      {"page.x", "x<html>"s, "application/octet-stream"},
      {"noextension", "hello"s, "application/octet-stream"},
      {"x.unknown", "hello"s, "application/octet-stream"},
      {"x.unknown", ""s, "application/octet-stream"},
      {"x.JS", "console.log(1)"s, "application/octet-stream"},  // extensions match exactly
      {"dir.css/readme", "hello"s, "application/octet-stream"},  // the extension is the last segment's
      {"x.webp", "RIFF\x24\0\0\0WAVEfmt "s, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control and zero bytes, so a failing row can still be identified in
    // the log.
    EXPECT_EQ(mediaTypeFor(c.name, bytesOf(c.bytes)), c.type) << c.name << " " << ::testing::PrintToString(c.bytes);
  }
}

// ---------------------------------------------------------------- answering requests

class AnswerRequest : public ::testing::Test {
 protected:
  // Compared as a whole body, this text shows that the page itself answered and not one of the
  // other HTML assets in the fixture.
  static constexpr std::string_view kPage = "<!DOCTYPE html>\n<html lang=\"en\"><body><div id=\"root\"></div></body></html>";
  static constexpr std::string_view kOrigin = "quillabrandt://localhost";

  // The entries are chosen so that different candidates win. "/broken" exists but cannot be
  // decoded, so "/broken.html" must answer for it. "/docs/index.html" is reached through its
  // folder name, and "/Index.html.html" only after "/Index.html" has failed to match.
  AnswerRequest() {
    using namespace std::string_literals;
    fixture_.add("/index.html", kPage)
        .add("/assets/index-R_YwfAXZ.js", "import './a.js';")
        .add("/fonts/Manrope.ttf", "\0\1\0\0\0\x0A\xFF\xFE"s)
        .add("/icons/tessmorvelle.svg", "<?xml version=\"1.0\"?><svg/>")
        .add("/docs/index.html", "<html><p>docs</p></html>")
        .addStored("/broken", bytesOf("not brotli at all"))
        .add("/broken.html", "<html>fallback</html>")
        .add("/Index.html.html", "<html>second candidate wins</html>");
  }

  // The policy callback returns the path it was given, so a test can read from the header which
  // asset the policy was made for. Requests count as navigations unless a test says otherwise.
  HttpAnswer get(std::string_view url, RequestKind kind = RequestKind::Navigation) {
    return answerRequest(
        fixture_.table(), [](std::string_view path) { return "policy of " + std::string(path); }, url, kOrigin, kind);
  }

  FixtureTable fixture_;
};

TEST_F(AnswerRequest, PicksTheCandidateTypeAndPolicy) {
  // A name is tried as it stands, with ".html" added, and as a folder holding an index.html. For
  // "/docs" only the last of these exists, so "/docs/index.html" answers. When nothing matches, a
  // navigation gets the page. The policy is made for the path of the asset that answered, not the
  // requested one: "/manuals/" yields "policy of /index.html".
  const struct {
    std::string_view url;
    std::string_view body;  // content of the asset that must answer
    std::string_view type;
    // nullopt means that the header must be absent, as it is for the script, font and SVG rows.
    // Only the HTML answers carry a policy here.
    std::optional<std::string_view> policy;
  } cases[] = {
      {"quillabrandt://localhost/", kPage, "text/html", "policy of /index.html"},
      {"quillabrandt://localhost", kPage, "text/html", "policy of /index.html"},
      {"quillabrandt://localhost/index", kPage, "text/html", "policy of /index.html"},
      {"quillabrandt://localhost/manuals/", kPage, "text/html", "policy of /index.html"},
      {"quillabrandt://localhost/assets/index-R_YwfAXZ.js?v=1#x", "import './a.js';", "text/javascript", std::nullopt},
      {"quillabrandt://localhost/fonts/Manrope%2Ettf", std::string_view("\0\1\0\0\0\x0A\xFF\xFE", 8),
       "application/font-sfnt", std::nullopt},
      {"quillabrandt://localhost/api/auth/session", kPage, "text/html", "policy of /index.html"},
      {"quillabrandt://localhost/icons/tessmorvelle.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml",
       std::nullopt},
      {"quillabrandt://localhost/docs", "<html><p>docs</p></html>", "text/html", "policy of /docs/index.html"},
      {"quillabrandt://localhost/docs/", "<html><p>docs</p></html>", "text/html", "policy of /docs/index.html"},
      {"quillabrandt://localhost/broken", "<html>fallback</html>", "text/html", "policy of /broken.html"},
      {"quillabrandt://localhost/fonts/Manrope%ZZttf", kPage, "text/html", "policy of /index.html"},
      {"https://example.com/assets/index-R_YwfAXZ.js", kPage, "text/html", "policy of /index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpAnswer answer = get(c.url);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(textOf(answer.body), c.body);
    EXPECT_EQ(header(answer, "Content-Type"), c.type);
    // Both sides are optionals, so an unexpected policy on a script fails just as a missing one on
    // a page does.
    EXPECT_EQ(header(answer, "Content-Security-Policy"), c.policy);
    EXPECT_EQ(header(answer, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
  }
}

// Only a navigation gets the page for an address no asset matches, and it
// comes labelled as the page; a script, image or fetch of one is not found.
TEST_F(AnswerRequest, GivesThePageForAnUnknownAddressOnlyToANavigation) {
  // The same address appears with both kinds to show that the kind matters only once the
  // candidates are used up. "/index" still gives an Other request the page, because "/index.html"
  // is one of its own candidates and not the fallback.
  const struct {
    std::string_view url;
    RequestKind kind;
    int status;
    std::string_view body;
    std::string_view type;
  } cases[] = {
      {"quillabrandt://localhost/nonexistent.js", RequestKind::Navigation, 200, kPage, "text/html"},
      {"quillabrandt://localhost/nonexistent.js", RequestKind::Other, 404, "", "text/plain"},
      {"quillabrandt://localhost/fonts/missing.ttf", RequestKind::Other, 404, "", "text/plain"},
      {"quillabrandt://localhost/api/auth/session", RequestKind::Other, 404, "", "text/plain"},
      {"quillabrandt://localhost/manuals/", RequestKind::Other, 404, "", "text/plain"},
      // Known addresses answer alike for both.
      {"quillabrandt://localhost/", RequestKind::Other, 200, kPage, "text/html"},
      {"quillabrandt://localhost/index", RequestKind::Other, 200, kPage, "text/html"},
      {"quillabrandt://localhost/docs", RequestKind::Other, 200, "<html><p>docs</p></html>", "text/html"},
      {"quillabrandt://localhost/assets/index-R_YwfAXZ.js", RequestKind::Other, 200, "import './a.js';",
       "text/javascript"},
      {"quillabrandt://localhost/assets/index-R_YwfAXZ.js", RequestKind::Navigation, 200, "import './a.js';",
       "text/javascript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.kind == RequestKind::Navigation ? " (navigation)" : " (other)"));
    const HttpAnswer answer = get(c.url, c.kind);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(textOf(answer.body), c.body);
    EXPECT_EQ(header(answer, "Content-Type"), c.type);
    // Checked for the 404 rows too: a refusal carries the same protection against type guessing as
    // a found asset.
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff");
  }
}

// The headers WebKitGTK sends for a frame's document, an image, a script
// and a plain fetch.
TEST(RequestKind, IsANavigationOnlyWithTheDocumentHeaders) {
  constexpr std::string_view kDocument = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  const struct {
    std::optional<std::string_view> accept;
    std::optional<std::string_view> upgrade;
    RequestKind kind;
  } cases[] = {
      {kDocument, "1", RequestKind::Navigation},
      {kDocument, std::nullopt, RequestKind::Other},
      {"image/webp,image/avif,video/*;q=0.8,image/png,image/svg+xml,image/*;q=0.8,*/*;q=0.5", std::nullopt,
       RequestKind::Other},
      {"*/*", std::nullopt, RequestKind::Other},
      {"*/*", "1", RequestKind::Other},
      {std::nullopt, "1", RequestKind::Other},
      {std::nullopt, std::nullopt, RequestKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requestKindOf(c.accept, c.upgrade), c.kind) << c.accept.value_or("(none)");
  }
}

TEST_F(AnswerRequest, CapitalisedPageFallsThroughToItsOwnCandidates) {
  // "/Index.html" is no entry; "/Index.html.html" is tried next and answers.
  EXPECT_EQ(textOf(get("quillabrandt://localhost/Index.html").body), "<html>second candidate wins</html>");

  // Without the "/Index.html.html" entry no candidate matches, since lookup respects case. The
  // page then answers through the navigation fallback, with the page's type and policy.
  FixtureTable plain;
  plain.add("/index.html", kPage);
  const auto answer = answerRequest(plain.table(), [](std::string_view) { return std::string("p"); },
                                    "quillabrandt://localhost/Index.html", kOrigin, RequestKind::Navigation);
  EXPECT_EQ(textOf(answer.body), kPage);
  EXPECT_EQ(header(answer, "Content-Type"), "text/html");
  EXPECT_EQ(header(answer, "Content-Security-Policy"), "p");
}

TEST_F(AnswerRequest, DocumentsAreReadAsUtf8OtherAssetsPassUnchanged) {
  using namespace std::string_literals;
  FixtureTable fixture;
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the following "<" does
  // not complete. Each becomes one U+FFFD (EF BF BD) and the "<" is kept. The same two bytes under
  // .bin must arrive untouched, because replacing them would corrupt binary data.
  fixture.add("/index.html", "<html>\xFF\xC3</html>").add("/data.bin", "\xFF\xC3"s);
  const auto& table = fixture.table();
  const auto policy = [](std::string_view) { return std::string("p"); };
  EXPECT_EQ(textOf(answerRequest(table, policy, "quillabrandt://localhost/", kOrigin, RequestKind::Other).body),
            "<html>\xEF\xBF\xBD\xEF\xBF\xBD</html>");
  EXPECT_EQ(textOf(answerRequest(table, policy, "quillabrandt://localhost/data.bin", kOrigin, RequestKind::Other).body),
            "\xFF\xC3"s);
}

TEST_F(AnswerRequest, CarriesTheRequestingOrigin) {
  // The origin differs from the one in the address, which shows that the header comes from the
  // argument and is not a fixed value. The policy argument is left empty, and the page must be
  // answered all the same.
  const auto answer =
      answerRequest(fixture_.table(), {}, "quillabrandt://localhost/", "quillabrandt://other", RequestKind::Other);
  EXPECT_THAT(answer.headers, Contains(Pair("Access-Control-Allow-Origin", "quillabrandt://other")));
}

TEST(AnswerRequestWithoutPage, TellsNotFoundInsteadOfAnsweringNothing) {
  FixtureTable fixture;
  // The page is present but cannot be decoded, so even a navigation has nothing to fall back on.
  // The result has to be a plain 404 without a policy, not an empty 200.
  fixture.addStored("/index.html", bytesOf("damaged"));
  const auto answer = answerRequest(fixture.table(), {}, "quillabrandt://localhost/", "quillabrandt://localhost",
                                    RequestKind::Navigation);
  EXPECT_EQ(answer.status, 404);
  EXPECT_TRUE(answer.body.empty());
  EXPECT_EQ(header(answer, "Content-Security-Policy"), std::nullopt);
}

// ---------------------------------------------------------------- hash sources

TEST(ScriptHashSource, IsTheBase64Sha256InQuotes) {
  // The digests of empty input and of "abc" are well-known SHA-256 values, so these two lines
  // check the hash and the base64 coding against fixed results and not against the code itself.
  EXPECT_EQ(scriptHashSource(bytesOf("")), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(scriptHashSource(bytesOf("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_NE(scriptHashSource(bytesOf("abc")), scriptHashSource(bytesOf("abd")));
  // A 32-byte digest takes 44 base64 characters; with "sha256-" (7) and two quotes that makes 53,
  // whatever the input length. 1,000 bytes also span several 64-byte hash blocks.
  EXPECT_EQ(scriptHashSource(noise(1000)).size(), 53u);
}

// ---------------------------------------------------------------- the packer

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place with the name it picked, so it needs a writable string,
    // and the path is taken from that string afterwards.
    std::string pattern = (fs::temp_directory_path() / "qb-assets-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // The object owns its folder. With a copy, the first destructor to run would delete the folder
  // while the other object still used it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The overload with an error code does not report failures by throwing. An exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the content has left its buffer
  // before a packer started afterwards reads the file. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison or a JSON parse error in the caller.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PackRun {
  // Stays -1 when the packer could not be started, and is also set to -1 when a signal ended it.
  // Neither can be mistaken for the packer's own exit codes, which are 0 to 255.
  int exit_code = -1;
  std::string error_output;
};

// Runs the built packer directly (no shell), its output kept in files.
PackRun runPacker(const fs::path& dist, const fs::path& out, const fs::path& logs) {
  const std::string packer = QB_ASSET_PACK_PATH;
  const std::string stdout_path = (logs / "stdout.txt").string();
  const std::string stderr_path = (logs / "stderr.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens these files itself as descriptors 1 and 2, so the log folder must exist
  // beforehand. O_TRUNC matters for tests that pack twice: error_output then holds only the latest
  // run.
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv takes mutable char pointers, hence the local copies, which must live until the spawn call
  // returns. The list has to end with a null pointer.
  std::string dist_arg = dist.string();
  std::string out_arg = out.string();
  std::vector<char*> argv{const_cast<char*>(packer.c_str()), dist_arg.data(), out_arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number directly. On failure there is no child to wait for, so
  // the function returns before waitpid.
  const int spawned = posix_spawn(&pid, packer.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The exit status is only meaningful after a normal exit, so WIFEXITED is asked first. The error
  // text is read after the wait, when the child has finished writing.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(stderr_path)};
}

class AssetPacker : public ::testing::Test {
 protected:
  // Input and output are sibling folders, and the logs go into the root above them. The logs are
  // therefore never packed as assets and never mixed with the outputs.
  fs::path dist() const { return root_.path() / "dist"; }
  fs::path out() const { return root_.path() / "out"; }
  PackRun pack() { return runPacker(dist(), out(), root_.path()); }

  // Five files, two of them scripts, written in an order that is not path order, so a sorted
  // result has to come from the packer. "abc" is used for b.js because its SHA-256 digest is well
  // known and can be written out in the tests.
  void writeInterface() {
    writeFile(dist() / "index.html", "<!doctype html><title>Quillabrandt</title>");
    writeFile(dist() / "assets" / "b.js", "abc");
    writeFile(dist() / "assets" / "a.mjs", "export {};");
    writeFile(dist() / "assets" / "sub" / "c.css", "body{}");
    // The length is given because the content starts with a zero byte and would otherwise be taken
    // as empty.
    writeFile(dist() / "fonts" / "x.ttf", std::string("\0\1\0\0", 4));
  }

  nlohmann::json manifest() const { return nlohmann::json::parse(readText(out() / "assets_manifest.json")); }

  // Identifies the file behind a path. A file swapped for a newly written one gets a different
  // number even if the content is equal, which a comparison of contents would miss.
  ino_t inode(const fs::path& path) const {
    // Zeroed so that a failed stat gives inode 0 and not a leftover value.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  }

  TempDir root_;
};

TEST_F(AssetPacker, PacksEveryFileInPathOrder) {
  writeInterface();
  const auto run = pack();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;

  const auto m = manifest();
  EXPECT_EQ(m["count"], 5);
  std::vector<std::string> paths;
  for (const auto& a : m["assets"]) paths.push_back(a["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{"/assets/a.mjs", "/assets/b.js", "/assets/sub/c.css", "/fonts/x.ttf",
                                             "/index.html"}));
  // Only .js and .mjs files get a hash source, listed in path order: a.mjs comes first, then b.js.
  EXPECT_EQ(m["script_hash_sources"],
            (nlohmann::json{scriptHashSource(bytesOf("export {};")),
                            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"}));

  // Every stream in the blob gives back its file.
  const auto blob = bytesOf(readText(out() / "assets_blob.bin"));
  std::size_t total = 0;
  for (const auto& a : m["assets"]) {
    const std::size_t offset = a["offset"];
    const std::size_t length = a["compressed_size"];
    // Must hold before subspan is called, since a range beyond the end of the blob would be
    // undefined behaviour.
    ASSERT_LE(offset + length, blob.size());
    const auto bytes = decompress(std::span(blob).subspan(offset, length));
    ASSERT_TRUE(bytes.has_value()) << a["path"];
    // Manifest paths start with "/". Appending one unchanged would replace the dist folder,
    // because joining with an absolute path discards the left side, so the slash is dropped first.
    EXPECT_EQ(textOf(*bytes), readText(dist() / a["path"].get<std::string>().substr(1)));
    EXPECT_EQ(a["size"], bytes->size());
    total += length;
  }
  // The stream lengths add up to exactly the size of the blob, so no padding or stale data is left
  // in it.
  EXPECT_EQ(total, blob.size());

  const std::string index = readText(out() / "assets_index.cpp");
  // The directive sits inside a string literal in the generated source, so its quotes appear there
  // with backslashes. The absolute path lets the blob be found whatever folder the compiler runs
  // in.
  EXPECT_THAT(index, HasSubstr(".incbin \\\"" + fs::absolute(out() / "assets_blob.bin").string() + "\\\""));
  EXPECT_THAT(index, HasSubstr("{\"/assets/b.js\"sv, {qb_embedded_assets_blob + "));
  EXPECT_THAT(index, HasSubstr("\"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='\"sv"));
  EXPECT_LT(index.find("/assets/a.mjs"), index.find("/assets/b.js"));
}

TEST_F(AssetPacker, UnchangedInterfaceRewritesNothing) {
  writeInterface();
  ASSERT_EQ(pack().exit_code, 0);
  const std::vector<fs::path> outputs{out() / "assets_blob.bin", out() / "assets_index.cpp",
                                      out() / "assets_manifest.json"};
  std::vector<ino_t> before;
  for (const auto& p : outputs) before.push_back(inode(p));

  ASSERT_EQ(pack().exit_code, 0);
  // Equal inodes mean that the second run left the files in place. Replacing them with identical
  // copies would look like a change to a build that goes by file times.
  for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(inode(outputs[i]), before[i]) << outputs[i];
}

TEST_F(AssetPacker, OneByteChangeToAScriptChangesOnlyItsHashSource) {
  writeInterface();
  ASSERT_EQ(pack().exit_code, 0);
  const auto first = manifest()["script_hash_sources"];

  // The new content has the same length as "abc", so a packer that judged changes by size would
  // keep the old hash.
  writeFile(dist() / "assets" / "b.js", "abd");
  ASSERT_EQ(pack().exit_code, 0);
  const auto second = manifest()["script_hash_sources"];
  EXPECT_EQ(second[0], first[0]);  // a.mjs
  EXPECT_NE(second[1], first[1]);
  EXPECT_EQ(second[1], scriptHashSource(bytesOf("abd")));
  EXPECT_THAT(readText(out() / "assets_index.cpp"), HasSubstr(second[1].get<std::string>()));
}

TEST_F(AssetPacker, CacheIsKeyedByContentCheckedAndPruned) {
  writeInterface();
  ASSERT_EQ(pack().exit_code, 0);
  const fs::path cache = out() / "cache";
  auto cached = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(cache)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // One stream per file, since the five contents all differ.
  EXPECT_EQ(cached().size(), 5u);

  // A damaged cache entry is not trusted.
  const std::string b_stream = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.br";  // "abc"
  ASSERT_TRUE(fs::exists(cache / b_stream));
  writeFile(cache / b_stream, "garbage");
  ASSERT_EQ(pack().exit_code, 0);
  // The repaired entry must decode to the original again. The temporary table lives until the end
  // of the whole expression, long enough for the lookup that reads it.
  EXPECT_EQ(lookup(FixtureTable().addStored("/b.js", bytesOf(readText(cache / b_stream))).table(), "/b.js"),
            bytesOf("abc"));

  // Streams of removed files go.
  fs::remove(dist() / "assets" / "b.js");
  ASSERT_EQ(pack().exit_code, 0);
  EXPECT_FALSE(fs::exists(cache / b_stream));
  EXPECT_EQ(cached().size(), 4u);
}

TEST_F(AssetPacker, OddNamesAreEscapedInTheGeneratedSource) {
  writeInterface();
  const std::string odd = "we\"ird\\name \xC3\xBC?\?=.txt";
  writeFile(dist() / odd, "x");
  ASSERT_EQ(pack().exit_code, 0);
  // A raw string, so the backslashes are the ones expected in the generated file. Octal escapes
  // end after three digits, whereas a hexadecimal escape would absorb any hex digits that follow
  // it.
  EXPECT_THAT(readText(out() / "assets_index.cpp"), HasSubstr(R"("/we\"ird\\name \303\274\?\?=.txt"sv)"));
  const auto m = manifest();
  std::vector<std::string> paths;
  for (const auto& a : m["assets"]) paths.push_back(a["path"].get<std::string>());
  // The manifest has its own JSON escaping, so parsing it must give back the exact file name and
  // not the C++ spelling.
  EXPECT_THAT(paths, Contains("/" + odd));
}

TEST_F(AssetPacker, RefusesBadInput) {
  const struct {
    std::string_view label;
    // Receives the path of a dist folder that does not exist yet. The first case leaves it so; the
    // others create it through writeFile. Apart from the case about the missing page, those also
    // write an index.html, so that only the intended defect can cause the refusal.
    std::function<void(const fs::path&)> prepare;
    std::string_view message;
  } cases[] = {
      {"missing folder", [](const fs::path&) {}, "does not exist"},
      {"no page", [](const fs::path& d) { writeFile(d / "assets" / "a.js", "x"); }, "has no index.html"},
      {"name not UTF-8",
       [](const fs::path& d) {
         writeFile(d / "index.html", "x");
         writeFile(d / "bad\xFF.js", "x");
       },
       "not valid UTF-8"},
      {"control character",
       [](const fs::path& d) {
         writeFile(d / "index.html", "x");
         writeFile(d / "bad\nname.js", "x");
       },
       "control character"},
      {"dangling link",
       [](const fs::path& d) {
         writeFile(d / "index.html", "x");
         fs::create_symlink(d / "nowhere", d / "link.js");
       },
       "not a readable regular file"},
      {"link to a folder",
       [](const fs::path& d) {
         writeFile(d / "index.html", "x");
         fs::create_directories(d / "real");
         fs::create_directory_symlink(d / "real", d / "linked");
       },
       "links to a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new root for each case, so that files from one defect cannot cause the refusal expected of
    // the next. This is why runPacker is called directly and not through pack.
    TempDir root;
    const fs::path d = root.path() / "dist";
    c.prepare(d);
    const auto run = runPacker(d, root.path() / "out", root.path());
    EXPECT_NE(run.exit_code, 0);
    // A packer that failed to start also gives a non-zero code, so the message is what proves that
    // it ran and refused for the right reason.
    EXPECT_THAT(run.error_output, HasSubstr(c.message));
    // A refused run must leave no generated source behind, or a later build step could compile it.
    EXPECT_FALSE(fs::exists(root.path() / "out" / "assets_index.cpp"));
  }
}

// ---------------------------------------------------------------- the embedded table

TEST(EmbeddedAssets, HoldsThePageAndOneHashPerScript) {
  const AssetTable& table = embeddedAssets();
  ASSERT_TRUE(lookup(table, "/index.html").has_value());

  std::vector<std::string> expected_hashes;
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const auto& entry = table.entries[i];
    SCOPED_TRACE(std::string(entry.path));
    if (i > 0) {
      // Strictly ascending, so the paths are sorted and no path occurs twice.
      EXPECT_LT(table.entries[i - 1].path, entry.path);
    }
    const auto bytes = decompress(entry.compressed);
    ASSERT_TRUE(bytes.has_value());
    // Hashes are collected from the decoded bytes in table order, so the comparison below covers
    // the order and number of the stored sources as well as their values. A missing or surplus
    // hash fails it too.
    if (entry.path.ends_with(".js") || entry.path.ends_with(".mjs")) expected_hashes.push_back(scriptHashSource(*bytes));
  }
  EXPECT_EQ(std::vector<std::string>(table.script_hash_sources.begin(), table.script_hash_sources.end()),
            expected_hashes);
}

}  // namespace
}  // namespace qb::assets
