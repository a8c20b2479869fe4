#include "bridge/frame.hpp"

#include <array>

#include "bridge/argument_decoder.hpp"
#include "protocol/protocol.hpp"

namespace qb::bridge {

using protocol::AppError;
using protocol::ErrorCode;
using protocol::RepeatedKeys;
using protocol::parseJsonText;

namespace {

using K = ValueKind;

constexpr ValueSpec kString{K::String};
constexpr ValueSpec kUnsigned{K::Unsigned};
constexpr ValueSpec kStrings{K::Array, {}, nullptr, &kString};

constexpr FieldSpec required(std::string_view name, ValueSpec value) { return {name, value, false}; }
constexpr FieldSpec optional(std::string_view name, ValueSpec value) { return {name, value, true}; }
constexpr ValueSpec of(const RecordSpec& r) { return {K::Record, {}, &r, nullptr}; }

// ---- ContentHead: what the payload is.
constexpr std::array<std::string_view, 2> kContentKinds = {"text", "bytes"};
constexpr std::array kContentHeadFields = {
    required("kind", ValueSpec{K::Enum, kContentKinds}),
    required("mediaType", kString),
};
constexpr RecordSpec kContentHead{"ContentHead", kContentHeadFields};

// ---- SaveTarget, tagged by `kind`: each variant is a record that also
// declares the tag, so a member of the other variant is an undeclared key.
constexpr std::array<std::string_view, 2> kTargetKinds = {"existing", "new"};
constexpr std::array<std::string_view, 1> kExistingKind = {"existing"};
constexpr std::array<std::string_view, 1> kNewKind = {"new"};

constexpr std::array kExistingTargetFields = {
    required("kind", ValueSpec{K::Enum, kExistingKind}),
    required("ref", kString),
    optional("expectedDigest", kString),
};
constexpr RecordSpec kExistingTarget{"SaveTarget", kExistingTargetFields};

constexpr std::array kFileAcceptFields = {
    required("description", kString),
    required("extensions", kStrings),
};
constexpr RecordSpec kFileAccept{"FileAccept", kFileAcceptFields};

constexpr std::array kNewTargetFields = {
    required("kind", ValueSpec{K::Enum, kNewKind}),
    required("suggestedName", kString),
    required("accept", of(kFileAccept)),
};
constexpr RecordSpec kNewTarget{"SaveTarget", kNewTargetFields};

// ---- the three headers. `target` is checked by its variant afterwards.
constexpr std::array kSaveFileHeadFields = {
    required("target", ValueSpec{K::Object}),
    required("content", of(kContentHead)),
};
constexpr RecordSpec kSaveFileHead{"SaveFileHead", kSaveFileHeadFields};

constexpr std::array kExportHeadFields = {
    required("suggestedName", kString),
    required("content", of(kContentHead)),
};
constexpr RecordSpec kExportHead{"ExportHead", kExportHeadFields};

constexpr std::array kRecoveryCommitRecordFields = {
    required("fileName", kString),
    optional("savedDigest", kString),
    required("savedAt", kString),
};
constexpr RecordSpec kRecoveryCommitRecordHead{"RecoveryCommitRecordHead", kRecoveryCommitRecordFields};

constexpr std::array kRecoveryCommitHeadFields = {
    required("record", of(kRecoveryCommitRecordHead)),
    optional("expectedRevision", kUnsigned),
};
constexpr RecordSpec kRecoveryCommitHead{"RecoveryCommitHead", kRecoveryCommitHeadFields};

constexpr ValueSpec kTargetKind{K::Enum, kTargetKinds};

std::optional<std::string> checkSaveTarget(const nlohmann::json& target) {
  const auto kind = target.find("kind");
  if (kind == target.end()) return "missing field `target.kind`";
  if (auto fault = checkValue(*kind, kTargetKind)) return "at `target.kind`: " + *fault;
  const auto& variant = kind->get_ref<const std::string&>() == "existing" ? kExistingTarget : kNewTarget;
  if (auto fault = checkValue(target, of(variant))) return "at `target`: " + *fault;
  return std::nullopt;
}

std::uint32_t readLength(ByteView frame) {
  return static_cast<std::uint32_t>(frame[0]) | static_cast<std::uint32_t>(frame[1]) << 8 |
         static_cast<std::uint32_t>(frame[2]) << 16 | static_cast<std::uint32_t>(frame[3]) << 24;
}

}  // namespace

std::optional<FrameLayout> frameLayout(ByteView frame) {
  if (frame.size() < kFrameLengthBytes) return std::nullopt;
  const std::size_t length = readLength(frame);
  if (length > kMaxFrameHeaderBytes || length > frame.size() - kFrameLengthBytes) return std::nullopt;
  return FrameLayout{length};
}

std::optional<FramedRequest> framedRequestOf(std::string_view command) {
  if (command == "file_save") return FramedRequest::FileSave;
  if (command == "file_export") return FramedRequest::FileExport;
  if (command == "recovery_commit") return FramedRequest::RecoveryCommit;
  return std::nullopt;
}

std::optional<std::string> checkFrameHeader(FramedRequest request, const nlohmann::json& header) {
  switch (request) {
    case FramedRequest::FileSave:
      if (auto fault = checkValue(header, of(kSaveFileHead))) return fault;
      return checkSaveTarget(header.at("target"));
    case FramedRequest::FileExport:
      return checkValue(header, of(kExportHead));
    case FramedRequest::RecoveryCommit:
      return checkValue(header, of(kRecoveryCommitHead));
  }
  return "unknown frame header";
}

std::variant<RequestFrame, AppError> decodeRequestFrame(FramedRequest request, ByteView body) {
  const auto layout = frameLayout(body);
  if (!layout) return AppError(ErrorCode::InvalidRequest);
  // One JSON value with white space around it allowed, strict about
  // repeated keys and about anything after the value.
  auto parsed = parseJsonText<nlohmann::json>(frameHeaderText(body, *layout), RepeatedKeys::Refuse);
  auto* header = std::get_if<nlohmann::json>(&parsed);
  if (!header || checkFrameHeader(request, *header)) return AppError(ErrorCode::InvalidRequest);
  return RequestFrame{std::move(*header), layout->payloadOffset()};
}

namespace {

template <typename Out>
void appendFrameFront(std::string_view header, Out& out) {
  const auto length = static_cast<std::uint32_t>(header.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<typename Out::value_type>((length >> shift) & 0xFF));
  out.insert(out.end(), header.begin(), header.end());
}

}  // namespace

std::vector<std::uint8_t> encodeFrame(std::string_view header, ByteView payload) {
  std::vector<std::uint8_t> out;
  out.reserve(kFrameLengthBytes + header.size() + payload.size());
  appendFrameFront(header, out);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::string encodeFrameFront(std::string_view header) {
  std::string out;
  out.reserve(kFrameLengthBytes + header.size());
  appendFrameFront(header, out);
  return out;
}

}  // namespace qb::bridge
