#include "bridge/command_table.hpp"

#include <array>

namespace qb::bridge {
namespace {

using K = ValueKind;

constexpr ValueSpec kString{K::String};
constexpr ValueSpec kBoolean{K::Boolean};
constexpr ValueSpec kUnsigned{K::Unsigned};
constexpr ValueSpec kAny{K::AnyJson};
constexpr ValueSpec kObject{K::Object};
constexpr ValueSpec kStringMap{K::StringMap};
constexpr ValueSpec kStrings{K::Array, {}, nullptr, &kString};

constexpr FieldSpec required(std::string_view name, ValueSpec value) { return {name, value, false}; }
constexpr FieldSpec optional(std::string_view name, ValueSpec value) { return {name, value, true}; }

template <std::size_t N>
constexpr RecordSpec record(std::string_view name, const std::array<FieldSpec, N>& fields) {
  return {name, fields};
}

constexpr ValueSpec of(const RecordSpec& r) { return {K::Record, {}, &r, nullptr}; }

// ---- close gate, menu, links
constexpr std::array<std::string_view, 3> kCloseDecisions = {"save", "discard", "cancel"};
constexpr std::array kCloseResponseFields = {
    required("requestId", kString),
    required("decision", ValueSpec{K::Enum, kCloseDecisions}),
};
constexpr RecordSpec kCloseResponse = record("CloseResponse", kCloseResponseFields);

constexpr std::array kMenuStateFields = {
    required("new", kBoolean),      required("open", kBoolean),     required("save", kBoolean),
    required("saveAs", kBoolean),   required("exportPdf", kBoolean), required("undo", kBoolean),
    required("redo", kBoolean),     required("settings", kBoolean), required("help", kBoolean),
    required("about", kBoolean),    required("signIn", kBoolean),   required("signOut", kBoolean),
};
constexpr RecordSpec kMenuState = record("MenuState", kMenuStateFields);

constexpr std::array kOpenExternalFields = {required("url", kString)};
constexpr RecordSpec kOpenExternalRequest = record("OpenExternalRequest", kOpenExternalFields);

// ---- files and recovery
constexpr std::array kFileAcceptFields = {
    required("description", kString),
    required("extensions", kStrings),
};
constexpr RecordSpec kFileAccept = record("FileAccept", kFileAcceptFields);

constexpr std::array<std::string_view, 4> kFilePurposes = {"workspace", "cargo-table", "project-json",
                                                           "pdf-import"};
constexpr ValueSpec kFileAcceptItem = of(kFileAccept);
constexpr std::array kOpenFileFields = {
    required("purpose", ValueSpec{K::Enum, kFilePurposes}),
    required("accept", ValueSpec{K::Array, {}, nullptr, &kFileAcceptItem}),
    required("maxBytes", kUnsigned),
};
constexpr RecordSpec kOpenFileRequest = record("OpenFileRequest", kOpenFileFields);

constexpr std::array kReadFileFields = {
    required("ref", kString),
    required("maxBytes", kUnsigned),
    optional("expectedDigest", kString),
};
constexpr RecordSpec kReadFileRequest = record("ReadFileRequest", kReadFileFields);

constexpr std::array kRecoveryClearFields = {required("expectedRevision", kUnsigned)};
constexpr RecordSpec kRecoveryClearRequest = record("RecoveryClearRequest", kRecoveryClearFields);

constexpr std::array kRecoveryExportFields = {required("suggestedName", kString)};
constexpr RecordSpec kRecoveryOriginalExportRequest =
    record("RecoveryOriginalExportRequest", kRecoveryExportFields);

// ---- secrets and credentials
constexpr std::array kSecretStageFields = {
    required("envelope", kString),
    required("password", kString),
    required("rememberKey", kString),  // its three values are checked by the command
};
constexpr RecordSpec kSecretStageRequest = record("SecretStageRequest", kSecretStageFields);
constexpr RecordSpec kSecretDecodeRequest = record("SecretDecodeRequest", kSecretStageFields);

constexpr std::array kStageIdFields = {required("stageId", kString)};
constexpr RecordSpec kSecretCommitRequest = record("SecretCommitRequest", kStageIdFields);
constexpr RecordSpec kSecretAbortRequest = record("SecretAbortRequest", kStageIdFields);

constexpr std::array kSecretEncodeFields = {
    required("snapshot", kAny),
    required("password", kString),
};
constexpr RecordSpec kSecretEncodeRequest = record("SecretEncodeRequest", kSecretEncodeFields);

constexpr std::array kProviderFields = {required("provider", kString)};
constexpr RecordSpec kProviderRequest = record("ProviderRequest", kProviderFields);

constexpr std::array kCredentialSetFields = {
    required("provider", kString),
    required("secret", kString),
    required("remember", kBoolean),
};
constexpr RecordSpec kCredentialSetRequest = record("CredentialSetRequest", kCredentialSetFields);

constexpr std::array kCredentialCheckFields = {
    required("provider", kString),
    required("requestId", kString),
};
constexpr RecordSpec kCredentialCheckRequest = record("CredentialCheckRequest", kCredentialCheckFields);

// ---- cloud
constexpr std::array kCloudTransportFields = {
    required("requestId", kString),     required("epoch", kUnsigned),
    required("method", kString),        required("path", kString),
    optional("query", kStringMap),      optional("organization", kString),
    optional("body", kAny),             optional("expectedActor", kString),
    required("protocol", kString),      optional("remember", kBoolean),
    optional("timeoutMs", kUnsigned),
};
constexpr RecordSpec kCloudTransportRequest = record("CloudTransportRequest", kCloudTransportFields);

constexpr std::array kRequestIdFields = {required("requestId", kString)};
constexpr RecordSpec kAbortRequest = record("AbortRequest", kRequestIdFields);

constexpr std::array kForgetFields = {required("reason", kString)};
constexpr RecordSpec kForgetRequest = record("ForgetRequest", kForgetFields);

// ---- AI
constexpr std::array kAiModelsFields = {
    required("provider", kString),
    required("requestId", kString),
};
constexpr RecordSpec kAiModelsRequest = record("AIModelsRequest", kAiModelsFields);

constexpr std::array kAiChatFields = {
    required("provider", kString),
    required("requestId", kString),
    required("kind", kString),
    required("body", kObject),
};
constexpr RecordSpec kAiChatRequest = record("AIChatRequest", kAiChatFields);
constexpr RecordSpec kAiAbortRequest = record("AIAbortRequest", kRequestIdFields);

// `input` of each command, as a value.
constexpr ValueSpec kCloseResponseInput = of(kCloseResponse);
constexpr ValueSpec kMenuStateInput = of(kMenuState);
constexpr ValueSpec kOpenExternalInput = of(kOpenExternalRequest);
constexpr ValueSpec kOpenFileInput = of(kOpenFileRequest);
constexpr ValueSpec kReadFileInput = of(kReadFileRequest);
constexpr ValueSpec kRecoveryClearInput = of(kRecoveryClearRequest);
constexpr ValueSpec kRecoveryExportInput = of(kRecoveryOriginalExportRequest);
constexpr ValueSpec kSecretStageInput = of(kSecretStageRequest);
constexpr ValueSpec kSecretCommitInput = of(kSecretCommitRequest);
constexpr ValueSpec kSecretAbortInput = of(kSecretAbortRequest);
constexpr ValueSpec kSecretDecodeInput = of(kSecretDecodeRequest);
constexpr ValueSpec kSecretEncodeInput = of(kSecretEncodeRequest);
constexpr ValueSpec kProviderInput = of(kProviderRequest);
constexpr ValueSpec kCredentialSetInput = of(kCredentialSetRequest);
constexpr ValueSpec kCredentialCheckInput = of(kCredentialCheckRequest);
constexpr ValueSpec kCloudTransportInput = of(kCloudTransportRequest);
constexpr ValueSpec kAbortInput = of(kAbortRequest);
constexpr ValueSpec kForgetInput = of(kForgetRequest);
constexpr ValueSpec kAiModelsInput = of(kAiModelsRequest);
constexpr ValueSpec kAiChatInput = of(kAiChatRequest);
constexpr ValueSpec kAiAbortInput = of(kAiAbortRequest);

using C = CommandKind;
using A = ArgumentShape;
using F = AnswerForm;

constexpr CommandSpec row(std::string_view name, C kind, F answer) { return {name, kind, A::None, answer}; }
constexpr CommandSpec row(std::string_view name, C kind, const ValueSpec& input, F answer) {
  return {name, kind, A::Input, answer, &input};
}
constexpr CommandSpec frameRow(std::string_view name, std::string_view json_body_message) {
  return {name, C::Asynchronous, A::Frame, F::Envelope, nullptr, json_body_message};
}

constexpr std::array<CommandSpec, kCommandCount> kTable = {
    row("bridge_version", C::Inline, F::Bare),
    row("platform_capabilities", C::Asynchronous, F::Bare),
    row("host_respond_close", C::Inline, kCloseResponseInput, F::Envelope),
    row("host_menu_state", C::Synchronous, kMenuStateInput, F::Envelope),
    row("host_menu_labels", C::Inline, kStringMap, F::Envelope),
    row("host_open_external", C::Synchronous, kOpenExternalInput, F::Envelope),
    row("update_status", C::Synchronous, F::Bare),
    row("update_check", C::Inline, F::Envelope),
    row("update_cancel", C::Synchronous, F::Envelope),
    row("update_install", C::Synchronous, F::Envelope),
    row("file_open", C::Asynchronous, kOpenFileInput, F::Envelope),
    row("file_read", C::Asynchronous, kReadFileInput, F::FramedEnvelope),
    frameRow("file_save", "framed body expected"),
    frameRow("file_export", "framed body expected"),
    row("recovery_read", C::Asynchronous, F::FramedBare),
    frameRow("recovery_commit", ""),
    row("recovery_clear", C::Asynchronous, kRecoveryClearInput, F::Envelope),
    row("recovery_export_original", C::Asynchronous, kRecoveryExportInput, F::Envelope),
    row("secret_stage", C::Asynchronous, kSecretStageInput, F::Envelope),
    row("secret_commit", C::Asynchronous, kSecretCommitInput, F::Envelope),
    row("secret_abort", C::Asynchronous, kSecretAbortInput, F::Envelope),
    row("secret_decode", C::Asynchronous, kSecretDecodeInput, F::Envelope),
    row("secret_encode", C::Asynchronous, kSecretEncodeInput, F::Envelope),
    row("credential_status", C::Asynchronous, kProviderInput, F::Bare),
    row("credential_set", C::Asynchronous, kCredentialSetInput, F::Envelope),
    row("credential_remove", C::Asynchronous, kProviderInput, F::Envelope),
    row("credential_check", C::Asynchronous, kCredentialCheckInput, F::Envelope),
    row("vault_status", C::Asynchronous, F::Bare),
    row("cloud_session", C::Asynchronous, F::Bare),
    row("cloud_request", C::Asynchronous, kCloudTransportInput, F::Envelope),
    row("cloud_abort", C::Asynchronous, kAbortInput, F::Envelope),
    row("cloud_forget", C::Asynchronous, kForgetInput, F::Bare),
    row("ai_models", C::Asynchronous, kAiModelsInput, F::Envelope),
    row("ai_chat", C::Asynchronous, kAiChatInput, F::Envelope),
    row("ai_abort", C::Asynchronous, kAiAbortInput, F::Envelope),
};

constexpr std::size_t countKind(C kind) {
  std::size_t n = 0;
  for (const auto& spec : kTable) n += spec.kind == kind ? 1 : 0;
  return n;
}
static_assert(countKind(C::Inline) == 4 && countKind(C::Synchronous) == 5 && countKind(C::Asynchronous) == 26);

}  // namespace

std::span<const CommandSpec> commandTable() { return kTable; }

std::optional<std::size_t> commandIndex(std::string_view name) {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].name == name) return i;
  }
  return std::nullopt;
}

const CommandSpec* findCommand(std::string_view name) {
  const auto index = commandIndex(name);
  return index ? &kTable[*index] : nullptr;
}

}  // namespace qb::bridge
