#pragma once
// The names a save dialog proposes and the names the host writes: a safe
// default name from the page's suggestion, and the path that carries the
// required extension.
#include <string>
#include <string_view>
#include <variant>

#include "files/file_service.hpp"
#include "storage/fs_ops.hpp"

namespace qb::files {

// The default file name: the suggestion without one known suffix, cut to
// 120 characters (and, with "." + extension, to 255 UTF-8 bytes, the
// longest name a Linux folder takes), characters that no file system takes
// replaced, white space folded, dots and spaces trimmed; `fallback_stem`
// when nothing usable or a reserved device name is left. Then "." +
// extension.
std::string sanitizeFileName(std::string_view suggested, std::string_view extension, std::string_view fallback_stem);

struct WriteTarget {
  std::string path;
  // The extension was appended to what the user chose: the file must be
  // written under a free name, since no dialog asked about replacing it.
  bool appended = false;
};

// The chosen path when it carries the extension; else the same name with
// "." + extension appended (never substituted), refused with
// invalid_extension {existingAppendedName: true} when something already
// has that name. invalid_name for a path without a final component.
std::variant<WriteTarget, FileError> ensureExtension(storage::FsOps& ops, const std::string& path, std::string_view extension);

}  // namespace qb::files
