#pragma once
// The four recovery commands over the recovery store: recovery_read answers
// a frame with a bare head, the others the result envelope.
#include <memory>

#include "bridge/dispatcher.hpp"
#include "files/dialog_runner.hpp"
#include "files/file_service.hpp"
#include "recovery/recovery_store_state.hpp"

namespace qb::app {

// {status, record, previous, error (when set), original, originalBytes (when held)}.
protocol::Json writeRecoveryReadHead(const recovery::StoreRead& read);

void installRecoveryCommands(bridge::Dispatcher& dispatcher, std::shared_ptr<recovery::RecoveryStoreState> store,
                             std::shared_ptr<files::FileService> files, std::shared_ptr<files::DialogRunner> dialogs);

}  // namespace qb::app
