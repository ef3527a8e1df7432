// The program's one seam to the operating system: files, directories, the
// process environment, the clock, the console and program start. Only
// src/platform/ talks to POSIX; everything else goes through an Env (the file
// services on top of it add sharing, waiting and reporting).
//
// Paths: "/" and "\" both separate directories, a leading drive ("C:") names
// the root, and every component is resolved without regard to ASCII case (the
// exact name first, then a directory-listing cache). A component that does not
// exist is taken as written. Failures are the old system's error codes
// (os_result.h); nothing here reports or retries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fatal_exit.h"
#include "platform/os_result.h"

namespace pelmar {

enum class Access { kRead, kWrite, kReadWrite };

// The advisory lock taken when a file is opened and held until it is closed
// (the old system's share modes). A lock that cannot be had at once is error 32.
enum class ShareLock { kNone, kShared, kExclusive };

enum class Disposition {
  kOpenExisting,      // error 2 (3 when the directory is missing) if absent
  kCreateOrTruncate,  // an existing entry in any letter case is truncated
  kCreateNew,         // O_EXCL; error 80 if an entry in any letter case exists
};

struct OpenOptions {
  Access access = Access::kRead;
  ShareLock lock = ShareLock::kNone;
  Disposition disposition = Disposition::kOpenExisting;
  // For entries of a directory others write into (messages, packets, flow
  // files): a symbolic link is not followed and the open does not block (a
  // FIFO); anything but a regular file is kErrNotRegularFile.
  bool regular_only = false;
  // Every write goes to the end of the file, whoever else appends to it
  // (a log shared by several programs): one write is one piece.
  bool append = false;
};

// The DOS attribute bits the program tests, as this platform gives them:
// read-only is a cleared owner write bit, hidden a name starting with ".",
// system never, archive every regular file.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAll = 0x37;

struct FileInfo {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;      // seconds since 1970 UTC
  std::uint32_t mtime_ns = 0;  // and nanoseconds (0 where the file system has none)
  std::int64_t ctime = 0;      // the last change of the entry itself (rename, mode)
  std::uint32_t ctime_ns = 0;
  std::uint8_t attributes = 0;
  bool regular = false;    // a plain file (not a link, FIFO, device or directory)
  std::uint32_t mode = 0;  // permission bits (07777)
  std::uint32_t uid = 0;   // owner and group
  std::uint32_t gid = 0;
  bool immutable = false;   // immutable or append-only: it cannot be removed
                            // (known only for files opened)
  bool executable = false;  // a regular file this user may execute (program search)
  bool is_directory() const { return (attributes & kAttrDirectory) != 0; }
  // The modification time in nanoseconds since 1970.
  std::int64_t ModifiedNs() const { return mtime * 1'000'000'000 + mtime_ns; }
  // The later of modification and change time: a file a mailer received
  // keeps the sender's modification time, but its change time tells when it
  // arrived here.
  std::int64_t LatestChangeNs() const {
    const std::int64_t c = ctime * 1'000'000'000 + ctime_ns;
    return ModifiedNs() > c ? ModifiedNs() : c;
  }
};

// What the running user may do in a directory: create and remove entries
// (`writable`), and, in a sticky directory, remove only entries it owns
// unless it owns the directory (or is root).
struct DirectoryAccess {
  bool writable = false;
  bool sticky = false;
  std::uint32_t owner = 0;
  std::uint32_t user = 0;  // the running user
  bool root = false;
  // Whether a file of `info` in the directory can be removed by this user.
  bool MayRemove(const FileInfo& info) const {
    if (!writable || info.immutable) return false;
    return !sticky || root || info.uid == user || owner == user;
  }
};

// One directory entry, named as stored on disk.
struct DirEntry {
  std::string name;
  FileInfo info;
};

// Local date and time of the clock.
struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  int weekday = 0;              // 0 = Sunday
  std::int64_t utc_offset = 0;  // seconds east of UTC in force at that time
};

// Who may change a file or directory: a file that steers the program (a
// compiled configuration can start programs) is trusted only when the
// running user owns it and nobody else may write it.
struct Ownership {
  bool own = false;           // owned by the effective user
  bool others_write = false;  // the group or others may write it
};

struct MemoryFigures {
  std::uint64_t total_free = 0;     // MemAvailable
  std::uint64_t largest_block = 0;  // the same, capped at 2^31 - 1
};

// How a started program is run, and how it ended.
struct SpawnOptions {
  std::uint32_t time_limit_seconds = 0;  // 0: waited for however long it runs
  std::string directory;                 // where it starts; "": this process's directory
};
struct SpawnResult {
  int exit_code = 0;       // the exit status; 128 + the signal when one ended it
  int signal = 0;          // the signal that ended it, else 0
  bool timed_out = false;  // the time limit was reached and it was ended
  // Not started at all (a dry run): exit code 0 is what the run goes on with.
  bool assumed = false;
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position; *got < n only at the end.
  [[nodiscard]] virtual OsResult Read(void* buffer, size_t n, size_t* got) = 0;
  // Writes all n bytes at the current position or fails (a full disk is 18).
  [[nodiscard]] virtual OsResult Write(const void* buffer, size_t n) = 0;
  [[nodiscard]] virtual OsResult Seek(std::uint64_t offset) = 0;
  // Writes all n bytes at `offset` (not for a file opened to append); where
  // the current position ends up is unspecified. One system call where the
  // File can, instead of a seek and a write.
  [[nodiscard]] virtual OsResult WriteAt(std::uint64_t offset, const void* buffer, size_t n) {
    OsResult r = Seek(offset);
    return r.ok() ? Write(buffer, n) : r;
  }
  [[nodiscard]] virtual OsResult Position(std::uint64_t* offset) = 0;
  [[nodiscard]] virtual OsResult Size(std::uint64_t* size) = 0;
  // Cuts (or extends) the file to `size` bytes.
  [[nodiscard]] virtual OsResult Truncate(std::uint64_t size) = 0;
  [[nodiscard]] virtual OsResult Sync() = 0;
  // Writes everything the file system of the file holds in memory to disk
  // (syncfs); one call makes a whole batch of files durable. Older kernels
  // report no write-back error here: Sync of each file still does.
  [[nodiscard]] virtual OsResult SyncFileSystem() { return Sync(); }
  // Sets the modification time of the open file.
  [[nodiscard]] virtual OsResult SetModTime(std::int64_t mtime) = 0;
  // Byte-range write lock on exactly these bytes, as other Linux programs
  // take them on message bases; a conflict is error 33. A file open for
  // reading only takes a read lock (which still meets the writers' locks);
  // a length of 0 locks nothing.
  [[nodiscard]] virtual OsResult LockRange(std::uint64_t offset, std::uint64_t length) = 0;
  [[nodiscard]] virtual OsResult UnlockRange(std::uint64_t offset, std::uint64_t length) = 0;
  // Whether LockRange of these bytes would succeed now, without taking the
  // lock: 33 when another holds a conflicting one (a dry run tests the
  // locks it would take). The default knows of no other holder.
  [[nodiscard]] virtual OsResult TestRange(std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    return OsResult::Ok();
  }
  // Closes the file and drops its locks; a failing close is an error. Further
  // calls do nothing. The destructor closes silently.
  [[nodiscard]] virtual OsResult Close() = 0;
  // Closes a file whose name this run has just removed and through which
  // nothing was written (so nothing can be lost), without waiting for the
  // system to free its blocks.
  virtual void CloseRemoved() { (void)Close(); }
  // The descriptor of the operating system behind the file, or -1 (the
  // fatal-signal path writes the log through it).
  virtual int NativeHandle() const { return -1; }
  // What the file was when it was opened (its size, times and attributes),
  // known without asking the system again; false where a File cannot tell.
  virtual bool OpenedAs(FileInfo* /*info*/) const { return false; }
  // Gives the file the permission bits of `like` and, where the running user
  // may, its owner and group (a new text replacing an old file).
  [[nodiscard]] virtual OsResult TakeAccessOf(const FileInfo& /*like*/) { return OsResult::Ok(); }
};

class Env {
 public:
  virtual ~Env() = default;

  // Files and directories.
  // A directory cannot be opened (5), nor a read-only file for writing or
  // truncating (5, whoever runs the program). A share lock that cannot be had
  // at once is 32; kCreateOrTruncate truncates only once the lock is held.
  [[nodiscard]] virtual OsResult Open(std::string_view path, const OpenOptions& options,
                                      std::unique_ptr<File>* file) = 0;
  // Removes a file; a directory or a read-only file is 5.
  [[nodiscard]] virtual OsResult Remove(std::string_view path) = 0;
  // Never replaces an existing target (in any letter case): error 80.
  [[nodiscard]] virtual OsResult RenameNoReplace(std::string_view from, std::string_view to) = 0;
  // Puts `from` in the place of the existing file `to` in one step (readers
  // see the old file or the new one, never neither); `to` keeps the letter
  // case it has on disk. A missing `to` is error 2, a directory 5.
  [[nodiscard]] virtual OsResult RenameReplace(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual OsResult MakeDirectory(std::string_view path) = 0;
  // What the running user may do in the directory.
  [[nodiscard]] virtual OsResult AccessOf(std::string_view directory, DirectoryAccess* access) {
    access->writable = true;
    (void)directory;
    return OsResult::Ok();
  }
  // An advisory lock on the directory itself, held while *lock is open:
  // exclusive for a run that changes the area in it, shared for one that
  // only reads. Invisible to programs that do not ask for it. Held by
  // another is error 32.
  [[nodiscard]] virtual OsResult LockDirectory(std::string_view /*directory*/, bool /*exclusive*/,
                                               std::unique_ptr<File>* lock) {
    lock->reset();
    return OsResult::Ok();
  }
  // What the calls above would answer, asked without doing anything: a dry
  // run tests against the real files what it does in memory. TestOpen
  // answers what Open with `options` would (2, 3, 5, 80, 1900, and 32 for
  // a share lock another holds) without opening for writing, creating,
  // truncating or locking; TestRemove what Remove would; TestLock whether
  // the share lock of an open (or LockDirectory's lock, on a directory)
  // could be had now, without taking it. The defaults judge by Stat and
  // know of no lock held by another.
  [[nodiscard]] virtual OsResult TestOpen(std::string_view path, const OpenOptions& options);
  [[nodiscard]] virtual OsResult TestRemove(std::string_view path);
  [[nodiscard]] virtual OsResult TestLock(std::string_view /*path*/, bool /*exclusive*/) {
    return OsResult::Ok();
  }
  // Makes the directory's entries durable (fsync of the directory): names
  // created, renamed or removed in it survive a power failure.
  [[nodiscard]] virtual OsResult SyncDirectory(std::string_view /*path*/) { return OsResult::Ok(); }
  [[nodiscard]] virtual OsResult RemoveDirectory(std::string_view path) = 0;
  [[nodiscard]] virtual OsResult Stat(std::string_view path, FileInfo* info) = 0;
  // Every entry of the directory but "." and "..", in byte order of name.
  [[nodiscard]] virtual OsResult List(std::string_view directory,
                                      std::vector<DirEntry>* entries) = 0;
  // The entries of the directory whose names match the wildcard pattern
  // (wildcard.h), in byte order of name. The POSIX Env answers from its name
  // cache and looks only at the matches; the default filters List.
  [[nodiscard]] virtual OsResult ListMatching(std::string_view directory, std::string_view pattern,
                                              std::vector<DirEntry>* entries);
  // Only the names of the entries matching the pattern, whatever their kind,
  // in byte order: a search that needs no dates or attributes costs no stat
  // per file. The default takes them from ListMatching.
  [[nodiscard]] virtual OsResult ListNames(std::string_view directory, std::string_view pattern,
                                           std::vector<std::string>* names);
  // Only the read-only bit has an effect: set, it clears the write bits;
  // clear, it sets the owner's. Directories are left alone.
  [[nodiscard]] virtual OsResult SetAttributes(std::string_view path, std::uint8_t attributes) = 0;
  [[nodiscard]] virtual OsResult SetModTime(std::string_view path, std::int64_t mtime) = 0;
  // The same to the nanosecond, where the file system keeps them.
  [[nodiscard]] virtual OsResult SetModTimeNs(std::string_view path, std::int64_t mtime,
                                              std::uint32_t nanoseconds) {
    (void)nanoseconds;
    return SetModTime(path, mtime);
  }
  [[nodiscard]] virtual OsResult FreeSpace(std::string_view path, std::uint64_t* bytes) = 0;
  // Reads the directory afresh at its next listing, whatever is kept of it:
  // a listing must hold every entry made before this moment, even one
  // another program made in the same tick of the clock as a change of ours.
  virtual void ForgetListing(std::string_view /*directory*/) {}
  // Owner and write permissions of the file or directory (links followed).
  [[nodiscard]] virtual OsResult OwnershipOf(std::string_view path, Ownership* ownership) = 0;
  // Takes every permission from the group and others, so that only the owner
  // may read, write or enter it.
  [[nodiscard]] virtual OsResult MakeOwnerOnly(std::string_view path) = 0;
  // True when the running user may create and remove entries in the
  // existing directory.
  virtual bool CanWriteDirectory(std::string_view path) = 0;
  // The path as it names an existing file on disk (case resolved, "\" and
  // drive mapped); components that do not exist are kept as written.
  virtual std::string ResolvePath(std::string_view path) = 0;
  // The current directory, ending in "/".
  virtual std::string CurrentDirectory() = 0;

  // Process environment.
  virtual std::optional<std::string> GetEnv(std::string_view name) = 0;
  // The program's own executable (/proc/self/exe).
  virtual std::string ExecutablePath() = 0;
  // The id of this process, and whether a process of that id runs now (on
  // this machine): the busy flags a run writes name it, so that a later run
  // can tell a flag left by a run that ended from one still held. An Env
  // that cannot tell answers that every process runs.
  virtual int ProcessId() { return 0; }
  virtual bool ProcessAlive(int /*pid*/) { return true; }

  // Clock.
  virtual std::int64_t UnixNow() = 0;  // seconds since 1970 UTC
  virtual LocalTime Now() = 0;         // local time of the clock, with hundredths
  virtual LocalTime ToLocal(std::int64_t unix_time) = 0;
  // The seconds since 1970 UTC of a local date and time (hundredths and
  // weekday ignored).
  virtual std::int64_t FromLocal(const LocalTime& local) = 0;
  virtual void SleepMs(std::uint32_t milliseconds) = 0;
  // The time the file system gives a file written now, in nanoseconds since
  // 1970 (its clock is coarser than the system's, and a little behind it).
  virtual std::int64_t FileClockNs() { return UnixNow() * 1'000'000'000; }

  virtual MemoryFigures Memory() = 0;

  // Console: standard output for progress and information, standard error
  // for errors and warnings. Terminal and locale questions are about
  // standard output.
  virtual void ConsoleWrite(std::string_view text) = 0;
  virtual void ConsoleWriteError(std::string_view text) = 0;
  virtual void ConsoleFlush() = 0;
  virtual bool ConsoleIsTerminal() = 0;
  virtual bool ConsoleIsUtf8() = 0;

  // Starts `program` (a path, resolved like any other; no search, no shell)
  // with `arguments` (argv[1..]) and waits for it. The program inherits
  // descriptors 0, 1 and 2 and nothing else. With a time limit it runs in a
  // process group of its own, and the group is ended (SIGTERM, then SIGKILL
  // a little later) once the limit has passed. A program that could not be
  // started is an error (2, 3, 5, ...); how it ended is in *result.
  [[nodiscard]] virtual OsResult Spawn(std::string_view program,
                                       const std::vector<std::string>& arguments,
                                       const SpawnOptions& options, SpawnResult* result) = 0;

  // The end of the process after a fatal fault signal (fatal_exit.h): armed
  // for a run, told which log file to write the report to (null: none) and
  // which busy flags the run holds. The POSIX Env does it for the process;
  // the defaults do nothing (an Env over memory, or one that must leave no
  // trace on disk).
  virtual void ArmFatalExit(std::string_view /*report*/, int /*exit_code*/) {}
  virtual void DisarmFatalExit() {}
  virtual void SetFatalExitLog(File* /*log*/, const FatalLogLayout& /*layout*/) {}
  virtual void HoldOnFatalExit(std::string_view /*path*/, bool /*held*/) {}
};

// The POSIX environment of the running process.
Env& PosixEnv();

}  // namespace pelmar
