#pragma once
// The failure class of every file operation, shared by the file service,
// the workspace head check and the recovery store; the file service maps
// each class to its error code.
namespace qb::protocol {

// In their fixed order.
enum class FileFailure {
  NotFound,
  PermissionDenied,
  ReadOnly,
  DiskFull,
  TooLarge,
  InvalidContent,
  Changed,
  NotARegularFile,
  UnknownHandle,
  Locked,
  ReplaceFailed,
  Other,
};

}  // namespace qb::protocol
