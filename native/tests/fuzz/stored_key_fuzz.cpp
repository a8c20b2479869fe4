// Arbitrary bytes through the reader of the stored AI key, as a whole record
// or spliced into one member of a valid one, against a reading of the same
// rules off nlohmann's tree: "v" exactly 1, a secret of the key form and a
// time text, each once, as members among others or as an array of three.
// Both must agree wherever the tree can be built (the host's reader skips
// at most 64 levels and takes no NUL tail), a record that is read holds
// UTF-8 the status can show, and it writes back to a record that reads as
// the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_input.hpp"
#include "protocol/json.hpp"
#include "vault/credential_state.hpp"

namespace {

using nlohmann::json;
using qb::fuzz::require;
using qb::vault::decodeStoredKey;

constexpr std::string_view kRecords[] = {
    "@",
    R"({"v":@,"secret":"sk-or-v1-abcdefgh","updated_at":"2026-01-01T00:00:00Z"})",
    R"({"v":1,"secret":@,"updated_at":"2026-01-01T00:00:00Z"})",
    R"({"v":1,"secret":"sk-or-v1-abcdefgh","updated_at":@})",
    R"({"v":1,"secret":"sk-or-v1-abcdefgh","updated_at":"t",@})",
    R"({@"v":1,"secret":"sk-or-v1-abcdefgh","updated_at":"t"})",
    R"([1,@,"t"])",
    R"([@])",
    R"({"extra":@,"v":1,"secret":"sk-or-v1-abcdefgh","updated_at":"t"})",
};

bool keyForm(const std::string& key) {
  if (key.size() < 17 || key.size() > 500 || !key.starts_with("sk-or-v1-")) return false;
  for (std::size_t i = 9; i < key.size(); ++i) {
    const char c = key[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

struct Read {
  std::string secret;
  std::string updated_at;
  bool operator==(const Read&) const = default;
};

// The rules read off the tree; none when the tree cannot stand for the
// text (too deep for the host's reader to skip, or a number too large for
// the library).
std::optional<std::optional<Read>> reference(std::string_view text) {
  int deepest = 0;
  int repeats = 0;
  int seen[3] = {0, 0, 0};
  const json::parser_callback_t note = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
      deepest = std::max(deepest, depth + 1);
    }
    if (event == json::parse_event_t::key && depth == 1) {
      const auto& name = parsed.get_ref<const std::string&>();
      const char* members[] = {"v", "secret", "updated_at"};
      for (int i = 0; i < 3; ++i) {
        if (name == members[i] && ++seen[i] > 1) ++repeats;
      }
    }
    return true;
  };
  json tree;
  try {
    tree = json::parse(text.begin(), text.end(), note);
  } catch (const json::out_of_range&) {
    return std::nullopt;  // a number past a double: still JSON, but the library will not hold it
  } catch (const json::exception&) {
    return deepest > 60 ? std::nullopt : std::optional<std::optional<Read>>(std::optional<Read>());
  }
  if (deepest > 60) return std::nullopt;
  const json* v = nullptr;
  const json* secret = nullptr;
  const json* time = nullptr;
  if (tree.is_object() && repeats == 0) {
    if (tree.contains("v")) v = &tree["v"];
    if (tree.contains("secret")) secret = &tree["secret"];
    if (tree.contains("updated_at")) time = &tree["updated_at"];
  } else if (tree.is_array() && tree.size() == 3) {
    v = &tree[0];
    secret = &tree[1];
    time = &tree[2];
  }
  if (!v || !secret || !time) return std::optional<Read>();
  if (!v->is_number_integer() || v->get<std::int64_t>() != 1 || !v->is_number_unsigned()) return std::optional<Read>();
  if (!secret->is_string() || !time->is_string() || !keyForm(secret->get<std::string>())) return std::optional<Read>();
  return std::optional<Read>(Read{secret->get<std::string>(), time->get<std::string>()});
}

bool plainText(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = qb::fuzz::splice(kRecords[data[0] % std::size(kRecords)], rest);
  const auto key = decodeStoredKey(text);
  std::optional<Read> read;
  if (key) read = Read{std::string(key->secret.view()), key->updated_at};

  if (const auto expected = reference(text)) {
    if (*expected && !qb::fuzz::acceptedWithoutNulTail(true, text)) {
      require(!read);
    } else {
      require(read == *expected);
    }
  }
  if (!read) return 0;
  require(keyForm(read->secret));
  // What the status shows of the record must be text.
  qb::protocol::Json shown = qb::protocol::Json::object();
  shown["updatedAt"] = read->updated_at;
  (void)qb::protocol::writeCompact(shown);
  if (plainText(read->updated_at)) {
    const auto again = decodeStoredKey(qb::vault::encodeStoredKey(read->secret, read->updated_at).view());
    require(again && again->secret.view() == read->secret && again->updated_at == read->updated_at);
  }
  return 0;
}
