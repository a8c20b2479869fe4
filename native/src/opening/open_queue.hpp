#pragma once
// The opening area: documents handed in from outside (this queue) and the
// single running instance that forwards a second launch's arguments
// (single_instance).
//
// Workspace documents handed to the program from outside: the argument
// filter, the open queue that holds them until the page is ready, and the
// delivery that opens, registers and announces them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events.hpp"
#include "files/file_service.hpp"

namespace qb::opening {

enum class OpenSource { Association, SecondInstance };

struct OpenQueueEntry {
  std::string path;
  OpenSource source;
};

// Registered by the run step before anything else runs; guards its own fields.
struct OpenQueue {
  std::mutex mutex;
  std::vector<OpenQueueEntry> entries;  // arrival order, at most 8
  std::uint64_t dropped_paths = 0;
  bool page_ready = false;
};

inline constexpr std::size_t kMaxPathsPerCommandLine = 8;
inline constexpr std::size_t kMaxQueuedEntries = 8;
inline constexpr std::uint64_t kMaxDocumentBytes = 78'643'200;
inline constexpr std::string_view kWorkspaceExtension = "quillabrandt";

std::string_view openSourceName(OpenSource source);

// The workspace paths of a command line (program path first): empty
// arguments, options and arguments holding NUL are skipped, the extension
// must be the workspace one in any case, a relative path is joined onto
// `base` (left relative without one); at most eight, in order.
std::vector<std::string> collectWorkspacePaths(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& base);

using Batch = std::vector<OpenQueueEntry>;
// Starts the delivery of a non-empty batch.
using SpawnDelivery = std::function<void(Batch)>;

// Before the page is ready the paths wait (at most eight entries in all,
// the rest dropped); afterwards they go at once as one batch. The lock is
// never held while `spawn` runs.
void openQueuePush(OpenQueue& queue, const std::vector<std::string>& paths, OpenSource source,
                   const SpawnDelivery& spawn);

// Opens, registers and announces each entry in order; an entry that fails
// to open is skipped without a word. Blocking: runs on the blocking pool.
void deliverOpenedFiles(const Batch& batch, files::FileService& files, bridge::EventEmitter& events);

}  // namespace qb::opening
