/*
 * Saves workspace text in one of two ways after shared checks of content type, size and workspace
 * format. For a registered handle, saveExisting takes a write lease, compares digests, replaces
 * the file and gives the new snapshot back to the registry. Otherwise saveNew asks for a path,
 * writes through writeChosenFile and registers a workspace handle, so the next save can take the
 * first way. The write options are chosen once, in saveWorkspace, and hold for both.
 */
#include "files/file_save.hpp"

#include <string_view>

#include "files/safe_names.hpp"
#include "runtime/hex.hpp"
#include "storage/file_io.hpp"

namespace qb::files {
namespace {

using Code = protocol::ErrorCode;

constexpr std::string_view kWorkspaceExtension = "quillabrandt";

bool isLowerHexDigest(std::string_view text) {
  // The length is tested as well as the alphabet: 64 digits spell the 32 bytes of a digest.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

SaveOutcome saveExisting(FileService& service, const SaveRequest::Existing& target,
                         std::span<const std::uint8_t> payload, const storage::WriteOptions& options, storage::FsOps& ops) {
  auto begun = service.beginHandleWrite(target.ref);
  if (const auto* failure = std::get_if<storage::FileFailure>(&begun)) {
    // Locked means another save holds this handle. The other failure, UnknownHandle, covers a ref
    // that is not registered or belongs to an import or export.
    return *failure == storage::FileFailure::Locked ? FileError{Code::FileLocked, nullptr, ""}
                                           : FileError{Code::InvalidRequest, nullptr, ""};
  }
  // Finishes on every path, a throw included, so the handle never stays busy.
  auto& lease = std::get<FileService::WriteLease>(begun);
  // Finishing the lease touches only its service pointer and the registry, so entry.path can still
  // be read for the answer afterwards.
  const FileHandleEntry& entry = lease.entry();
  // A workspace opened from a .json file is never overwritten.
  if (pathExtensionLower(entry.path) != kWorkspaceExtension) return FileError{Code::InvalidExtension, nullptr, ""};
  // This compares what the caller believes with what the registry holds, before anything is
  // written. A malformed digest counts as a mismatch, and without an expectation the step is
  // skipped.
  if (target.expected_digest && (!isLowerHexDigest(*target.expected_digest) ||
                                 *target.expected_digest != runtime::lowerHex(entry.snapshot.digest))) {
    return FileError{Code::FileChanged, nullptr, ""};
  }
  // Passing the registered snapshot extends the check to the disk: a file that another program
  // changed since then is refused, not overwritten.
  const storage::WriteOutcome outcome = storage::atomicReplace(ops, entry.path, payload, entry.snapshot, options);
  // The file holds the new bytes once `written` is set, even when the
  // folder flush after the rename failed: the next save must verify
  // against them.
  lease.finish(outcome.written);
  if (outcome.failure) return fileFailureError(*outcome.failure);
  // The answer is built from the new snapshot, because the one in `entry` still describes the old
  // content. The caller needs the new digest as its next expectation.
  return SaveResult{describeHandle(target.ref, entry.path, *outcome.written), true};
}

SaveOutcome saveNew(FileService& service, DialogRunner& dialogs, const SaveRequest::New& target,
                    std::span<const std::uint8_t> payload, const storage::WriteOptions& options, storage::FsOps& ops) {
  // Only the verdict is used; the dialog gets the constant extension. ".QUILLABRANDT" passes after
  // normalising, while "json" anywhere in the list refuses the save.
  auto normal = normalizeAccept({target.accept}, {std::string(kWorkspaceExtension)});
  if (auto* error = std::get_if<FileError>(&normal)) return std::move(*error);
  const std::string label = cleanFilterLabel(target.accept.description, "Quillabrandt workspace");
  auto chosen = dialogs.choose(
      saveDialog(label, kWorkspaceExtension, sanitizeFileName(target.suggested_name, kWorkspaceExtension, "workspace")));
  if (auto* error = std::get_if<FileError>(&chosen)) return std::move(*error);
  const auto& path = std::get<std::optional<std::string>>(chosen);
  if (!path) return DialogCancelled{};

  auto written = writeChosenFile(ops, *path, kWorkspaceExtension, payload, options);
  if (auto* error = std::get_if<FileError>(&written)) return std::move(*error);
  auto& file = std::get<DialogWrite>(written);
  // The cap stored here limits later reads through the handle, and the Workspace class is what
  // lets beginWrite accept it.
  auto ref = service.registerHandle({file.path, file.snapshot, kWorkspaceFileBytes, HandleClass::Workspace});
  if (std::holds_alternative<storage::FileFailure>(ref)) return FileError{Code::FileLocked, nullptr, ""};
  return SaveResult{describeHandle(std::get<std::string>(ref), file.path, file.snapshot), file.replaced};
}

}  // namespace

SaveRequest SaveRequest::fromHead(const nlohmann::json& head) {
  SaveRequest request;
  const auto& content = head.at("content");
  request.content_kind = content.at("kind").get<std::string>();
  request.media_type = content.at("mediaType").get<std::string>();
  const auto& target = head.at("target");
  if (target.at("kind").get_ref<const std::string&>() == "existing") {
    Existing existing{target.at("ref").get<std::string>(), std::nullopt};
    // A missing or null digest leaves the expectation empty; saveExisting then relies on the
    // registered snapshot alone.
    if (const auto it = target.find("expectedDigest"); it != target.end() && it->is_string()) {
      existing.expected_digest = it->get<std::string>();
    }
    request.target = std::move(existing);
  } else {
    const auto& accept = target.at("accept");
    request.target = New{target.at("suggestedName").get<std::string>(),
                         {accept.at("description").get<std::string>(),
                          accept.at("extensions").get<std::vector<std::string>>()}};
  }
  return request;
}

nlohmann::ordered_json SaveResult::toJson() const {
  nlohmann::ordered_json value;
  value["descriptor"] = descriptor.toJson();
  value["replaced"] = replaced;
  value["delivery"] = "durable";
  return value;
}

SaveOutcome saveWorkspace(FileService& service, DialogRunner& dialogs, const WorkspaceFileCheck& is_workspace_file,
                          const SaveRequest& request, std::span<const std::uint8_t> payload, storage::FsOps& ops) {
  if (request.content_kind != "text" || request.media_type != "application/json") {
    return FileError{Code::InvalidRequest, nullptr, "file_save writes workspace text; use file_export"};
  }
  // Tested before the workspace check, so that check never has to look through an oversized
  // payload.
  if (payload.size() > kWorkspaceFileBytes) {
    return FileError{Code::FileTooLarge, {{"limitBytes", kWorkspaceFileBytes}}, ""};
  }
  const WorkspaceFileKind kind = is_workspace_file(payload);
  if (kind == WorkspaceFileKind::NotAWorkspaceFile) return FileError{Code::InvalidRequest, nullptr, ""};
  // Another user who could copy the file could try passwords on it offline.
  const storage::WriteOptions options = storage::privateWhen(kind == WorkspaceFileKind::WithSealedKey);
  if (const auto* existing = std::get_if<SaveRequest::Existing>(&request.target)) {
    return saveExisting(service, *existing, payload, options, ops);
  }
  return saveNew(service, dialogs, std::get<SaveRequest::New>(request.target), payload, options, ops);
}

}  // namespace qb::files
