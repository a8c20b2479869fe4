#pragma once
// file_read: the content of a registered workspace or import handle, as
// long as the file is still exactly what was registered. The answer is a
// frame whose header is the result envelope and whose payload is the
// content, read straight into the frame so a 75 MiB file is held once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/file_service.hpp"
#include "storage/fs_ops.hpp"

namespace qb::files {

struct ReadFileRequest {
  std::string ref;
  std::uint64_t max_bytes = 0;
  std::optional<std::string> expected_digest;  // absent or null: no expectation
};

// The request of an argument the command table has already checked.
ReadFileRequest readFileRequestOf(const nlohmann::json& input);

// Turns a frame's header text into the bytes before its payload (the
// bridge's frame encoder).
using FrameFront = std::function<std::string(std::string_view header)>;

// The whole answer frame: on success {"ok":true,"value":{descriptor,
// encoding}} and the content; on failure the error envelope and no payload.
// Never changes the registry. Blocking: runs on the blocking pool.
std::vector<std::uint8_t> readFileFrame(FileService& service, storage::FsOps& ops, const ReadFileRequest& request,
                                        const FrameFront& front);

}  // namespace qb::files
