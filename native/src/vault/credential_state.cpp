/*
 * Turns an AI key into a small JSON record for the vault and back, and decides whether a key lives
 * in the vault or only in this process's memory. A session copy wins over the stored key, both
 * when a key is loaded and when status is reported. Reading a record goes from a UTF-8 check
 * through Reader and readStoredKeyMembers to the version and key-form checks, and a failure on the
 * way yields no key. The session map is touched only under session_mutex_, and that lock is
 * released before the vault is called. Setting and removing both end by reading the status afresh,
 * so the answer shows what is held afterwards.
 */
#include "vault/credential_state.hpp"

#include <cstdint>
#include <utility>

#include "runtime/utf8.hpp"

namespace qb::vault {
namespace {

using protocol::AppError;
using protocol::ErrorCode;

// The ASCII ranges are spelled out, so the answer does not depend on the locale and bytes from
// 0x80 up are refused.
bool isKeyBodyByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A small JSON reader over the stored record's bytes. It throws nothing and
// quotes nothing: the secret only ever lands in a SecretBytes.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips JSON's four whitespace characters. take, peek and atEnd call it first, so callers never
  // handle spacing themselves; inside a string, bytes are read directly and spaces are kept.
  void space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  bool atEnd() {
    space();
    return pos_ == text_.size();
  }
  // Consumes c if it is the next character after whitespace. On a mismatch only the whitespace is
  // consumed, so a caller can go on to try another character.
  bool take(char c) {
    space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Gives '\0' at the end of the text, which matches no JSON value, so callers need no separate
  // end check.
  char peek() {
    space();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  // A string's decoded bytes appended to `out` (a SecretBytes or a std::string).
  template <class Out>
  bool string(Out& out) {
    // On failure `out` may hold the part decoded so far, so callers must drop it when this returns
    // false.
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // JSON forbids raw control characters in strings; they must come as escapes. Bytes from 0x80
      // up pass through unchanged, which relies on decodeStoredKey having checked the UTF-8 first.
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(code)) return false;
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
            pos_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            // A low surrogate with no high one before it is not a character and has no valid UTF-8
            // form.
            return false;
          }
          utf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  // A number's text, checked for JSON's grammar.
  bool number(std::string_view& token) {
    space();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    if (pos_ >= text_.size() || !digit(text_[pos_])) return false;
    // A leading zero stands alone in JSON. For "01" the token is "0" and the "1" stays unread, so
    // the caller fails when it looks for a comma or a closing bracket.
    if (text_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (pos_ >= text_.size() || !digit(text_[pos_])) return false;
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size() || !digit(text_[pos_])) return false;
      while (pos_ < text_.size() && digit(text_[pos_])) ++pos_;
    }
    // The token is a view into the input, not a copy, so it is valid only as long as the text
    // given to Reader.
    token = text_.substr(start, pos_ - start);
    return true;
  }

  // Any value, read over and dropped (its strings are wiped).
  bool skip(int depth = 0) {
    // Bounds the recursion, so a deeply nested record fails instead of exhausting the stack. The
    // outermost value has depth 0, and a value at depth 65 is refused.
    if (depth > 64) return false;
    const char c = peek();
    if (c == '"') {
      SecretBytes dropped;
      return string(dropped);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      // peek has already moved past whitespace, so pos_ stands on the bracket itself.
      ++pos_;
      if (take(close)) return true;
      do {
        if (c == '{') {
          SecretBytes key;
          if (!string(key) || !take(':')) return false;
        }
        // After a comma another member or element is required, so a trailing comma as in [1,]
        // fails here or at the key above.
        if (!skip(depth + 1)) return false;
      } while (take(','));
      return take(close);
    }
    for (std::string_view word : {"true", "false", "null"}) {
      // pos_ never exceeds the text's size, so substr cannot throw. Letters following the word, as
      // in "truex", are left for the caller to trip over.
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        return true;
      }
    }
    std::string_view token;
    return number(token);
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // Reads exactly four hex digits, shifting each into the low end of `out`, so `out` must be zero
  // on entry. "20AC" gives 0x20AC.
  bool hex4(std::uint32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      out <<= 4;
      if (h >= '0' && h <= '9') out |= static_cast<std::uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') out |= static_cast<std::uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') out |= static_cast<std::uint32_t>(h - 'A' + 10);
      else return false;
    }
    return true;
  }
  // Encodes a code point in one to four bytes, the lead byte carrying the top bits and each later
  // byte six more. 0x20AC becomes E2 82 AC. Surrogates must be ruled out before the call, as
  // string() does.
  template <class Out>
  static void utf8(Out& out, std::uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<std::uint8_t>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | (code >> 6)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<std::uint8_t>(0xE0 | (code >> 12)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xF0 | (code >> 18)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Lets Reader::string fill a std::string. The text is not wiped, so it is used for member names
// and the time, never for the secret.
struct StringSink {
  std::string text;
  void push_back(unsigned char c) { text.push_back(static_cast<char>(c)); }
};

// The three members in any order among others, or the three values as an
// array; each read once.
bool readStoredKeyMembers(Reader& in, std::string_view& version, StoredKey& key) {
  bool have_v = false, have_secret = false, have_time = false;
  StringSink time;
  // Reads one member by its position: 0 the version, 1 the secret, anything else the time. Each
  // flag is set before the read, so a second occurrence fails whether it comes by name or by
  // position.
  auto value = [&](int which) {
    switch (which) {
      case 0:
        if (have_v) return false;
        have_v = true;
        return in.number(version);
      case 1:
        if (have_secret) return false;
        have_secret = true;
        return in.string(key.secret);
      default:
        if (have_time) return false;
        have_time = true;
        return in.string(time);
    }
  };
  // The array form has no names, so its order is fixed: version, secret, time, and exactly three
  // values.
  if (in.take('[')) {
    for (int which = 0; which < 3; ++which) {
      if (which > 0 && !in.take(',')) return false;
      if (!value(which)) return false;
    }
    if (!in.take(']')) return false;
  } else {
    if (!in.take('{')) return false;
    if (!in.take('}')) {
      do {
        StringSink name;
        if (!in.string(name) || !in.take(':')) return false;
        // Names are compared after decoding, so an escaped spelling of a name counts as the same
        // member and is caught as a repeat.
        if (name.text == "v") {
          if (!value(0)) return false;
        } else if (name.text == "secret") {
          if (!value(1)) return false;
        } else if (name.text == "updated_at") {
          // Unknown members are skipped, but they must still be well-formed JSON.
          if (!value(2)) return false;
        } else if (!in.skip()) {
          return false;
        }
      } while (in.take(','));
      if (!in.take('}')) return false;
    }
  }
  key.updated_at = std::move(time.text);
  // An empty object gets this far and fails on the flags. atEnd refuses anything but whitespace
  // after the record.
  return have_v && have_secret && have_time && in.atEnd();
}

// Also called for a store that is available but not persistent, which ends up as VaultUnavailable.
AppError storeStateError(const VaultStatus& status) {
  if (status.state == VaultState::Locked) return AppError(ErrorCode::VaultLocked);
  if (status.state == VaultState::Denied) return AppError(ErrorCode::VaultDenied);
  return AppError(ErrorCode::VaultUnavailable);
}

std::string_view storageName(KeyStorage storage) {
  switch (storage) {
    case KeyStorage::Vault:
      return "vault";
    case KeyStorage::Session:
      return "session";
    case KeyStorage::None:
      return "none";
  }
  return "none";
}

}  // namespace

bool hasKeyForm(std::string_view key) {
  // The length check comes first: it guarantees the text is longer than the prefix, so the substr
  // calls below stay in range.
  if (key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes) return false;
  if (key.substr(0, kProviderKeyPrefix.size()) != kProviderKeyPrefix) return false;
  for (const char c : key.substr(kProviderKeyPrefix.size()))
    if (!isKeyBodyByte(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<std::string> aiKeyLabel(std::string_view key) {
  if (!hasKeyForm(key)) return std::nullopt;
  // The shortest valid key has 17 bytes, 9 of them prefix, so the last four never overlap the
  // prefix and at least four body characters stay hidden.
  return std::string(kProviderKeyPrefix) + "\u2026" + std::string(key.substr(key.size() - 4));
}

SecretBytes encodeStoredKey(std::string_view secret, std::string_view updated_at) {
  // Both texts are plain ASCII without quotes or backslashes (the key form,
  // the time text), so they go in as they are.
  SecretBytes out;
  // The fixed pieces add up to 35 bytes, so 40 spare bytes let the record be built without the
  // buffer growing.
  out.reserve(secret.size() + updated_at.size() + 40);
  out.append(R"({"v":1,"secret":")");
  out.append(secret);
  out.append(R"(","updated_at":")");
  out.append(updated_at);
  out.append(R"("})");
  return out;
}

std::optional<StoredKey> decodeStoredKey(std::string_view bytes) {
  // The record is UTF-8 text; its time is shown to the page as it was read.
  if (!runtime::isValidUtf8(bytes)) return std::nullopt;
  Reader in(bytes);
  std::string_view version;
  StoredKey key;
  if (!readStoredKeyMembers(in, version, key)) return std::nullopt;  // `key` wipes itself
  // Compared as text, so 1.0 or 1e0 is refused although it equals 1 as a number.
  if (version != "1") return std::nullopt;
  if (!hasKeyForm(key.secret.view())) return std::nullopt;
  return key;
}

protocol::Json writeCredentialStatus(const CredentialStatus& status) {
  protocol::Json out = protocol::Json::object();
  out["provider"] = status.provider;
  out["configured"] = status.configured;
  out["storage"] = storageName(status.storage);
  // label and updatedAt are present even when empty, as null, whereas staleVaultRecord is left out
  // when there is nothing to report.
  out["label"] = status.label ? protocol::Json(*status.label) : protocol::Json(nullptr);
  out["updatedAt"] = status.updated_at ? protocol::Json(*status.updated_at) : protocol::Json(nullptr);
  out["vault"] = writeVaultStatus(status.vault);
  if (status.stale != Revocation::None)
    out["staleVaultRecord"] = status.stale == Revocation::Pending ? "pending" : "unprotected";
  return out;
}

// Three outcomes: a VaultError when the store fails, an empty optional when there is no entry or
// its record does not decode, and otherwise the key. Callers therefore see a damaged record as no
// key at all.
std::variant<std::optional<StoredKey>, VaultError> CredentialState::readStoredKey() {
  auto read = vault_->readEntry(kAiKeyEntry);
  if (auto* error = std::get_if<VaultError>(&read)) return std::move(*error);
  const auto& bytes = std::get<std::optional<SecretBytes>>(read);
  if (!bytes) return std::optional<StoredKey>();
  return decodeStoredKey(bytes->view());
}

CredentialStatus CredentialState::readCredentialStatus(std::string_view provider) {
  CredentialStatus status;
  status.provider = std::string(provider);
  // Both vault calls come before the session lock is taken, so that a slow store does not block
  // other users of the session map.
  status.vault = vault_->readStatus();
  const Revocation stale = vault_->revocationState(kAiKeyEntry);
  {
    std::lock_guard lock(session_mutex_);
    // The map's std::less<> lets find compare the view directly, without building a std::string.
    if (const auto found = session_.find(provider); found != session_.end()) {
      status.configured = true;
      status.storage = KeyStorage::Session;
      status.label = aiKeyLabel(found->second.secret.view());
      status.updated_at = found->second.updated_at;
      status.stale = stale;
      return status;
    }
  }
  auto stored = readStoredKey();
  if (auto* key = std::get_if<std::optional<StoredKey>>(&stored); key != nullptr && key->has_value()) {
    status.configured = true;
    status.storage = KeyStorage::Vault;
    status.label = aiKeyLabel((*key)->secret.view());
    status.updated_at = (*key)->updated_at;
    return status;
  }
  status.stale = stale;
  return status;
}

std::variant<CredentialStatus, AppError> CredentialState::setAiCredential(std::string_view provider,
                                                                          const SecretBytes& secret, bool remember) {
  if (provider != kAiProvider) return AppError(ErrorCode::InvalidRequest);
  // Must precede encodeStoredKey, which inserts the secret without escaping and relies on the key
  // form for that.
  if (!hasKeyForm(secret.view())) return AppError(ErrorCode::CredentialInvalid);
  const std::string now = vault_->now();
  if (remember) {
    const VaultStatus store = vault_->readStatus();
    // Leaves before anything has changed: an earlier session copy and the stored record both stay
    // as they were.
    if (store.state != VaultState::Available || !store.persistent) return storeStateError(store);
    const SecretBytes blob = encodeStoredKey(secret.view(), now);
    // The session copy is erased only after the write succeeds. Were it erased first, a failed
    // write would lose a key that still worked.
    if (auto error = vault_->writeEntry(kAiKeyEntry, blob)) return vaultErrorCode(*error);
    std::lock_guard lock(session_mutex_);
    session_.erase(std::string(provider));  // the copy wipes itself
  } else {
    // A refused deletion leaves a tombstone, which the status shows.
    (void)vault_->deleteEntry(kAiKeyEntry);
    std::lock_guard lock(session_mutex_);
    // Replaces an earlier copy, whose bytes SecretBytes wipes on assignment.
    session_.insert_or_assign(std::string(provider), SessionKey{secret, now});
  }
  return readCredentialStatus(provider);
}

std::variant<CredentialStatus, AppError> CredentialState::removeAiCredential(std::string_view provider) {
  if (provider != kAiProvider) return AppError(ErrorCode::InvalidRequest);
  {
    // The block ends the lock before the vault is called. Erasing a provider without a session
    // copy does nothing, so removal can be repeated.
    std::lock_guard lock(session_mutex_);
    session_.erase(std::string(provider));
  }
  (void)vault_->deleteEntry(kAiKeyEntry);
  return readCredentialStatus(provider);
}

std::variant<SecretBytes, AppError> CredentialState::loadAiKey(std::string_view provider) {
  if (provider != kAiProvider) return AppError(ErrorCode::InvalidRequest);
  {
    // Only the session lock: a store call that hangs must not hold up a
    // key that lives in memory.
    std::lock_guard lock(session_mutex_);
    // The secret is copied while the lock is held, so the caller's copy outlives a later change to
    // the map.
    if (const auto found = session_.find(provider); found != session_.end()) return found->second.secret;
  }
  auto stored = readStoredKey();
  // A store failure keeps its own error code; only a missing or undecodable record becomes
  // CredentialMissing.
  if (auto* error = std::get_if<VaultError>(&stored)) return vaultErrorCode(*error);
  auto& key = std::get<std::optional<StoredKey>>(stored);
  if (!key) return AppError(ErrorCode::CredentialMissing);
  return std::move(key->secret);
}

}  // namespace qb::vault
