/*
 * Checks a table of errno values against the codes MapErrno returns, and which of those results
 * carry a text of their own.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/os_result.h"

namespace pelmar {
namespace {

TEST(MapErrno, Table) {
  struct Case {
    int err;
    // Decides EIO: true gives kErrWriteFault, false gives kErrReadFault.
    bool writing;
    // ENOENT alone does not say whether the file or its directory is absent, so the caller passes
    // that in: ENOENT gives kErrFileNotFound with false and kErrPathNotFound with true.
    bool directory_missing;
    int code;
  };
  constexpr Case kCases[] = {
      {0, false, false, 0},
      {ENOENT, false, false, kErrFileNotFound},
      {ENOENT, false, true, kErrPathNotFound},
      {ENOTDIR, false, false, kErrPathNotFound},
      {EMFILE, false, false, kErrTooManyOpenFiles},
      {ENFILE, false, false, kErrTooManyOpenFiles},
      {EACCES, false, false, kErrAccessDenied},
      {EPERM, false, false, kErrAccessDenied},
      {EROFS, true, false, kErrAccessDenied},
      {EBADF, false, false, kErrInvalidHandle},
      {ENOMEM, false, false, kErrNotEnoughMemory},
      {EXDEV, false, false, kErrNotSameDevice},
      {ENOSPC, true, false, kErrDiskFull},
      {EIO, true, false, kErrWriteFault},
      {EIO, false, false, kErrReadFault},
      {EEXIST, false, false, kErrFileExists},
      {ENAMETOOLONG, false, false, kErrInvalidName},
      {ELOOP, false, false, kErrGeneralFailure},
      {ENOTEMPTY, false, false, kErrGeneralFailure},
  };
  for (const Case& c : kCases) {
    OsResult r = MapErrno(c.err, c.writing, c.directory_missing);
    EXPECT_EQ(r.code, c.code) << "errno " << c.err;
    EXPECT_EQ(r.ok(), c.code == 0);
    // Only a general failure carries the system's text.
    EXPECT_EQ(r.detail.empty(), c.code != kErrGeneralFailure) << "errno " << c.err;
  }
  // This is glibc's wording for ELOOP; another C library may phrase it differently.
  EXPECT_EQ(MapErrno(ELOOP).detail, "Too many levels of symbolic links");
}

}  // namespace
}  // namespace pelmar
