#include "app/file_write_commands.hpp"

#include <string>
#include <utility>

#include "files/file_save.hpp"
#include "security/workspace_envelope.hpp"

namespace qb::app {

using bridge::Call;
using protocol::CommandOutcome;

namespace {

files::WorkspaceFileKind workspaceFileKind(std::span<const std::uint8_t> bytes) {
  const auto state = security::inspectWorkspaceEnvelope(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const auto* envelope = std::get_if<security::EnvelopeState>(&state);
  if (envelope == nullptr) return files::WorkspaceFileKind::NotAWorkspaceFile;
  return envelope->includesSecrets ? files::WorkspaceFileKind::WithSealedKey : files::WorkspaceFileKind::WithoutKey;
}

template <class Result>
CommandOutcome outcomeOf(const std::variant<Result, files::DialogCancelled, files::FileError>& outcome) {
  if (const auto* result = std::get_if<Result>(&outcome)) return CommandOutcome::success(result->toJson());
  if (std::holds_alternative<files::DialogCancelled>(outcome)) return CommandOutcome::cancelled();
  return CommandOutcome::failure(files::appErrorOf(std::get<files::FileError>(outcome)));
}

}  // namespace

CommandOutcome fileCommandOutcome(const files::ExportOutcome& outcome) { return outcomeOf(outcome); }

void installFileWriteCommands(bridge::Dispatcher& dispatcher, std::shared_ptr<files::FileService> files,
                              std::shared_ptr<files::DialogRunner> dialogs, storage::FsOps& ops) {
  dispatcher.setHandler("file_export", [files, dialogs, &ops](const Call& call) {
    call.runBlocking([files, dialogs, &ops](const Call& c) {
      const auto& head = c.input();
      const auto& content = head.at("content");
      // Every check of the content comes before the dialog, so a refused
      // export never holds the dialog gate.
      auto checked = files::checkExportContent(content.at("kind").get_ref<const std::string&>(),
                                               content.at("mediaType").get_ref<const std::string&>(), c.payload());
      if (const auto* error = std::get_if<files::FileError>(&checked)) {
        c.answer(CommandOutcome::failure(files::appErrorOf(*error)));
        return;
      }
      const auto& kind = std::get<files::ExportKindInfo>(checked);
      // A workspace file with the sealed key exported as JSON is as private as a saved one.
      const bool sealed = kind.kind == files::ExportKind::Json &&
                          workspaceFileKind(c.payload()) == files::WorkspaceFileKind::WithSealedKey;
      c.answer(outcomeOf(files::exportThroughDialog(*files, *dialogs, kind.label, kind.extension,
                                                    head.at("suggestedName").get_ref<const std::string&>(),
                                                    c.payload(), ops, storage::privateWhen(sealed))));
    });
  });
  dispatcher.setHandler("file_save", [files, dialogs, &ops](const Call& call) {
    call.runBlocking([files, dialogs, &ops](const Call& c) {
      const auto request = files::SaveRequest::fromHead(c.input());
      c.answer(outcomeOf(files::saveWorkspace(*files, *dialogs, workspaceFileKind, request, c.payload(), ops)));
    });
  });
}

}  // namespace qb::app
