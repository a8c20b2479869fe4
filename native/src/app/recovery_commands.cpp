#include "app/recovery_commands.hpp"

#include <string>
#include <utility>

#include "app/file_write_commands.hpp"

namespace qb::app {

using bridge::Call;
using protocol::AppError;
using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::Json;

Json writeRecoveryReadHead(const recovery::StoreRead& read) {
  Json head;
  head["status"] = read.status;
  if (read.record) {
    Json record;
    record["revision"] = read.record->revision;
    record["fileName"] = read.record->fields.file_name;
    record["savedDigest"] = read.record->fields.saved_digest ? Json(*read.record->fields.saved_digest) : Json(nullptr);
    record["savedAt"] = read.record->fields.saved_at;
    head["record"] = std::move(record);
  } else {
    head["record"] = nullptr;
  }
  if (read.previous) {
    Json previous;
    previous["revision"] = read.previous->revision;
    previous["savedAt"] = read.previous->saved_at;
    head["previous"] = std::move(previous);
  } else {
    head["previous"] = nullptr;
  }
  if (read.error) head["error"] = protocol::writeAppError(*read.error);
  head["original"] = read.original_bytes.has_value();
  if (read.original_bytes) head["originalBytes"] = *read.original_bytes;
  return head;
}

void installRecoveryCommands(bridge::Dispatcher& dispatcher, std::shared_ptr<recovery::RecoveryStoreState> store,
                             std::shared_ptr<files::FileService> files, std::shared_ptr<files::DialogRunner> dialogs) {
  dispatcher.setHandler("recovery_read", [store](const Call& call) {
    call.runBlocking([store](const Call& c) {
      // Every failure is a status: the read never answers a failure form.
      try {
        const recovery::StoreRead read = store->read();
        const auto& envelope = read.record ? read.record->envelope : std::vector<std::uint8_t>{};
        c.answerFrame(writeRecoveryReadHead(read), envelope);
      } catch (...) {
        recovery::StoreRead unavailable;
        unavailable.status = "unavailable";
        unavailable.error = AppError(ErrorCode::RecoveryUnavailable);
        c.answerFrame(writeRecoveryReadHead(unavailable), {});
      }
    });
  });
  dispatcher.setHandler("recovery_commit", [store](const Call& call) {
    call.runBlocking([store](const Call& c) {
      const auto& head = c.input();
      const auto& record = head.at("record");
      recovery::RecordFields fields;
      fields.file_name = record.at("fileName").get<std::string>();
      if (const auto it = record.find("savedDigest"); it != record.end() && it->is_string()) {
        fields.saved_digest = it->get<std::string>();
      }
      fields.saved_at = record.at("savedAt").get<std::string>();
      std::optional<std::uint64_t> expected;
      if (const auto it = head.find("expectedRevision"); it != head.end() && !it->is_null()) {
        expected = it->get<std::uint64_t>();
      }
      auto committed = store->commit(fields, expected, c.payload());
      if (auto* error = std::get_if<AppError>(&committed)) {
        c.answer(CommandOutcome::failure(std::move(*error)));
        return;
      }
      Json value;
      value["revision"] = std::get<std::uint64_t>(committed);
      c.answer(CommandOutcome::success(std::move(value)));
    });
  });
  dispatcher.setHandler("recovery_clear", [store](const Call& call) {
    call.runBlocking([store](const Call& c) {
      auto refused = store->clear(c.input().at("expectedRevision").get<std::uint64_t>());
      c.answer(refused ? CommandOutcome::failure(std::move(*refused)) : CommandOutcome::success());
    });
  });
  dispatcher.setHandler("recovery_export_original", [store, files, dialogs](const Call& call) {
    call.runBlocking([store, files, dialogs](const Call& c) {
      c.answer(fileCommandOutcome(
          store->exportOriginal(*files, *dialogs, c.input().at("suggestedName").get_ref<const std::string&>())));
    });
  });
}

}  // namespace qb::app
