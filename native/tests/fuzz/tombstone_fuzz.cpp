// Arbitrary bytes as the vault's tombstone file, whole or spliced into one
// member of a valid file, against a reading of the same rules off
// nlohmann's tree: a version from 0 to 255 (only 1 is read), an object of
// names to time texts, as members among others or as an array of the two;
// a repeated key anywhere spoils it. A file that is refused leaves every
// entry unprotected with the fault's own text and is never rewritten; one
// that is read hides exactly its names, and after a retry in which the
// store deletes some entries the file holds exactly the others, each with
// its time as it was read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "vault/vault.hpp"

namespace {

using namespace qb::vault;
using qb::fuzz::require;
namespace fs = std::filesystem;
using Names = std::map<std::string, std::string>;

constexpr std::string_view kRecords[] = {
    "@",
    R"({"version":@,"revoked":{"openrouter.api-key":"2026-01-01T00:00:00Z"}})",
    R"({"version":1,"revoked":@})",
    R"({"version":1,"revoked":{"openrouter.api-key":@,"cloud.session-jar":"t"}})",
    R"({"version":1,"revoked":{@:"t"}})",
    R"({"version":1,"revoked":{"a":"t"},@})",
    R"([1,{"ab":@}])",
    R"([@])",
};

constexpr std::string_view kCorrupt = "vault revocation state is corrupt";
constexpr std::string_view kUnsupported = "vault revocation state version is unsupported";

// The store deletes entries whose names have an even number of bytes and
// refuses the others.
class ChoosyStore final : public CredentialBackend {
 public:
  VaultStatus info() override { return {VaultBackend::SecretService, VaultState::Available, true, std::nullopt}; }
  std::variant<std::optional<SecretBytes>, VaultError> get(std::string_view) override {
    return std::optional<SecretBytes>();
  }
  std::optional<VaultError> set(std::string_view, const SecretBytes&) override { return std::nullopt; }
  std::optional<VaultError> remove(std::string_view name) override {
    if (name.size() % 2 == 0) return std::nullopt;
    return VaultError{VaultError::Kind::Denied, {}};
  }
};

// The names and times, or the fault's text.
std::variant<Names, std::string_view> reference(std::string_view text) {
  bool repeated = false;
  std::vector<std::set<std::string>> open;
  const nlohmann::json::parser_callback_t note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) open.emplace_back();
    if (event == Event::object_end) open.pop_back();
    if (event == Event::key && !open.back().insert(parsed.get<std::string>()).second) repeated = true;
    return true;
  };
  const auto tree = nlohmann::json::parse(text.begin(), text.end(), note, false);
  if (tree.is_discarded() || repeated || !qb::fuzz::acceptedWithoutNulTail(true, text)) return kCorrupt;
  nlohmann::json version, revoked;
  if (tree.is_object() && tree.contains("version") && tree.contains("revoked")) {
    version = tree["version"];
    revoked = tree["revoked"];
  } else if (tree.is_array() && tree.size() == 2) {
    version = tree[0];
    revoked = tree[1];
  } else {
    return kCorrupt;
  }
  if (!version.is_number_integer() || version.get<std::int64_t>() < 0 || version.get<std::int64_t>() > 255 ||
      (version.is_number_unsigned() && version.get<std::uint64_t>() > 255)) {
    return kCorrupt;
  }
  if (!revoked.is_object()) return kCorrupt;
  Names out;
  for (const auto& [name, when] : revoked.items()) {
    if (!when.is_string()) return kCorrupt;
    out.emplace(name, when.get<std::string>());
  }
  if (version.get<std::int64_t>() != 1) return kUnsupported;
  return out;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path folder = [] {
    char name[] = "/tmp/qb-tombstone-fuzz-XXXXXX";
    require(::mkdtemp(name) != nullptr);
    std::atexit([] { std::error_code ignored; fs::remove_all(folder, ignored); });
    return fs::path(name);
  }();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = qb::fuzz::splice(kRecords[data[0] % std::size(kRecords)], rest);
  if (text.size() > (1 << 20)) return 0;
  const fs::path file = folder / std::string(kTombstoneFile);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  CredentialVault vault(VaultConfig{"svc", folder, true},
                        [](std::string_view) { return std::make_unique<ChoosyStore>(); });
  const auto expected = reference(text);
  if (const auto* fault = std::get_if<std::string_view>(&expected)) {
    require(vault.revocationState(kAiKeyEntry) == Revocation::Unprotected);
    const VaultStatus status = vault.readStatus();
    require(status.state == VaultState::Unavailable && status.detail == std::string(*fault));
    require(contents(file) == text);
    return 0;
  }
  const Names& names = std::get<Names>(expected);
  for (const auto& [name, when] : names) require(vault.revocationState(name) == Revocation::Pending);
  if (!names.contains("never.revoked")) require(vault.revocationState("never.revoked") == Revocation::None);
  require(vault.readStatus().state == VaultState::Available);
  Names kept;
  for (const auto& [name, when] : names) {
    if (name.size() % 2 == 1) kept.emplace(name, when);
    require(vault.revocationState(name) == (name.size() % 2 == 1 ? Revocation::Pending : Revocation::None));
  }
  if (kept.size() == names.size()) {
    require(contents(file) == text);  // nothing cleared: not rewritten
  } else if (kept.empty()) {
    require(!fs::exists(file));
  } else {
    const auto again = reference(contents(file));
    require(std::holds_alternative<Names>(again) && std::get<Names>(again) == kept);
  }
  return 0;
}
