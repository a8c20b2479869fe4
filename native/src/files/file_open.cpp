/*
 * Turns an open request into a registered handle. The purpose selects a fixed policy, and the
 * request can only narrow that policy's extensions and byte cap. The dialog is shown after every
 * check on the request has passed, and openRegisteredFile then tests the chosen file against the
 * same narrowed limits. Each failure becomes a CommandOutcome on the spot.
 */
#include "files/file_open.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qb::files {
namespace {

using protocol::CommandOutcome;
using protocol::ErrorCode;

// Caps count bytes: 10,000,000 is decimal, not 10 MiB.
const std::array<FilePurposePolicy, 4>& policies() {
  // Built once, on the first call, and never changed, so the pointers filePurposePolicy hands out
  // stay valid while the program runs.
  static const std::array<FilePurposePolicy, 4> table = {{
      {"workspace", 78'643'200, {"quillabrandt", "json"}, HandleClass::Workspace},
      {"cargo-table", 10'000'000, {"xlsx", "csv"}, HandleClass::Import},
      {"project-json", 25'000'000, {"json"}, HandleClass::Import},
      {"pdf-import", 10'000'000, {"pdf", "xlsx", "csv", "txt", "png", "jpg", "jpeg", "webp"}, HandleClass::Import},
  }};
  return table;
}

constexpr std::string_view kFilterFallback = "Quillabrandt";

}  // namespace

const FilePurposePolicy* filePurposePolicy(std::string_view purpose) {
  for (const auto& policy : policies()) {
    if (policy.purpose == purpose) return &policy;
  }
  return nullptr;
}

OpenFileRequest openFileRequestOf(const nlohmann::json& input) {
  OpenFileRequest request;
  request.purpose = input.at("purpose").get<std::string>();
  for (const auto& filter : input.at("accept")) {
    request.accept.push_back(
        {filter.at("description").get<std::string>(), filter.at("extensions").get<std::vector<std::string>>()});
  }
  request.max_bytes = input.at("maxBytes").get<std::uint64_t>();
  return request;
}

CommandOutcome openFile(FileService& service, DialogRunner& dialogs, const OpenFileRequest& request) {
  const FilePurposePolicy* policy = filePurposePolicy(request.purpose);
  if (policy == nullptr) return CommandOutcome::failure(ErrorCode::InvalidRequest);
  // From here on the narrowed list counts, not the policy's: "cargo-table" asking for ".XLSX"
  // yields {"xlsx"}, and a chosen csv is then refused.
  auto normalized = normalizeAccept(request.accept, policy->extensions);
  if (const auto* error = std::get_if<FileError>(&normalized)) return CommandOutcome::failure(appErrorOf(*error));
  auto extensions = std::get<std::vector<std::string>>(std::move(normalized));
  // The smaller cap wins below, so zero would refuse any file with content. A "pdf-import" asking
  // for 50,000,000 still gets 10,000,000.
  if (request.max_bytes == 0) {
    return CommandOutcome::failure(protocol::AppError(ErrorCode::InvalidRequest, "maxBytes must be positive"));
  }

  // Normalising succeeded, so there is a first filter.
  platform::FileDialog dialog;
  dialog.mode = platform::FileDialog::Mode::Open;
  // All requested filters merge into one, labelled by the first description. The extensions are
  // copied, not moved, because the check after the dialog needs them again.
  dialog.filters = {{cleanFilterLabel(request.accept.front().description, kFilterFallback), extensions}};
  auto chosen = dialogs.choose(std::move(dialog));
  if (const auto* error = std::get_if<FileError>(&chosen)) return CommandOutcome::failure(appErrorOf(*error));
  const auto& path = std::get<std::optional<std::string>>(chosen);
  if (!path) return CommandOutcome::cancelled();

  // The filter only showed files; the chosen name is checked all the same.
  auto opened = openRegisteredFile(service, *path, extensions, std::min(policy->byte_cap, request.max_bytes),
                                   policy->handle_class);
  if (const auto* error = std::get_if<FileError>(&opened)) return CommandOutcome::failure(appErrorOf(*error));
  return CommandOutcome::success(std::get<FileDescriptor>(opened).toJson());
}

}  // namespace qb::files
