/*
 * Translates errno values to the codes of os_result.h in one switch, with the two flags choosing
 * where errno alone is not enough. The fallback code is the one that also carries the system's
 * error text.
 */
#include "platform/os_result.h"

#include <cerrno>
#include <cstring>

namespace pelmar {

OsResult MapErrno(int err, bool writing, bool directory_missing) {
  switch (err) {
    case 0:
      return OsResult::Ok();
    case ENOENT:
      return OsResult::Error(directory_missing ? kErrPathNotFound : kErrFileNotFound);
    case ENOTDIR:
      // A component of the path is not a directory, so this is a path error whatever
      // directory_missing says.
      return OsResult::Error(kErrPathNotFound);
    case EMFILE:
    case ENFILE:
      return OsResult::Error(kErrTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
      return OsResult::Error(kErrAccessDenied);
    case EBADF:
      return OsResult::Error(kErrInvalidHandle);
    case ENOMEM:
      return OsResult::Error(kErrNotEnoughMemory);
    case EXDEV:
      return OsResult::Error(kErrNotSameDevice);
    case ENOSPC:
      return OsResult::Error(kErrDiskFull);
    case EIO:
      return OsResult::Error(writing ? kErrWriteFault : kErrReadFault);
    case EEXIST:
      return OsResult::Error(kErrFileExists);
    case ENAMETOOLONG:
      return OsResult::Error(kErrInvalidName);
    default:
      return OsResult::Error(kErrGeneralFailure, std::strerror(err));
  }
}

}  // namespace pelmar
