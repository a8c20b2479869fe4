/*
 * Checks the settings compiled into the program: version parsing, the release and development
 * content security policies, and the CompiledContext built over an asset table. The context tests
 * follow script bytes into hash sources, from there into the policy for a document, and out again
 * as a response header. The context refers to the table it was built from instead of copying it,
 * so that table has to outlive it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/compiled_context.hpp"
#include "fixtures/assets/fixture_table.hpp"

namespace qb::config {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using qb::testing::FixtureTable;

// Spelled out here instead of read from the configuration, so a change to the compiled policy has
// to be repeated on purpose. It is compared as text, which makes order and spacing count.
constexpr std::string_view kRelease =
    "default-src 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'; "
    "script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; frame-src 'self' blob:; "
    "form-action 'none'";

// Differs from the release policy in two places: it has no frame-ancestors, and connect-src also
// admits a local websocket.
constexpr std::string_view kDevelopment =
    "default-src 'self'; base-uri 'none'; object-src 'none'; "
    "script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' ws://127.0.0.1:5174; worker-src 'self' blob:; "
    "frame-src 'self' blob:; form-action 'none'";

// Returns the first header whose name matches exactly, including case. An absent header gives
// nullopt, which keeps it apart from one with an empty value.
std::optional<std::string> header(const assets::HttpAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// A missing directive and one without sources both give an empty list.
std::vector<std::string> sourcesOf(std::string_view policy, std::string_view directive) {
  for (auto& d : parsePolicy(policy)) {
    if (d.name == directive) return d.sources;
  }
  return {};
}

// ---------------------------------------------------------------- version

TEST(ParseVersion, AcceptsSemanticVersions) {
  // The first hyphen starts the pre-release part and later ones belong to it; a plus starts the
  // build part. So "1.2.3-rc.1+build.5" splits into "rc.1" and "build.5". The last case is the
  // largest unsigned 64-bit number.
  const struct {
    std::string_view text;
    Version version;
  } cases[] = {
      {"0.22.0", {0, 22, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-pre", {1, 2, 3, "pre", ""}},
      {"1.2.3-rc.1+build.5", {1, 2, 3, "rc.1", "build.5"}},
      {"1.2.3-alpha-beta.0.x-y", {1, 2, 3, "alpha-beta.0.x-y", ""}},
      {"1.2.3+001.exp-sha", {1, 2, 3, "", "001.exp-sha"}},  // build metadata may lead with zeros
      {"1.2.3-0a", {1, 2, 3, "0a", ""}},                    // not numeric, so not a leading zero
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseVersion(c.text), c.version) << c.text;
}

TEST(ParseVersion, RefusesMalformedText) {
  // Covers missing and surplus parts, empty identifiers, signs, spaces and characters outside the
  // allowed set. Leading zeros are refused in numeric parts, pre-release ones included
  // ("1.2.3-01"). 18446744073709551616 is one more than 64 bits hold and must be refused, not
  // wrapped to 0.
  for (const std::string_view text : {
           "", "1", "1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3",
           "1.2.3 ", "1.2.3-", "1.2.3+", "1.2.3-+b", "1.2.3-01", "1.2.3-a..b", "1.2.3-a.", "1.2.3-a_b",
           "1.2.3+a+b", "1.2.3+a..b", "-1.2.3", "1.-2.3", "1.2.3-\xC3\xA9", "18446744073709551616.0.0", "a.b.c",
       }) {
    // PrintToString adds quotes and escapes, which makes empty text and stray spaces visible in a
    // failure.
    EXPECT_EQ(parseVersion(text), std::nullopt) << ::testing::PrintToString(text);
  }
}

// ---------------------------------------------------------------- policies

TEST(SecurityPolicy, ReleaseAndDevelopmentAreCompiledAsListed) {
  EXPECT_EQ(releasePolicy(), kRelease);
  EXPECT_EQ(developmentPolicy(), kDevelopment);
  EXPECT_EQ(parsePolicy(releasePolicy()).size(), 12u);
}

TEST(SecurityPolicy, ParsesAndSerialisesInOrder) {
  // Spaces and tabs both separate sources, and the empty stretch between two semicolons yields no
  // directive. A directive without sources is kept with an empty list, since dropping it would
  // change the policy.
  const auto directives = parsePolicy("  a-src  'self'\tx: ;;b-src; c-src y  ");
  EXPECT_THAT(directives, ElementsAre(Directive{"a-src", {"'self'", "x:"}}, Directive{"b-src", {}},
                                      Directive{"c-src", {"y"}}));
  EXPECT_EQ(serialisePolicy(directives), "a-src 'self' x:; b-src; c-src y");
  // The round trip has to give back the same text, or a policy that is parsed and rebuilt would
  // drift from the one listed.
  EXPECT_EQ(serialisePolicy(parsePolicy(kRelease)), kRelease);
}

TEST(SecurityPolicy, SourcesGoToTheirDirectivesDocumentsFirst) {
  const std::string_view doc_scripts[] = {"'nonce-a'"};
  const std::string_view doc_styles[] = {"'nonce-b'"};
  const std::string_view hashes[] = {"'sha256-x'", "'sha256-y'"};
  // Document sources come before hashes within script-src, and the hashes go to scripts alone:
  // style-src receives only its own nonce.
  const std::string policy = policyWithSources("default-src 'self'; script-src 'self'; style-src 'self'",
                                               doc_scripts, doc_styles, hashes);
  EXPECT_EQ(policy, "default-src 'self'; script-src 'self' 'nonce-a' 'sha256-x' 'sha256-y'; style-src 'self' 'nonce-b'");
  // A policy without script-src keeps default-src in charge of scripts.
  EXPECT_EQ(policyWithSources("default-src 'self'", {}, {}, hashes), "default-src 'self'");
}

// ---------------------------------------------------------------- the compiled context

class CompiledContextTest : public ::testing::Test {
 protected:
  // Holds exactly three scripts, counting the .mjs worker. The policy test relies on that number,
  // so adding a script here means changing its count too.
  CompiledContextTest() {
    fixture_.add("/index.html", "<!DOCTYPE html><html><head></head><body><div id=\"root\"></div></body></html>")
        .add("/assets/index-R_YwfAXZ.js", "import './b.js';")
        .add("/assets/b.js", "export const b = 1;")
        .add("/assets/pdf.worker.mjs", "self.onmessage = () => {};")
        .add("/assets/index-CjIrQvMT.css", "body{}")
        .add("/icons/tessmorvelle.svg", "<svg/>");
  }
  // Contexts built in the tests point to this table; as a fixture member it lives until the test
  // body has ended.
  FixtureTable fixture_;
};

TEST_F(CompiledContextTest, CarriesTheProgramsIdentity) {
  const auto context = CompiledContext::build(fixture_.table());
  EXPECT_EQ(context.identifier(), "com.quillabrandt.desktop");
  EXPECT_EQ(context.productName(), "Quillabrandt");
  EXPECT_EQ(context.executableName(), "quillabrandt");
  EXPECT_EQ(context.packageName(), "quillabrandt-desktop");
  EXPECT_EQ(context.package().name, "Quillabrandt");
  EXPECT_EQ(context.package().authors, "");
  EXPECT_EQ(context.versionText(), "0.22.0");
  EXPECT_EQ(context.version(), (Version{0, 22, 0, "", ""}));
  EXPECT_EQ(context.capabilityReference(), "main-window");
  EXPECT_EQ(context.accessList().capability, "main-window");
  EXPECT_EQ(context.accessList().window, "main");
  EXPECT_EQ(context.configuration().build.dev_server_url, "http://127.0.0.1:5174");
  EXPECT_FALSE(context.configuration().tray_icon);
  // Compares addresses, not contents: the context must use the very table it was given.
  EXPECT_EQ(&context.assets(), &fixture_.table());

  const auto& security = context.configuration().security;
  EXPECT_EQ(context.releasePolicy(), kRelease);
  EXPECT_EQ(context.developmentPolicy(), kDevelopment);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_TRUE(security.policy_modification_allowed);
  EXPECT_FALSE(security.file_access_protocol);
  EXPECT_TRUE(security.file_access_scope.empty());
  EXPECT_FALSE(security.isolation_frame);
  EXPECT_FALSE(security.global_scripting_object);
}

TEST_F(CompiledContextTest, MainWindowRecord) {
  const auto context = CompiledContext::build(fixture_.table());
  ASSERT_EQ(context.configuration().windows.size(), 1u);
  const WindowRecord* window = context.window("main");
  ASSERT_NE(window, nullptr);
  // Both ways of asking return the same record rather than copies. Names are matched with case, so
  // "Main" finds nothing.
  EXPECT_EQ(window, &context.mainWindow());
  EXPECT_EQ(context.window("Main"), nullptr);
  EXPECT_EQ(context.window("other"), nullptr);

  EXPECT_EQ(window->title, "Quillabrandt");
  EXPECT_EQ(window->page, "index.html");
  EXPECT_EQ(window->inner_size, (WindowSize{1280, 820}));
  EXPECT_EQ(window->min_inner_size, (WindowSize{960, 600}));
  EXPECT_EQ(window->max_inner_size, std::nullopt);
  EXPECT_EQ(window->position, std::nullopt);
  EXPECT_EQ(window->developer_tools, std::nullopt);
  // The flags are joined into one check, so a failure tells that one of them is off but not which.
  EXPECT_TRUE(window->create_at_start && window->centred && window->visible && window->takes_focus &&
              window->focusable && window->resizable && window->maximisable && window->minimisable &&
              window->closable && window->decorations && window->shadow && window->secure_origin &&
              window->page_scripts);
  EXPECT_FALSE(window->fullscreen || window->maximised || window->transparent || window->always_on_top ||
               window->always_on_bottom || window->skip_taskbar || window->content_protected ||
               window->visible_on_all_workspaces || window->native_file_drop || window->zoom_hotkeys ||
               window->private_browsing || window->browser_extensions);
}

TEST_F(CompiledContextTest, IconPathOnlyWhenTheTableHoldsIt) {
  EXPECT_EQ(CompiledContext::build(fixture_.table()).windowIconAssetPath(), "/icons/tessmorvelle.svg");
  // A table without the icon gives nullopt instead of a path that no asset would answer.
  FixtureTable bare;
  bare.add("/index.html", "<html>");
  EXPECT_EQ(CompiledContext::build(bare.table()).windowIconAssetPath(), std::nullopt);
}

TEST_F(CompiledContextTest, DocumentPolicyListsSelfWasmThenOneHashPerScript) {
  const auto& table = fixture_.table();
  const auto context = CompiledContext::build(table);
  // The policy's own two sources come first, then one hash per script in the order of the table's
  // entries.
  std::vector<std::string> expected{"'self'", "'wasm-unsafe-eval'"};
  for (const auto& entry : table.entries) {
    if (entry.path.ends_with(".js") || entry.path.ends_with(".mjs")) {
      // The lookup result can be dereferenced directly because the path comes from the same table.
      expected.push_back(assets::scriptHashSource(*assets::lookup(table, entry.path)));
    }
  }
  // Without this count, a table whose scripts were not recognised could agree with a policy that
  // lists no hashes.
  ASSERT_EQ(expected.size(), 2u + 3u);

  const std::string policy = context.policyForDocument("/index.html");
  EXPECT_THAT(sourcesOf(policy, "script-src"), ElementsAreArray(expected));
  // Everything else is the release policy as it stands.
  auto directives = parsePolicy(policy);
  auto release = parsePolicy(kRelease);
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(directives.size(), release.size());
  for (std::size_t i = 0; i < release.size(); ++i) {
    if (release[i].name != "script-src") {
      EXPECT_EQ(directives[i], release[i]);
    }
  }
}

TEST_F(CompiledContextTest, OnlyDocumentsCarryThePolicyHeader) {
  const auto context = CompiledContext::build(fixture_.table());
  // The root and a path that names no asset are answered with the index document and status 200,
  // so they carry its policy as well.
  const struct {
    std::string_view url;
    bool document;
  } cases[] = {
      {"quillabrandt://localhost/", true},
      {"quillabrandt://localhost/index.html", true},
      {"quillabrandt://localhost/api/auth/session", true},
      {"quillabrandt://localhost/assets/index-R_YwfAXZ.js", false},
      {"quillabrandt://localhost/assets/pdf.worker.mjs", false},
      {"quillabrandt://localhost/assets/index-CjIrQvMT.css", false},
      {"quillabrandt://localhost/icons/tessmorvelle.svg", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The kind is Navigation for scripts and styles too, which shows that the asset served, not
    // the kind of request, decides about the header.
    const auto answer = answerPageRequest(context, c.url, "quillabrandt://localhost", assets::RequestKind::Navigation);
    EXPECT_EQ(answer.status, 200);
    if (c.document) {
      // Expects the policy with the script hashes added, not the plain release policy.
      EXPECT_EQ(header(answer, "Content-Security-Policy"), context.policyForDocument("/index.html"));
    } else {
      EXPECT_EQ(header(answer, "Content-Security-Policy"), std::nullopt);
    }
  }
}

TEST(CompiledContextScripts, OneByteChangeToAScriptChangesItsHashSource) {
  FixtureTable before;
  before.add("/index.html", "<html>").add("/assets/a.js", "let a = 1;");
  FixtureTable after;
  after.add("/index.html", "<html>").add("/assets/a.js", "let a = 2;");
  const auto hashes = [](FixtureTable& f) {
    return sourcesOf(CompiledContext::build(f.table()).policyForDocument("/index.html"), "script-src");
  };
  const auto first = hashes(before);
  const auto second = hashes(after);
  // Positions 0 and 1 hold 'self' and 'wasm-unsafe-eval', so position 2 is the hash of the only
  // script. The size checks must come before that index is used.
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_NE(first[2], second[2]);
  // Hashing the same bytes separately shows that the source is derived from the script's content,
  // where the inequality alone would accept any changed value.
  EXPECT_EQ(second[2], assets::scriptHashSource(qb::testing::bytesOf("let a = 2;")));
}

}  // namespace
}  // namespace qb::config
