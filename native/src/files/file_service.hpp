#pragma once
// The files area: the file commands' service below, the dialog runner, the
// open, read, save and export steps and safe file names. How bytes reach
// the disk (the capped read, the atomic replace, the file-system seam) is
// the storage area's.
//
// The shared state of the file commands: the handle registry (the page names
// files only by an opaque `ref`) and the one-dialog-at-a-time guard, with the
// open-and-register step that launch documents use.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/protocol.hpp"
#include "storage/file_io.hpp"

namespace qb::files {

enum class HandleClass : std::uint8_t { Workspace = 0, Import = 1, Export = 2 };

struct FileHandleEntry {
  std::string path;  // exactly as the dialog or the command line gave it
  storage::FileSnapshot snapshot;
  std::uint64_t byte_cap = 0;
  HandleClass handle_class = HandleClass::Workspace;
};

// An error as the envelope reports it: its code, and the detail or message
// when it has one.
struct FileError {
  protocol::ErrorCode code = protocol::ErrorCode::Internal;
  nlohmann::ordered_json detail;  // null when none
  std::string message;            // empty when none
  bool operator==(const FileError&) const = default;
};

FileError fileFailureError(storage::FileFailure failure);
// The same error as the result envelope carries it.
protocol::AppError appErrorOf(const FileError& error);

// A file-type filter the page asks a dialog for.
struct FileAccept {
  std::string description;
  std::vector<std::string> extensions;
};

// The extensions of the filters, leading dots dropped and ASCII letters
// lowered, each once in first-seen order; every one must be allowed.
std::variant<std::vector<std::string>, FileError> normalizeAccept(const std::vector<FileAccept>& filters,
                                                                  const std::vector<std::string>& allowed);
// The label of a dialog's filter: control characters (C0, DEL and C1)
// dropped, at most 80 characters kept, untrimmed; `fallback` when nothing
// but white space is left.
std::string cleanFilterLabel(std::string_view text, std::string_view fallback);

struct FileDescriptor {
  std::string ref;
  std::string display_name;
  std::uint64_t size = 0;
  std::string digest;                     // 64 lowercase hexadecimal characters
  std::optional<std::string> modified_at;  // RFC 3339 in UTC
  std::string kind;
  // {ref, displayName, size, digest, modifiedAt, kind}, in this order.
  nlohmann::ordered_json toJson() const;
};

class HandleRegistry {
 public:
  static constexpr std::size_t kCapacity = 32;

  // A new ref. When full, the oldest export handle not being saved makes
  // room, else the oldest such import handle, else the oldest such
  // workspace handle, so a stream of exports never evicts the workspace the
  // page is bound to. Locked when every handle is being saved; Other when no
  // random ref can be drawn.
  std::variant<std::string, storage::FileFailure> add(FileHandleEntry entry);
  // The entry when `ref` is registered with exactly this class.
  std::optional<FileHandleEntry> lookup(std::string_view ref, HandleClass handle_class) const;
  void setBusy(const std::string& ref, bool busy);
  std::size_t size() const { return entries_.size(); }
  // Marks a workspace handle busy and returns its entry: UnknownHandle for
  // another class or an unknown ref, Locked while it is already busy.
  std::variant<FileHandleEntry, storage::FileFailure> beginWrite(const std::string& ref);
  // Clears the busy mark; a write that reached the file stores its snapshot
  // when the entry still exists.
  void finishWrite(const std::string& ref, const std::optional<storage::FileSnapshot>& written);

 private:
  std::map<std::string, FileHandleEntry, std::less<>> entries_;
  std::deque<std::string> order_;  // oldest first
  std::set<std::string> busy_;
};

class FileService {
 public:
  // While alive, no other file dialog may open.
  class DialogLease {
   public:
    explicit DialogLease(std::atomic<bool>& flag) : flag_(&flag) {}
    DialogLease(DialogLease&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
    DialogLease& operator=(DialogLease&&) = delete;
    ~DialogLease() {
      if (flag_ != nullptr) flag_->store(false, std::memory_order_release);
    }

   private:
    std::atomic<bool>* flag_;
  };

  // file_locked "a file dialog is already open" while another one shows.
  std::variant<DialogLease, FileError> acquireDialog();
  bool dialogOpen() const { return dialog_open_.load(std::memory_order_acquire); }

  // One save through a workspace handle: the handle stays busy, so it is
  // neither evicted nor saved a second time, until the lease finishes or
  // goes out of scope on any path (an exception included).
  class WriteLease {
   public:
    WriteLease(FileService& service, std::string ref, FileHandleEntry entry)
        : service_(&service), ref_(std::move(ref)), entry_(std::move(entry)) {}
    WriteLease(WriteLease&& other) noexcept
        : service_(std::exchange(other.service_, nullptr)), ref_(std::move(other.ref_)),
          entry_(std::move(other.entry_)) {}
    WriteLease& operator=(WriteLease&&) = delete;
    ~WriteLease() { finish(std::nullopt); }

    const FileHandleEntry& entry() const { return entry_; }
    // Ends the save; `written` is what the file now holds, when it changed.
    void finish(const std::optional<storage::FileSnapshot>& written);

   private:
    FileService* service_;
    std::string ref_;
    FileHandleEntry entry_;
  };

  std::variant<std::string, storage::FileFailure> registerHandle(FileHandleEntry entry);
  std::optional<FileHandleEntry> lookupHandle(std::string_view ref, HandleClass handle_class) const;
  std::size_t handleCount() const;
  std::variant<WriteLease, storage::FileFailure> beginHandleWrite(const std::string& ref);

 private:
  mutable std::mutex registry_mutex_;
  HandleRegistry registry_;
  std::atomic<bool> dialog_open_{false};
};

// The text after the last "." of the final path component, ASCII letters
// lower-cased; none for "..", for a name whose only "." comes first, for no
// ".", or for an extension that is not valid UTF-8.
std::optional<std::string> pathExtensionLower(std::string_view path);
// "quillabrandt", "json", "xlsx", "csv", "pdf", or "other".
std::string_view fileKindOfExtension(std::optional<std::string_view> extension);
// The final component converted to UTF-8 (invalid sequences become U+FFFD);
// "" when there is none.
std::string displayNameOf(std::string_view path);
// RFC 3339 in UTC with the fraction only when not zero; none outside the
// years 0 to 9999.
std::optional<std::string> rfc3339(const storage::FileTime& time);

FileDescriptor describeHandle(const std::string& ref, std::string_view path, const storage::FileSnapshot& snapshot);

// Checks the extension, reads the file within the cap, registers it and
// describes it. Blocking: runs on the blocking pool.
std::variant<FileDescriptor, FileError> openRegisteredFile(FileService& service, const std::string& path,
                                                           const std::vector<std::string>& allowed_extensions,
                                                           std::uint64_t byte_cap, HandleClass handle_class);

}  // namespace qb::files
