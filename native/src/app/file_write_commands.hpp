#pragma once
// The commands that write files the user chooses: file_export and
// file_save. Their frames are split and their headers checked by the
// dispatcher; the bodies run on the blocking pool and write the payload
// from the call's own body.
#include <memory>

#include "bridge/dispatcher.hpp"
#include "files/dialog_runner.hpp"
#include "files/file_export.hpp"
#include "files/file_service.hpp"
#include "storage/fs_ops.hpp"

namespace qb::app {

// The envelope outcome of a file command.
protocol::CommandOutcome fileCommandOutcome(const files::ExportOutcome& outcome);

// `ops` outlives the dispatcher (the system's calls, or a test's seam).
void installFileWriteCommands(bridge::Dispatcher& dispatcher, std::shared_ptr<files::FileService> files,
                              std::shared_ptr<files::DialogRunner> dialogs, storage::FsOps& ops = storage::systemFs());

}  // namespace qb::app
