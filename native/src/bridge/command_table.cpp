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

// How each command's argument arrives and how it is answered are the
// contract's; a name the contract does not declare, or a form this table
// cannot carry, stops the build here.
constexpr const protocol::ContractCommand& declared(std::string_view name) {
  for (const auto& command : protocol::kContractCommands) {
    if (command.name == name) return command;
  }
  throw "a command the contract does not declare";
}

constexpr A argumentShape(std::string_view text) {
  if (text == "none") return A::None;
  if (text == "input") return A::Input;
  if (text == "frame") return A::Frame;
  throw "an argument form the host does not know";
}

constexpr F answerForm(std::string_view text) {
  if (text == "envelope") return F::Envelope;
  if (text == "bare") return F::Bare;
  if (text == "framed-envelope") return F::FramedEnvelope;
  if (text == "framed-bare") return F::FramedBare;
  throw "an answer form the host does not know";
}

constexpr CommandSpec row(std::string_view name, C kind, const ValueSpec* input = nullptr,
                          std::string_view json_body_message = {}) {
  const auto& command = declared(name);
  const A argument = argumentShape(command.argument);
  if ((argument == A::Input) != (input != nullptr)) throw "a command's input record and its argument form disagree";
  return {name, kind, argument, answerForm(command.answer), input, json_body_message};
}
constexpr CommandSpec row(std::string_view name, C kind, const ValueSpec& input) { return row(name, kind, &input); }
constexpr CommandSpec frameRow(std::string_view name, std::string_view json_body_message) {
  const CommandSpec spec = row(name, C::Asynchronous, nullptr, json_body_message);
  if (spec.argument != A::Frame) throw "a frame command the contract does not take a frame for";
  return spec;
}

// In the contract file's order (the contract test compares it).
constexpr std::array<CommandSpec, kCommandCount> kTable = {
    row("bridge_version", C::Inline),
    row("platform_capabilities", C::Asynchronous),
    row("host_respond_close", C::Inline, kCloseResponseInput),
    row("host_menu_state", C::Synchronous, kMenuStateInput),
    row("host_menu_labels", C::Inline, kStringMap),
    row("host_open_external", C::Synchronous, kOpenExternalInput),
    row("update_status", C::Synchronous),
    row("update_check", C::Inline),
    row("update_cancel", C::Synchronous),
    row("update_install", C::Synchronous),
    row("file_open", C::Asynchronous, kOpenFileInput),
    row("file_read", C::Asynchronous, kReadFileInput),
    frameRow("file_save", "framed body expected"),
    frameRow("file_export", "framed body expected"),
    row("recovery_read", C::Asynchronous),
    frameRow("recovery_commit", ""),
    row("recovery_clear", C::Asynchronous, kRecoveryClearInput),
    row("recovery_export_original", C::Asynchronous, kRecoveryExportInput),
    row("secret_stage", C::Asynchronous, kSecretStageInput),
    row("secret_commit", C::Asynchronous, kSecretCommitInput),
    row("secret_abort", C::Asynchronous, kSecretAbortInput),
    row("secret_decode", C::Asynchronous, kSecretDecodeInput),
    row("secret_encode", C::Asynchronous, kSecretEncodeInput),
    row("credential_status", C::Asynchronous, kProviderInput),
    row("credential_set", C::Asynchronous, kCredentialSetInput),
    row("credential_remove", C::Asynchronous, kProviderInput),
    row("credential_check", C::Asynchronous, kCredentialCheckInput),
    row("vault_status", C::Asynchronous),
    row("cloud_session", C::Asynchronous),
    row("cloud_request", C::Asynchronous, kCloudTransportInput),
    row("cloud_abort", C::Asynchronous, kAbortInput),
    row("cloud_forget", C::Asynchronous, kForgetInput),
    row("ai_models", C::Asynchronous, kAiModelsInput),
    row("ai_chat", C::Asynchronous, kAiChatInput),
    row("ai_abort", C::Asynchronous, kAiAbortInput),
};

constexpr std::size_t countKind(C kind) {
  std::size_t n = 0;
  for (const auto& spec : kTable) n += spec.kind == kind ? 1 : 0;
  return n;
}
constexpr bool namesAreUnique() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    if (kTable[i].name.empty()) return false;  // a row left out
    for (std::size_t j = i + 1; j < kTable.size(); ++j) {
      if (kTable[i].name == kTable[j].name) return false;
    }
  }
  return true;
}
// Every row is declared and none twice, and there are as many rows as
// declared commands: the table holds exactly the contract's commands.
static_assert(namesAreUnique());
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
