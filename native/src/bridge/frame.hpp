#pragma once
// The byte frame of the commands that carry bytes: the header's length as a
// little-endian u32, that many bytes of one JSON object, then the payload
// to the end. Payloads reach tens of megabytes, so decoding never copies
// them (it says where they lie in the body the call owns) and encoding
// writes the whole answer into one allocation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/protocol.hpp"

namespace qb::bridge {

inline constexpr std::size_t kFrameLengthBytes = 4;
inline constexpr std::size_t kMaxFrameHeaderBytes = 65536;

using ByteView = std::span<const std::uint8_t>;

// Where the parts of a frame lie inside the bytes that hold it.
struct FrameLayout {
  std::size_t header_size = 0;  // the header starts at kFrameLengthBytes
  std::size_t payloadOffset() const { return kFrameLengthBytes + header_size; }
};

// Checks the layout only: at least 4 bytes, a header length of at most
// 65,536 that fits in the body. None otherwise.
std::optional<FrameLayout> frameLayout(ByteView frame);

inline std::string_view frameHeaderText(ByteView frame, const FrameLayout& layout) {
  return {reinterpret_cast<const char*>(frame.data()) + kFrameLengthBytes, layout.header_size};
}
inline ByteView framePayload(ByteView frame, const FrameLayout& layout) {
  return frame.subspan(layout.payloadOffset());
}

// The page-to-host commands whose whole body is a frame.
enum class FramedRequest : std::uint8_t { FileSave, FileExport, RecoveryCommit };

std::optional<FramedRequest> framedRequestOf(std::string_view command);

// None when `header` is a valid header record of the command (SaveFileHead,
// ExportHead, RecoveryCommitHead); otherwise the reader's description.
std::optional<std::string> checkFrameHeader(FramedRequest request, const nlohmann::json& header);

// A request frame whose layout and header record were checked. The payload
// stays in the body: it is body[payload_offset, end).
struct RequestFrame {
  nlohmann::json header;
  std::size_t payload_offset = kFrameLengthBytes;
};

// The frame, or `invalid_request` with no message and no detail: the
// reader's description of a bad header is for nobody but the reader.
std::variant<RequestFrame, protocol::AppError> decodeRequestFrame(FramedRequest request, ByteView body);

// An answer frame, in one allocation. The host does not limit the length
// of its own headers.
std::vector<std::uint8_t> encodeFrame(std::string_view header, ByteView payload);
// What comes before the payload: the header's length and the header. A
// payload appended to it makes the frame, so a large one can be read
// straight in behind it.
std::string encodeFrameFront(std::string_view header);

}  // namespace qb::bridge
