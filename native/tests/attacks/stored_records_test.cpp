// Hostile records where the host keeps its secrets: the stored AI key and
// the vault's tombstone file, as someone who can write the store or the
// vault folder might leave them. A stored key that is not a record reads as
// no key, and the status that says so can still be written for the page; a
// tombstone file that cannot be trusted fails the revocation state with its
// own text, at once, whatever sits at its place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "protocol/json.hpp"
#include "support/fake_backend.hpp"
#include "vault/credential_state.hpp"
#include "vault/vault.hpp"

namespace {

using namespace qb::vault;
using qb::testing::FakeBackend;
using qb::testing::FakeKeyring;
namespace fs = std::filesystem;

// The same secret stands in nearly all the planted records, so a row is told apart by what
// surrounds the secret or by the fault it names.
const std::string kKey = "sk-or-v1-abcdefghijklmnopqrstuvwxyz012345";

// Opens and closes the same number of arrays, so nested(2) is "[[]]": the text stays well-formed
// JSON and depth is its one fault.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HostileStoredKey, ReadsAsNoKeyAndTheStatusStillWrites) {
  // The raw strings close around kKey so that it lands between the JSON quotes. One row writes
  // this record twice with a NUL between, so a reader that stopped at the NUL would find a whole
  // record.
  const std::string record = R"({"v":1,"secret":")" + kKey + R"(","updated_at":"2026-01-01T00:00:00Z"})";
  const struct {
    const char* what;
    // A std::string and not a C string, because one row holds a NUL in its middle. The over-long
    // secret is 9 bytes of prefix plus 492 letters, 501 in all. In the CR/LF row the raw string
    // keeps the JSON escapes, so the line break appears only once the record is parsed.
    std::string stored;
  } cases[] = {
      {"a time that is not UTF-8", R"({"v":1,"secret":")" + kKey + "\",\"updated_at\":\"\xff\xfe\"}"},
      {"a stray byte in another member", R"({"x":")" + std::string("\xc3") + R"(","v":1,"secret":")" + kKey + R"(","updated_at":"t"})"},
      {"a NUL and a second record after it", record + std::string(1, '\0') + record},
      {"a member nested 100,000 levels", R"({"x":)" + nested(100000) + R"(,"v":1,"secret":")" + kKey + R"(","updated_at":"t"})"},
      {"a secret with CR/LF", R"({"v":1,"secret":"sk-or-v1-abc\r\nX-Evil: 1","updated_at":"t"})"},
      {"a secret of 501 bytes", R"({"v":1,"secret":"sk-or-v1-)" + std::string(492, 'a') + R"(","updated_at":"t"})"},
      {"the secret as a number", R"([1,5,"t"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto keyring = std::make_shared<FakeKeyring>();
    // The record goes straight into the fake store, past the vault's own writing, since the vault
    // would not be asked before someone else changed the store.
    keyring->entries.insert_or_assign({"svc", std::string(kAiKeyEntry)}, SecretBytes(c.stored));
    auto vault = std::make_shared<CredentialVault>(
        VaultConfig{"svc", std::nullopt, true},
        [keyring](std::string_view service) { return std::make_unique<FakeBackend>(keyring, std::string(service)); });
    CredentialState state(vault);
    const CredentialStatus status = state.readCredentialStatus("openrouter");
    EXPECT_FALSE(status.configured);
    EXPECT_EQ(status.updated_at, std::nullopt);
    // A JSON writer can throw on text that is not UTF-8, so a damaged time carried into the status
    // would fail here and not where it was read.
    EXPECT_NO_THROW((void)qb::protocol::writeCompact(writeCredentialStatus(status)));
    const auto loaded = state.loadAiKey("openrouter");
    // Fatal, because std::get below throws when the variant holds anything else.
    ASSERT_TRUE(std::holds_alternative<qb::protocol::AppError>(loaded));
    EXPECT_EQ(std::get<qb::protocol::AppError>(loaded).code, qb::protocol::ErrorCode::CredentialMissing);
  }
}

class HostileTombstones : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart, and the first removal clears what an earlier process
  // with the same id left. The vault gets a subfolder, which leaves room beside it for a link's
  // target.
  HostileTombstones() {
    folder_ = fs::temp_directory_path() / ("qb-hostile-tomb-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "vault");
  }
  ~HostileTombstones() override { fs::remove_all(folder_); }

  fs::path file() const { return folder_ / "vault" / std::string(kTombstoneFile); }
  // remove_all takes a file, a pipe, a folder or a link alike, and removes a link without touching
  // what it points to. A place that is already empty is no error.
  void reset() {
    std::error_code ignored;
    fs::remove_all(file(), ignored);
  }

  fs::path folder_;
};

TEST_F(HostileTombstones, FailTheRevocationStateWithTheirOwnText) {
  constexpr const char* kCorrupt = "vault revocation state is corrupt";
  constexpr const char* kUnreadable = "vault revocation state is unreadable";
  // Three rows start from this text and spoil one thing each: it is reached through a link, padded
  // past the limit, or followed by a NUL.
  const std::string good = R"({"version":1,"revoked":{"openrouter.api-key":"2026-01-01T00:00:00Z"}})";
  // Binary mode keeps the NUL and the stray bytes as they are. The temporary stream closes at the
  // end of the statement, so the whole content is on disk before the vault looks.
  const auto write = [this](const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; };
  // Unreadable covers what is refused by its kind or size, corrupt what is read and then refused.
  // The padding is 1,048,576 spaces, harmless to JSON, so only the size is wrong there; the nested
  // row is about 200,000 bytes, well under 1 MiB, so it gets as far as the parser.
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* detail;
  } cases[] = {
      {"a pipe nobody writes to", [this] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, kUnreadable},
      {"a link to a good file elsewhere",
       [&, this] {
         std::ofstream(folder_ / "elsewhere.json") << good;
         fs::create_symlink(folder_ / "elsewhere.json", file());
       },
       kUnreadable},
      {"a folder", [this] { fs::create_directory(file()); }, kUnreadable},
      {"over 1 MiB", [&] { write(good + std::string((1 << 20), ' ')); }, kUnreadable},
      {"nested 100,000 levels",
       [&] { write(R"({"version":1,"revoked":{},"x":)" + nested(100000) + "}"); }, kCorrupt},
      {"a good file, a NUL and more after it", [&] { write(good + std::string(1, '\0') + "{"); }, kCorrupt},
      {"a name that is not UTF-8", [&] { write("{\"version\":1,\"revoked\":{\"\xff\":\"t\"}}"); }, kCorrupt},
      {"a repeated name", [&] { write(R"({"version":1,"revoked":{"a":"t","a":"u"}})"); }, kCorrupt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before planting: a pipe, a link or a folder cannot be made where the previous
    // row's entry still stands.
    reset();
    c.plant();
    auto keyring = std::make_shared<FakeKeyring>();
    CredentialVault vault(VaultConfig{"svc", folder_ / "vault", true}, [keyring](std::string_view service) {
      return std::make_unique<FakeBackend>(keyring, std::string(service));
    });
    // An ordinary blocking open of a pipe without a writer would hang the test here.
    const VaultStatus status = vault.readStatus();
    EXPECT_EQ(status.state, VaultState::Unavailable);
    EXPECT_EQ(status.detail, std::optional<std::string>(c.detail));
    EXPECT_EQ(vault.revocationState(kAiKeyEntry), Revocation::Unprotected);
    // Nothing is written into the store while the state cannot be trusted.
    EXPECT_TRUE(vault.writeEntry(kAiKeyEntry, SecretBytes(std::string_view("k"))).has_value());
    // The refusal alone would not show that the store was left untouched, so the store is looked
    // at as well.
    EXPECT_TRUE(keyring->entries.empty());
  }
}

}  // namespace
