/*
 * Carries out the commands that move an AI key between encrypted workspace files, a staging area
 * and the credential store. Staging decrypts a file and parks its key under a fresh id, which a
 * later commit consumes or an abort drops; decoding opens and stores in one call; encoding seals
 * the stored key into a file once the user has agreed. Decryption, store access and the consent
 * question run on the blocking pool. The handlers share one services object, so an id or a consent
 * from one call is there for the next.
 */
#include "security/secret_commands.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "http/in_flight.hpp"
#include "protocol/events.hpp"
#include "runtime/secure_random.hpp"

namespace qb::security {
namespace {

using bridge::Call;
using bridge::emitIgnoringFailure;
using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::Json;

constexpr std::string_view kHexDigits = "0123456789abcdef";

enum class Decision { Session, Vault, Discard, Invalid };
// Only the three exact spellings count; other text becomes Invalid, which openFile refuses. A
// missing or non-string member makes the JSON accessors throw instead.
Decision decisionOf(const Call& call) {
  const auto& text = call.input().at("rememberKey").get_ref<const std::string&>();
  if (text == "session") return Decision::Session;
  if (text == "vault") return Decision::Vault;
  if (text == "discard") return Decision::Discard;
  return Decision::Invalid;
}

// An Aborted error is answered as a cancellation, so it does not reach the page as a failure.
CommandOutcome refusal(const AppError& error) {
  return error.code == ErrorCode::Aborted ? CommandOutcome::cancelled() : CommandOutcome::failure(error);
}

// Fills in the optional services once, at installation. A consent set made per call would forget
// each answer at once.
struct Services : SecretServices {
  explicit Services(SecretServices base) : SecretServices(std::move(base)) {
    if (!consents) consents = std::make_shared<KeyExportConsents>();
    if (!clock) clock = [] { return std::chrono::system_clock::now(); };
  }
};

// What stage and decode share: the decision checked before anything else,
// then, on the blocking pool, the file decrypted under the password (which
// leaves the argument at once); a failure answers its code.
using OpenedFile = std::function<void(const Call&, Decision, DecryptedWorkspace&)>;
// On success the continuation must answer the call itself. It gets a reference to a local of the
// pool job, so it may move the key out but must not keep the reference.
void openFile(const std::shared_ptr<Services>& s, const Call& call, OpenedFile then) {
  const Decision decision = decisionOf(call);
  // The password is taken out here too, so that a refused call does not leave it in its argument.
  if (decision == Decision::Invalid) {
    (void)takeSecretArgument(call, "password");
    call.answer(CommandOutcome::failure(ErrorCode::InvalidRequest));
    return;
  }
  call.runBlocking([s, decision, then = std::move(then)](const Call& c) {
    const vault::SecretBytes password = takeSecretArgument(c, "password");
    auto opened = decryptWorkspaceEnvelope(c.input().at("envelope").get_ref<const std::string&>(), password.view(), s->envelope);
    if (auto* failure = std::get_if<EnvelopeFailure>(&opened)) {
      c.answer(CommandOutcome::failure(envelopeErrorCode(*failure)));
      return;
    }
    then(c, decision, std::get<DecryptedWorkspace>(opened));
  });
}

void stage(const std::shared_ptr<Services>& s, const Call& call) {
  openFile(s, call, [s](const Call& c, Decision decision, DecryptedWorkspace& workspace) {
    // These stay null when the file has no key or the key is discarded, so a null stageId means
    // there is nothing to commit.
    Json stageId(nullptr), keyLabel(nullptr), expiresAt(nullptr);
    if (workspace.key && decision != Decision::Discard) {
      if (!vault::hasKeyForm(workspace.key->view())) {
        c.answer(CommandOutcome::failure(ErrorCode::CredentialInvalid));
        return;
      }
      std::string id = makeStageId();
      if (id.empty()) {
        c.answer(CommandOutcome::failure(ErrorCode::Internal));
        return;
      }
      // The label is read and the id copied into the answer before both id and key are moved into
      // the staging area below.
      stageId = id;
      if (auto label = vault::aiKeyLabel(workspace.key->view())) keyLabel = *label;
      expiresAt = vault::timeText(s->clock() + vault::kStagedSecretLifetime);
      s->staged->stage(std::move(id), std::move(*workspace.key), decision == Decision::Vault);
    }
    workspace.key.reset();  // a discarded key is wiped here
    Json value = Json::object();
    value["stageId"] = std::move(stageId);
    value["snapshot"] = Json(workspace.snapshot);
    value["includesSecrets"] = workspace.includesSecrets;
    value["keyLabel"] = std::move(keyLabel);
    // Staging does not change the stored credential, so the status is only read and no event is
    // emitted.
    value["credential"] = vault::writeCredentialStatus(s->credentials->readCredentialStatus(vault::kAiProvider));
    value["expiresAt"] = std::move(expiresAt);
    c.answer(CommandOutcome::success(std::move(value)));
  });
}

void commit(const std::shared_ptr<Services>& s, const Call& call) {
  const auto id = call.input().at("stageId").get<std::string>();
  if (!http::isRequestId(id)) {  // the canonical UUID text form
    call.answer(CommandOutcome::failure(ErrorCode::InvalidRequest));
    return;
  }
  call.runBlocking([s, id](const Call& c) {
    // A malformed id was already refused as InvalidRequest; a well-formed one with no entry gives
    // NotFound. A commit repeated after a store failure therefore ends here too, and the file has
    // to be staged again.
    auto entry = s->staged->take(id);
    if (!entry) {
      c.answer(CommandOutcome::failure(ErrorCode::NotFound));
      return;
    }
    // The entry is consumed whether or not the store takes the key.
    auto outcome = s->credentials->setAiCredential(vault::kAiProvider, entry->key, entry->remember);
    entry.reset();
    if (auto* error = std::get_if<AppError>(&outcome)) {
      c.answer(refusal(*error));
      return;
    }
    const Json status = vault::writeCredentialStatus(std::get<vault::CredentialStatus>(outcome));
    // The key is already stored at this point, so a failed event must not turn the command into a
    // failure.
    emitIgnoringFailure(s->events, protocol::kCredentialStatusEvent, status);
    emitIgnoringFailure(s->events, protocol::kVaultStatusEvent, status.at("vault"));
    Json value = Json::object();
    value["credentialImported"] = true;
    value["credential"] = status;
    c.answer(CommandOutcome::success(std::move(value)));
  });
}

void abortStage(const std::shared_ptr<Services>& s, const Call& call) {
  const auto id = call.input().at("stageId").get<std::string>();
  if (!http::isRequestId(id)) {  // the canonical UUID text form
    call.answer(CommandOutcome::failure(ErrorCode::InvalidRequest));
    return;
  }
  call.runBlocking([s, id](const Call& c) {
    // The answer is success whatever the removal finds, so aborting an id twice is not an error.
    s->staged->remove(id);
    c.answer(CommandOutcome::success());
  });
}

void decode(const std::shared_ptr<Services>& s, const Call& call) {
  openFile(s, call, [s](const Call& c, Decision decision, DecryptedWorkspace& workspace) {
    bool imported = false;
    if (workspace.key && decision != Decision::Discard) {
      // The key is stored before the snapshot is answered; if the store refuses it, the page gets
      // the error and no snapshot.
      auto outcome = s->credentials->setAiCredential(vault::kAiProvider, *workspace.key, decision == Decision::Vault);
      workspace.key.reset();
      if (auto* error = std::get_if<AppError>(&outcome)) {
        c.answer(refusal(*error));
        return;
      }
      imported = true;
    }
    workspace.key.reset();
    // Read afresh because a file without a key, or with a discarded one, has no store outcome to
    // take the status from.
    const Json status = vault::writeCredentialStatus(s->credentials->readCredentialStatus(vault::kAiProvider));
    emitIgnoringFailure(s->events, protocol::kCredentialStatusEvent, status);
    Json value = Json::object();
    value["snapshot"] = Json(workspace.snapshot);
    value["credentialImported"] = imported;
    value["credential"] = status;
    c.answer(CommandOutcome::success(std::move(value)));
  });
}

void encode(const std::shared_ptr<Services>& s, const Call& call) {
  call.runBlocking([s](const Call& c) {
    // No stored key answers before the password or the snapshot is looked at.
    auto loaded = s->credentials->loadAiKey(vault::kAiProvider);
    // Taken before the load result is examined, so the argument is wiped on the error path as
    // well.
    const vault::SecretBytes password = takeSecretArgument(c, "password");
    if (auto* error = std::get_if<AppError>(&loaded)) {
      c.answer(refusal(*error));
      return;
    }
    const auto& key = std::get<vault::SecretBytes>(loaded);
    if (!meetsPasswordRule(password.view())) {
      c.answer(CommandOutcome::failure(ErrorCode::FilePassword));
      return;
    }
    // The page chose the password, so the user confirms once per password
    // that the key may leave the host inside a file.
    if (!s->consents->known(password.view())) {
      // Without a function to ask, the export is declined. A refusal is not remembered, so the
      // next attempt asks again.
      if (!s->ask_key_export || !s->ask_key_export()) {
        c.answer(CommandOutcome::cancelled());
        return;
      }
      // Remembered before sealing, so a retry after a sealing failure does not repeat the
      // question.
      s->consents->remember(password.view());
    }
    auto sealed = encryptWorkspaceEnvelope(c.input().at("snapshot"), password.view(), key.view(), s->envelope);
    if (auto* failure = std::get_if<EnvelopeFailure>(&sealed)) {
      c.answer(CommandOutcome::failure(envelopeErrorCode(*failure)));
      return;
    }
    Json value = Json::object();
    value["envelope"] = std::move(std::get<std::string>(sealed));
    value["includesSecrets"] = true;
    c.answer(CommandOutcome::success(std::move(value)));
  });
}

}  // namespace

vault::SecretBytes takeSecretArgument(const Call& call, const char* member) {
  // The call's argument is its own, shared by the call's copies only.
  auto& text = const_cast<std::string&>(call.input().at(member).get_ref<const std::string&>());
  // The copy must come before the wipe, since both work on the same text. Copies of the call share
  // that argument, so each secret can be taken only once.
  vault::SecretBytes secret(text);
  vault::wipe(text);
  return secret;
}

std::string makeStageId() {
  std::array<std::uint8_t, 16> bytes{};
  if (!runtime::fillSecureRandom(bytes)) return {};
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens fill the 36 reserved characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 15]);
  }
  return out;
}

KeyExportConsents::KeyExportConsents() {
  std::array<std::uint8_t, 32> key{};
  // Without a random key the set stays unusable and every export asks.
  if (runtime::fillSecureRandom(key)) process_key_ = vault::SecretBytes(key.data(), key.size());
  // The plain array is cleared whether or not the fill succeeded; OPENSSL_cleanse is used because
  // an ordinary clear of a dying local may be optimised away.
  OPENSSL_cleanse(key.data(), key.size());
}

// The key is fixed for the object's lifetime, so equal passwords give equal tags and can be
// compared without being kept. Mac is 32 bytes, the output size of SHA-256.
KeyExportConsents::Mac KeyExportConsents::mac(std::string_view password) const {
  Mac out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), process_key_.data(), static_cast<int>(process_key_.size()),
       reinterpret_cast<const unsigned char*>(password.data()), password.size(), out.data(), &length);
  return out;
}

bool KeyExportConsents::known(std::string_view password) {
  if (process_key_.empty()) return false;
  // Computed outside the lock: the process key does not change after construction, so the mutex
  // only has to guard the set.
  const Mac tag = mac(password);
  std::lock_guard lock(mutex_);
  return consented_.contains(tag);
}

void KeyExportConsents::remember(std::string_view password) {
  if (process_key_.empty()) return;
  const Mac tag = mac(password);
  std::lock_guard lock(mutex_);
  // Inserting a tag already present changes nothing, so two exports that both asked about one
  // password may both record it.
  consented_.insert(tag);
}

void installSecretCommands(bridge::Dispatcher& dispatcher, SecretServices services) {
  // Each handler holds a shared pointer to this one object, which keeps the state alive for as
  // long as a handler or a queued job still refers to it.
  auto s = std::make_shared<Services>(std::move(services));
  dispatcher.setHandler("secret_stage", [s](const Call& call) { stage(s, call); });
  dispatcher.setHandler("secret_commit", [s](const Call& call) { commit(s, call); });
  dispatcher.setHandler("secret_abort", [s](const Call& call) { abortStage(s, call); });
  dispatcher.setHandler("secret_decode", [s](const Call& call) { decode(s, call); });
  dispatcher.setHandler("secret_encode", [s](const Call& call) { encode(s, call); });
}

}  // namespace qb::security
