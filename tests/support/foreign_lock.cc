/*
 * Holds a file lock in a forked child that talks to its parent over two pipes. Share and Range
 * both go through Start, where the child tries the lock, reports '1' or '0' on one pipe, then
 * blocks reading the other. Release closes the parent's end of that second pipe, which wakes the
 * child by end of file, and waits for its exit.
 */
#include "tests/support/foreign_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace pelmar {

std::unique_ptr<ForeignLock> ForeignLock::Share(const std::string& path, ShareLock lock) {
  return Start(path, false, lock, 0, 0);
}

std::unique_ptr<ForeignLock> ForeignLock::Range(const std::string& path, std::uint64_t offset,
                                                std::uint64_t length) {
  return Start(path, true, ShareLock::kExclusive, offset, length);
}

std::unique_ptr<ForeignLock> ForeignLock::Start(const std::string& path, bool range, ShareLock lock,
                                                std::uint64_t offset, std::uint64_t length) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return nullptr;
  }
  const char* name = path.c_str();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    ::close(ready[0]);
    ::close(release[1]);
    char ok = '0';
    // This open file description owns the lock in both branches, so the lock lasts as long as the
    // child keeps fd open.
    int fd = ::open(name, O_RDWR | O_CLOEXEC);
    // A directory is locked as a run locks an area's directory.
    if (fd < 0 && errno == EISDIR) fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      if (range) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) ok = '1';
      } else {
        // LOCK_NB, like F_OFD_SETLK above, fails at once on a conflict, so Start returns nullptr
        // instead of hanging.
        int op = (lock == ShareLock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
        if (::flock(fd, op) == 0) ok = '1';
      }
    }
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  if (pid < 0) {
    ::close(ready[0]);
    ::close(release[1]);
    return nullptr;
  }
  char ok = '0';
  ssize_t n;
  do {
    n = ::read(ready[0], &ok, 1);
  } while (n < 0 && errno == EINTR);
  ::close(ready[0]);
  // Built before the result is checked, so a failed attempt also closes the pipe and reaps the
  // child.
  std::unique_ptr<ForeignLock> holder(new ForeignLock(pid, release[1]));
  if (n != 1 || ok != '1') return nullptr;  // the destructor lets the child go
  return holder;
}

void ForeignLock::Release() {
  if (release_fd_ < 0) return;
  ::close(release_fd_);
  release_fd_ = -1;
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

ForeignLock::~ForeignLock() { Release(); }

}  // namespace pelmar
