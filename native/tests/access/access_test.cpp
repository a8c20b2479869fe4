// The invoke key and the command access list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "access/access_list.hpp"
#include "access/invoke_key.hpp"

namespace {

using qb::access::AccessDecision;
using qb::access::AccessList;
using Verdict = AccessDecision::Verdict;

// One input and its expected text; the name is printed when the comparison fails.
struct EncodingCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* text;
};

// Four bytes form one big-endian word, written as five base-85 digits, highest first. 0x55 is 85,
// or 1 * 85 + 0, hence "00010". The bytes 0, 1, 2, 3 make 66051, whose digits 0, 0, 9, 12, 6 read
// "009c6".
TEST(InvokeKey, EncodesWordsAsFiveBase85Digits) {
  const std::vector<EncodingCase> cases = {
      {"published Z85 vector", {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {"largest word", {0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {"one digit step", {0x00, 0x00, 0x00, 0x55}, "00010"},
      {"sixteen zero bytes", std::vector<std::uint8_t>(16, 0), "00000000000000000000"},
      {"sixteen counting bytes",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "009c61o!#m2NH?C3>iWS"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    // Compared as an optional, so empty input must give an empty text and not the refusal value.
    EXPECT_EQ(qb::access::encodeBase85(c.bytes), std::optional<std::string>(c.text)) << c.name;
  }
}

// None of these sizes divides by four. Size 17 holds four whole words and one byte over, and must
// be refused outright, without padding or a partial text.
TEST(InvokeKey, RefusesBytesThatAreNotWholeWords) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 15u, 17u}) {
    EXPECT_EQ(qb::access::encodeBase85(std::vector<std::uint8_t>(size, 7)), std::nullopt) << size;
  }
}

TEST(InvokeKey, DrawsTwentyCharactersOfTheAlphabet) {
  const auto first = qb::access::drawInvokeKey();
  const auto second = qb::access::drawInvokeKey();
  // Drawing can fail, and the lines below dereference both results, so the test has to stop here
  // if either is missing.
  ASSERT_TRUE(first && second);
  // 128 bits are four words of five digits, which gives twenty characters.
  EXPECT_EQ(first->size(), qb::access::kInvokeKeyLength);
  EXPECT_TRUE(std::all_of(first->begin(), first->end(),
                          [](char c) { return qb::access::kBase85Alphabet.find(c) != std::string_view::npos; }));
  EXPECT_NE(*first, *second);  // 128 random bits: equal only if the source is broken
}

// The differences sit where a careless comparison would miss them: in the last character, and in
// length alone. Comparing only the common part would accept "abcd" and even the empty key.
TEST(InvokeKey, ComparesWholeKeys) {
  EXPECT_TRUE(qb::access::sameKey("abcde", "abcde"));
  EXPECT_FALSE(qb::access::sameKey("abcde", "abcdf"));
  EXPECT_FALSE(qb::access::sameKey("abcde", "abcd"));
  EXPECT_FALSE(qb::access::sameKey("abcde", ""));
}

TEST(AccessListManifest, HasAnAllowAndADenyPermissionPerCommand) {
  const auto commands = qb::access::applicationCommands();
  // The permission counts further down follow from this one: 35 commands with two permissions each
  // make 70. Adding a command means changing these numbers too.
  ASSERT_EQ(commands.size(), 35u);
  EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));

  const auto manifest = qb::access::applicationManifest();
  EXPECT_TRUE(manifest.sets.empty());
  EXPECT_FALSE(manifest.default_set.has_value());
  std::set<std::string> identifiers;
  for (const auto& permission : manifest.permissions) identifiers.insert(permission.identifier);
  std::set<std::string> expected;
  for (const auto command : commands) {
    expected.insert(qb::access::allowPermission(command));
    expected.insert(qb::access::denyPermission(command));
  }
  // Counted on the list itself, because the set of identifiers would hide a duplicate.
  EXPECT_EQ(manifest.permissions.size(), 70u);
  EXPECT_EQ(identifiers, expected);
  // Spelled out because the expected set comes from the same helper functions: a change in how
  // they build names could pass the comparison above but not these literals.
  EXPECT_TRUE(identifiers.count("allow-platform-capabilities"));
  EXPECT_TRUE(identifiers.count("deny-platform-capabilities"));
  EXPECT_TRUE(identifiers.count("allow-recovery-export-original"));
  for (const auto& permission : manifest.permissions) {
    const bool allow = permission.identifier.starts_with("allow-");
    // An allow permission names one command under allow and none under deny; a deny permission is
    // the reverse.
    EXPECT_EQ(permission.allow.size(), allow ? 1u : 0u) << permission.identifier;
    EXPECT_EQ(permission.deny.size(), allow ? 0u : 1u) << permission.identifier;
  }
}

// The expected names are the 35 commands plus listen and unlisten, compared as whole sets, so an
// extra grant fails the test as surely as a missing one.
TEST(AccessListManifest, GrantsThe35CommandsAndListeningToWindowMainOnly) {
  const auto list = AccessList::compiled("quillabrandt://localhost");
  std::set<std::string> expected(qb::access::applicationCommands().begin(), qb::access::applicationCommands().end());
  expected.insert(std::string(qb::access::kEventListen));
  expected.insert(std::string(qb::access::kEventUnlisten));
  std::set<std::string> granted;
  for (const auto& [command, grants] : list.grants()) {
    granted.insert(command);
    // Stops the test before grants[0] is read from an empty list, and rules out a second, wider
    // grant for the same command.
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0].context, qb::access::ExecutionContext::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].views.empty());
  }
  EXPECT_EQ(granted, expected);
  EXPECT_TRUE(list.denied().empty());
  const auto capability = qb::access::mainWindowCapability();
  EXPECT_EQ(capability.identifier, "main-window");
  // The 35 commands and the two event permissions.
  EXPECT_EQ(capability.permissions.size(), 37u);
  EXPECT_TRUE(std::none_of(capability.permissions.begin(), capability.permissions.end(),
                           [](const std::string& p) { return p.find("deny-") != std::string::npos; }));
}

// The defaults of check describe a request with the right key, origin and window, so a test passes
// only what it wants to vary. The window name fills both of the request's last two fields.
class AccessCheck : public ::testing::Test {
 protected:
  static constexpr std::string_view kKey = "0123456789abcdefghij";
  static constexpr std::string_view kOrigin = "quillabrandt://localhost";

  AccessDecision check(std::string_view command, std::optional<std::string_view> key = kKey,
                       std::optional<std::string_view> origin = kOrigin, std::string_view window = "main") const {
    return list_.check(kKey, {command, key, origin, window, window});
  }

  AccessList list_ = AccessList::compiled(kOrigin);
};

// Shows that the fixture's defaults are admitted, without which the refusals in the tests below
// would prove little.
TEST_F(AccessCheck, AdmitsExactlyTheGrantedNamesFromTheMainWindowsOwnPage) {
  for (const auto command : qb::access::applicationCommands()) {
    EXPECT_TRUE(check(command).admitted()) << command;
  }
  EXPECT_TRUE(check(qb::access::kEventListen).admitted());
  EXPECT_TRUE(check(qb::access::kEventUnlisten).admitted());
}

TEST_F(AccessCheck, RefusesWhatIsNotGrantedWithTheAclText) {
  struct Case {
    const char* why;
    std::string_view command;
    std::optional<std::string_view> origin;
    std::string_view window;
  };
  // The key is right in every row, so the cause must lie in the command, origin or window. The
  // near misses guard against loose matching: another letter case, a trailing space, and an origin
  // that merely begins with ours.
  const std::vector<Case> cases = {
      {"letter case differs", "File_save", kOrigin, "main"},
      {"name with a space", "file_save ", kOrigin, "main"},
      {"emitting from the page", qb::access::kEventEmit, kOrigin, "main"},
      {"emitting to one target", qb::access::kEventEmitTo, kOrigin, "main"},
      {"closing the window", "plugin:window|close", kOrigin, "main"},
      {"moving the window", "plugin:window|set_position", kOrigin, "main"},
      {"native dialog", "plugin:dialog|open", kOrigin, "main"},
      {"opener", "plugin:opener|open_url", kOrigin, "main"},
      {"unknown name", "shell_execute", kOrigin, "main"},
      {"foreign origin, window main", "file_save", "https://example.com", "main"},
      {"origin that only starts like ours", "file_save", "quillabrandt://localhostx", "main"},
      {"no origin", "file_save", std::nullopt, "main"},
      {"another window", "file_save", kOrigin, "other"},
      {"no window", "file_save", kOrigin, ""},
  };
  for (const auto& c : cases) {
    const auto decision = check(c.command, kKey, c.origin, c.window);
    EXPECT_EQ(decision.verdict, Verdict::NotAllowed) << c.why;
    // The refusal repeats the command exactly as sent, including the trailing space in the second
    // row.
    EXPECT_EQ(decision.refusal, "Command " + std::string(c.command) + " not allowed by ACL") << c.why;
  }
}

TEST_F(AccessCheck, ChecksTheKeyBeforeAnythingElse) {
  struct Case {
    const char* why;
    std::optional<std::string_view> key;
    std::string_view command;
    std::optional<std::string_view> origin;
  };
  // The last two rows would be refused even with the right key. Getting WrongKey for them shows
  // that the key is judged before the name and the origin.
  const std::vector<Case> cases = {
      {"no key", std::nullopt, "file_save", kOrigin},
      {"empty key", "", "file_save", kOrigin},
      {"one character off", "0123456789abcdefghiJ", "file_save", kOrigin},
      {"wrong key, ungranted name", "x", "plugin:window|close", kOrigin},
      {"wrong key, foreign origin", "x", "file_save", "https://example.com"},
  };
  for (const auto& c : cases) {
    const auto decision = check(c.command, c.key, c.origin);
    EXPECT_EQ(decision.verdict, Verdict::WrongKey) << c.why;
    // The ten digits begin both the real key and the near miss in the third row, so an echo of
    // either would be found.
    EXPECT_EQ(decision.refusal.find("0123456789"), std::string::npos) << "the refusal must not echo the key";
  }
}

}  // namespace
