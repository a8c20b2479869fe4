#include "app/host_commands.hpp"

#include <string>
#include <variant>

#include "app/file_write_commands.hpp"
#include "app/recovery_commands.hpp"
#include "bridge/frame.hpp"
#include "files/file_open.hpp"
#include "files/file_read.hpp"

namespace qb::app {
namespace {

using bridge::Call;
using bridge::Dispatcher;
using bridge::emitIgnoringFailure;
using bridge::EventEmitter;
using bridge::Updates;
using bridge::writeUpdateStatus;
using protocol::CommandOutcome;
using protocol::ErrorCode;
using protocol::Json;

void installUpdateCommands(Dispatcher& dispatcher, const std::shared_ptr<Updates>& updates,
                           const std::shared_ptr<EventEmitter>& events) {
  dispatcher.setHandler("update_status",
                        [updates](const Call& call) { call.answerBare(writeUpdateStatus(updates->snapshot())); });
  // Checking and cancelling change nothing while no updater is enabled:
  // both announce the state again, then answer it. The snapshot is taken
  // and the lock released before either.
  auto announce = [updates, events](const Call& call) {
    const Json status = writeUpdateStatus(updates->snapshot());
    emitIgnoringFailure(events, protocol::kUpdateStatusEvent, status);
    call.answer(CommandOutcome::success(status));
  };
  dispatcher.setHandler("update_check", announce);
  dispatcher.setHandler("update_cancel", announce);
  dispatcher.setHandler("update_install", [updates](const Call& call) {
    // Nothing downloads an update, so there is never one to install and the
    // close gate is never asked.
    if (!updates->installReady()) {
      call.answer(CommandOutcome::failure(ErrorCode::NotFound));
      return;
    }
    call.answer(CommandOutcome::failure(ErrorCode::Unsupported));
  });
}

void installVaultCommands(Dispatcher& dispatcher, const std::shared_ptr<vault::CredentialVault>& vault) {
  dispatcher.setHandler("vault_status", [vault](const Call& call) {
    call.runBlocking([vault](const Call& c) { c.answerBare(vault::writeVaultStatus(vault->readStatus())); });
  });
}

constexpr std::string_view kCredentialStatusEvent = "desktop:credential-status";
constexpr std::string_view kVaultStatusEvent = "desktop:vault-status";

// Answers a changed status and announces it: the record, then its store.
void answerChanged(const Call& call, const std::shared_ptr<EventEmitter>& events,
                   std::variant<vault::CredentialStatus, protocol::AppError> outcome) {
  if (auto* error = std::get_if<protocol::AppError>(&outcome)) {
    call.answer(error->code == ErrorCode::Aborted ? CommandOutcome::cancelled() : CommandOutcome::failure(*error));
    return;
  }
  const Json status = vault::writeCredentialStatus(std::get<vault::CredentialStatus>(outcome));
  emitIgnoringFailure(events, kCredentialStatusEvent, status);
  emitIgnoringFailure(events, kVaultStatusEvent, status.at("vault"));
  call.answer(CommandOutcome::success(status));
}

void installCredentialCommands(Dispatcher& dispatcher, const std::shared_ptr<vault::CredentialState>& credentials,
                               const std::shared_ptr<EventEmitter>& events) {
  dispatcher.setHandler("credential_status", [credentials](const Call& call) {
    call.runBlocking([credentials](const Call& c) {
      const auto provider = c.input().at("provider").get<std::string>();
      c.answerBare(vault::writeCredentialStatus(credentials->readCredentialStatus(provider)));
    });
  });
  dispatcher.setHandler("credential_set", [credentials, events](const Call& call) {
    call.runBlocking([credentials, events](const Call& c) {
      const auto& input = c.input();
      const auto provider = input.at("provider").get<std::string>();
      const bool remember = input.at("remember").get<bool>();
      const vault::SecretBytes secret = security::takeSecretArgument(c, "secret");
      answerChanged(c, events, credentials->setAiCredential(provider, secret, remember));
    });
  });
  dispatcher.setHandler("credential_remove", [credentials, events](const Call& call) {
    call.runBlocking([credentials, events](const Call& c) {
      answerChanged(c, events, credentials->removeAiCredential(c.input().at("provider").get<std::string>()));
    });
  });
}

void installCloudCommands(Dispatcher& dispatcher, const std::shared_ptr<cloud::CloudBroker>& cloud) {
  dispatcher.setHandler("cloud_session",
                        [cloud](const Call& call) { call.answerBare(cloud::writeCloudSession(cloud->snapshot())); });
  dispatcher.setHandler("cloud_forget", [cloud](const Call& call) {
    // The reason is accepted as it is and changes nothing.
    call.runBlocking([cloud](const Call& c) { c.answerBare(cloud::writeCloudSession(cloud->forget())); });
  });
  // Waits on the network and on store work it hands to the blocking pool,
  // so it runs as a task.
  dispatcher.setHandler("cloud_request", [cloud](const Call& call) {
    call.executor().spawn([cloud, call] {
      try {
        call.answer(cloud->request(call.executor(), cloud::cloudTransportRequestOf(call.input())));
      } catch (...) {
        call.answerInternal();
      }
    });
  });
  dispatcher.setHandler("cloud_abort", [cloud](const Call& call) {
    cloud->abort(call.input().at("requestId").get<std::string>());
    call.answer(CommandOutcome::success());
  });
}

void installAiCommands(Dispatcher& dispatcher, const std::shared_ptr<ai::AiBroker>& ai,
                       const std::shared_ptr<vault::CredentialState>& credentials,
                       const std::shared_ptr<EventEmitter>& events) {
  dispatcher.setHandler("ai_models", [ai](const Call& call) {
    call.runBlocking([ai](const Call& c) {
      const auto& input = c.input();
      c.answer(ai->models(input.at("provider").get<std::string>(), input.at("requestId").get<std::string>()));
    });
  });
  // Chat and the key check wait on the network in a task and load the key
  // on the blocking pool, so a pool full of waiting requests never holds
  // up a key load.
  dispatcher.setHandler("ai_chat", [ai](const Call& call) {
    call.executor().spawn([ai, call] {
      try {
        const auto& input = call.input();
        call.answer(ai->chat(call.executor(), input.at("provider").get<std::string>(),
                             input.at("requestId").get<std::string>(), input.at("kind").get<std::string>(),
                             input.at("body")));
      } catch (...) {
        call.answerInternal();
      }
    });
  });
  if (credentials) {
    dispatcher.setHandler("credential_check", [ai, credentials, events](const Call& call) {
      call.executor().spawn([ai, credentials, events, call] {
        try {
          const auto& input = call.input();
          const auto provider = input.at("provider").get<std::string>();
          // An abort is this command's error `aborted`, never the cancelled form.
          if (auto refused = ai->checkKey(call.executor(), provider, input.at("requestId").get<std::string>())) {
            call.answer(CommandOutcome::failure(std::move(*refused)));
            return;
          }
          call.runBlocking([credentials, events, provider](const Call& c) {
            answerChanged(c, events, credentials->readCredentialStatus(provider));
          });
        } catch (...) {
          call.answerInternal();
        }
      });
    });
  }
  dispatcher.setHandler("ai_abort", [ai](const Call& call) {
    ai->abort(call.input().at("requestId").get<std::string>());
    call.answer(CommandOutcome::success());
  });
}

// file_read needs no dialog, so it is there whenever the file service is.
void installFileOpenCommands(Dispatcher& dispatcher, const std::shared_ptr<files::FileService>& files,
                             const std::shared_ptr<files::DialogRunner>& dialogs) {
  if (dialogs) {
    dispatcher.setHandler("file_open", [files, dialogs](const Call& call) {
      call.runBlocking([files, dialogs](const Call& c) {
        c.answer(files::openFile(*files, *dialogs, files::openFileRequestOf(c.input())));
      });
    });
  }
  dispatcher.setHandler("file_read", [files](const Call& call) {
    call.runBlocking([files](const Call& c) {
      c.answerFrame(files::readFileFrame(*files, storage::systemFs(), files::readFileRequestOf(c.input()),
                                         bridge::encodeFrameFront));
    });
  });
}

}  // namespace

void installHostCommands(Dispatcher& dispatcher, const HostServices& services) {
  if (services.updates) installUpdateCommands(dispatcher, services.updates, services.events);
  // The menu bar is not built yet, and while it does not exist the
  // enablement it would take changes nothing.
  dispatcher.setHandler("host_menu_state", [](const Call& call) { call.answer(CommandOutcome::success()); });
  if (services.vault) installVaultCommands(dispatcher, services.vault);
  if (services.credentials) installCredentialCommands(dispatcher, services.credentials, services.events);
  if (services.credentials && services.staged) {
    security::SecretServices secrets;
    secrets.credentials = services.credentials;
    secrets.staged = services.staged;
    secrets.events = services.events;
    secrets.ask_key_export = services.ask_key_export;
    security::installSecretCommands(dispatcher, std::move(secrets));
  }
  if (services.cloud) installCloudCommands(dispatcher, services.cloud);
  if (services.ai) installAiCommands(dispatcher, services.ai, services.credentials, services.events);
  if (services.files) installFileOpenCommands(dispatcher, services.files, services.dialogs);
  if (services.files && services.dialogs) {
    installFileWriteCommands(dispatcher, services.files, services.dialogs);
    if (services.recovery) installRecoveryCommands(dispatcher, services.recovery, services.files, services.dialogs);
  }
}

}  // namespace qb::app
