// A test Env over another Env (usually PosixEnv()) that counts calls and
// fails chosen ones, in the manner of a count-down test file system: the nth
// write, close or rename fails once or from then on, a disk is full, a file
// is held by "another program". It also offers a fixed clock that sleeps
// without waiting, a captured console, environment variables, memory and
// disk figures, and programs that are recorded instead of started.
//
// Files opened through it must be closed or destroyed before it is.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/env_wrapper.h"

namespace pelmar {

// The calls a FaultEnv counts and can fail. File operations are counted
// with the Env that opened the file.
enum class EnvOp : int {
  kOpen,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kSync,  // File::Sync, File::SyncFileSystem and SyncDirectory
  kLockRange,
  kUnlockRange,
  kClose,
  kRemove,
  kRename,  // RenameNoReplace and RenameReplace
  kMakeDirectory,
  kRemoveDirectory,
  kStat,
  kList,  // List, ListMatching and ListNames
  kSetAttributes,
  kSetModTime,  // of a path or of an open file
  kFreeSpace,
  kSpawn,
};
inline constexpr int kEnvOpCount = static_cast<int>(EnvOp::kSpawn) + 1;

class FaultEnv : public EnvWrapper {
 public:
  explicit FaultEnv(Env& target);
  ~FaultEnv() override;
  FaultEnv(const FaultEnv&) = delete;
  FaultEnv& operator=(const FaultEnv&) = delete;

  // The nth call of `op` from now on (1 = the next) fails with `code`; with
  // `persistent` every later call fails too.
  void FailNth(EnvOp op, int n, int code, bool persistent = false);
  // Every call of `op` on `path` (compared resolved, without regard to case;
  // for a rename the source) fails with `code`.
  void FailPath(EnvOp op, std::string_view path, int code);
  // The nth write from now on (1 = the next) fails, and from then on every
  // change to the files fails too: writes, truncations, removals, renames,
  // directories made or removed, attributes and times set, and opens that
  // may create or empty a file. The files stay as a run killed just before
  // that write leaves them, while the code under test runs on to its end.
  void StopAtWrite(int n);
  bool stopped() const;
  // Every call of `op` on a file directly inside `directory` (whatever its
  // name, as for the temporary names a writer picks) fails with `code`.
  void FailInDirectory(EnvOp op, std::string_view directory, int code);
  // Every write fails with 18 while the disk is full.
  void SetDiskFull(bool full);
  // Opening `path` fails with 32 while it is held, as when another program
  // has it open without sharing.
  void HoldLocked(std::string_view path);
  void ReleaseLocked(std::string_view path);
  // Drops every fault, the disk-full state and the held files.
  void ClearFaults();

  // Failures injected so far, and calls of an operation so far.
  int faults_injected() const;
  int calls(EnvOp op) const;
  // Listings of one directory (compared resolved, without regard to case).
  int list_calls(std::string_view directory);

  // A fixed clock: UnixNow and Now answer this moment, and SleepMs moves it
  // on instead of waiting.
  void SetClock(std::int64_t unix_time, int hundredths = 0);
  void AdvanceClock(std::int64_t seconds);
  void UseRealClock();
  // With the real clock, SleepMs returns at once (and is still recorded).
  void set_skip_sleep(bool skip) { skip_sleep_ = skip; }
  std::uint64_t slept_ms() const { return slept_ms_; }
  int sleeps() const { return sleeps_; }

  // Console text is recorded instead of printed: both streams in the order
  // written (what a terminal shows), and each stream by itself.
  void CaptureConsole(bool is_terminal = false, bool utf8 = true);
  const std::string& console_text() const { return console_; }
  const std::string& stdout_text() const { return stdout_; }
  const std::string& stderr_text() const { return stderr_; }
  void ClearConsole() {
    console_.clear();
    stdout_.clear();
    stderr_.clear();
  }

  // OwnershipOf answers this for `path` (compared resolved, without regard
  // to case), as if another user owned it or others could write it;
  // nullopt: the real answer again.
  void FakeOwnership(std::string_view path, std::optional<Ownership> ownership);
  // CanWriteDirectory answers false for `path`, as for a directory the
  // running user cannot write (say, one of root's).
  void DenyDirectoryWrite(std::string_view path);

  // Environment variables seen by GetEnv (nullopt: unset), over the real ones.
  void SetVariable(std::string_view name, std::optional<std::string> value);

  // ExecutablePath answers `path` (nullopt: the real one), so that a test
  // can stand in a file for the program and give it a new time stamp.
  void SetExecutablePath(std::optional<std::string> path) { executable_path_ = std::move(path); }

  void SetMemory(MemoryFigures figures) { memory_ = figures; }
  void SetFreeSpace(std::uint64_t bytes) { free_space_ = bytes; }

  // Spawn records the program and its arguments and answers these codes
  // instead of starting anything.
  void FakeSpawn(int exit_code, int signal = 0);
  const std::vector<std::vector<std::string>>& spawned() const { return spawned_; }

  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override;
  OsResult Remove(std::string_view path) override;
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override;
  OsResult RenameReplace(std::string_view from, std::string_view to) override;
  OsResult MakeDirectory(std::string_view path) override;
  OsResult SyncDirectory(std::string_view path) override;
  // A held file fails them with 32 as it fails Open (not counted).
  OsResult TestOpen(std::string_view path, const OpenOptions& options) override;
  OsResult TestLock(std::string_view path, bool exclusive) override;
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
  bool CanWriteDirectory(std::string_view path) override;
  std::optional<std::string> GetEnv(std::string_view name) override;
  std::string ExecutablePath() override;
  std::int64_t UnixNow() override;
  LocalTime Now() override;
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

  // Shared with the files it opened (defined in fault_env.cc).
  struct State;

 private:
  std::string Key(std::string_view path);
  OsResult Check(EnvOp op, std::string_view path);

  std::shared_ptr<State> state_;
  std::map<std::string, int> list_calls_;
  std::optional<std::int64_t> clock_ms_;
  bool skip_sleep_ = false;
  std::uint64_t slept_ms_ = 0;
  int sleeps_ = 0;
  bool capture_console_ = false;
  bool console_terminal_ = false;
  bool console_utf8_ = true;
  std::string console_;
  std::string stdout_;
  std::string stderr_;
  std::map<std::string, Ownership> ownership_;
  std::vector<std::string> write_denied_;
  std::map<std::string, std::optional<std::string>, std::less<>> variables_;
  std::optional<std::string> executable_path_;
  std::optional<MemoryFigures> memory_;
  std::optional<std::uint64_t> free_space_;
  std::optional<std::array<int, 2>> fake_spawn_;
  std::vector<std::vector<std::string>> spawned_;
};

}  // namespace pelmar
