// External links: which texts may reach the opener, in which form, and the
// answers of host_open_external.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "links/external_link.hpp"
#include "support/bridge_fake_executor.hpp"

namespace qb::links {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<std::string> kHosts{"maker.test", "www.maker.test", "models.test"};

std::optional<std::string> check(std::string_view link) { return checkExternalLink(link, kHosts); }

// A link on an allowed host, padded in its path to exactly `bytes` bytes.
std::string linkOfBytes(std::size_t bytes, std::string_view letter = "a") {
  std::string link = "https://maker.test/";
  while (link.size() + letter.size() <= bytes) link += letter;
  while (link.size() < bytes) link += "a";
  return link;
}

TEST(ExternalLinks, AcceptedLinksGoToTheOpenerInTheirNormalisedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://maker.test/manuals/en.html", "https://maker.test/manuals/en.html"},
      {"https://maker.test", "https://maker.test/"},
      {"https://www.maker.test:8443/a?q=1&r=2#part", "https://www.maker.test:8443/a?q=1&r=2#part"},
      {"HTTPS://MAKER.TEST/Path", "https://maker.test/Path"},
      {"https://maker.test:443/", "https://maker.test/"},
      {"https://maker.test:/x", "https://maker.test/x"},
      {"https://models.test:08080/", "https://models.test:8080/"},
      {"https://maker.test/a/./b/../c", "https://maker.test/a/c"},
      {"https://maker.test/a/%2E%2e/b", "https://maker.test/b"},
      {"https://maker.test/../..", "https://maker.test/"},
      {"https://maker.test?x", "https://maker.test/?x"},
      {"https://maker.test/%zz%41", "https://maker.test/%zz%41"},
      {"https://maker.test/\xd0\x96\"<>`{}?\"'<>\xd0\x96#\"<>`", "https://maker.test/%D0%96%22%3C%3E%60%7B%7D?%22%27%3C%3E%D0%96#%22%3C%3E%60"},
  };
  for (const auto& [link, normal] : cases) EXPECT_EQ(check(link), normal) << link;
}

TEST(ExternalLinks, RefusesEverythingButHttpsOnAnAllowedHostWithoutUserInformation) {
  const char* cases[] = {
      "http://maker.test/",               // not https
      "ftp://maker.test/",                //
      "https://user@maker.test/",         // a user name
      "https://user:secret@maker.test/",  // and a password
      "https://@maker.test/",             // empty user information
      "https://:secret@maker.test/",      //
      "https://maker.test@evil.test/",    // the allowed name as the user
      "https://docs.maker.test/",         // a sub-domain
      "https://evilmaker.test/",          // a name that ends with an allowed one
      "https://maker.test.evil.test/",    //
      "https://other.test/",              //
      "",                                 // empty
      "/manuals/en.html",                 // relative
      "maker.test/path",                  //
      "//maker.test/",                    // scheme-relative
      "https:",                           //
      "https://",                         // no host
      "https://:443/",                    //
      "https://maker.test:65536/",        // not a port
      "https://maker.test:44a/",          //
      "javascript:alert(1)",              //
  };
  for (const char* link : cases) EXPECT_EQ(check(link), std::nullopt) << link;
}

// Texts that WHATWG parsers accept leniently, or that another parser reads
// differently: none reaches the opener.
TEST(ExternalLinks, RefusesWhatParsersCouldReadTwoWays) {
  const std::string cases[] = {
      "https:\\\\maker.test/",        // backslashes as slashes
      "https://maker.test\\@evil.test/",
      "https://evil.test\\.maker.test/",
      "https://maker.test/a\\b",
      "https:maker.test/",            // no slashes
      "https:/maker.test/",           // one
      "https:///maker.test/",         // three
      "https://mak\ter.test/",        // tab, line feed, carriage return inside
      "https://maker.test/\n",
      "https://mak\rer.test/",
      " https://maker.test/",         // spaces WHATWG would strip
      "https://maker.test/ ",
      "https://maker.test/a b",
      std::string("https://maker.test/\0", 20),  // control characters
      "https://maker.test/\x01",
      "https://maker.test/\x7f",
      "https://mak%65r.test/",        // percent-encoded host
      "https://maker.test%2F@evil.test/",
      "https://m\xc3\xa1ker.test/",   // non-ASCII host
      "https://maker\xef\xbc\x8etest/",  // a full-width dot
      "https://maker.test./",         // trailing dot
      "https://[::1]/",               // bracketed hosts
  };
  for (const auto& link : cases) EXPECT_EQ(check(link), std::nullopt) << link;
}

TEST(ExternalLinks, CountsTheLimitInUtf8Bytes) {
  EXPECT_TRUE(check(linkOfBytes(2048)));
  EXPECT_FALSE(check(linkOfBytes(2049)));
  // 1,100 characters, 1,000 of them two-byte letters: 2,100 bytes.
  std::string mixed = "https://maker.test/";
  while (mixed.size() < 100) mixed += "a";
  for (int i = 0; i < 1000; ++i) mixed += "\xd0\x96";
  ASSERT_EQ(mixed.size(), 2100u);
  EXPECT_FALSE(check(mixed));
}

// The host compiles in the very list the interface checks against.
TEST(ExternalLinks, TheCompiledHostsAreTheInterfacesList) {
  const std::filesystem::path path = QB_EXTERNAL_HOSTS_PATH;
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  const auto shared = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}));
  EXPECT_EQ(shared.get<std::vector<std::string>>(), allowedHosts());
  EXPECT_EQ(allowedHosts().size(), 3u);
}

class OpenExternalCommand : public ::testing::Test {
 protected:
  OpenExternalCommand() {
    installLinkCommands(
        dispatcher,
        [this](const std::string& url) -> runtime::Result<void> {
          opened.push_back(url);
          if (fails) return runtime::fail("no handler");
          return {};
        },
        kHosts);
  }

  nlohmann::json call(nlohmann::json body) {
    nlohmann::json answer;
    bridge::Invocation invocation;
    invocation.command = "host_open_external";
    invocation.body = std::move(body);
    invocation.responder = bridge::Responder([&answer](bridge::Answer a) {
      if (const auto* json = std::get_if<nlohmann::ordered_json>(&a)) {
        answer = nlohmann::json::parse(json->dump());
      } else if (const auto* refusal = std::get_if<bridge::Refusal>(&a)) {
        answer = "refused: " + refusal->text;
      }
    });
    dispatcher.dispatch(std::move(invocation));
    executor.drain();
    return answer;
  }
  nlohmann::json open(const std::string& url) { return call({{"input", {{"url", url}}}}); }

  qb::testing::FakeExecutor executor;
  bridge::Dispatcher dispatcher{executor};
  std::vector<std::string> opened;
  bool fails = false;
};

TEST_F(OpenExternalCommand, AnswersOkRouteNotAllowedOrInternal) {
  EXPECT_EQ(open("HTTPS://Maker.Test:443/x#y"), nlohmann::json::parse(R"({"ok":true,"value":null})"));
  EXPECT_THAT(opened, ElementsAre("https://maker.test/x#y"));

  opened.clear();
  EXPECT_EQ(open("http://maker.test/"), nlohmann::json::parse(R"({"ok":false,"error":{"code":"route_not_allowed"}})"));
  EXPECT_THAT(opened, IsEmpty());

  fails = true;
  EXPECT_EQ(open("https://maker.test/"), nlohmann::json::parse(R"({"ok":false,"error":{"code":"internal"}})"));
  EXPECT_THAT(opened, ElementsAre("https://maker.test/"));
}

TEST_F(OpenExternalCommand, ASecondMemberIsRejectedBeforeAnyCheck) {
  const auto answer = call({{"input", {{"url", "https://maker.test/"}, {"target", "_blank"}}}});
  ASSERT_TRUE(answer.is_string());
  EXPECT_THAT(answer.get<std::string>(), ::testing::StartsWith("refused: "));
  EXPECT_THAT(opened, IsEmpty());
}

}  // namespace
}  // namespace qb::links
