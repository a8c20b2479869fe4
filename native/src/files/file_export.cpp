/*
 * Checks exported bytes against the format they claim and writes them where a save dialog says. A
 * caller first runs checkExportContent, since exportThroughDialog itself repeats only the size
 * cap. It then asks for a path through the DialogRunner, hands that path to writeChosenFile, and
 * registers the written file so the answer can carry a descriptor. Failures travel as the
 * FileError alternative of each variant and end the chain at the step that met them.
 */
#include "files/file_export.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <string>

#include "files/safe_names.hpp"
#include "runtime/json_scan.hpp"
#include "runtime/utf8.hpp"
#include "storage/file_io.hpp"

namespace qb::files {
namespace {

using Code = protocol::ErrorCode;

// Only this many closing bytes are searched for the end marker, so line breaks or a little padding
// after it do no harm.
constexpr std::size_t kPdfTrailerWindow = 1024;
constexpr std::size_t kMaxJsonDepth = 128;

constexpr std::array<ExportKindInfo, 4> kExportKinds = {{
    {ExportKind::Pdf, "application/pdf", "PDF", "pdf", true},
    {ExportKind::Csv, "text/csv", "CSV", "csv", false},
    {ExportKind::Json, "application/json", "JSON", "json", false},
    {ExportKind::Xlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Excel", "xlsx", true},
}};

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One pass without building the document, so a file of any size is checked
// cheaply, and a deep one stops at the first level too many. A byte-order
// mark is not JSON white space and is refused.
bool isOneJsonValue(std::string_view text) {
  return runtime::scanJsonText(text, {.max_depth = kMaxJsonDepth});
}

}  // namespace

nlohmann::ordered_json ExportResult::toJson() const {
  nlohmann::ordered_json value;
  value["descriptor"] = descriptor.toJson();
  // A constant, because exportThroughDialog builds an ExportResult only after the write reported
  // no failure.
  value["delivery"] = "durable";
  return value;
}

std::optional<ExportKindInfo> exportKindOf(std::string_view media_type) {
  for (const auto& info : kExportKinds) {
    // The comparison is exact and case-sensitive: "text/csv" is found, "text/csv; charset=utf-8"
    // is not.
    if (info.media_type == media_type) return info;
  }
  return std::nullopt;
}

bool exportContentValid(ExportKind kind, std::span<const std::uint8_t> bytes) {
  const std::string_view text = asText(bytes);
  switch (kind) {
    case ExportKind::Pdf: {
      if (!text.starts_with("%PDF-")) return false;
      // The min keeps the start from wrapping below zero: a 300-byte file is searched from 0, a
      // 5000-byte one from 3976.
      const std::string_view tail = text.substr(text.size() - std::min(text.size(), kPdfTrailerWindow));
      return tail.find("%%EOF") != std::string_view::npos;
    }
    case ExportKind::Csv:
      // NUL is valid UTF-8, so it needs its own test. Empty text passes here; checkExportContent
      // refuses it separately.
      return runtime::isValidUtf8(text) && text.find('\0') == std::string_view::npos;
    case ExportKind::Json:
      return isOneJsonValue(text);
    case ExportKind::Xlsx:
      // This is the signature that opens a ZIP archive, the container of xlsx; what the archive
      // holds is not looked at.
      return text.starts_with(std::string_view("PK\x03\x04", 4));
  }
  return false;
}

std::variant<ExportKindInfo, FileError> checkExportContent(std::string_view content_kind, std::string_view media_type,
                                                           std::span<const std::uint8_t> bytes) {
  const auto info = exportKindOf(media_type);
  // PDF and xlsx must arrive as bytes, so "application/pdf" sent as "text" gets the same answer as
  // an unknown type.
  if (!info || (info->bytes_only && content_kind == "text")) {
    return FileError{Code::InvalidRequest, nullptr, "unsupported export media type"};
  }
  // The size is tested before the content, so an oversized payload is never scanned. Exactly
  // kExportBytes still passes.
  if (bytes.size() > kExportBytes) return FileError{Code::FileTooLarge, {{"limitBytes", kExportBytes}}, ""};
  if (bytes.empty() || !exportContentValid(info->kind, bytes)) return FileError{Code::InvalidRequest, nullptr, ""};
  return *info;
}

platform::FileDialog saveDialog(std::string_view label, std::string_view extension, std::string default_name) {
  platform::FileDialog dialog;
  dialog.mode = platform::FileDialog::Mode::Save;
  dialog.filters = {{std::string(label), {std::string(extension)}}};
  dialog.suggested_name = std::move(default_name);
  return dialog;
}

std::variant<DialogWrite, FileError> writeChosenFile(storage::FsOps& ops, const std::string& chosen, std::string_view extension,
                                                     std::span<const std::uint8_t> bytes, const storage::WriteOptions& options) {
  auto target = ensureExtension(ops, chosen, extension);
  if (auto* error = std::get_if<FileError>(&target)) return std::move(*error);
  // These names refer into `target`, which must therefore stay alive and unmoved until the return.
  const auto& [path, appended] = std::get<WriteTarget>(target);
  // The dialog asked before replacing the name it answered, but nobody
  // asked about the appended one: that name must still be free when the
  // file lands, so a file created meanwhile is never clobbered.
  storage::FileStat info;
  // This has to be asked before the write, because afterwards the name exists either way.
  const bool replaced = !appended && ops.statAt(AT_FDCWD, path, info) == 0;
  const storage::WriteOutcome outcome =
      appended ? storage::writeNewFile(ops, path, bytes, options) : storage::atomicReplace(ops, path, bytes, std::nullopt, options);
  // The detail tells a taken appended name apart from the other causes of InvalidExtension.
  if (outcome.name_taken) return FileError{Code::InvalidExtension, {{"existingAppendedName", true}}, ""};
  if (outcome.failure) return fileFailureError(*outcome.failure);
  return DialogWrite{path, *outcome.written, replaced};
}

ExportOutcome exportThroughDialog(FileService& service, DialogRunner& dialogs, std::string_view label,
                                  std::string_view extension, std::string_view suggested,
                                  std::span<const std::uint8_t> bytes, storage::FsOps& ops, const storage::WriteOptions& options) {
  // Checked before the dialog, so the user is not asked to place a file that would be refused.
  if (bytes.size() > kExportBytes) return FileError{Code::FileTooLarge, {{"limitBytes", kExportBytes}}, ""};
  auto chosen = dialogs.choose(saveDialog(label, extension, sanitizeFileName(suggested, extension, "Quillabrandt")));
  if (auto* error = std::get_if<FileError>(&chosen)) return std::move(*error);
  const auto& path = std::get<std::optional<std::string>>(chosen);
  if (!path) return DialogCancelled{};

  auto written = writeChosenFile(ops, *path, extension, bytes, options);
  if (auto* error = std::get_if<FileError>(&written)) return std::move(*error);
  auto& file = std::get<DialogWrite>(written);
  // An export handle can be neither read nor saved through; it only names
  // the file in the answer.
  auto ref = service.registerHandle({file.path, file.snapshot, 0, HandleClass::Export});
  // The file is on disk by now. Whatever kept the registry from adding a handle is answered as
  // FileLocked.
  if (std::holds_alternative<storage::FileFailure>(ref)) return FileError{Code::FileLocked, nullptr, ""};
  return ExportResult{describeHandle(std::get<std::string>(ref), file.path, file.snapshot)};
}

}  // namespace qb::files
