#pragma once
// The workspace save: workspace text over the file behind a registered
// handle, refused when another program changed that file since it was read
// or last saved, or to a new file chosen in a save dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "files/dialog_runner.hpp"
#include "files/file_export.hpp"
#include "files/file_service.hpp"
#include "storage/fs_ops.hpp"

namespace qb::files {

inline constexpr std::uint64_t kWorkspaceFileBytes = 78'643'200;  // 75 MiB

struct SaveRequest {
  struct Existing {
    std::string ref;
    std::optional<std::string> expected_digest;
  };
  struct New {
    std::string suggested_name;
    FileAccept accept;
  };
  std::string content_kind;  // "text" or "bytes"
  std::string media_type;
  std::variant<Existing, New> target;

  // From a checked SaveFileHead.
  static SaveRequest fromHead(const nlohmann::json& head);
};

struct SaveResult {
  FileDescriptor descriptor;
  bool replaced = false;
  // {descriptor, replaced, delivery: "durable"}.
  nlohmann::ordered_json toJson() const;
};
using SaveOutcome = std::variant<SaveResult, DialogCancelled, FileError>;

// What the envelope's head check (which lives above this area) says of
// bytes: not a workspace file, or one, with or without the AI key sealed in.
enum class WorkspaceFileKind { NotAWorkspaceFile, WithoutKey, WithSealedKey };
using WorkspaceFileCheck = std::function<WorkspaceFileKind(std::span<const std::uint8_t>)>;

// Blocking: runs on the blocking pool. The payload is written from the
// view it is given, never copied. A file with the sealed key is written
// private to its owner; any other keeps the bits it had, or the umask's.
SaveOutcome saveWorkspace(FileService& service, DialogRunner& dialogs, const WorkspaceFileCheck& is_workspace_file,
                          const SaveRequest& request, std::span<const std::uint8_t> payload, storage::FsOps& ops = storage::systemFs());

}  // namespace qb::files
