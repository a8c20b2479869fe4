// Opening and sealing encrypted workspace envelopes on the host, over the
// golden envelopes the interface codec writes and reads. Key derivation is
// memoised per password and salt, so each real derivation runs once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "security/envelope_crypto.hpp"
#include "security/workspace_envelope.hpp"
#include "support/envelope_golden.hpp"

namespace {

using nlohmann::json;
using qb::security::DecryptedWorkspace;
using qb::security::decryptWorkspaceEnvelope;
using qb::security::encryptWorkspaceEnvelope;
using qb::security::EnvelopeFailure;
using qb::security::EnvelopeSeams;

std::string golden(const std::string& name) { return qb::testing::goldenEnvelope(name); }
std::string password() { return qb::testing::goldenSecrets().password; }
std::string key() { return qb::testing::goldenSecrets().key; }
EnvelopeSeams memoised() { return qb::testing::memoisedDerivation(); }

// The snapshot as it should look after opening, with the key field blanked. The sealing tests also
// use it as input and pass the key separately.
json snapshotWithEmptyKey() {
  json snapshot = json::parse(golden("snapshot.json"));
  snapshot["personalAI"]["settings"]["apiKey"] = "";
  return snapshot;
}

// Turns a result into a word so that a failed comparison prints something readable. NotAuthentic
// becomes "wrong_password" to match the word the recorded golden rows use.
std::string outcome(const std::variant<DecryptedWorkspace, EnvelopeFailure>& result) {
  if (std::holds_alternative<DecryptedWorkspace>(result)) return "opens";
  switch (std::get<EnvelopeFailure>(result)) {
    case EnvelopeFailure::Corrupt:
      return "corrupt";
    case EnvelopeFailure::Unsupported:
      return "unsupported";
    case EnvelopeFailure::TooLarge:
      return "too_large";
    case EnvelopeFailure::PasswordRule:
      return "password_rule";
    case EnvelopeFailure::NotAuthentic:
      return "wrong_password";
    case EnvelopeFailure::KeyForm:
      return "key_form";
    case EnvelopeFailure::Internal:
      return "internal";
  }
  return "?";
}

// All three files must yield the same snapshot. They differ in whether a key comes out beside it,
// and in the layout of the text.
TEST(EnvelopeCrypto, OpensTheGoldenEnvelopesInAnyOrderAndSpacing) {
  const struct {
    const char* file;
    bool withKey;
  } cases[] = {{"encrypted.json", false}, {"encrypted-key.json", true}, {"encrypted-key-reordered.json", true}};
  for (const auto& c : cases) {
    const auto result = decryptWorkspaceEnvelope(golden(c.file), password(), memoised());
    ASSERT_EQ(outcome(result), "opens") << c.file;
    const auto& opened = std::get<DecryptedWorkspace>(result);
    EXPECT_EQ(opened.includesSecrets, c.withKey) << c.file;
    EXPECT_EQ(opened.key.has_value(), c.withKey) << c.file;
    // The first file carries no key, so reading it unguarded would dereference an empty optional.
    if (opened.key) {
      EXPECT_EQ(opened.key->view(), key());
    }
    // The key never stays in the snapshot.
    EXPECT_EQ(opened.snapshot, snapshotWithEmptyKey()) << c.file;
  }
}

// The interface decoder's recorded answer, read as the host's: a plain
// envelope (the byte-order mark row among them) is corrupt here, since
// only encrypted files come to the host, and a key of another form is the
// host's own kind (the interface's normaliser calls it damaged).
TEST(EnvelopeCrypto, AnswersTheDamagedGoldenSetLikeTheInterface) {
  const auto rows = json::parse(golden("damaged.json"));
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    const auto decode = row.at("decode").get<std::string>();
    const auto name = row.at("name").get<std::string>();
    // Two recorded answers carry over unchanged and any other becomes "corrupt". The named row is
    // then overridden, so this order matters.
    std::string expected = decode == "wrong_password" || decode == "unsupported" ? decode : "corrupt";
    if (name == "a key of another form inside") expected = "key_form";
    EXPECT_EQ(outcome(decryptWorkspaceEnvelope(row.at("text").get<std::string>(), password(), memoised())), expected)
        << name;
  }
  EXPECT_EQ(outcome(decryptWorkspaceEnvelope(golden("plain.json"), password(), memoised())), "corrupt");
  // The longer password still meets the length rule, so the refusal has to come from
  // authentication and not from the rule.
  EXPECT_EQ(outcome(decryptWorkspaceEnvelope(golden("encrypted.json"), password() + "!", memoised())), "wrong_password");
}

// The rows pin the rule to UTF-16 code units, from 8 to 1,024. 512 astral characters are 2,048
// bytes but 1,024 units and pass; 513 make 1,026 and fail. Eight two-byte characters are 8 units
// and pass, while seven ASCII characters fall short. Passing the rule shows as "wrong_password",
// because the derivation below yields a wrong key.
TEST(EnvelopeCrypto, ChecksThePasswordRuleBeforeDeriving) {
  const std::string astral = "\xF0\x9F\x94\x91";  // two UTF-16 code units
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const struct {
    const char* name;
    std::string password;
    const char* expected;
  } cases[] = {
      {"8 astral characters (16 units)", repeat(astral, 8), "wrong_password"},
      {"512 astral characters (1,024 units)", repeat(astral, 512), "wrong_password"},
      {"513 astral characters (1,026 units)", repeat(astral, 513), "password_rule"},
      {"7 ASCII characters", "1234567", "password_rule"},
      {"8 two-byte characters", repeat("\xC3\xA9", 8), "wrong_password"},
      {"empty", "", "password_rule"},
  };
  for (const auto& c : cases) {
    int derived = 0;
    EnvelopeSeams counting;
    // Stands in for the costly derivation and counts its calls. The result alone wouldn't show
    // whether a refused password had been derived first.
    counting.derive = [&derived](std::string_view, std::span<const std::uint8_t>, std::span<std::uint8_t> out) {
      ++derived;
      std::fill(out.begin(), out.end(), 0);  // a wrong key: the tag fails
      return true;
    };
    EXPECT_EQ(outcome(decryptWorkspaceEnvelope(golden("encrypted.json"), c.password, counting)), c.expected) << c.name;
    // A refused password must cost no derivation at all, and an accepted one exactly one.
    EXPECT_EQ(derived, std::string(c.expected) == "password_rule" ? 0 : 1) << c.name;
  }
}

TEST(EnvelopeCrypto, RefusesTooLargeBeforeParsing) {
  std::string text = golden("encrypted.json");
  // JSON allows trailing spaces, so padding brings the file to exactly the limit without changing
  // its meaning. That size still opens; one more space is refused, which leaves size as the only
  // possible cause.
  text.resize(qb::security::kWorkspaceFileBytes, ' ');
  EXPECT_EQ(outcome(decryptWorkspaceEnvelope(text, password(), memoised())), "opens");
  text.push_back(' ');
  EXPECT_EQ(outcome(decryptWorkspaceEnvelope(text, password(), memoised())), "too_large");
}

// Fixed salt and iv for the envelope the interface reads as the host's own.
EnvelopeSeams fixedRandom() {
  EnvelopeSeams seams = memoised();
  // The counter is shared, so copies of the function carry on one sequence instead of each
  // restarting. If 16 bytes are asked for first they are 0x30 to 0x3f, and the next request begins
  // at 0x40. A new call to fixedRandom() starts over, which makes the sealed text repeatable.
  auto next = std::make_shared<std::uint8_t>(0x30);
  seams.random = [next](std::span<std::uint8_t> out) {
    for (auto& byte : out) byte = (*next)++;
    return true;
  };
  return seams;
}

// Sealing is checked three ways: the text opens again to the same key and snapshot, it matches the
// stored golden byte for byte, and a second sealing with ordinary randomness gets a different
// salt.
TEST(EnvelopeCrypto, SealsWhatItOpensAndWritesTheHostGoldenEnvelope) {
  const auto sealed = encryptWorkspaceEnvelope(snapshotWithEmptyKey(), password(), key(), fixedRandom());
  ASSERT_TRUE(std::holds_alternative<std::string>(sealed));
  const auto& text = std::get<std::string>(sealed);
  // The header bound to the ciphertext is the envelope up to `ciphertext`.
  EXPECT_EQ(text.find(R"(,"ciphertext":")"), 227u);
  const auto opened = decryptWorkspaceEnvelope(text, password(), memoised());
  ASSERT_EQ(outcome(opened), "opens");
  EXPECT_EQ(std::get<DecryptedWorkspace>(opened).key->view(), key());
  EXPECT_EQ(std::get<DecryptedWorkspace>(opened).snapshot, snapshotWithEmptyKey());
  // The interface's tests open this file; it must stay what the host writes.
  if (std::getenv("QB_WRITE_HOST_GOLDEN")) {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // comparison below asks for it.
    std::ofstream(std::string(QB_ENVELOPE_GOLDEN_DIR) + "/host-encrypted-key.json", std::ios::binary) << text;
  }
  EXPECT_EQ(text, golden("host-encrypted-key.json"));

  // These seams leave the random source at its default, unlike the fixed one above.
  const auto again = encryptWorkspaceEnvelope(snapshotWithEmptyKey(), password(), key(), memoised());
  ASSERT_TRUE(std::holds_alternative<std::string>(again));
  EXPECT_NE(json::parse(std::get<std::string>(again))["encryption"]["salt"], json::parse(text)["encryption"]["salt"]);
}

TEST(EnvelopeCrypto, RefusesWhatItCannotSeal) {
  // Each row spoils one input and keeps the others good, so the expected failure has a single
  // cause. The last three break the path to personalAI.settings at different depths: missing, a
  // number instead of an object, and an array at the root.
  const struct {
    const char* name;
    json snapshot;
    std::string password;
    std::string key;
    EnvelopeFailure expected;
  } cases[] = {
      {"a short password", snapshotWithEmptyKey(), "short", key(), EnvelopeFailure::PasswordRule},
      {"a key of another form", snapshotWithEmptyKey(), password(), "sk-other-0123456789", EnvelopeFailure::KeyForm},
      {"no personalAI", json::object(), password(), key(), EnvelopeFailure::Corrupt},
      {"settings not an object", json{{"personalAI", {{"settings", 1}}}}, password(), key(), EnvelopeFailure::Corrupt},
      {"not an object", json::array(), password(), key(), EnvelopeFailure::Corrupt},
  };
  for (const auto& c : cases) {
    const auto result = encryptWorkspaceEnvelope(c.snapshot, c.password, c.key, memoised());
    ASSERT_TRUE(std::holds_alternative<EnvelopeFailure>(result)) << c.name;
    EXPECT_EQ(std::get<EnvelopeFailure>(result), c.expected) << c.name;
  }
  json huge = snapshotWithEmptyKey();
  // The note alone fills the payload limit, one byte per 'x', so the JSON around it takes the
  // whole over.
  huge["workspace"]["note"] = std::string(qb::security::kWorkspacePayloadBytes, 'x');
  const auto tooLarge = encryptWorkspaceEnvelope(std::move(huge), password(), key(), memoised());
  ASSERT_TRUE(std::holds_alternative<EnvelopeFailure>(tooLarge));
  EXPECT_EQ(std::get<EnvelopeFailure>(tooLarge), EnvelopeFailure::TooLarge);
}

}  // namespace
