/*
 * Keeps the table of files the page may refer to by random reference, and supplies the path,
 * label, time and error helpers the file commands share. openRegisteredFile checks and reads a
 * file, stores its snapshot and returns a descriptor. A save brackets its disk write with
 * beginHandleWrite and WriteLease::finish, which mark the handle busy and then record the new
 * snapshot. HandleRegistry does no locking of its own, so FileService takes registry_mutex_ around
 * each call to it; the dialog gate is a separate atomic flag.
 */
#include "files/file_service.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "runtime/hex.hpp"
#include "runtime/secure_random.hpp"
#include "runtime/utf8.hpp"

namespace qb::files {
namespace {

using Code = protocol::ErrorCode;

// The last component, skipping empty and "." components as path parsers do;
// empty when there is none.
std::string_view finalComponent(std::string_view path) {
  // Each round drops trailing slashes and then one "." component: "/a/b/./" becomes "/a/b/.", then
  // "/a/b", and yields "b". "/" yields an empty name, and ".." is returned as it stands.
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last != ".") return last;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
  return {};
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day zero to 0000-03-01. With years starting in March the leap day comes last and does
  // not shift the months before it.
  days += 719468;
  // Division truncates toward zero, so negative days are lowered first to round down: day -1 falls
  // in era -1, not 0. An era is 400 years, or 146097 days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // The year within the era, 0 to 399, after taking out leap days. For 1970-01-01, doe is 135080,
  // which gives yoe 369 and doy 306.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and every five from there span 153 days. Day 306 gives month 10,
  // which is January, and day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a March-based year, so they belong to the next civil one: 369 + 4 *
  // 400 + 1 is 1970.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

FileError fileFailureError(storage::FileFailure failure) {
  switch (failure) {
    case storage::FileFailure::NotFound: return {Code::NotFound, nullptr, ""};
    case storage::FileFailure::PermissionDenied: return {Code::PermissionDenied, nullptr, ""};
    // Shares its code with PermissionDenied; only the detail tells the two apart.
    case storage::FileFailure::ReadOnly: return {Code::PermissionDenied, {{"readOnly", true}}, ""};
    case storage::FileFailure::DiskFull: return {Code::DiskFull, nullptr, ""};
    // The limit is not known here, so callers that know their cap add it to the detail.
    case storage::FileFailure::TooLarge: return {Code::FileTooLarge, nullptr, ""};
    case storage::FileFailure::InvalidContent: return {Code::InvalidRequest, nullptr, ""};
    case storage::FileFailure::Changed: return {Code::FileChanged, nullptr, ""};
    case storage::FileFailure::NotARegularFile: return {Code::SymlinkRefused, nullptr, ""};
    case storage::FileFailure::UnknownHandle: return {Code::InvalidRequest, nullptr, ""};
    case storage::FileFailure::Locked: return {Code::FileLocked, nullptr, ""};
    case storage::FileFailure::ReplaceFailed: return {Code::ReplaceFailed, nullptr, ""};
    // Leaves the switch for the general WriteFailed answer below.
    case storage::FileFailure::Other: break;
  }
  return {Code::WriteFailed, nullptr, ""};
}

protocol::AppError appErrorOf(const FileError& error) {
  protocol::AppError out(error.code);
  // An empty message leaves the one AppError set from the code alone.
  if (!error.message.empty()) out.message = error.message;
  if (error.detail.is_object()) out.detail = nlohmann::json(error.detail).get<nlohmann::json::object_t>();
  return out;
}

nlohmann::ordered_json FileDescriptor::toJson() const {
  nlohmann::ordered_json value;
  value["ref"] = ref;
  value["displayName"] = display_name;
  value["size"] = size;
  value["digest"] = digest;
  // An unknown time is written as null, so the key is present either way.
  value["modifiedAt"] = modified_at ? nlohmann::ordered_json(*modified_at) : nlohmann::ordered_json(nullptr);
  value["kind"] = kind;
  return value;
}

std::variant<std::string, storage::FileFailure> HandleRegistry::add(FileHandleEntry entry) {
  // Drawn before any eviction, so a failing random source costs no existing handle.
  auto ref = runtime::randomLowerHex(16);
  if (!ref) return storage::FileFailure::Other;
  // Makes room by class first and age second: the oldest idle export goes before any import, and
  // workspaces go last because saves depend on them. Age is the order of adding; a lookup does not
  // renew it.
  while (entries_.size() >= kCapacity && !order_.empty()) {
    auto victim = order_.end();
    for (const HandleClass evicted : {HandleClass::Export, HandleClass::Import, HandleClass::Workspace}) {
      victim = std::find_if(order_.begin(), order_.end(), [&](const std::string& candidate) {
        return busy_.count(candidate) == 0 && entries_.at(candidate).handle_class == evicted;
      });
      if (victim != order_.end()) break;
    }
    // Every remaining handle is being written. Nothing is added, and the caller sees Locked.
    if (victim == order_.end()) return storage::FileFailure::Locked;
    // The entry must go first, since `victim` points at the string in order_ that serves as its
    // key.
    entries_.erase(*victim);
    order_.erase(victim);
  }
  order_.push_back(*ref);
  entries_.emplace(*ref, std::move(entry));
  return *ref;
}

std::optional<FileHandleEntry> HandleRegistry::lookup(std::string_view ref, HandleClass handle_class) const {
  const auto it = entries_.find(ref);
  // A handle of another class looks just like an unknown one, so a caller cannot use a ref for a
  // purpose it was not registered for.
  if (it == entries_.end() || it->second.handle_class != handle_class) return std::nullopt;
  return it->second;
}

void HandleRegistry::setBusy(const std::string& ref, bool busy) {
  // Sets or clears the mark without asking whether the ref exists or is already busy; beginWrite
  // is the one that checks.
  if (busy) {
    busy_.insert(ref);
  } else {
    busy_.erase(ref);
  }
}

std::variant<FileHandleEntry, storage::FileFailure> HandleRegistry::beginWrite(const std::string& ref) {
  const auto it = entries_.find(ref);
  if (it == entries_.end() || it->second.handle_class != HandleClass::Workspace) return storage::FileFailure::UnknownHandle;
  // The insert tests and marks in one step: if the ref was already in the set, another write is
  // running.
  if (!busy_.insert(ref).second) return storage::FileFailure::Locked;
  return it->second;
}

void HandleRegistry::finishWrite(const std::string& ref, const std::optional<storage::FileSnapshot>& written) {
  busy_.erase(ref);
  const auto it = entries_.find(ref);
  // Without a written snapshot the old one stays, so the next save still verifies against the last
  // known content.
  if (written && it != entries_.end()) it->second.snapshot = *written;
}

void FileService::WriteLease::finish(const std::optional<storage::FileSnapshot>& written) {
  // Taking the pointer out makes the first call the only one that counts; a later one finds null
  // and cannot clear a busy mark set by a newer write.
  FileService* service = std::exchange(service_, nullptr);
  if (service == nullptr) return;
  std::lock_guard lock(service->registry_mutex_);
  service->registry_.finishWrite(ref_, written);
}

std::variant<FileService::WriteLease, storage::FileFailure> FileService::beginHandleWrite(const std::string& ref) {
  // Held only while the handle is marked. The disk write runs without it, so other handles stay
  // usable, and the busy mark keeps a second save and eviction away.
  std::lock_guard lock(registry_mutex_);
  auto begun = registry_.beginWrite(ref);
  if (const auto* failure = std::get_if<storage::FileFailure>(&begun)) return *failure;
  return WriteLease(*this, ref, std::get<FileHandleEntry>(std::move(begun)));
}

std::variant<FileService::DialogLease, FileError> FileService::acquireDialog() {
  // The exchange reads and sets the flag at once, so of two threads arriving together exactly one
  // sees false. The loser is answered at once instead of waiting.
  if (dialog_open_.exchange(true, std::memory_order_acq_rel)) {
    return FileError{Code::FileLocked, nullptr, "a file dialog is already open"};
  }
  return DialogLease(dialog_open_);
}

std::variant<std::string, storage::FileFailure> FileService::registerHandle(FileHandleEntry entry) {
  std::lock_guard lock(registry_mutex_);
  return registry_.add(std::move(entry));
}

std::optional<FileHandleEntry> FileService::lookupHandle(std::string_view ref, HandleClass handle_class) const {
  std::lock_guard lock(registry_mutex_);
  // The entry is returned by value, so it stays usable after the lock is gone, even if the handle
  // is evicted.
  return registry_.lookup(ref, handle_class);
}

std::size_t FileService::handleCount() const {
  std::lock_guard lock(registry_mutex_);
  return registry_.size();
}

std::variant<std::vector<std::string>, FileError> normalizeAccept(const std::vector<FileAccept>& filters,
                                                                  const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (const auto& filter : filters) {
    for (const auto& extension : filter.extensions) {
      // Strips leading dots: "..CSV" becomes "CSV". For a text of dots alone the search finds
      // nothing, and the min turns that into an empty result where substr would throw.
      std::string normal(extension.substr(std::min(extension.find_first_not_of('.'), extension.size())));
      std::transform(normal.begin(), normal.end(), normal.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      // One extension outside the allowed list refuses the whole request; it is not silently
      // dropped.
      if (std::find(allowed.begin(), allowed.end(), normal) == allowed.end()) {
        return FileError{Code::InvalidRequest, nullptr, "extension not allowed for this purpose"};
      }
      // Repeats are skipped and the first order is kept: "xlsx", ".CSV", "csv" gives xlsx, csv.
      if (std::find(out.begin(), out.end(), normal) == out.end()) out.push_back(std::move(normal));
    }
  }
  if (out.empty()) return FileError{Code::InvalidRequest, nullptr, "no extensions"};
  return out;
}

std::string cleanFilterLabel(std::string_view text, std::string_view fallback) {
  constexpr std::size_t kMaxCharacters = 80;
  std::string valid;
  runtime::appendUtf8Lossy(text, valid);
  std::string kept;
  std::size_t count = 0;
  bool only_space = true;
  std::size_t i = 0;
  while (i < valid.size() && count < kMaxCharacters) {
    const std::size_t start = i;
    // Moves `i` past the character, so the loop advances even when the character is then skipped.
    const char32_t scalar = runtime::nextScalar(valid, i);
    const std::string_view character(valid.data() + start, i - start);
    // Control characters are dropped and do not count toward the limit, which is in characters,
    // not bytes.
    if (scalar <= 0x1F || (scalar >= 0x7F && scalar <= 0x9F)) continue;
    // Unicode spaces count too, so a label of no-break spaces that only looks blank gets the
    // fallback.
    const bool space = (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
                       scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 ||
                       scalar == 0x2029 || scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
    only_space = only_space && space;
    kept.append(character);
    ++count;
  }
  // Still true when nothing was kept, so empty text takes the fallback as well.
  return only_space ? std::string(fallback) : kept;
}

std::optional<std::string> pathExtensionLower(std::string_view path) {
  const std::string_view name = finalComponent(path);
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".csv" has none, while "a.tar.GZ" gives
  // "gz". "name." gives an empty extension, which is not the same as none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  std::string checked;
  if (!runtime::appendUtf8Lossy(extension, checked)) return std::nullopt;
  std::transform(checked.begin(), checked.end(), checked.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return checked;
}

std::string_view fileKindOfExtension(std::optional<std::string_view> extension) {
  if (!extension) return "other";
  for (const std::string_view kind : {"quillabrandt", "json", "xlsx", "csv", "pdf"}) {
    // Returns the view of the literal, not of the argument, whose text may be a temporary that
    // dies with the caller's expression.
    if (*extension == kind) return kind;
  }
  return "other";
}

std::string displayNameOf(std::string_view path) {
  std::string name;
  // The name goes into JSON, so bytes that are not UTF-8 are replaced here; the registered path
  // keeps them.
  runtime::appendUtf8Lossy(finalComponent(path), name);
  return name;
}

std::optional<std::string> rfc3339(const storage::FileTime& time) {
  std::int64_t days = time.seconds / 86400;
  std::int64_t rest = time.seconds % 86400;
  // Times before 1970 leave a negative remainder: -1 second becomes day -1 with 86399 left, or
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civilFromDays(days, year, month, day);
  // The format has four digits for the year; a time outside them is reported as unknown.
  if (year < 0 || year > 9999) return std::nullopt;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(year), month, day,
                static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  std::string out(text);
  if (time.nanoseconds != 0) {
    // Nine padded digits keep the place value before trailing zeros go: 500000000 becomes ".5",
    // 1000 becomes ".000001".
    std::snprintf(text, sizeof text, ".%09u", time.nanoseconds % 1000000000u);
    std::string fraction(text);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  out += 'Z';
  return out;
}

FileDescriptor describeHandle(const std::string& ref, std::string_view path, const storage::FileSnapshot& snapshot) {
  FileDescriptor descriptor;
  descriptor.ref = ref;
  descriptor.display_name = displayNameOf(path);
  descriptor.size = snapshot.size;
  descriptor.digest = runtime::lowerHex(snapshot.digest);
  descriptor.modified_at = snapshot.modified ? rfc3339(*snapshot.modified) : std::nullopt;
  const auto extension = pathExtensionLower(path);
  descriptor.kind = std::string(fileKindOfExtension(extension ? std::optional<std::string_view>(*extension)
                                                              : std::nullopt));
  return descriptor;
}

std::variant<FileDescriptor, FileError> openRegisteredFile(FileService& service, const std::string& path,
                                                           const std::vector<std::string>& allowed_extensions,
                                                           std::uint64_t byte_cap, HandleClass handle_class) {
  const auto extension = pathExtensionLower(path);
  // Checked before the read, so a file of a refused type is never opened.
  if (!extension || std::find(allowed_extensions.begin(), allowed_extensions.end(), *extension) ==
                        allowed_extensions.end()) {
    return FileError{Code::InvalidExtension, nullptr, ""};
  }
  auto read = storage::readFileCapped(path, byte_cap);
  if (const auto* failure = std::get_if<storage::FileFailure>(&read)) {
    FileError error = fileFailureError(*failure);
    if (*failure == storage::FileFailure::TooLarge) error.detail = {{"limitBytes", byte_cap}};
    return error;
  }
  // The read serves to enforce the cap and obtain the digest; the content itself is not kept in
  // the registry.
  const storage::FileSnapshot snapshot = std::get<storage::CappedRead>(read).snapshot;
  // The cap is stored with the handle, so a later read cannot exceed what was granted at opening.
  auto ref = service.registerHandle({path, snapshot, byte_cap, handle_class});
  if (const auto* failure = std::get_if<storage::FileFailure>(&ref)) return fileFailureError(*failure);
  return describeHandle(std::get<std::string>(ref), path, snapshot);
}

}  // namespace qb::files
