#include "security/envelope_crypto.hpp"

#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "runtime/secure_random.hpp"
#include "security/base64.hpp"
#include "security/workspace_envelope.hpp"
#include "vault/credential_state.hpp"

namespace qb::security {
namespace {

using nlohmann::json;
using protocol::ErrorCode;

constexpr std::size_t kMinPasswordUnits = 8;
constexpr std::size_t kMaxPasswordUnits = 1024;
constexpr std::size_t kSaltChars = 24;
constexpr std::size_t kIvChars = 16;

// The derived key, zeroed on every path out.
struct FileKey {
  std::array<std::uint8_t, kFileKeyBytes> bytes{};
  FileKey() = default;
  FileKey(const FileKey&) = delete;
  FileKey& operator=(const FileKey&) = delete;
  ~FileKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherContext {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free};
};

// The additional data: the header in its one canonical order, rebuilt from
// the values, never taken from a file's bytes. Every value is plain ASCII
// without quotes (base64 and fixed words), so nothing needs escaping.
std::string headerText(bool includesSecrets, std::string_view salt, std::string_view iv) {
  std::string out = R"({"format":")";
  out += kWorkspaceFileFormat;
  out += R"(","schemaVersion":1,"includesSecrets":)";
  out += includesSecrets ? "true" : "false";
  out += R"(,"encryption":{"algorithm":"AES-GCM","kdf":"PBKDF2","hash":"SHA-256","iterations":600000,"salt":")";
  out += salt;
  out += R"(","iv":")";
  out += iv;
  out += R"("}})";
  return out;
}

bool derive(const EnvelopeSeams& seams, std::string_view password, std::span<const std::uint8_t> salt, FileKey& key) {
  return seams.derive ? seams.derive(password, salt, key.bytes) : deriveFileKey(password, salt, key.bytes);
}

bool isString(const json& object, const char* name, std::string_view value) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// Zeroes a string inside a parsed document before the document lets it go.
void wipeString(json& value) {
  if (value.is_string()) vault::wipe(value.get_ref<std::string&>());
}

// The JSON text of a value, compact, members in byte order, in a buffer that
// is wiped on release (the plaintext holds the key).
std::optional<vault::SecretBytes> compactText(const json& value) {
  std::vector<char, vault::CleansingAllocator<char>> out;
  try {
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                              nlohmann::detail::error_handler_t::strict);
    writer.dump(value, false, false, 0);
  } catch (const json::exception&) {
    return std::nullopt;
  }
  return vault::SecretBytes(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

}  // namespace

ErrorCode envelopeErrorCode(EnvelopeFailure failure) {
  switch (failure) {
    case EnvelopeFailure::Corrupt:
      return ErrorCode::FileCorrupt;
    case EnvelopeFailure::Unsupported:
      return ErrorCode::FileUnsupported;
    case EnvelopeFailure::TooLarge:
      return ErrorCode::FileTooLarge;
    case EnvelopeFailure::PasswordRule:
    case EnvelopeFailure::NotAuthentic:
      return ErrorCode::FilePassword;
    case EnvelopeFailure::KeyForm:
      return ErrorCode::CredentialInvalid;
    case EnvelopeFailure::Internal:
      break;
  }
  return ErrorCode::Internal;
}

bool meetsPasswordRule(std::string_view password) {
  std::size_t units = 0;
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) units += 1;
    else if (byte < 0xC0) continue;  // a continuation byte
    else if (byte < 0xF0) units += 1;
    else units += 2;  // outside the Basic Multilingual Plane: a surrogate pair
  }
  return units >= kMinPasswordUnits && units <= kMaxPasswordUnits;
}

bool deriveFileKey(std::string_view password, std::span<const std::uint8_t> salt, std::span<std::uint8_t> key) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                           static_cast<int>(kKdfIterations), EVP_sha256(), static_cast<int>(key.size()), key.data()) == 1;
}

std::variant<DecryptedWorkspace, EnvelopeFailure> decryptWorkspaceEnvelope(std::string_view bytes,
                                                                           std::string_view password,
                                                                           const EnvelopeSeams& seams) {
  if (bytes.size() > kWorkspaceFileBytes) return EnvelopeFailure::TooLarge;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const json envelope = json::parse(bytes, nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) return EnvelopeFailure::Corrupt;

  const auto version = envelope.find("schemaVersion");
  if (version == envelope.end()) return EnvelopeFailure::Corrupt;
  if (!version->is_number_integer() || *version != 1) return EnvelopeFailure::Unsupported;

  if (envelope.size() != 5 || !isString(envelope, "format", kWorkspaceFileFormat)) return EnvelopeFailure::Corrupt;
  const auto secrets = envelope.find("includesSecrets");
  const auto encryption = envelope.find("encryption");
  const auto ciphertext = envelope.find("ciphertext");
  if (secrets == envelope.end() || !secrets->is_boolean() || encryption == envelope.end() || !encryption->is_object() ||
      ciphertext == envelope.end() || !ciphertext->is_string()) {
    return EnvelopeFailure::Corrupt;
  }
  const json& crypto = *encryption;
  const auto iterations = crypto.find("iterations");
  const auto saltText = crypto.find("salt");
  const auto ivText = crypto.find("iv");
  if (crypto.size() != 6 || !isString(crypto, "algorithm", "AES-GCM") || !isString(crypto, "kdf", "PBKDF2") ||
      !isString(crypto, "hash", "SHA-256") || iterations == crypto.end() || !iterations->is_number_unsigned() ||
      *iterations != kKdfIterations || saltText == crypto.end() || !saltText->is_string() || ivText == crypto.end() ||
      !ivText->is_string()) {
    return EnvelopeFailure::Corrupt;
  }
  const auto& sealedText = ciphertext->get_ref<const std::string&>();
  const auto& salt = saltText->get_ref<const std::string&>();
  const auto& iv = ivText->get_ref<const std::string&>();
  if (sealedText.size() < kMinCiphertextChars || sealedText.size() > kWorkspaceFileBytes || salt.size() != kSaltChars ||
      iv.size() != kIvChars) {
    return EnvelopeFailure::Corrupt;
  }
  auto saltBytes = decodeBase64(salt);
  auto ivBytes = decodeBase64(iv);
  auto sealed = decodeBase64(sealedText);
  if (!saltBytes || !ivBytes || !sealed || saltBytes->size() != kSaltBytes || ivBytes->size() != kIvBytes ||
      sealed->size() < kTagBytes || sealed->size() > kWorkspacePayloadBytes + kTagBytes) {
    return EnvelopeFailure::Corrupt;
  }
  if (!meetsPasswordRule(password)) return EnvelopeFailure::PasswordRule;

  FileKey key;
  if (!derive(seams, password, {saltBytes->data(), saltBytes->size()}, key)) return EnvelopeFailure::Internal;
  const bool includesSecrets = secrets->get<bool>();
  const std::string header = headerText(includesSecrets, salt, iv);

  const std::size_t bodySize = sealed->size() - kTagBytes;
  // Decrypted in place: the buffer that held the ciphertext now holds the
  // plaintext and is wiped on release.
  auto* body = const_cast<std::uint8_t*>(sealed->data());
  std::array<std::uint8_t, kTagBytes> tag{};
  std::copy_n(sealed->data() + bodySize, kTagBytes, tag.begin());
  CipherContext cipher;
  int written = 0;
  int finalWritten = 0;
  bool ok = cipher.ctx && EVP_DecryptInit_ex(cipher.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvBytes), nullptr) == 1 &&
            EVP_DecryptInit_ex(cipher.ctx.get(), nullptr, nullptr, key.bytes.data(), ivBytes->data()) == 1 &&
            EVP_DecryptUpdate(cipher.ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(header.data()),
                              static_cast<int>(header.size())) == 1 &&
            EVP_DecryptUpdate(cipher.ctx.get(), body, &written, body, static_cast<int>(bodySize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1;
  if (!ok) return EnvelopeFailure::Internal;
  // The final step compares the tag in constant time.
  if (EVP_DecryptFinal_ex(cipher.ctx.get(), body + written, &finalWritten) != 1) return EnvelopeFailure::NotAuthentic;

  const std::string_view plaintext(reinterpret_cast<const char*>(body), bodySize);
  json snapshot = json::parse(plaintext, nullptr, false);
  sealed.reset();  // the plaintext, wiped
  if (snapshot.is_discarded() || !snapshot.is_object()) return EnvelopeFailure::Corrupt;
  const auto ai = snapshot.find("personalAI");
  if (ai == snapshot.end() || !ai->is_object()) return EnvelopeFailure::Corrupt;
  const auto settings = ai->find("settings");
  if (settings == ai->end() || !settings->is_object()) return EnvelopeFailure::Corrupt;

  DecryptedWorkspace result;
  result.includesSecrets = includesSecrets;
  const auto apiKey = settings->find("apiKey");
  if (apiKey != settings->end()) {
    if (!apiKey->is_string()) return EnvelopeFailure::Corrupt;
    auto& text = apiKey->get_ref<std::string&>();
    if (!text.empty()) result.key.emplace(text);
    vault::wipe(text);
  }
  if (result.key.has_value() != includesSecrets) return EnvelopeFailure::Corrupt;
  if (result.key && !vault::hasKeyForm(result.key->view())) return EnvelopeFailure::KeyForm;
  (*settings)["apiKey"] = "";
  result.snapshot = std::move(snapshot);
  return result;
}

std::variant<std::string, EnvelopeFailure> encryptWorkspaceEnvelope(json snapshot, std::string_view password,
                                                                    std::string_view key, const EnvelopeSeams& seams) {
  if (!meetsPasswordRule(password)) return EnvelopeFailure::PasswordRule;
  if (!vault::hasKeyForm(key)) return EnvelopeFailure::KeyForm;
  if (!snapshot.is_object()) return EnvelopeFailure::Corrupt;
  const auto ai = snapshot.find("personalAI");
  if (ai == snapshot.end() || !ai->is_object()) return EnvelopeFailure::Corrupt;
  const auto settings = ai->find("settings");
  if (settings == ai->end() || !settings->is_object()) return EnvelopeFailure::Corrupt;
  if (const auto old = settings->find("apiKey"); old != settings->end()) wipeString(*old);
  (*settings)["apiKey"] = std::string(key);
  auto plaintext = compactText(snapshot);
  wipeString((*settings)["apiKey"]);
  if (!plaintext) return EnvelopeFailure::Corrupt;
  if (plaintext->size() > kWorkspacePayloadBytes) return EnvelopeFailure::TooLarge;

  std::array<std::uint8_t, kSaltBytes> saltBytes{};
  std::array<std::uint8_t, kIvBytes> ivBytes{};
  const auto fill = [&](std::span<std::uint8_t> out) {
    return seams.random ? seams.random(out) : runtime::fillSecureRandom(out);
  };
  if (!fill(saltBytes) || !fill(ivBytes)) return EnvelopeFailure::Internal;
  const std::string salt = encodeBase64(saltBytes);
  const std::string iv = encodeBase64(ivBytes);
  FileKey fileKey;
  if (!derive(seams, password, saltBytes, fileKey)) return EnvelopeFailure::Internal;
  const std::string header = headerText(true, salt, iv);

  std::vector<std::uint8_t> sealed(plaintext->size() + kTagBytes);
  CipherContext cipher;
  int written = 0;
  int finalWritten = 0;
  const bool ok =
      cipher.ctx && EVP_EncryptInit_ex(cipher.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kIvBytes), nullptr) == 1 &&
      EVP_EncryptInit_ex(cipher.ctx.get(), nullptr, nullptr, fileKey.bytes.data(), ivBytes.data()) == 1 &&
      EVP_EncryptUpdate(cipher.ctx.get(), nullptr, &written, reinterpret_cast<const unsigned char*>(header.data()),
                        static_cast<int>(header.size())) == 1 &&
      EVP_EncryptUpdate(cipher.ctx.get(), sealed.data(), &written, plaintext->data(), static_cast<int>(plaintext->size())) ==
          1 &&
      EVP_EncryptFinal_ex(cipher.ctx.get(), sealed.data() + written, &finalWritten) == 1 &&
      EVP_CIPHER_CTX_ctrl(cipher.ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          sealed.data() + plaintext->size()) == 1;
  plaintext.reset();
  if (!ok) return EnvelopeFailure::Internal;

  std::string envelope = header;
  envelope.pop_back();
  envelope += R"(,"ciphertext":")";
  envelope += encodeBase64(sealed);
  envelope += R"("})";
  if (envelope.size() > kWorkspaceFileBytes) return EnvelopeFailure::TooLarge;
  return envelope;
}

}  // namespace qb::security
