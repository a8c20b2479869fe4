#include "files/dialog_runner.hpp"

#include <condition_variable>
#include <mutex>

namespace qb::files {
namespace {

struct Waiting {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<std::string> path;
};

// Held only by the dialog's callback: the first answer frees the gate and
// wakes the waiting thread; a callback dropped unanswered (the loop ended)
// answers cancelled, so the pool thread never waits for ever.
class Answer {
 public:
  Answer(std::shared_ptr<Waiting> waiting, FileService::DialogLease lease)
      : waiting_(std::move(waiting)), lease_(std::move(lease)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { give(std::nullopt); }

  void give(std::optional<std::string> path) {
    std::lock_guard lock(waiting_->mutex);
    if (waiting_->done) return;
    lease_.reset();
    waiting_->path = std::move(path);
    waiting_->done = true;
    waiting_->answered.notify_all();
  }

 private:
  std::shared_ptr<Waiting> waiting_;
  std::optional<FileService::DialogLease> lease_;
};

}  // namespace

std::variant<std::optional<std::string>, FileError> DialogRunner::choose(platform::FileDialog dialog) {
  if (executor_.onMainThread()) return FileError{protocol::ErrorCode::Internal, nullptr, ""};
  auto lease = files_->acquireDialog();
  if (auto* error = std::get_if<FileError>(&lease)) return std::move(*error);

  auto waiting = std::make_shared<Waiting>();
  auto answer = std::make_shared<Answer>(waiting, std::get<FileService::DialogLease>(std::move(lease)));
  executor_.postToMain([&platform = platform_, dialog = std::move(dialog), answer = std::move(answer)]() mutable {
    platform.chooseFile(std::move(dialog),
                        [answer](std::optional<std::string> path) { answer->give(std::move(path)); });
  });

  std::unique_lock lock(waiting->mutex);
  waiting->answered.wait(lock, [&] { return waiting->done; });
  return std::move(waiting->path);
}

}  // namespace qb::files
