#pragma once
// Shared states the run step registers before anything else runs, with
// their initial values. Each guards its own fields; the close gate, the
// open queue and the menu add their behaviour. (The fifth, Updates, is the
// update commands' own type.)
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

enum class CloseReason { Window, Quit, Update };

struct PendingCloseRequest {
  std::string request_id;
  CloseReason reason;
};

struct CloseGate {
  std::mutex mutex;
  std::optional<PendingCloseRequest> pending_request;  // guarded by mutex
  bool allow_close = false;                            // guarded by mutex
  bool block_close = false;                            // guarded by mutex
  std::atomic<bool> armed{false};                      // set once the page is ready, never cleared
};

enum class OpenSource { Association, SecondInstance };

struct OpenQueueEntry {
  std::string path;
  OpenSource source;
};

struct OpenQueue {
  std::mutex mutex;
  std::vector<OpenQueueEntry> entries;  // arrival order, at most 8
  std::uint64_t dropped_paths = 0;
  bool page_ready = false;
};

struct PendingLabels {
  std::mutex mutex;
  std::optional<std::map<std::string, std::string>> labels;  // key → label text
};

}  // namespace qb::app
