// Arbitrary bytes through the byte frame of the file and recovery commands.
// The first byte picks the command and how the rest is used: as a whole body,
// as the header text of a frame built here around a payload, or spliced as
// one member's value into a valid header. A body is accepted exactly when its
// layout fits and its header reads strictly as that command's record; an
// accepted frame gives back the very header and payload it carries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/frame.hpp"
#include "protocol/strict_json.hpp"
#include "fuzz_input.hpp"

namespace {

using namespace qb::bridge;
using namespace qb::protocol;
using qb::fuzz::require;

struct Header {
  FramedRequest request;
  std::string_view before;  // the valid header is before + value + after
  std::string_view value;
  std::string_view after;
};

constexpr Header kHeaders[] = {
    {FramedRequest::FileSave, R"({"target":)", R"({"kind":"existing","ref":"r1","expectedDigest":"ab"})",
     R"(,"content":{"kind":"bytes","mediaType":"application/octet-stream"}})"},
    {FramedRequest::FileSave, R"({"target":{"kind":"new","suggestedName":)", R"("plan.qbp")",
     R"(,"accept":{"description":"Plans","extensions":["qbp"]}},"content":{"kind":"text","mediaType":"text/plain"}})"},
    {FramedRequest::FileSave, R"({"target":{"kind":"existing","ref":"r1"},"content":)",
     R"({"kind":"text","mediaType":"application/json"})", "}"},
    {FramedRequest::FileExport, R"({"suggestedName":"plan.pdf","content":{"kind":)", R"("bytes")",
     R"(,"mediaType":"application/pdf"}})"},
    {FramedRequest::FileExport, R"({"suggestedName":)", R"("plan.csv")", R"(,"content":{"kind":"text","mediaType":"text/csv"}})"},
    {FramedRequest::RecoveryCommit, R"({"record":)", R"({"fileName":"a.qbp","savedDigest":"d","savedAt":"2026-01-01T00:00:00Z"})",
     R"(,"expectedRevision":3})"},
    {FramedRequest::RecoveryCommit, R"({"record":{"fileName":"a.qbp","savedAt":"2026-01-01T00:00:00Z"},"expectedRevision":)",
     "7", "}"},
};

ByteView bytes(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// What decoding must answer for a frame with this header text.
bool headerAccepted(FramedRequest request, std::string_view header) {
  if (header.size() > kMaxFrameHeaderBytes) return false;
  auto parsed = parseJsonText<nlohmann::json>(header, RepeatedKeys::Refuse);
  auto* value = std::get_if<nlohmann::json>(&parsed);
  return value != nullptr && !checkFrameHeader(request, *value);
}

void checkBody(FramedRequest request, ByteView body) {
  const auto decoded = decodeRequestFrame(request, body);
  const auto layout = frameLayout(body);
  if (const auto* error = std::get_if<AppError>(&decoded)) {
    require(error->code == ErrorCode::InvalidRequest && !error->message && !error->detail);
    require(!layout || !headerAccepted(request, frameHeaderText(body, *layout)));
    return;
  }
  const auto& frame = std::get<RequestFrame>(decoded);
  require(layout && frame.payload_offset == layout->payloadOffset() && frame.payload_offset <= body.size());
  const std::string_view header = frameHeaderText(body, *layout);
  require(headerAccepted(request, header));
  auto again = parseJsonText<nlohmann::json>(header, RepeatedKeys::Refuse);
  require(std::get<nlohmann::json>(again) == frame.header);
}

// A frame built around `header` and `payload` lays them out as given.
void checkBuilt(FramedRequest request, std::string_view header, ByteView payload) {
  const std::vector<std::uint8_t> frame = encodeFrame(header, payload);
  require(frame.size() == kFrameLengthBytes + header.size() + payload.size());
  const auto layout = frameLayout(frame);
  require(layout.has_value() == (header.size() <= kMaxFrameHeaderBytes));
  if (!layout) return;
  require(frameHeaderText(frame, *layout) == header);
  const ByteView carried = framePayload(frame, *layout);
  require(std::equal(carried.begin(), carried.end(), payload.begin(), payload.end()));
  const auto decoded = decodeRequestFrame(request, frame);
  require(std::holds_alternative<RequestFrame>(decoded) == headerAccepted(request, header));
  checkBody(request, frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The valid headers themselves are accepted: the splices start from there.
  static const bool valid = [] {
    for (const auto& h : kHeaders) {
      const std::string header = std::string(h.before) + std::string(h.value) + std::string(h.after);
      require(headerAccepted(h.request, header));
    }
    return true;
  }();
  (void)valid;
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const Header& h = kHeaders[data[1] % std::size(kHeaders)];
  switch (data[0] % 3) {
    case 0:  // a whole body
      checkBody(h.request, bytes(rest));
      break;
    case 1: {  // header text and payload, split where the first byte of the rest says
      const std::size_t cut = rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % rest.size();
      const std::string_view body = rest.empty() ? rest : rest.substr(1);
      const std::size_t at = std::min(cut, body.size());
      checkBuilt(h.request, body.substr(0, at), bytes(body.substr(at)));
      break;
    }
    default: {  // one member of a valid header, then a short payload
      const std::string header = std::string(h.before) + std::string(rest) + std::string(h.after);
      checkBuilt(h.request, header, bytes("payload"));
      break;
    }
  }
  return 0;
}
