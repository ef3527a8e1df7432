#include "platform/posix_env.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "platform/name_cache.h"
#include "platform/path.h"
#include "platform/posix_file.h"
#include "platform/wildcard.h"

extern char** environ;

namespace pelmar {

namespace {

const char* SystemPath(const std::string& path) { return path.empty() ? "." : path.c_str(); }

// The directory holding `path` as the system takes it ("" is the current
// directory), and the final component.
std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent;
}

std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(SystemPath(path), &st) == 0 && S_ISDIR(st.st_mode);
}

// ENOENT is "path not found" when the directory part is missing too.
OsResult NotFound(const std::string& path) {
  return MapErrno(ENOENT, false, !IsDirectory(ParentOf(path)));
}

OsResult MapPathErrno(int err, const std::string& path, bool writing = false) {
  if (err == ENOENT) return NotFound(path);
  return MapErrno(err, writing);
}

std::uint8_t AttributesOf(std::string_view name, const struct stat& st) {
  std::uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  if (!name.empty() && name.front() == '.') a |= kAttrHidden;
  return a;
}

// Whether this process may execute the regular file (the permission bits as
// the kernel reads them for its user and groups; root needs one execute bit).
bool MayExecute(const struct stat& st) {
  constexpr mode_t kAnyExecute = S_IXUSR | S_IXGRP | S_IXOTH;
  if (!S_ISREG(st.st_mode) || (st.st_mode & kAnyExecute) == 0) return false;
  uid_t uid = ::geteuid();
  if (uid == 0) return true;
  if (st.st_uid == uid) return (st.st_mode & S_IXUSR) != 0;
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    int n = ::getgroups(static_cast<int>(g.size()), g.data());
    g.resize(static_cast<size_t>(std::max(n, 0)));
    return g;
  }();
  bool member = st.st_gid == ::getegid() ||
                std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
  return (st.st_mode & (member ? S_IXGRP : S_IXOTH)) != 0;
}

FileInfo InfoOf(std::string_view name, const struct stat& st) {
  FileInfo info;
  info.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  info.mtime_ns = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
  info.ctime = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  info.ctime_ns = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
  info.attributes = AttributesOf(name, st);
  info.regular = S_ISREG(st.st_mode);
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.uid = static_cast<std::uint32_t>(st.st_uid);
  info.gid = static_cast<std::uint32_t>(st.st_gid);
  info.executable = MayExecute(st);
  return info;
}

// fstat of an open file, and whether it is immutable or append-only (which
// statx tells in the same call; such a file cannot be removed).
int StatOpened(int fd, struct stat* st, bool* immutable) {
  struct statx x {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &x) != 0) {
    *immutable = false;
    return ::fstat(fd, st);
  }
  *st = {};
  st->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  st->st_ino = static_cast<ino_t>(x.stx_ino);
  st->st_mode = x.stx_mode;
  st->st_nlink = x.stx_nlink;
  st->st_uid = x.stx_uid;
  st->st_gid = x.stx_gid;
  st->st_size = static_cast<off_t>(x.stx_size);
  st->st_mtim.tv_sec = static_cast<time_t>(x.stx_mtime.tv_sec);
  st->st_mtim.tv_nsec = static_cast<long>(x.stx_mtime.tv_nsec);
  st->st_ctim.tv_sec = static_cast<time_t>(x.stx_ctime.tv_sec);
  st->st_ctim.tv_nsec = static_cast<long>(x.stx_ctime.tv_nsec);
  st->st_atim.tv_sec = static_cast<time_t>(x.stx_atime.tv_sec);
  st->st_atim.tv_nsec = static_cast<long>(x.stx_atime.tv_nsec);
  constexpr std::uint64_t kCannotGo = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  *immutable = (x.stx_attributes_mask & x.stx_attributes & kCannotGo) != 0;
  return 0;
}

// Follows a symbolic link to what it names; a dangling link is reported as
// the link itself.
int StatAt(int dir_fd, const char* name, struct stat* st) {
  if (::fstatat(dir_fd, name, st, 0) == 0) return 0;
  if (errno != ENOENT) return -1;
  return ::fstatat(dir_fd, name, st, AT_SYMLINK_NOFOLLOW);
}

bool SortByName(const DirEntry& a, const DirEntry& b) { return a.name < b.name; }

// Stats `names` in the directory open as `dir_fd`; entries gone meanwhile
// are left out.
void CollectEntries(int dir_fd, const std::vector<std::string>& names,
                    std::vector<DirEntry>* entries) {
  entries->reserve(names.size());
  for (const std::string& n : names) {
    struct stat st;
    if (StatAt(dir_fd, n.c_str(), &st) != 0) continue;
    entries->push_back(DirEntry{n, InfoOf(n, st)});
  }
  std::sort(entries->begin(), entries->end(), SortByName);
}

}  // namespace

PosixEnvironment::PosixEnvironment() : cache_(std::make_unique<NameCache>()) {}
PosixEnvironment::~PosixEnvironment() = default;

std::uint64_t PosixEnvironment::directory_reads() const { return cache_->directory_reads(); }

// ---- Case-insensitive resolution ----

PosixEnvironment::Resolved PosixEnvironment::Resolve(std::string_view input,
                                                     const Resolved* just_before) {
  std::string p = PosixPath(input);
  if (p.empty()) return {p, false};
  bool trailing = p.size() > 1 && p.back() == '/';
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  Resolved r = ResolveComponents(p, just_before);
  if (trailing && r.path != "/") {
    r.path.push_back('/');
    r.dir_known = false;
  }
  return r;
}

PosixEnvironment::Resolved PosixEnvironment::ResolveComponents(const std::string& p,
                                                               const Resolved* just_before) {
  if (p == "/") return {p, true};
  std::string dir = ParentOf(p);
  std::string name = LastComponent(p);
  if (just_before != nullptr && just_before->dir_known && just_before->dir == dir && name != "." &&
      name != "..")
    return ResolveIn(dir, just_before->dir_stat, name);
  if (name == "." || name == "..") {
    Resolved d = dir.empty() ? Resolved{"", true} : ResolveComponents(dir);
    std::string path = Join(d.path, name);
    struct stat st;
    return {path, d.exists && ::lstat(path.c_str(), &st) == 0};
  }
  struct stat dst;
  int err = ENOTDIR;
  if (::stat(SystemPath(dir), &dst) == 0) {
    if (S_ISDIR(dst.st_mode)) return ResolveIn(dir, dst, name);
  } else {
    err = errno;
  }
  if (dir.empty() || dir == "/") return {p, false};
  if (err != ENOENT && err != ENOTDIR) {
    struct stat st;
    return {p, ::lstat(p.c_str(), &st) == 0};
  }
  // The directory is not there as written: resolve it in turn.
  Resolved parent = ResolveComponents(dir);
  if (!parent.exists || parent.path == dir) return {Join(parent.path, name), false};
  if (::stat(SystemPath(parent.path), &dst) != 0 || !S_ISDIR(dst.st_mode))
    return {Join(parent.path, name), false};
  return ResolveIn(parent.path, dst, name);
}

PosixEnvironment::Resolved PosixEnvironment::ResolveIn(const std::string& dir,
                                                       const struct stat& dir_stat,
                                                       std::string_view name) {
  std::string exact = Join(dir, name);
  const bool listed = cache_->HasValid(dir_stat);
  if (!listed) {
    // No listing to trust: the exact name costs one lstat, a listing a read
    // of the whole directory.
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return {exact, true};
    if (errno != ENOENT) return {exact, false};
  }
  NameCache::Found found;
  std::string on_disk;
  if (!cache_->Lookup(dir, dir_stat, name, &found, &on_disk)) {
    // An unreadable directory: only the exact name can be known.
    struct stat st;
    return {exact, ::lstat(exact.c_str(), &st) == 0};
  }
  Resolved r{found == NameCache::Found::kMissing ? exact : Join(dir, on_disk),
             found != NameCache::Found::kMissing};
  if (listed) {
    // Answered from the listing alone: the directory's stat was the last look.
    r.dir_known = true;
    r.dir = dir;
    r.dir_stat = dir_stat;
  }
  return r;
}

void PosixEnvironment::BeforeChange(const std::string& dir, const Resolved& seen) {
  if (seen.dir_known && seen.dir == dir) {
    cache_->BeforeChange(seen.dir_stat);
  } else {
    cache_->BeforeChange(dir);
  }
}

std::string PosixEnvironment::ResolvePath(std::string_view path) { return Resolve(path).path; }

// ---- Files and directories ----

OsResult PosixEnvironment::Open(std::string_view path, const OpenOptions& options,
                                std::unique_ptr<File>* file) {
  file->reset();
  bool writes = options.access != Access::kRead;
  int flags = O_CLOEXEC | O_NOCTTY;
  // A link is not followed, a FIFO does not block the open.
  if (options.regular_only) flags |= O_NOFOLLOW | O_NONBLOCK;
  if (options.append) flags |= O_APPEND;
  bool truncate = options.disposition == Disposition::kCreateOrTruncate;
  switch (options.access) {
    case Access::kRead:
      // Truncating needs a writable descriptor; the File still only reads.
      flags |= truncate ? O_RDWR : O_RDONLY;
      break;
    case Access::kWrite:
      flags |= O_WRONLY;
      break;
    case Access::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  // An existing file named exactly as it is on disk opens at once, without
  // the resolution's look at its directory.
  int fd = -1;
  Resolved r;
  if (options.disposition == Disposition::kOpenExisting) {
    std::string exact = PosixPath(path);
    do {
      fd = ::open(SystemPath(exact), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) r = {exact, true};
  }
  if (fd < 0) r = Resolve(path);
  bool creating = false;
  switch (options.disposition) {
    case Disposition::kOpenExisting:
      break;
    case Disposition::kCreateOrTruncate:
      flags |= O_CREAT;
      creating = !r.exists;
      break;
    case Disposition::kCreateNew:
      // A name in another letter case counts as existing; O_EXCL never
      // follows a symbolic link.
      if (r.exists) return OsResult::Error(kErrFileExists);
      flags |= O_CREAT | O_EXCL;
      creating = true;
      break;
  }
  std::string dir = ParentOf(r.path);
  if (fd < 0) {
    if (creating) BeforeChange(dir, r);
    do {
      fd = ::open(SystemPath(r.path), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      int err = errno;
      if (err == EISDIR) return OsResult::Error(kErrAccessDenied);
      // A link (not followed), a socket or a device without a driver: no
      // plain file.
      if (options.regular_only && (err == ELOOP || err == ENXIO || err == ENODEV))
        return OsResult::Error(kErrNotRegularFile);
      return MapPathErrno(err, r.path, writes);
    }
    if (creating) cache_->AfterChange(dir, LastComponent(r.path), {});
  }
  struct stat st;
  bool immutable = false;
  if (StatOpened(fd, &st, &immutable) != 0) {
    int err = errno;
    ::close(fd);
    return MapErrno(err);
  }
  if (options.regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return OsResult::Error(kErrNotRegularFile);
  }
  // A directory is not a file to open, and a read-only file is not written,
  // not even by root.
  if (S_ISDIR(st.st_mode) || ((writes || truncate) && (st.st_mode & S_IWUSR) == 0)) {
    ::close(fd);
    return OsResult::Error(kErrAccessDenied);
  }
  if (options.lock != ShareLock::kNone) {
    int op = (options.lock == ShareLock::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (::flock(fd, op) != 0) {
      int err = errno;
      if (err == EINTR) continue;
      ::close(fd);
      if (err == EWOULDBLOCK) return OsResult::Error(kErrSharingViolation);
      return MapErrno(err);
    }
  }
  // Truncated only once the lock is held: a file another program holds is
  // never cut under it.
  if (truncate) {
    while (::ftruncate(fd, 0) != 0) {
      int err = errno;
      if (err == EINTR) continue;
      ::close(fd);
      return MapErrno(err, /*writing=*/true);
    }
  }
  FileInfo opened = InfoOf(LastComponent(r.path), st);
  opened.immutable = immutable;
  *file = NewPosixFile(fd, options.access, opened);
  return OsResult::Ok();
}

namespace {

// What Remove refuses of the entry itself: none (2, 3), a directory, a
// read-only file (5, whoever runs the program).
OsResult Removable(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return OsResult::Error(kErrAccessDenied);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return OsResult::Error(kErrAccessDenied);
  return OsResult::Ok();
}

OsResult RemovableEntry(const std::string& path, struct stat* st) {
  if (::lstat(SystemPath(path), st) != 0) return MapPathErrno(errno, path);
  return Removable(*st);
}

}  // namespace

OsResult PosixEnvironment::Remove(std::string_view path) {
  // A file named exactly as it is on disk needs no look at its directory
  // (as in Open); only a name not there as written is resolved.
  Resolved r{PosixPath(path), true};
  struct stat st;
  if (!r.path.empty() && ::lstat(r.path.c_str(), &st) == 0) {
    if (OsResult e = Removable(st); !e.ok()) return e;
  } else {
    r = Resolve(path);
    if (OsResult e = RemovableEntry(r.path, &st); !e.ok()) return e;
  }
  std::string dir = ParentOf(r.path);
  cache_->BeforeChange(dir);
  if (::unlink(r.path.c_str()) != 0) return MapPathErrno(errno, r.path, true);
  cache_->AfterChange(dir, {}, LastComponent(r.path));
  return OsResult::Ok();
}

int RenameByLink(const char* from, const char* to) {
  if (::link(from, to) == 0) {
    if (::unlink(from) == 0) return 0;
    int err = errno;
    ::unlink(to);
    return err;
  }
  // Directories, and file systems without hard links: look, then rename,
  // which leaves a short race.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st;
  if (::lstat(to, &st) == 0) return EEXIST;
  if (::rename(from, to) == 0) return 0;
  return errno;
}

namespace {

// Renames without ever replacing `to`.
int RenameNoReplaceSyscall(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  return RenameByLink(from, to);
}

}  // namespace

OsResult PosixEnvironment::RenameNoReplace(std::string_view from, std::string_view to) {
  Resolved source = Resolve(from);
  if (!source.exists) {
    struct stat st;
    if (::lstat(SystemPath(source.path), &st) != 0) return MapPathErrno(errno, source.path);
    source.dir_known = false;
  }
  Resolved target = Resolve(to, &source);
  std::string to_dir = ParentOf(target.path);
  if (target.exists) {
    // Only a change of letter case of the same entry may rename onto a name
    // that "exists".
    if (target.path != source.path) return OsResult::Error(kErrFileExists);
    std::string written = LastComponent(PosixPath(WithoutTrailingSeparators(to)));
    target.path = Join(to_dir, written);
    if (target.path == source.path) return OsResult::Ok();
  }
  std::string from_dir = ParentOf(source.path);
  // The resolutions' looks at the directories, when they were the last
  // system calls, serve as the looks before the change.
  if (to_dir == from_dir) {
    BeforeChange(to_dir, target);
  } else {
    BeforeChange(to_dir, target);
    cache_->BeforeChange(from_dir);
  }
  int err = RenameNoReplaceSyscall(source.path.c_str(), SystemPath(target.path));
  if (err != 0) {
    if (err == ENOENT) {
      if (!IsDirectory(to_dir)) return OsResult::Error(kErrPathNotFound);
      return NotFound(source.path);
    }
    return MapErrno(err, true);
  }
  NoteRename(source.path, target.path);
  return OsResult::Ok();
}

void PosixEnvironment::NoteRename(const std::string& from, const std::string& to) {
  std::string from_dir = ParentOf(from);
  std::string to_dir = ParentOf(to);
  if (to_dir == from_dir) {
    cache_->AfterChange(to_dir, LastComponent(to), LastComponent(from));
  } else {
    cache_->AfterChange(from_dir, {}, LastComponent(from));
    cache_->AfterChange(to_dir, LastComponent(to), {});
  }
}

OsResult PosixEnvironment::RenameReplace(std::string_view from, std::string_view to) {
  Resolved source = Resolve(from);
  Resolved target = Resolve(to);
  struct stat st;
  if (::lstat(SystemPath(source.path), &st) != 0) return MapPathErrno(errno, source.path);
  // Only an existing file is replaced: a name that is not there is not
  // created by this call, so it never makes a second entry in another case.
  if (::lstat(SystemPath(target.path), &st) != 0) return MapPathErrno(errno, target.path);
  if (S_ISDIR(st.st_mode)) return OsResult::Error(kErrAccessDenied);
  if (target.path == source.path) return OsResult::Ok();
  std::string from_dir = ParentOf(source.path);
  std::string to_dir = ParentOf(target.path);
  cache_->BeforeChange(from_dir);
  if (to_dir != from_dir) cache_->BeforeChange(to_dir);
  if (::rename(source.path.c_str(), target.path.c_str()) != 0)
    return MapPathErrno(errno, source.path, true);
  NoteRename(source.path, target.path);
  return OsResult::Ok();
}

OsResult PosixEnvironment::MakeDirectory(std::string_view path) {
  Resolved r = Resolve(path);
  std::string p(WithoutTrailingSeparators(r.path));
  if (r.exists) return OsResult::Error(kErrFileExists);
  std::string dir = ParentOf(p);
  cache_->BeforeChange(dir);
  if (::mkdir(SystemPath(p), 0777) != 0) return MapPathErrno(errno, p, true);
  cache_->AfterChange(dir, LastComponent(p), {});
  return OsResult::Ok();
}

OsResult PosixEnvironment::AccessOf(std::string_view directory, DirectoryAccess* access) {
  Resolved r = Resolve(directory);
  std::string p(WithoutTrailingSeparators(r.path));
  if (p.empty()) p = ".";
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return MapPathErrno(errno, p);
  *access = {};
  access->writable = ::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  access->sticky = (st.st_mode & S_ISVTX) != 0;
  access->owner = static_cast<std::uint32_t>(st.st_uid);
  access->user = static_cast<std::uint32_t>(::geteuid());
  access->root = access->user == 0;
  return OsResult::Ok();
}

OsResult PosixEnvironment::LockDirectory(std::string_view directory, bool exclusive,
                                         std::unique_ptr<File>* lock) {
  lock->reset();
  Resolved r = Resolve(directory);
  std::string p(WithoutTrailingSeparators(r.path));
  if (p.empty()) p = ".";
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return MapPathErrno(errno, p);
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return OsResult::Error(kErrSharingViolation);
    return MapErrno(err);
  }
  struct stat st;
  FileInfo info;
  if (::fstat(fd, &st) == 0) info = InfoOf(LastComponent(p), st);
  *lock = NewPosixFile(fd, Access::kRead, info);
  return OsResult::Ok();
}

namespace {

// What /proc/locks tells of the flock() locks on one file.
enum class LocksSeen {
  kFree,       // no lock that conflicts
  kHeld,       // a conflicting lock on this very file
  kUncertain,  // /proc/locks cannot be read, or names the inode on another device number
};

// Reads /proc/locks, the kernel's list of every lock held now, into `text`;
// `pieces` says in how many reads it came. False when it cannot be read
// whole. (An empty list came in one read: nothing is locked anywhere.)
bool ReadLockList(std::string* text, int* pieces) {
  int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  *pieces = 0;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text->append(buffer, static_cast<size_t>(n));
    ++*pieces;
  }
  ::close(fd);
  return true;
}

// Looks in the lock list `text` for a lock on (`dev`, `ino`) that a lock of
// the kind asked (`exclusive`) would meet. Waiters ("->") hold nothing.
LocksSeen FlockLocksIn(const std::string& text, dev_t dev, ino_t ino, bool exclusive) {
  LocksSeen seen = LocksSeen::kFree;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10962830 0 EOF"
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size() && words.size() < 6) {
      while (at < line.size() && line[at] == ' ') ++at;
      size_t word_end = line.find(' ', at);
      if (word_end == std::string_view::npos) word_end = line.size();
      if (word_end > at) words.push_back(line.substr(at, word_end - at));
      at = word_end;
    }
    if (words.size() < 6 || words[1] != "FLOCK") continue;
    if (!exclusive && words[3] != "WRITE") continue;
    std::string_view place = words[5];
    size_t first = place.find(':');
    size_t second = first == std::string_view::npos ? first : place.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    unsigned long long major = 0, minor = 0, inode = 0;
    auto parse = [](std::string_view digits, int base, unsigned long long* value) {
      if (digits.empty()) return false;
      *value = 0;
      for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (d >= base) return false;
        *value = *value * static_cast<unsigned long long>(base) + static_cast<unsigned>(d);
      }
      return true;
    };
    if (!parse(place.substr(0, first), 16, &major) ||
        !parse(place.substr(first + 1, second - first - 1), 16, &minor) ||
        !parse(place.substr(second + 1), 10, &inode) || inode != static_cast<std::uint64_t>(ino))
      continue;
    if (major == ::major(dev) && minor == ::minor(dev)) return LocksSeen::kHeld;
    // The same inode number under another device number: some file systems
    // number a file's device differently in stat() and in the lock list.
    seen = LocksSeen::kUncertain;
  }
  return seen;
}

// The kernel hands the list out a page at a time and counts its place in
// entries, so a lock taken or released elsewhere between two reads shifts
// the rest, and the entry at a seam can be passed over. Only a list that
// came in one read can say that nothing conflicts; a longer one tells only
// of the locks it names (the caller then asks the lock itself).
LocksSeen FlockLocksOn(dev_t dev, ino_t ino, bool exclusive) {
  std::string text;
  int pieces = 0;
  if (!ReadLockList(&text, &pieces)) return LocksSeen::kUncertain;
  LocksSeen seen = FlockLocksIn(text, dev, ino, exclusive);
  if (seen == LocksSeen::kFree && pieces > 1) return LocksSeen::kUncertain;
  return seen;
}

}  // namespace

OsResult PosixEnvironment::TestLock(std::string_view path, bool exclusive) {
  Resolved r = Resolve(path);
  std::string p(WithoutTrailingSeparators(r.path));
  if (p.empty()) p = ".";
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return MapPathErrno(errno, p);
  switch (FlockLocksOn(st.st_dev, st.st_ino, exclusive)) {
    case LocksSeen::kFree:
      return OsResult::Ok();
    case LocksSeen::kHeld:
      return OsResult::Error(kErrSharingViolation);
    case LocksSeen::kUncertain:
      break;
  }
  // Where the lock list cannot tell, the lock is taken and given back at
  // once: another program that asks in that moment waits one retry.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return MapPathErrno(errno, p);
  OsResult result = OsResult::Ok();
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    result = errno == EWOULDBLOCK ? OsResult::Error(kErrSharingViolation) : MapErrno(errno);
    break;
  }
  ::close(fd);
  return result;
}

OsResult PosixEnvironment::TestOpen(std::string_view path, const OpenOptions& options) {
  const bool writes =
      options.access != Access::kRead || options.disposition == Disposition::kCreateOrTruncate;
  Resolved r = Resolve(path);
  struct stat lst;
  if (::lstat(SystemPath(r.path), &lst) != 0) {
    int err = errno;
    if (err != ENOENT) return MapPathErrno(err, r.path, writes);
    if (options.disposition == Disposition::kOpenExisting) return NotFound(r.path);
    // It would be made: in a directory that is there and that this user
    // may write.
    std::string dir = ParentOf(r.path);
    if (!IsDirectory(dir)) return OsResult::Error(kErrPathNotFound);
    if (::faccessat(AT_FDCWD, SystemPath(dir), W_OK | X_OK, AT_EACCESS) != 0)
      return MapErrno(errno, /*writing=*/true);
    return OsResult::Ok();
  }
  if (options.disposition == Disposition::kCreateNew) return OsResult::Error(kErrFileExists);
  // A link is not followed, anything else is no plain file.
  if (options.regular_only && !S_ISREG(lst.st_mode)) return OsResult::Error(kErrNotRegularFile);
  struct stat st;
  if (::stat(r.path.c_str(), &st) != 0) return MapPathErrno(errno, r.path, writes);
  if (S_ISDIR(st.st_mode) || (writes && (st.st_mode & S_IWUSR) == 0))
    return OsResult::Error(kErrAccessDenied);
  int wanted = R_OK;
  if (options.access == Access::kWrite) wanted = W_OK;
  if (options.access == Access::kReadWrite || (writes && options.access == Access::kRead))
    wanted = R_OK | W_OK;
  if (::faccessat(AT_FDCWD, r.path.c_str(), wanted, AT_EACCESS) != 0)
    return MapErrno(errno, writes);
  if (options.lock == ShareLock::kNone) return OsResult::Ok();
  return TestLock(r.path, options.lock == ShareLock::kExclusive);
}

OsResult PosixEnvironment::TestRemove(std::string_view path) {
  Resolved r = Resolve(path);
  struct stat st;
  if (OsResult e = RemovableEntry(r.path, &st); !e.ok()) return e;
  std::string dir = ParentOf(r.path);
  struct stat dst;
  if (::stat(SystemPath(dir), &dst) != 0) return MapPathErrno(errno, dir);
  if (::faccessat(AT_FDCWD, SystemPath(dir), W_OK | X_OK, AT_EACCESS) != 0)
    return MapErrno(errno, /*writing=*/true);
  // In a sticky directory only the owner of the file or of the directory
  // (or root) removes it.
  const uid_t user = ::geteuid();
  if ((dst.st_mode & S_ISVTX) != 0 && user != 0 && st.st_uid != user && dst.st_uid != user)
    return OsResult::Error(kErrAccessDenied);
  return OsResult::Ok();
}

void PosixEnvironment::ForgetListing(std::string_view directory) {
  Resolved r = Resolve(directory);
  std::string p(WithoutTrailingSeparators(r.path));
  struct stat st;
  if (::stat(SystemPath(p), &st) == 0) cache_->Forget(st);
}

OsResult PosixEnvironment::SyncDirectory(std::string_view path) {
  Resolved r = Resolve(path);
  std::string p(WithoutTrailingSeparators(r.path));
  if (p.empty()) p = "/";
  int fd = ::open(SystemPath(p), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return MapPathErrno(errno, p, false);
  OsResult result = OsResult::Ok();
  if (::fsync(fd) != 0) result = MapErrno(errno, /*writing=*/true);
  ::close(fd);
  return result;
}

OsResult PosixEnvironment::RemoveDirectory(std::string_view path) {
  Resolved r = Resolve(path);
  std::string p(WithoutTrailingSeparators(r.path));
  struct stat st;
  if (::lstat(SystemPath(p), &st) != 0) return MapPathErrno(errno, p);
  if (!S_ISDIR(st.st_mode)) return OsResult::Error(kErrPathNotFound);
  std::string dir = ParentOf(p);
  cache_->BeforeChange(dir);
  if (::rmdir(SystemPath(p)) != 0) return MapPathErrno(errno, p, true);
  cache_->Forget(st);
  cache_->AfterChange(dir, {}, LastComponent(p));
  return OsResult::Ok();
}

OsResult PosixEnvironment::Stat(std::string_view path, FileInfo* info) {
  *info = FileInfo();
  Resolved r = Resolve(path);
  struct stat st;
  if (StatAt(AT_FDCWD, SystemPath(r.path), &st) != 0) return MapPathErrno(errno, r.path);
  *info = InfoOf(LastComponent(std::string(WithoutTrailingSeparators(r.path))), st);
  return OsResult::Ok();
}

OsResult PosixEnvironment::List(std::string_view directory, std::vector<DirEntry>* entries) {
  return ListEntries(directory, std::nullopt, entries);
}

OsResult PosixEnvironment::ListMatching(std::string_view directory, std::string_view pattern,
                                        std::vector<DirEntry>* entries) {
  return ListEntries(directory, pattern, entries);
}

// The names come from the name cache (a valid listing, or a fresh read), so
// a search after resolving, or resolving after a search, reads the
// directory once; only the entries kept are looked at.
OsResult PosixEnvironment::ListEntries(std::string_view directory,
                                       std::optional<std::string_view> pattern,
                                       std::vector<DirEntry>* entries) {
  entries->clear();
  int fd = -1;
  std::vector<std::string> names;
  OsResult r = MatchingNames(directory, pattern, &fd, &names);
  if (!r.ok()) return r;
  CollectEntries(fd, names, entries);
  ::close(fd);
  return OsResult::Ok();
}

OsResult PosixEnvironment::ListNames(std::string_view directory, std::string_view pattern,
                                     std::vector<std::string>* names) {
  int fd = -1;
  OsResult r = MatchingNames(directory, pattern, &fd, names);
  if (!r.ok()) return r;
  ::close(fd);
  std::sort(names->begin(), names->end());
  return OsResult::Ok();
}

OsResult PosixEnvironment::MatchingNames(std::string_view directory,
                                         std::optional<std::string_view> pattern, int* dir_fd,
                                         std::vector<std::string>* names) {
  names->clear();
  Resolved r = Resolve(directory);
  std::string dir(WithoutTrailingSeparators(r.path));
  int fd = ::open(SystemPath(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return err == ENOENT ? OsResult::Error(kErrPathNotFound) : MapErrno(err);
  }
  // Every match begins with what the pattern has before its first wildcard
  // or dot (the dot, as "A.*" matches "A").
  std::string prefix;
  if (pattern) prefix = AsciiToLower(pattern->substr(0, pattern->find_first_of("?*.")));
  struct stat dst;
  bool listed = ::fstat(fd, &dst) == 0 && cache_->ForEachName(
                                              dir, dst,
                                              [&](const std::string& n) {
                                                if (!pattern || WildcardMatch(*pattern, n))
                                                  names->push_back(n);
                                              },
                                              prefix);
  if (!listed) {
    int err = errno;
    ::close(fd);
    return MapErrno(err);
  }
  *dir_fd = fd;
  return OsResult::Ok();
}

OsResult PosixEnvironment::SetAttributes(std::string_view path, std::uint8_t attributes) {
  Resolved r = Resolve(path);
  struct stat st;
  if (::stat(SystemPath(r.path), &st) != 0) return MapPathErrno(errno, r.path);
  // A read-only directory would refuse new files, which the old system's
  // read-only directories never did.
  if (S_ISDIR(st.st_mode)) return OsResult::Ok();
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (mode == (st.st_mode & 07777)) return OsResult::Ok();
  if (::chmod(r.path.c_str(), mode) != 0) return MapPathErrno(errno, r.path, true);
  return OsResult::Ok();
}

OsResult PosixEnvironment::SetModTime(std::string_view path, std::int64_t mtime) {
  return SetModTimeNs(path, mtime, 0);
}

OsResult PosixEnvironment::SetModTimeNs(std::string_view path, std::int64_t mtime,
                                        std::uint32_t nanoseconds) {
  Resolved r = Resolve(path);
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::utimensat(AT_FDCWD, SystemPath(r.path), times, 0) != 0)
    return MapPathErrno(errno, r.path, true);
  return OsResult::Ok();
}

OsResult PosixEnvironment::FreeSpace(std::string_view path, std::uint64_t* bytes) {
  *bytes = 0;
  Resolved r = Resolve(path);
  struct statvfs vfs;
  if (::statvfs(SystemPath(r.path), &vfs) != 0) return MapPathErrno(errno, r.path);
  *bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
  return OsResult::Ok();
}

OsResult PosixEnvironment::OwnershipOf(std::string_view path, Ownership* ownership) {
  *ownership = Ownership();
  Resolved r = Resolve(path);
  struct stat st;
  if (::stat(SystemPath(r.path), &st) != 0) return MapPathErrno(errno, r.path);
  ownership->own = st.st_uid == ::geteuid();
  ownership->others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return OsResult::Ok();
}

OsResult PosixEnvironment::MakeOwnerOnly(std::string_view path) {
  Resolved r = Resolve(path);
  struct stat st;
  if (::stat(SystemPath(r.path), &st) != 0) return MapPathErrno(errno, r.path);
  mode_t mode = st.st_mode & S_IRWXU;
  if (mode == (st.st_mode & 07777)) return OsResult::Ok();
  if (::chmod(SystemPath(r.path), mode) != 0) return MapPathErrno(errno, r.path, true);
  return OsResult::Ok();
}

bool PosixEnvironment::CanWriteDirectory(std::string_view path) {
  Resolved r = Resolve(path);
  return IsDirectory(r.path) && ::access(SystemPath(r.path), W_OK | X_OK) == 0;
}

std::string PosixEnvironment::CurrentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "./";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return WithTrailingSeparator(buffer);
}

// ---- Process environment ----

std::optional<std::string> PosixEnvironment::GetEnv(std::string_view name) {
  const char* v = ::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string PosixEnvironment::ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

int PosixEnvironment::ProcessId() { return static_cast<int>(::getpid()); }

bool PosixEnvironment::ProcessAlive(int pid) {
  if (pid <= 0) return false;
  // EPERM: it runs, under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ---- Clock ----

LocalTime LocalTimeOf(std::int64_t unix_time) {
  time_t t = static_cast<time_t>(unix_time);
  struct tm tm {};
  LocalTime lt;
  if (::localtime_r(&t, &tm) == nullptr) return lt;
  lt.year = tm.tm_year + 1900;
  lt.month = tm.tm_mon + 1;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  lt.hundredths = 0;
  lt.weekday = tm.tm_wday;
  lt.utc_offset = tm.tm_gmtoff;
  return lt;
}

std::int64_t PosixEnvironment::UnixNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

LocalTime PosixEnvironment::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  LocalTime lt = LocalTimeOf(static_cast<std::int64_t>(now.tv_sec));
  lt.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return lt;
}

std::int64_t PosixEnvironment::FileClockNs() {
  // The clock the kernel stamps files with.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

LocalTime PosixEnvironment::ToLocal(std::int64_t unix_time) { return LocalTimeOf(unix_time); }

std::int64_t PosixEnvironment::FromLocal(const LocalTime& local) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = -1;  // whatever is in force at that date
  return static_cast<std::int64_t>(::mktime(&tm));
}

void PosixEnvironment::SleepMs(std::uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// ---- Memory ----

MemoryFigures PosixEnvironment::Memory() {
  MemoryFigures m;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kilobytes = 0;
  bool found = false;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") {
      m.total_free = kilobytes * 1024;
      found = true;
      break;
    }
    meminfo.ignore(256, '\n');
  }
  if (!found) {
    struct sysinfo si {};
    if (::sysinfo(&si) == 0)
      m.total_free = (static_cast<std::uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
  }
  constexpr std::uint64_t kLargest = 0x7fffffff;
  m.largest_block = m.total_free < kLargest ? m.total_free : kLargest;
  return m;
}

// ---- Console ----

// Console text goes straight to descriptor 1, so it keeps its order with
// what spawned programs print there; nothing is held back.
namespace {

void WriteConsole(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or failing console loses its text, not the run
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void PosixEnvironment::ConsoleWrite(std::string_view text) { WriteConsole(STDOUT_FILENO, text); }

void PosixEnvironment::ConsoleWriteError(std::string_view text) {
  WriteConsole(STDERR_FILENO, text);
}

void PosixEnvironment::ConsoleFlush() { std::fflush(stdout); }

bool PosixEnvironment::ConsoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool PosixEnvironment::ConsoleIsUtf8() {
  if (utf8_ >= 0) return utf8_ == 1;
  bool utf8 = false;
  // The user's locale, asked without changing the process's own.
  locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* codeset = ::nl_langinfo_l(CODESET, loc);
    utf8 = codeset != nullptr &&
           (EqualsIgnoreCase(codeset, "UTF-8") || EqualsIgnoreCase(codeset, "UTF8"));
    ::freelocale(loc);
  } else {
    // A locale named in the environment but not installed: go by its name.
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = ::getenv(var);
      if (v == nullptr || *v == '\0') continue;
      std::string upper = AsciiToUpper(v);
      utf8 = upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
      break;
    }
  }
  utf8_ = utf8 ? 1 : 0;
  return utf8;
}

// ---- Programs ----

namespace {

// Waits until the child has ended, without collecting it (so its process
// group cannot be taken over meanwhile); false when the deadline came first.
bool WaitForEnd(pid_t pid, std::chrono::steady_clock::time_point deadline) {
#ifdef SYS_pidfd_open
  // Close-on-exec from the start; -1 on kernels without pidfds (then polled).
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  int pidfd = -1;
#endif
  bool ended = false;
  for (;;) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((rc == 0 && info.si_pid == pid) || (rc < 0 && errno != EINTR)) {
      ended = true;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    if (pidfd >= 0) {
      struct pollfd p {
        pidfd, POLLIN, 0
      };
      (void)::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    } else {
      struct timespec ts {
        0, static_cast<long>(std::min<long long>(left, 20)) * 1'000'000
      };
      ::nanosleep(&ts, nullptr);
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return ended;
}

// How long a program ended for its time limit gets between SIGTERM and
// SIGKILL to clean up.
constexpr auto kTerminateGrace = std::chrono::seconds(2);

}  // namespace

OsResult PosixEnvironment::Spawn(std::string_view program,
                                 const std::vector<std::string>& arguments,
                                 const SpawnOptions& options, SpawnResult* result) {
  *result = SpawnResult{};
  std::string path = Resolve(program).path;
  // A program named relative to this process's directory is still the same
  // one when it starts in another.
  if (!options.directory.empty() && !path.empty() && path.front() != '/')
    path = CurrentDirectory() + path;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(path.data());
  std::vector<std::string> args(arguments);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  bool limited = options.time_limit_seconds > 0;

  // The child starts with default signal handling and nothing blocked, even
  // where this program ignores SIGPIPE or blocks signals. Under a time limit
  // it leads a process group of its own, so that what it starts in turn can
  // be ended with it.
  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, s);
  sigset_t mask;
  sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setsigmask(&attr, &mask);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (limited) {
    flags |= POSIX_SPAWN_SETPGROUP;
    ::posix_spawnattr_setpgroup(&attr, 0);
  }
  ::posix_spawnattr_setflags(&attr, flags);
  // Every descriptor of ours is opened close-on-exec; closing all above 2 in
  // the child as well keeps out any a library may have opened without it.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  const std::string directory =
      options.directory.empty() ? std::string() : Resolve(options.directory).path;
  if (!directory.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::fflush(stdout);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return MapPathErrno(rc, path);

  if (limited) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.time_limit_seconds);
    if (!WaitForEnd(pid, deadline)) {
      result->timed_out = true;
      ::kill(-pid, SIGTERM);
      WaitForEnd(pid, std::chrono::steady_clock::now() + kTerminateGrace);
    }
    // The ended leader still holds its process group: what it left running
    // of the group goes with it.
    if (result->timed_out) ::kill(-pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return MapErrno(errno);
  }
  if (WIFSIGNALED(status)) {
    result->signal = WTERMSIG(status);
    result->exit_code = 128 + result->signal;  // a killed program never looks successful
  } else if (WIFEXITED(status)) {
    result->exit_code = WEXITSTATUS(status);
  }
  return OsResult::Ok();
}

Env& PosixEnv() {
  static PosixEnvironment* env = [] {
    // A console pipe closed early (pelmar | head, a mailer that stops
    // reading) must not kill a run in the middle of moving mail: console
    // writes then fail quietly instead.
    signal(SIGPIPE, SIG_IGN);
    return new PosixEnvironment();  // lives to the end
  }();
  return *env;
}

void PosixEnvironment::ArmFatalExit(std::string_view report, int exit_code) {
  pelmar::ArmFatalExit(report, exit_code);
}

void PosixEnvironment::DisarmFatalExit() { pelmar::DisarmFatalExit(); }

void PosixEnvironment::SetFatalExitLog(File* log, const FatalLogLayout& layout) {
  pelmar::SetFatalExitLog(log != nullptr ? log->NativeHandle() : -1, layout);
}

void PosixEnvironment::HoldOnFatalExit(std::string_view path, bool held) {
  // The name as it is on disk, absolute: the handler removes exactly it.
  std::string resolved = ResolvePath(path);
  if (!resolved.empty() && resolved[0] != '/') resolved = CurrentDirectory() + resolved;
  if (held) {
    (void)HoldFlagOnFatalExit(resolved);
  } else {
    DropFlagOnFatalExit(resolved);
  }
}

}  // namespace pelmar
