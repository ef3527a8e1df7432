// An Env that hands every call to another Env; test doubles derive from it
// and override only what they change.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace pelmar {

// Forwards every call unchanged to one Env chosen at construction and returns whatever that Env
// returns, so the class holds no state beyond the reference. Each override calls its namesake on
// the target and never another method of the wrapper, so replacing one method in a derived class
// leaves the others as they were. The redirection works in one direction: a call that the target
// makes on itself does not come back through the wrapper. A double must therefore override each
// entry point its subject uses.
class EnvWrapper : public Env {
 public:
  // The wrapper borrows the target, which must outlive it. An argument whose static type is
  // EnvWrapper selects the copy constructor instead, so pass it as an Env& to stack one wrapper on
  // another.
  explicit EnvWrapper(Env& target) : target_(target) {}
  // Lets a derived override reach the wrapped behaviour without going through its own overrides
  // again.
  Env& target() { return target_; }

  // The File comes straight from the target, so later reads and writes on it bypass this wrapper.
  // A double that wants to alter them must put its own File in *file.
  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    return target_.Open(path, options, file);
  }
  OsResult Remove(std::string_view path) override { return target_.Remove(path); }
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override {
    return target_.RenameNoReplace(from, to);
  }
  OsResult RenameReplace(std::string_view from, std::string_view to) override {
    return target_.RenameReplace(from, to);
  }
  OsResult MakeDirectory(std::string_view path) override { return target_.MakeDirectory(path); }
  OsResult SyncDirectory(std::string_view path) override { return target_.SyncDirectory(path); }
  // Goes to the target's TestOpen, not through Open, so a failure injected by overriding Open does
  // not show here.
  OsResult TestOpen(std::string_view path, const OpenOptions& options) override {
    return target_.TestOpen(path, options);
  }
  OsResult TestRemove(std::string_view path) override { return target_.TestRemove(path); }
  OsResult TestLock(std::string_view path, bool exclusive) override {
    return target_.TestLock(path, exclusive);
  }
  OsResult AccessOf(std::string_view directory, DirectoryAccess* access) override {
    return target_.AccessOf(directory, access);
  }
  OsResult LockDirectory(std::string_view directory, bool exclusive,
                         std::unique_ptr<File>* lock) override {
    return target_.LockDirectory(directory, exclusive, lock);
  }
  OsResult RemoveDirectory(std::string_view path) override { return target_.RemoveDirectory(path); }
  OsResult Stat(std::string_view path, FileInfo* info) override { return target_.Stat(path, info); }
  OsResult List(std::string_view directory, std::vector<DirEntry>* entries) override {
    return target_.List(directory, entries);
  }
  OsResult ListMatching(std::string_view directory, std::string_view pattern,
                        std::vector<DirEntry>* entries) override {
    return target_.ListMatching(directory, pattern, entries);
  }
  // List, ListMatching and ListNames are three separate paths to the target; a double that hides
  // or adds an entry has to do so in each one its subject calls.
  OsResult ListNames(std::string_view directory, std::string_view pattern,
                     std::vector<std::string>* names) override {
    return target_.ListNames(directory, pattern, names);
  }
  OsResult SetAttributes(std::string_view path, std::uint8_t attributes) override {
    return target_.SetAttributes(path, attributes);
  }
  OsResult SetModTime(std::string_view path, std::int64_t mtime) override {
    return target_.SetModTime(path, mtime);
  }
  OsResult SetModTimeNs(std::string_view path, std::int64_t mtime,
                        std::uint32_t nanoseconds) override {
    return target_.SetModTimeNs(path, mtime, nanoseconds);
  }
  OsResult FreeSpace(std::string_view path, std::uint64_t* bytes) override {
    return target_.FreeSpace(path, bytes);
  }
  OsResult OwnershipOf(std::string_view path, Ownership* ownership) override {
    return target_.OwnershipOf(path, ownership);
  }
  OsResult MakeOwnerOnly(std::string_view path) override { return target_.MakeOwnerOnly(path); }
  bool CanWriteDirectory(std::string_view path) override { return target_.CanWriteDirectory(path); }
  std::string ResolvePath(std::string_view path) override { return target_.ResolvePath(path); }
  void ForgetListing(std::string_view directory) override { target_.ForgetListing(directory); }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }

  std::optional<std::string> GetEnv(std::string_view name) override { return target_.GetEnv(name); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  int ProcessId() override { return target_.ProcessId(); }
  bool ProcessAlive(int pid) override { return target_.ProcessAlive(pid); }

  // The clock calls are forwarded one by one. A double that fakes UnixNow alone still gets Now and
  // FileClockNs from the target, and SleepMs still sleeps there without advancing the faked time.
  std::int64_t UnixNow() override { return target_.UnixNow(); }
  LocalTime Now() override { return target_.Now(); }
  LocalTime ToLocal(std::int64_t unix_time) override { return target_.ToLocal(unix_time); }
  std::int64_t FromLocal(const LocalTime& local) override { return target_.FromLocal(local); }
  void SleepMs(std::uint32_t milliseconds) override { target_.SleepMs(milliseconds); }
  std::int64_t FileClockNs() override { return target_.FileClockNs(); }

  MemoryFigures Memory() override { return target_.Memory(); }

  void ConsoleWrite(std::string_view text) override { target_.ConsoleWrite(text); }
  void ConsoleWriteError(std::string_view text) override { target_.ConsoleWriteError(text); }
  void ConsoleFlush() override { target_.ConsoleFlush(); }
  // Still describes the target's console when a double captures ConsoleWrite, so override it too
  // if the output depends on it.
  bool ConsoleIsTerminal() override { return target_.ConsoleIsTerminal(); }
  bool ConsoleIsUtf8() override { return target_.ConsoleIsUtf8(); }

  OsResult Spawn(std::string_view program, const std::vector<std::string>& arguments,
                 const SpawnOptions& options, SpawnResult* result) override {
    return target_.Spawn(program, arguments, options, result);
  }

  void ArmFatalExit(std::string_view report, int exit_code) override {
    target_.ArmFatalExit(report, exit_code);
  }
  void DisarmFatalExit() override { target_.DisarmFatalExit(); }
  // Nothing in the layout is copied here, so its views and pointers must live as long as the
  // target needs them.
  void SetFatalExitLog(File* log, const FatalLogLayout& layout) override {
    target_.SetFatalExitLog(log, layout);
  }
  void HoldOnFatalExit(std::string_view path, bool held) override {
    target_.HoldOnFatalExit(path, held);
  }

 private:
  // Being a reference, it cannot be rebound, so arming and disarming reach the same target.
  Env& target_;
};

}  // namespace pelmar
