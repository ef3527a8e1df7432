// Results of operating-system calls, as the old system's numeric error codes
// (the error text table has them). One mapping from errno lives in the
// platform layer; everything above sees only these codes.
#pragma once

#include <string>

namespace pelmar {

struct [[nodiscard]] OsResult {
  int code = 0;        // 0, or the error table's number: 2, 5, 18, 32, 80 ...
  std::string detail;  // the errno text when code is 31
  bool ok() const { return code == 0; }
  static OsResult Ok() { return {}; }
  static OsResult Error(int code, std::string detail = {}) { return {code, std::move(detail)}; }
};

inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrTooManyOpenFiles = 4;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrInvalidHandle = 6;
inline constexpr int kErrNotEnoughMemory = 8;
inline constexpr int kErrNotSameDevice = 17;
inline constexpr int kErrDiskFull = 18;
inline constexpr int kErrWriteFault = 29;
inline constexpr int kErrReadFault = 30;
inline constexpr int kErrGeneralFailure = 31;
inline constexpr int kErrSharingViolation = 32;
inline constexpr int kErrLockViolation = 33;
inline constexpr int kErrFileExists = 80;
inline constexpr int kErrInvalidName = 123;
// A directory entry that was to be a plain file is a symbolic link, a FIFO,
// a socket, a device or a directory (OpenOptions::regular_only). No code of
// the old system: callers pass such an entry over with a line of their own.
inline constexpr int kErrNotRegularFile = 1900;

// What an errno means in the old system's codes. `writing` tells EIO on a
// write (29) from EIO on a read (30); `directory_missing` turns ENOENT into 3.
OsResult MapErrno(int err, bool writing = false, bool directory_missing = false);

}  // namespace pelmar
