/*
 * Filters workspace paths out of a command line, holds them until the page is ready, then opens
 * them and tells the page. openQueuePush decides under the queue's lock whether paths wait in it
 * or leave as a batch; deliverOpenedFiles later turns a batch into events.
 */
#include "opening/open_queue.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

namespace qb::opening {

std::string_view openSourceName(OpenSource source) {
  return source == OpenSource::SecondInstance ? "second-instance" : "association";
}

std::vector<std::string> collectWorkspacePaths(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& base) {
  std::vector<std::string> paths;
  // Starts at 1 to pass over the program path. The cap counts accepted paths, so skipped arguments
  // use up none of it.
  for (std::size_t i = 1; i < arguments.size() && paths.size() < kMaxPathsPerCommandLine; ++i) {
    const std::string& argument = arguments[i];
    if (argument.empty() || argument.front() == '-' || argument.find('\0') != std::string::npos) continue;
    if (files::pathExtensionLower(argument) != kWorkspaceExtension) continue;
    if (argument.front() == '/' || !base) {
      paths.push_back(argument);
    } else {
      paths.push_back((std::filesystem::path(*base) / argument).string());
    }
  }
  return paths;
}

void openQueuePush(OpenQueue& queue, const std::vector<std::string>& paths, OpenSource source,
                   const SpawnDelivery& spawn) {
  Batch batch;
  {
    std::lock_guard lock(queue.mutex);
    // The flag is read under the same lock as the push, so a path cannot join the queue after the
    // page was marked ready under that lock.
    if (queue.page_ready) {
      for (const auto& path : paths) batch.push_back({path, source});
    } else {
      for (const auto& path : paths) {
        // With six entries waiting and four new paths, two are queued and dropped_paths grows by
        // two.
        if (queue.entries.size() < kMaxQueuedEntries) {
          queue.entries.push_back({path, source});
        } else {
          ++queue.dropped_paths;
        }
      }
    }
  }
  if (!batch.empty() && spawn) spawn(std::move(batch));
}

void deliverOpenedFiles(const Batch& batch, files::FileService& files, bridge::EventEmitter& events) {
  const std::vector<std::string> allowed{std::string(kWorkspaceExtension)};
  protocol::Json second_instance = protocol::Json::array();
  // Swallowing the exception lets the remaining entries still be opened and announced.
  const auto emit = [&events](std::string_view name, const protocol::Json& payload) {
    try {
      events.emit(name, payload);
    } catch (...) {
      // The page learns only of what reached it.
    }
  };
  for (const auto& entry : batch) {
    auto opened = files::openRegisteredFile(files, entry.path, allowed, kMaxDocumentBytes, files::HandleClass::Workspace);
    const auto* descriptor = std::get_if<files::FileDescriptor>(&opened);
    if (descriptor == nullptr) continue;
    protocol::Json described = descriptor->toJson();
    // Copied before the move below empties `described`. These copies go out together in one
    // closing event, after the single announcements.
    if (entry.source == OpenSource::SecondInstance) second_instance.push_back(described);
    protocol::Json payload = protocol::Json::object();
    payload["descriptor"] = std::move(described);
    payload["source"] = openSourceName(entry.source);
    emit(protocol::kFileOpenedEvent, payload);
  }
  if (!second_instance.empty()) {
    protocol::Json payload = protocol::Json::object();
    payload["files"] = std::move(second_instance);
    emit(protocol::kSecondInstanceEvent, payload);
  }
}

}  // namespace qb::opening
