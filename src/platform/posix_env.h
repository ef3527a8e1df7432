// The Env of a POSIX system (Linux). PosixEnv() is the process's one
// instance; tests and benchmarks may make their own PosixEnvironment to start
// with an empty name cache and read its counters.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace pelmar {

class NameCache;

class PosixEnvironment final : public Env {
 public:
  PosixEnvironment();
  ~PosixEnvironment() override;
  PosixEnvironment(const PosixEnvironment&) = delete;
  PosixEnvironment& operator=(const PosixEnvironment&) = delete;

  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override;
  OsResult Remove(std::string_view path) override;
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override;
  OsResult RenameReplace(std::string_view from, std::string_view to) override;
  OsResult MakeDirectory(std::string_view path) override;
  OsResult SyncDirectory(std::string_view path) override;
  OsResult TestOpen(std::string_view path, const OpenOptions& options) override;
  OsResult TestRemove(std::string_view path) override;
  OsResult TestLock(std::string_view path, bool exclusive) override;
  OsResult AccessOf(std::string_view directory, DirectoryAccess* access) override;
  OsResult LockDirectory(std::string_view directory, bool exclusive,
                         std::unique_ptr<File>* lock) override;
  void ForgetListing(std::string_view directory) override;
  OsResult RemoveDirectory(std::string_view path) override;
  OsResult Stat(std::string_view path, FileInfo* info) override;
  OsResult List(std::string_view directory, std::vector<DirEntry>* entries) override;
  OsResult ListMatching(std::string_view directory, std::string_view pattern,
                        std::vector<DirEntry>* entries) override;
  OsResult ListNames(std::string_view directory, std::string_view pattern,
                     std::vector<std::string>* names) override;
  OsResult SetAttributes(std::string_view path, std::uint8_t attributes) override;
  OsResult SetModTime(std::string_view path, std::int64_t mtime) override;
  OsResult SetModTimeNs(std::string_view path, std::int64_t mtime,
                        std::uint32_t nanoseconds) override;
  OsResult FreeSpace(std::string_view path, std::uint64_t* bytes) override;
  OsResult OwnershipOf(std::string_view path, Ownership* ownership) override;
  OsResult MakeOwnerOnly(std::string_view path) override;
  bool CanWriteDirectory(std::string_view path) override;
  std::string ResolvePath(std::string_view path) override;
  std::string CurrentDirectory() override;

  std::optional<std::string> GetEnv(std::string_view name) override;
  std::string ExecutablePath() override;
  int ProcessId() override;
  bool ProcessAlive(int pid) override;

  std::int64_t UnixNow() override;
  LocalTime Now() override;
  LocalTime ToLocal(std::int64_t unix_time) override;
  std::int64_t FromLocal(const LocalTime& local) override;
  void SleepMs(std::uint32_t milliseconds) override;
  std::int64_t FileClockNs() override;

  MemoryFigures Memory() override;

  void ConsoleWrite(std::string_view text) override;
  void ConsoleWriteError(std::string_view text) override;
  void ConsoleFlush() override;
  bool ConsoleIsTerminal() override;
  bool ConsoleIsUtf8() override;

  OsResult Spawn(std::string_view program, const std::vector<std::string>& arguments,
                 const SpawnOptions& options, SpawnResult* result) override;

  void ArmFatalExit(std::string_view report, int exit_code) override;
  void DisarmFatalExit() override;
  void SetFatalExitLog(File* log, const FatalLogLayout& layout) override;
  void HoldOnFatalExit(std::string_view path, bool held) override;

  // How often a directory was read (to resolve names or to list it).
  std::uint64_t directory_reads() const;

 private:
  struct Resolved {
    std::string path;     // as the system takes it
    bool exists = false;  // the final component exists (in some letter case)
    // The stat of the directory the name was found in (`dir`, as the system
    // takes it) when it was the resolution's last system call: the
    // operation may take it as its look at the directory before changing it.
    bool dir_known = false;
    std::string dir{};
    struct stat dir_stat {};
  };
  // `just_before`: the resolution of the same operation made just before
  // (no system call since), whose directory stat serves again.
  Resolved Resolve(std::string_view path, const Resolved* just_before = nullptr);
  Resolved ResolveComponents(const std::string& path, const Resolved* just_before = nullptr);
  // `name` in the existing directory `dir` (stat in `dir_stat`).
  Resolved ResolveIn(const std::string& dir, const struct stat& dir_stat, std::string_view name);
  // Every entry of the directory, or those matching `pattern`.
  OsResult ListEntries(std::string_view directory, std::optional<std::string_view> pattern,
                       std::vector<DirEntry>* entries);
  // The name cache before the operation changes `dir`, with the stat
  // `seen` took of it when it has one.
  void BeforeChange(const std::string& dir, const Resolved& seen);
  // The name cache after a rename of `from` to `to` (both as the system takes them).
  void NoteRename(const std::string& from, const std::string& to);
  // The names of the entries (matching `pattern`, when given) from the cache.
  OsResult MatchingNames(std::string_view directory, std::optional<std::string_view> pattern,
                         int* dir_fd, std::vector<std::string>* names);

  std::unique_ptr<NameCache> cache_;
  int utf8_ = -1;  // unknown until asked
};

// The local time of a moment, as localtime_r gives it (hundredths 0).
LocalTime LocalTimeOf(std::int64_t unix_time);

// The no-replace rename where renameat2 cannot refuse to replace (EINVAL,
// ENOSYS): a hard link under the new name, then the old name removed. 0 or
// an errno value (EEXIST when `to` exists).
int RenameByLink(const char* from, const char* to);

}  // namespace pelmar
