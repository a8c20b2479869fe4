#pragma once
// file_open: the user picks one file in a native open dialog; the host
// checks it, registers it as a handle and describes it. The content stays
// on disk until file_read asks for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "protocol/protocol.hpp"

namespace qb::files {

// What a purpose may open: its byte cap, its extensions in dialog order and
// the class its handles get.
struct FilePurposePolicy {
  std::string_view purpose;
  std::uint64_t byte_cap = 0;
  std::vector<std::string> extensions;
  HandleClass handle_class = HandleClass::Workspace;
};

// The policy of "workspace", "cargo-table", "project-json" or "pdf-import";
// nullptr for any other text.
const FilePurposePolicy* filePurposePolicy(std::string_view purpose);

struct OpenFileRequest {
  std::string purpose;
  std::vector<FileAccept> accept;
  std::uint64_t max_bytes = 0;
};

// The request of an argument the command table has already checked.
OpenFileRequest openFileRequestOf(const nlohmann::json& input);

// The descriptor, cancelled, or the first failing check. Blocking: it waits
// for the dialog, so it runs on the blocking pool.
protocol::CommandOutcome openFile(FileService& service, DialogRunner& dialogs, const OpenFileRequest& request);

}  // namespace qb::files
