// The workspace envelope head check: the golden envelopes the interface
// codec also reads (with what each side answers for the damaged ones),
// member and syntax mutations only the host's streaming reader meets, and
// the size limit at its exact edge.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "security/workspace_envelope.hpp"
#include "support/envelope_golden.hpp"

namespace {

using qb::storage::FileFailure;
using qb::security::EnvelopeState;
using qb::security::inspectWorkspaceEnvelope;
using qb::security::kWorkspaceFileBytes;

// A verdict as one word, so tables and the golden set read alike.
std::string verdict(std::string_view bytes) {
  const auto result = inspectWorkspaceEnvelope(bytes);
  if (const auto* state = std::get_if<EnvelopeState>(&result)) {
    if (!state->encrypted) return state->includesSecrets ? "plain_with_key" : "plain";
    return state->includesSecrets ? "encrypted_with_key" : "encrypted";
  }
  switch (std::get<FileFailure>(result)) {
    case FileFailure::TooLarge:
      return "too_large";
    case FileFailure::InvalidContent:
      return "invalid";
    default:
      return "other failure";
  }
}

std::string golden(const std::string& name) { return qb::testing::goldenEnvelope(name); }

TEST(WorkspaceEnvelopeHead, ReadsTheGoldenEnvelopesInAnyOrderAndSpacing) {
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"plain.json", "plain"},
      {"plain-reordered.json", "plain"},
      {"encrypted.json", "encrypted"},
      {"encrypted-key.json", "encrypted_with_key"},
      {"encrypted-key-reordered.json", "encrypted_with_key"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(golden(c.file)), c.expected) << c.file;
}

// Each damaged row records both answers. Where the decoder opens a file the
// head check must accept it, except for a leading byte-order mark, which
// only the decoder skips.
TEST(WorkspaceEnvelopeHead, AnswersTheDamagedGoldenSetAsRecorded) {
  const auto rows = nlohmann::json::parse(golden("damaged.json"));
  ASSERT_TRUE(rows.is_array());
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const auto name = row.at("name").get<std::string>();
    const auto text = row.at("text").get<std::string>();
    const auto head = verdict(text);
    EXPECT_EQ(head, row.at("head").get<std::string>()) << name;
    if (row.at("decode") == "opens" && !text.starts_with("\xEF\xBB\xBF")) {
      EXPECT_NE(head, "invalid") << name;
    }
  }
}

constexpr std::string_view kTag = R"("format":"tessmorvelle-workspace-file")";

std::string plainWith(std::string_view members) {
  return "{" + std::string(kTag) + R"(,"schemaVersion":1,"includesSecrets":false,"encryption":null,"data":{})" +
         std::string(members) + "}";
}
std::string encryptedWith(std::string_view members, std::string_view ciphertext = "AAAAAAAAAAAAAAAAAAAAAAAA") {
  return "{" + std::string(kTag) + R"(,"schemaVersion":1,"includesSecrets":false,"encryption":{"iv":"x"},"ciphertext":")" +
         std::string(ciphertext) + "\"" + std::string(members) + "}";
}
std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}
std::string headWith(std::string_view schema, std::string_view secrets = "false") {
  return "{" + std::string(kTag) + R"(,"schemaVersion":)" + std::string(schema) + R"(,"includesSecrets":)" +
         std::string(secrets) + R"(,"data":{}})";
}

TEST(WorkspaceEnvelopeHead, AppliesTheMemberRules) {
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"a repeated format", plainWith(std::string(",") + std::string(kTag)), "invalid"},
      {"a repeated null data", plainWith(R"(,"data":null)"), "invalid"},
      {"a repeated null ciphertext", plainWith(R"(,"ciphertext":null,"ciphertext":null)"), "invalid"},
      {"a repeated unknown member", plainWith(R"(,"x":1,"x":[2])"), "plain"},
      {"the six names deeper down", plainWith(R"(,"extra":{"format":1,"data":2,"data":3,"schemaVersion":[]})"), "plain"},
      {"an escaped member name", R"({"form\u0061t":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":0})", "plain"},
      {"an escaped tag", R"({"format":"tessmorvelle\u002dworkspace-file","schemaVersion":1,"includesSecrets":false,"data":0})", "plain"},
      {"another tag", R"({"format":"tessmorvelle-workspace","schemaVersion":1,"includesSecrets":false,"data":0})", "invalid"},
      {"the tag and more", R"({"format":"tessmorvelle-workspace-file-and-then-some","schemaVersion":1,"includesSecrets":false,"data":0})", "invalid"},
      {"format a number", R"({"format":1,"schemaVersion":1,"includesSecrets":false,"data":0})", "invalid"},
      {"format absent", R"({"schemaVersion":1,"includesSecrets":false,"data":0})", "invalid"},
      {"schemaVersion 1.0", headWith("1.0"), "invalid"},
      {"schemaVersion 1e0", headWith("1e0"), "invalid"},
      {"schemaVersion \"1\"", headWith("\"1\""), "invalid"},
      {"schemaVersion 2", headWith("2"), "invalid"},
      {"schemaVersion 0", headWith("0"), "invalid"},
      {"schemaVersion -1", headWith("-1"), "invalid"},
      {"schemaVersion 2^32", headWith("4294967296"), "invalid"},
      {"schemaVersion past 64 bits", headWith("100000000000000000000"), "invalid"},
      {"schemaVersion null", headWith("null"), "invalid"},
      {"includesSecrets a string", headWith("1", "\"false\""), "invalid"},
      {"includesSecrets null", headWith("1", "null"), "invalid"},
      {"includesSecrets absent", "{" + std::string(kTag) + R"(,"schemaVersion":1,"data":{}})", "invalid"},
      {"plain claiming a key", headWith("1", "true"), "invalid"},
      {"plain with a ciphertext", plainWith(R"(,"ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA")"), "invalid"},
      {"plain with a null ciphertext", plainWith(R"(,"ciphertext":null)"), "plain"},
      {"plain with data false", R"({"format":"tessmorvelle-workspace-file","schemaVersion":1,"includesSecrets":false,"data":false})", "plain"},
      {"encrypted with a key", R"({"ciphertext":"AAAAAAAAAAAAAAAAAAAAAAAA","encryption":[],"includesSecrets":true,"schemaVersion":1,)" + std::string(kTag) + "}", "encrypted_with_key"},
      {"encrypted with null data", encryptedWith(R"(,"data":null)"), "encrypted"},
      {"encrypted with data", encryptedWith(R"(,"data":{})"), "invalid"},
      {"a 24-byte ciphertext", encryptedWith(""), "encrypted"},
      {"a 23-byte ciphertext", encryptedWith("", "AAAAAAAAAAAAAAAAAAAAAAA"), "invalid"},
      {"ciphertext length counted after escapes", encryptedWith("", repeated("\\u0041", 23)), "invalid"},
      {"ciphertext length counted in bytes", encryptedWith("", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"), "encrypted"},
      {"no base64 decoding", encryptedWith("", "!!!!!!!!!!!!!!!!!!!!!!!!"), "encrypted"},
      {"ciphertext a number", "{" + std::string(kTag) + R"(,"schemaVersion":1,"includesSecrets":false,"encryption":{},"ciphertext":123456789012345678901234567890})", "invalid"},
      {"ciphertext absent", "{" + std::string(kTag) + R"(,"schemaVersion":1,"includesSecrets":false,"encryption":{}})", "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.text), c.expected) << c.name;
}

TEST(WorkspaceEnvelopeHead, AcceptsOneObjectInJsonWhiteSpaceOnly) {
  const std::string plain = plainWith("");
  const struct {
    const char* name;
    std::string text;
    const char* expected;
  } cases[] = {
      {"JSON white space around", " \t\r\n" + plain + "\n\r\t ", "plain"},
      {"a leading byte-order mark", "\xEF\xBB\xBF" + plain, "invalid"},
      {"a form feed", "\f" + plain, "invalid"},
      {"a no-break space", "\xC2\xA0" + plain, "invalid"},
      {"a trailing character", plain + "x", "invalid"},
      {"a second object", plain + plain, "invalid"},
      {"cut short", plain.substr(0, plain.size() - 1), "invalid"},
      {"a comment", "/* c */" + plain, "invalid"},
      {"an array", "[" + plain + "]", "invalid"},
      {"a string", R"("tessmorvelle-workspace-file")", "invalid"},
      {"nothing", "", "invalid"},
      {"only space", "   ", "invalid"},
      {"a NUL byte", std::string("\0", 1) + plain, "invalid"},
      {"a NUL byte and more after the object", plain + std::string("\0x", 2), "invalid"},
      {"invalid UTF-8 in a skipped string", plainWith(",\"x\":\"\xC3\x28\""), "invalid"},
      {"a lone surrogate escape", plainWith(R"(,"x":"\ud800")"), "invalid"},
      {"deep nesting in the snapshot", plainWith(",\"x\":" + std::string(100000, '[') + std::string(100000, ']')), "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.text), c.expected) << c.name;
}

// Whether a plain envelope carries the AI key in the clear: only a
// non-empty string at `data.personalAI.settings.apiKey` counts, wherever
// the members stand and however often the objects on the way repeat.
TEST(WorkspaceEnvelopeHead, FindsAKeyInThePlainSnapshot) {
  const auto plain = [](std::string_view data) {
    return "{" + std::string(kTag) + R"(,"schemaVersion":1,"includesSecrets":false,"data":)" + std::string(data) + "}";
  };
  const auto damaged = nlohmann::json::parse(golden("damaged.json"));
  std::string golden_with_key;
  for (const auto& row : damaged) {
    if (row.at("name") == "a plain file whose snapshot has a key") golden_with_key = row.at("text").get<std::string>();
  }
  ASSERT_FALSE(golden_with_key.empty());
  const struct {
    const char* name;
    std::string text;
    bool key;
  } cases[] = {
      {"the golden plain file", golden("plain.json"), false},
      {"the golden plain file with a key", golden_with_key, true},
      {"a key", plain(R"({"personalAI":{"settings":{"model":"m","apiKey":"sk-or-v1-abc"},"conversations":[]}})"), true},
      {"a key of one escaped character", plain(R"({"personalAI":{"settings":{"apiKey":"A"}}})"), true},
      {"a key after deep objects", plain(R"({"workspace":{"a":{"b":{"c":{}}}},"personalAI":{"conversations":{"x":{}},"settings":{"x":{"apiKey":"no"},"apiKey":"k"}}})"), true},
      {"a key in a repeated settings object", plain(R"({"personalAI":{"settings":{"apiKey":"k"},"settings":{"apiKey":""}}})"), true},
      {"an empty key", plain(R"({"personalAI":{"settings":{"apiKey":""}}})"), false},
      {"a key that is not text", plain(R"({"personalAI":{"settings":{"apiKey":12345}}})"), false},
      {"a key one level too high", plain(R"({"personalAI":{"apiKey":"k","settings":{}}})"), false},
      {"a key under another member", plain(R"({"workspace":{"settings":{"apiKey":"k"}},"personalAI":{"settings":{}}})"), false},
      {"a key inside an array", plain(R"({"personalAI":{"settings":[{"apiKey":"k"}]}})"), false},
      {"a key in a member named like the path beside data", plainWith(R"(,"personalAI":{"settings":{"apiKey":"k"}})"), false},
  };
  for (const auto& c : cases) {
    const auto result = inspectWorkspaceEnvelope(c.text);
    const auto* state = std::get_if<EnvelopeState>(&result);
    ASSERT_NE(state, nullptr) << c.name;
    EXPECT_FALSE(state->encrypted) << c.name;
    EXPECT_EQ(state->keyInTheClear, c.key) << c.name;
  }
}

// The size is tested before anything is read: a text one byte over the
// limit is too large whatever it holds.
TEST(WorkspaceEnvelopeHead, TakesExactlyTheLimitAndRefusesOneByteMore) {
  std::string text = golden("plain.json");
  text.resize(kWorkspaceFileBytes, ' ');
  EXPECT_EQ(verdict(text), "plain");
  text.push_back(' ');
  EXPECT_EQ(verdict(text), "too_large");
  EXPECT_EQ(verdict(std::string(kWorkspaceFileBytes + 1, 'x')), "too_large");
  EXPECT_EQ(verdict(std::string(kWorkspaceFileBytes, 'x')), "invalid");
}

}  // namespace
