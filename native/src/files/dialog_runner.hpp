#pragma once
// The one way file commands show a native file dialog: take the
// one-dialog gate, show the dialog on the main thread (owned by the main
// window) and wait for it on the calling pool thread. The gate is free
// again the moment the dialog returns, before the caller reads or writes
// anything.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "files/file_service.hpp"
#include "platform/platform.hpp"
#include "runtime/executor.hpp"

namespace qb::files {

class DialogRunner {
 public:
  DialogRunner(std::shared_ptr<FileService> files, platform::Platform& platform, runtime::Executor& executor)
      : files_(std::move(files)), platform_(platform), executor_(executor) {}

  // The chosen path, nullopt when the user cancelled, or file_locked "a
  // file dialog is already open" at once while another one shows. Blocks:
  // call it from the blocking pool, never the main thread (internal there).
  std::variant<std::optional<std::string>, FileError> choose(platform::FileDialog dialog);

 private:
  std::shared_ptr<FileService> files_;
  platform::Platform& platform_;
  runtime::Executor& executor_;
};

}  // namespace qb::files
