#pragma once
// Exports: bytes the page produced (documents, CSV and JSON exports,
// spreadsheets), checked against their media type and written where the
// user chooses in a save dialog. The dialog-and-write step is shared with
// the workspace save and the recovery store's export of a damaged copy.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "storage/file_io.hpp"
#include "storage/fs_ops.hpp"

namespace qb::files {

inline constexpr std::uint64_t kExportBytes = 209'715'200;  // 200 MiB

// The user closed the save dialog.
struct DialogCancelled {};

struct ExportResult {
  FileDescriptor descriptor;
  // {descriptor, delivery: "durable"}.
  nlohmann::ordered_json toJson() const;
};
using ExportOutcome = std::variant<ExportResult, DialogCancelled, FileError>;

enum class ExportKind : std::uint8_t { Pdf, Csv, Json, Xlsx };

struct ExportKindInfo {
  ExportKind kind;
  std::string_view media_type;
  std::string_view label;
  std::string_view extension;
  bool bytes_only;  // refused when sent as text
};
// By the exact media type; none for any other.
std::optional<ExportKindInfo> exportKindOf(std::string_view media_type);

// The kind's content check alone.
bool exportContentValid(ExportKind kind, std::span<const std::uint8_t> bytes);

// The kind of the content after every check that comes before a dialog:
// the media type for the content's kind, the size cap, an empty payload,
// the kind's content check.
std::variant<ExportKindInfo, FileError> checkExportContent(std::string_view content_kind, std::string_view media_type,
                                                           std::span<const std::uint8_t> bytes);

// The save dialog (one filter: `label`, `extension`; a safe default name),
// then the write and an export handle. A path the dialog answered with the
// extension replaces what is there (the dialog asked); a name that got the
// extension appended is written only while nothing has it.
ExportOutcome exportThroughDialog(FileService& service, DialogRunner& dialogs, std::string_view label,
                                  std::string_view extension, std::string_view suggested,
                                  std::span<const std::uint8_t> bytes, storage::FsOps& ops = storage::systemFs(),
                                  const storage::WriteOptions& options = {});

// The write of a dialog-chosen file under the rules above.
struct DialogWrite {
  std::string path;
  storage::FileSnapshot snapshot;
  bool replaced = false;  // something had the name just before the write
};
std::variant<DialogWrite, FileError> writeChosenFile(storage::FsOps& ops, const std::string& chosen, std::string_view extension,
                                                     std::span<const std::uint8_t> bytes, const storage::WriteOptions& options);

// The platform's save dialog with one filter and a default name, no title.
platform::FileDialog saveDialog(std::string_view label, std::string_view extension, std::string default_name);

}  // namespace qb::files
