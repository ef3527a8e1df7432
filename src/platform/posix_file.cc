#include "platform/posix_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace pelmar {

namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// The last close of a removed file frees its blocks, and where the file
// system discards freed blocks (SSDs, thin disks) that close waits for the
// disk: longer than everything else of removing the file. Those closes are
// done by threads of their own, so the run goes on with the next message
// meanwhile; the name is gone before the close either way, so nobody sees a
// difference but the blocks coming free a moment later. A bounded number
// waits at a time; when the threads lag behind, or in a child forked from
// this process, the caller closes as before.
class RemovedFileCloser {
 public:
  static constexpr size_t kThreads = 2;
  static constexpr size_t kMostWaiting = 64;

  // True when the descriptor was taken (it is closed soon).
  static bool Take(int fd) {
    if (forked_child_.load(std::memory_order_relaxed)) return false;
    static RemovedFileCloser* const closer = new RemovedFileCloser();  // lives to the exit
    return closer->Queue(fd);
  }

 private:
  RemovedFileCloser() {
    pthread_atfork(nullptr, nullptr, [] { forked_child_.store(true); });
    for (size_t i = 0; i < kThreads; ++i) std::thread([this] { Run(); }).detach();
  }

  bool Queue(int fd) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || waiting_.size() >= kMostWaiting) return false;
    waiting_.push_back(fd);
    // A thread that is awake takes every descriptor waiting before it
    // sleeps again: only the first few need one woken.
    const bool wake = waiting_.size() <= kThreads;
    lock.unlock();
    if (wake) ready_.notify_one();
    return true;
  }

  void Run() {
    for (;;) {
      int fd = -1;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !waiting_.empty(); });
        fd = waiting_.front();
        waiting_.pop_front();
      }
      ::close(fd);
    }
  }

  static inline std::atomic<bool> forked_child_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<int> waiting_;
};

class PosixFile final : public File {
 public:
  PosixFile(int fd, Access access, const FileInfo& opened)
      : fd_(fd), access_(access), opened_(opened) {}
  int NativeHandle() const override { return fd_; }
  bool OpenedAs(FileInfo* info) const override {
    *info = opened_;
    return true;
  }

  OsResult TakeAccessOf(const FileInfo& like) override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    // The owner first: changing it may clear set-id bits the mode then sets.
    if (::fchown(fd_, static_cast<uid_t>(like.uid), static_cast<gid_t>(like.gid)) != 0 &&
        errno != EPERM)
      return MapErrno(errno, /*writing=*/true);
    if (::fchmod(fd_, static_cast<mode_t>(like.mode & 07777)) != 0)
      return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  OsResult Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kWrite) return OsResult::Error(kErrAccessDenied);
    auto* p = static_cast<char*>(buffer);
    while (*got < n) {
      ssize_t r = ::read(fd_, p + *got, n - *got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno, /*writing=*/false);
      }
      if (r == 0) break;
      *got += static_cast<size_t>(r);
    }
    return OsResult::Ok();
  }

  OsResult Write(const void* buffer, size_t n) override { return WriteAll(buffer, n, /*at=*/-1); }

  OsResult WriteAt(std::uint64_t offset, const void* buffer, size_t n) override {
    if (offset > kMaxOffset || n > kMaxOffset - offset) return MapErrno(EINVAL);
    return WriteAll(buffer, n, static_cast<off_t>(offset));
  }

  OsResult Seek(std::uint64_t offset) override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (offset > kMaxOffset) return MapErrno(EINVAL);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return MapErrno(errno);
    return OsResult::Ok();
  }

  OsResult Position(std::uint64_t* offset) override {
    *offset = 0;
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return MapErrno(errno);
    *offset = static_cast<std::uint64_t>(at);
    return OsResult::Ok();
  }

  OsResult Size(std::uint64_t* size) override {
    *size = 0;
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return MapErrno(errno);
    *size = static_cast<std::uint64_t>(st.st_size);
    return OsResult::Ok();
  }

  OsResult Truncate(std::uint64_t size) override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kRead) return OsResult::Error(kErrAccessDenied);
    if (size > kMaxOffset) return MapErrno(EINVAL);
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return MapErrno(errno, /*writing=*/true);
    }
    return OsResult::Ok();
  }

  OsResult Sync() override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (::fsync(fd_) != 0) return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }

  OsResult SyncFileSystem() override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (::syncfs(fd_) != 0) return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }

  OsResult SetModTime(std::int64_t mtime) override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    if (::futimens(fd_, times) != 0) return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }

  OsResult LockRange(std::uint64_t offset, std::uint64_t length) override {
    return RangeLock(offset, length, true);
  }

  OsResult UnlockRange(std::uint64_t offset, std::uint64_t length) override {
    return RangeLock(offset, length, false);
  }

  OsResult TestRange(std::uint64_t offset, std::uint64_t length) override {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (length == 0) return OsResult::Ok();
    if (offset > kMaxOffset || length > kMaxOffset - offset)
      return OsResult::Error(kErrLockViolation);
    struct flock fl {};
    fl.l_type = static_cast<short>(access_ == Access::kRead ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
      if (errno != EINTR) return MapErrno(errno);
    }
    return fl.l_type == F_UNLCK ? OsResult::Ok() : OsResult::Error(kErrLockViolation);
  }

  OsResult Close() override {
    if (fd_ < 0) return OsResult::Ok();
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close answers; a failure means data
    // may not have reached the disk.
    if (::close(fd) != 0) return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }

  void CloseRemoved() override {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (!RemovedFileCloser::Take(fd)) ::close(fd);
  }

 private:
  // All n bytes at the current position, or at `at` when it is not -1.
  OsResult WriteAll(const void* buffer, size_t n, off_t at) {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kRead) return OsResult::Error(kErrAccessDenied);
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n) {
      ssize_t r = at < 0 ? ::write(fd_, p + done, n - done)
                         : ::pwrite(fd_, p + done, n - done, at + static_cast<off_t>(done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return MapErrno(errno, /*writing=*/true);
      }
      // A write that takes nothing is a full disk, never a silent success.
      if (r == 0) return OsResult::Error(kErrDiskFull);
      done += static_cast<size_t>(r);
    }
    return OsResult::Ok();
  }

  // Open-file-description locks: they belong to this open file, meet the
  // record locks of other programs on the same bytes, and are not dropped
  // when another descriptor of the file is closed. A file open for reading
  // only can hold a read lock, which still excludes the writers' locks.
  OsResult RangeLock(std::uint64_t offset, std::uint64_t length, bool lock) {
    if (fd_ < 0) return OsResult::Error(kErrInvalidHandle);
    if (length == 0) return OsResult::Ok();  // POSIX would read 0 as "to the end"
    if (offset > kMaxOffset || length > kMaxOffset - offset)
      return lock ? OsResult::Error(kErrLockViolation) : OsResult::Ok();
    struct flock fl {};
    fl.l_type =
        static_cast<short>(!lock ? F_UNLCK : (access_ == Access::kRead ? F_RDLCK : F_WRLCK));
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES) return OsResult::Error(kErrLockViolation);
      return MapErrno(errno);
    }
    return OsResult::Ok();
  }

  int fd_;
  Access access_;
  FileInfo opened_;
};

}  // namespace

std::unique_ptr<File> NewPosixFile(int fd, Access access, const FileInfo& opened) {
  return std::make_unique<PosixFile>(fd, access, opened);
}

}  // namespace pelmar
