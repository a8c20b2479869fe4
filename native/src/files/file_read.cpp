#include "files/file_read.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "runtime/hex.hpp"
#include "runtime/utf8.hpp"
#include "storage/file_io.hpp"

namespace qb::files {
namespace {

using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::Json;

std::vector<std::uint8_t> errorFrame(const FrameFront& front, AppError error) {
  const std::string head = front(protocol::writeEnvelope(CommandOutcome::failure(std::move(error))));
  return {head.begin(), head.end()};
}

// Workspace and JSON files reach the page as text; everything else as bytes.
bool isTextKind(std::string_view kind) { return kind == "quillabrandt" || kind == "json"; }

}  // namespace

ReadFileRequest readFileRequestOf(const nlohmann::json& input) {
  ReadFileRequest request;
  request.ref = input.at("ref").get<std::string>();
  request.max_bytes = input.at("maxBytes").get<std::uint64_t>();
  if (const auto digest = input.find("expectedDigest"); digest != input.end() && !digest->is_null()) {
    request.expected_digest = digest->get<std::string>();
  }
  return request;
}

std::vector<std::uint8_t> readFileFrame(FileService& service, storage::FsOps& ops, const ReadFileRequest& request,
                                        const FrameFront& front) {
  // Export handles are written, never read back.
  auto entry = service.lookupHandle(request.ref, HandleClass::Workspace);
  if (!entry) entry = service.lookupHandle(request.ref, HandleClass::Import);
  if (!entry) return errorFrame(front, AppError(ErrorCode::InvalidRequest));
  if (request.max_bytes == 0) return errorFrame(front, AppError(ErrorCode::InvalidRequest, "maxBytes must be positive"));
  // The registered digest is 64 lowercase digits, so a malformed expectation
  // (upper case included) never matches and reads as a changed file.
  if (request.expected_digest && *request.expected_digest != runtime::lowerHex(entry->snapshot.digest)) {
    return errorFrame(front, AppError(ErrorCode::FileChanged));
  }

  const std::uint64_t cap = std::min(entry->byte_cap, request.max_bytes);
  const std::string_view kind = fileKindOfExtension(pathExtensionLower(entry->path));
  const bool text = isTextKind(kind);
  // The header assumes the content is the registered one; when it is not,
  // the frame is dropped for an error frame.
  const auto success_front = [&](const std::optional<storage::FileTime>& modified) {
    const storage::FileSnapshot expected{entry->snapshot.size, entry->snapshot.digest, modified};
    Json value;
    value["descriptor"] = describeHandle(request.ref, entry->path, expected).toJson();
    value["encoding"] = text ? "utf-8" : "bytes";
    return front(protocol::writeEnvelope(CommandOutcome::success(std::move(value))));
  };
  auto read = storage::readFileCappedAfter(ops, entry->path, cap, success_front);
  if (const auto* failure = std::get_if<storage::FileFailure>(&read)) {
    AppError error = appErrorOf(fileFailureError(*failure));
    if (*failure == storage::FileFailure::TooLarge) error.detail = nlohmann::json::object_t{{"limitBytes", cap}};
    return errorFrame(front, std::move(error));
  }
  auto& fronted = std::get<storage::FrontedRead>(read);
  // The last-write time may move (a touch); the content may not.
  if (fronted.snapshot.size != entry->snapshot.size || fronted.snapshot.digest != entry->snapshot.digest) {
    return errorFrame(front, AppError(ErrorCode::FileChanged));
  }
  if (text) {
    const auto content = fronted.content();
    if (!runtime::isValidUtf8({reinterpret_cast<const char*>(content.data()), content.size()})) {
      return errorFrame(front, AppError(ErrorCode::InvalidRequest, "file is not UTF-8 text"));
    }
  }
  return std::move(fronted.bytes);
}

}  // namespace qb::files
