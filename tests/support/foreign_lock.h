// A lock held by another process, for tests: a forked child opens the file,
// takes the lock and keeps it until the ForeignLock is released or destroyed,
// as a mailer or a second run of the program would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/env.h"

namespace pelmar {

class ForeignLock {
 public:
  // A share lock (flock) on the file or directory at `path` (taken as the
  // system names it, no case resolution); nullptr when the child could not
  // take it.
  static std::unique_ptr<ForeignLock> Share(const std::string& path, ShareLock lock);
  // A write lock on the bytes [offset, offset + length) (F_OFD_SETLK).
  static std::unique_ptr<ForeignLock> Range(const std::string& path, std::uint64_t offset,
                                            std::uint64_t length);
  ~ForeignLock();
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  // Lets the child go; the lock is gone when this returns.
  void Release();

 private:
  ForeignLock(pid_t pid, int release_fd) : pid_(pid), release_fd_(release_fd) {}
  static std::unique_ptr<ForeignLock> Start(const std::string& path, bool range, ShareLock lock,
                                            std::uint64_t offset, std::uint64_t length);

  pid_t pid_;
  int release_fd_;
};

}  // namespace pelmar
