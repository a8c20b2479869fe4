/*
 * Checks the built-in route table from several sides: its loaded contents, the exact contract text
 * the host accepts, its equality with the document on disk, its path matching and what its parser
 * refuses. The loading and matching tests use the one table that loadRouteContract returns by
 * reference. QB_CLOUD_ROUTES_PATH and QB_CLOUD_ROUTE_CASES_PATH must be defined at compile time
 * and name files that are readable at run time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/cloud_request.hpp"
#include "cloud/route_table.hpp"

namespace qb::cloud {
namespace {

using ::testing::HasSubstr;

// Binary mode keeps line endings as they are, which the byte-for-byte comparison needs. A file
// that cannot be opened gives an empty string instead of an error.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CloudRouteTable, TheEmbeddedDocumentSpeaksTheHostContract) {
  const RouteContract& table = loadRouteContract();
  EXPECT_EQ(&table, &loadRouteContract());  // parsed once, shared
  EXPECT_EQ(table.contract, "1.6.0");
  EXPECT_TRUE(speaksHostContract(table));
  // ASSERT, because the indexes below would run past the end of a shorter table. Position is
  // checked too: a route that moves fails even if its fields stay the same.
  ASSERT_EQ(table.routes.size(), 25u);
  EXPECT_EQ(table.routes.front(),
            (RouteRule{"GET", "/config", {}, false, false, RouteSession::None, 50000, 262144}));
  EXPECT_EQ(table.routes[4],
            (RouteRule{"DELETE", "/session", {}, false, true, RouteSession::Optional, 0, 524288}));
  EXPECT_EQ(table.routes[18],
            (RouteRule{"PUT", "/workspace", {}, true, false, RouteSession::Required, 4195304, 8388608}));
  EXPECT_EQ(table.routes[21],
            (RouteRule{"GET", "/share", {"beforeAt", "beforeId"}, true, false, RouteSession::Required, 50000, 2097152}));
  EXPECT_EQ(table.routes.back(),
            (RouteRule{"DELETE", "/share/:uuid", {}, true, false, RouteSession::Required, 512, 524288}));
}

TEST(CloudRouteTable, OnlyTheExactContractTextIsTheHostContract) {
  for (const char* text : {"1.6.1", "1.6.0 ", " 1.6.0", "1.6", "v1.6.0", ""}) {
    EXPECT_FALSE(speaksHostContract(RouteContract{text, {}})) << text;
  }
}

TEST(CloudRouteTable, EmbedsTheInterfacesDocumentByteForByte) {
  const std::string file = readFile(QB_CLOUD_ROUTES_PATH);
  // Tells an unreadable file apart from a real difference between the two texts.
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(embeddedRouteDocument(), file);
}

// The interface runs the same cases through its own matcher; the query
// cases are its own, since the host receives the query as an object.
TEST(CloudRouteTable, MatchesTheSharedPathCases) {
  const RouteContract& table = loadRouteContract();
  const auto cases = nlohmann::json::parse(readFile(QB_CLOUD_ROUTE_CASES_PATH)).at("paths");
  // Keeps the loop from passing on an empty or cut-down case file.
  ASSERT_GT(cases.size(), 20u);
  for (const auto& c : cases) {
    const auto method = c.at("method").get<std::string>();
    const auto path = c.at("path").get<std::string>();
    // The form check comes first, so a malformed path counts as unmatched without reaching
    // matchRoute.
    const RouteRule* rule = isCloudPathForm(path) ? matchRoute(table, method, path) : nullptr;
    // Rules are numbered from 1 so that 0 can mean no match. The subtraction works because the
    // pointer leads into table.routes: the fifth route is at offset 4 and gives 5.
    const int found = rule ? static_cast<int>(rule - table.routes.data()) + 1 : 0;
    EXPECT_EQ(found, c.at("rule").get<int>()) << method << " " << path;
  }
}

TEST(CloudRouteTable, RefusesADocumentThatIsNotARouteContract) {
  const std::string rule =
      R"("method":"GET","pattern":"/config","query":[],"organization":false,"cookieAuthority":false,"session":"none","maxBodyBytes":5,"maxResponseBytes":6)";
  const auto document = [](const std::string& rules) { return R"({"contract":"1.6.0","routes":[)" + rules + "]}"; };
  // An empty fault means the text must parse. In the edited rules ":5," occurs only at
  // maxBodyBytes, so replacing those three characters touches no other field.
  const struct {
    std::string text;
    const char* fault;
  } cases[] = {
      {document("{" + rule + "}"), ""},
      {document("{" + rule + ",\"extra\":1}"), "unknown field `routes[0].extra`"},
      {R"({"contract":"1.6.0","routes":[],"x":1})", "unknown field `x`"},
      {R"({"routes":[]})", "missing field `contract`"},
      {document(R"({"method":"GET"})"), "missing field `routes[0].pattern`"},
      {document("{" + std::string(rule).replace(rule.find("\"none\""), 6, "\"sometimes\"") + "}"),
       "unknown variant `sometimes`"},
      {document("{" + std::string(rule).replace(rule.find(":5,"), 3, ":-5,") + "}"), "invalid type at `routes[0].maxBodyBytes`"},
      {document("{" + std::string(rule).replace(rule.find(":5,"), 3, ":5.5,") + "}"), "invalid type at `routes[0].maxBodyBytes`"},
      {R"({"contract":"1.6.0","contract":"1.6.0","routes":[]})", "duplicate field `contract`"},
      {R"({"contract":"1.6.0","routes":[]} trailing)", "not JSON"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseRouteContract(c.text);
    if (std::string_view(c.fault).empty()) {
      ASSERT_TRUE(std::holds_alternative<RouteContract>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<RouteContract>(parsed).routes.at(0).max_response_bytes, 6u);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
      EXPECT_THAT(std::get<std::string>(parsed), HasSubstr(c.fault)) << c.text;
    }
  }
}

}  // namespace
}  // namespace qb::cloud
