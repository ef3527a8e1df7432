/*
 * Puts a fault table in front of the wrapped Env, so that a test can make a chosen call fail while
 * the others still do real work. Path calls turn the path into a key and ask the table before they
 * forward; a file opened here asks the same table under the key it was opened with. The table and
 * its counters sit in one State shared by the FaultEnv and its open files, so a fault set after a
 * file was opened still reaches that file. Clock, console, variables and other figures bypass the
 * table: a value set by the test is answered, else the real one.
 */
#include "tests/support/fault_env.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/path.h"

namespace pelmar {

struct FaultEnv::State {
  struct Fault {
    EnvOp op;
    int at;            // the call number that fails (nth faults)
    bool persistent;   // and every later one
    std::string path;  // or every call on this path
    int code;
    bool inside = false;  // or on every path directly inside `path`
  };

  // Counts the call before any test, so refused calls use up numbers too. The order decides which
  // code wins: a stop first, then the faults in the order they were added, then a full disk, then
  // held files.
  OsResult Check(EnvOp op, const std::string& key) {
    int n = ++calls[static_cast<int>(op)];
    // Set before it is tested, so the write that reaches the limit is itself refused: with stop_at
    // 3, writes 1 and 2 go through and write 3 does not.
    if (op == EnvOp::kWrite && stop_at > 0 && n >= stop_at) stopped = true;
    if (stopped && Changes(op)) return Inject(kErrGeneralFailure);
    for (const Fault& f : faults) {
      if (f.op != op) continue;
      // An empty path marks an nth fault: with at 5, call 5 fails, and with persistent 6 and later
      // as well. For an inside fault on "/a/b", the key "/a/b/x" hits, "/a/bc/x" has no separator
      // at the right place, and "/a/b/c/x" has one too many.
      bool hit = f.path.empty() ? (n == f.at || (f.persistent && n > f.at))
                 : f.inside     ? key.size() > f.path.size() + 1 && key.starts_with(f.path) &&
                                  key[f.path.size()] == '/' &&
                                  key.find('/', f.path.size() + 1) == std::string::npos
                            : f.path == key;
      // A spent nth fault stays in the table but cannot hit again, since the count only grows.
      if (hit) return Inject(f.code);
    }
    if (op == EnvOp::kWrite && disk_full) return Inject(kErrDiskFull);
    // Held files are refused at the open alone; a file already open under this key goes on
    // working.
    if (op == EnvOp::kOpen && std::find(held.begin(), held.end(), key) != held.end())
      return Inject(kErrSharingViolation);
    return OsResult::Ok();
  }
  // The operations refused once stopped. An open is not among them because only some dispositions
  // change files; Open tests that itself. Reads, syncs, locks and closes still go through, so the
  // code under test can finish.
  static bool Changes(EnvOp op) {
    switch (op) {
      case EnvOp::kWrite:
      case EnvOp::kTruncate:
      case EnvOp::kRemove:
      case EnvOp::kRename:
      case EnvOp::kMakeDirectory:
      case EnvOp::kRemoveDirectory:
      case EnvOp::kSetAttributes:
      case EnvOp::kSetModTime:
        return true;
      default:
        return false;
    }
  }
  // Makes the error and counts it for faults_injected, so a refusal meant to be counted must come
  // through here.
  OsResult Inject(int code) {
    ++injected;
    return OsResult::Error(code, code == kErrGeneralFailure ? "injected fault" : "");
  }

  // Indexed by the EnvOp value and never set back, not even by ClearFaults; FailNth and
  // StopAtWrite add to these totals.
  std::array<int, kEnvOpCount> calls{};
  std::vector<Fault> faults;
  // Keys, not paths as given; the same key may be in here more than once.
  std::vector<std::string> held;
  bool disk_full = false;
  int stop_at = 0;  // the write call that stops every change; 0: none
  bool stopped = false;
  int injected = 0;
};

namespace {

// A file of the wrapped Env whose operations go through the fault table.
class FaultFile final : public File {
 public:
  // The key is fixed at the open, so renaming the file later does not change which path faults
  // meet it.
  FaultFile(std::shared_ptr<FaultEnv::State> state, std::string key, std::unique_ptr<File> target)
      : state_(std::move(state)), key_(std::move(key)), target_(std::move(target)) {}

  OsResult Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    OsResult r = state_->Check(EnvOp::kRead, key_);
    return r.ok() ? target_->Read(buffer, n, got) : r;
  }
  OsResult Write(const void* buffer, size_t n) override {
    OsResult r = state_->Check(EnvOp::kWrite, key_);
    return r.ok() ? target_->Write(buffer, n) : r;
  }
  // What a caller does directly on this handle passes by the fault table and the counts.
  int NativeHandle() const override { return target_->NativeHandle(); }
  bool OpenedAs(FileInfo* info) const override { return target_->OpenedAs(info); }
  OsResult TakeAccessOf(const FileInfo& like) override {
    OsResult r = state_->Check(EnvOp::kSetAttributes, key_);
    return r.ok() ? target_->TakeAccessOf(like) : r;
  }
  OsResult Seek(std::uint64_t offset) override {
    OsResult r = state_->Check(EnvOp::kSeek, key_);
    return r.ok() ? target_->Seek(offset) : r;
  }
  // Position and Size have no EnvOp, so they are neither counted nor made to fail.
  OsResult Position(std::uint64_t* offset) override { return target_->Position(offset); }
  OsResult Size(std::uint64_t* size) override { return target_->Size(size); }
  OsResult Truncate(std::uint64_t size) override {
    OsResult r = state_->Check(EnvOp::kTruncate, key_);
    return r.ok() ? target_->Truncate(size) : r;
  }
  // Shares the kSync count with Sync and SyncDirectory: an nth sync fault falls on whichever of
  // the three comes nth.
  OsResult SyncFileSystem() override {
    OsResult r = state_->Check(EnvOp::kSync, key_);
    return r.ok() ? target_->SyncFileSystem() : r;
  }
  OsResult Sync() override {
    OsResult r = state_->Check(EnvOp::kSync, key_);
    return r.ok() ? target_->Sync() : r;
  }
  OsResult SetModTime(std::int64_t mtime) override {
    OsResult r = state_->Check(EnvOp::kSetModTime, key_);
    return r.ok() ? target_->SetModTime(mtime) : r;
  }
  OsResult LockRange(std::uint64_t offset, std::uint64_t length) override {
    OsResult r = state_->Check(EnvOp::kLockRange, key_);
    return r.ok() ? target_->LockRange(offset, length) : r;
  }
  OsResult UnlockRange(std::uint64_t offset, std::uint64_t length) override {
    OsResult r = state_->Check(EnvOp::kUnlockRange, key_);
    return r.ok() ? target_->UnlockRange(offset, length) : r;
  }
  OsResult Close() override {
    // Only the first Close is counted and can meet a fault; a repeated one gets the target's own
    // answer. Destroying the file without Close is not counted.
    if (closed_) return target_->Close();
    closed_ = true;
    // The file is closed either way, as a failing close leaves it.
    OsResult r = state_->Check(EnvOp::kClose, key_);
    OsResult c = target_->Close();
    // An injected error hides the real result of the close.
    return r.ok() ? c : r;
  }

 private:
  std::shared_ptr<FaultEnv::State> state_;
  std::string key_;
  std::unique_ptr<File> target_;
  bool closed_ = false;
};

}  // namespace

FaultEnv::FaultEnv(Env& target) : EnvWrapper(target), state_(std::make_shared<State>()) {}
FaultEnv::~FaultEnv() = default;

// Faults, held files, listings and ownership are all looked up by this form, so "Dir/" and "dir"
// in the same place give one key. Names that differ only in ASCII case share it even where the
// file system keeps them apart.
std::string FaultEnv::Key(std::string_view path) {
  return AsciiToLower(WithoutTrailingSeparators(target().ResolvePath(path)));
}

// An empty path keeps an empty key instead of being resolved; the call still counts and can meet
// an nth fault.
OsResult FaultEnv::Check(EnvOp op, std::string_view path) {
  return state_->Check(op, path.empty() ? std::string() : Key(path));
}

// Turns the relative n into an absolute call number: after 4 writes, n = 2 gives 6, the second
// write from now. An n below 1 is taken as 1.
void FaultEnv::FailNth(EnvOp op, int n, int code, bool persistent) {
  int at = state_->calls[static_cast<int>(op)] + (n < 1 ? 1 : n);
  state_->faults.push_back(State::Fault{op, at, persistent, {}, code});
}

void FaultEnv::FailPath(EnvOp op, std::string_view path, int code) {
  state_->faults.push_back(State::Fault{op, 0, false, Key(path), code});
}

// There is one limit, so a new call replaces the last one, and clearing the flag lets changes
// through again until the new limit is reached.
void FaultEnv::StopAtWrite(int n) {
  state_->stop_at = state_->calls[static_cast<int>(EnvOp::kWrite)] + (n < 1 ? 1 : n);
  state_->stopped = false;
}

bool FaultEnv::stopped() const { return state_->stopped; }

void FaultEnv::FailInDirectory(EnvOp op, std::string_view directory, int code) {
  state_->faults.push_back(State::Fault{op, 0, false, Key(directory), code, true});
}

void FaultEnv::SetDiskFull(bool full) { state_->disk_full = full; }

void FaultEnv::HoldLocked(std::string_view path) { state_->held.push_back(Key(path)); }

void FaultEnv::ReleaseLocked(std::string_view path) {
  auto& held = state_->held;
  // Takes out every copy of the key, so one release undoes repeated holds.
  held.erase(std::remove(held.begin(), held.end(), Key(path)), held.end());
}

// Leaves the call and failure counts as they are, so tests compare differences after it. The
// clock, console, variables, ownership and denied directories also stay as set.
void FaultEnv::ClearFaults() {
  state_->faults.clear();
  state_->held.clear();
  state_->disk_full = false;
  state_->stop_at = 0;
  state_->stopped = false;
}

int FaultEnv::faults_injected() const { return state_->injected; }

int FaultEnv::calls(EnvOp op) const { return state_->calls[static_cast<int>(op)]; }

// Looks up without inserting, so a directory never listed answers 0 and gets no entry.
int FaultEnv::list_calls(std::string_view directory) {
  auto it = list_calls_.find(Key(directory));
  return it == list_calls_.end() ? 0 : it->second;
}

OsResult FaultEnv::Open(std::string_view path, const OpenOptions& options,
                        std::unique_ptr<File>* file) {
  // Emptied first, so that each failing path below leaves the caller without a file.
  file->reset();
  std::string key = Key(path);
  OsResult r = state_->Check(EnvOp::kOpen, key);
  if (!r.ok()) return r;
  // Once stopped, only opens of existing files go on, as the other dispositions may create or
  // empty one. This comes before the target is called, so nothing on disk has changed yet.
  if (state_->stopped && options.disposition != Disposition::kOpenExisting)
    return state_->Inject(kErrGeneralFailure);
  std::unique_ptr<File> opened;
  r = target().Open(path, options, &opened);
  if (r.ok()) *file = std::make_unique<FaultFile>(state_, std::move(key), std::move(opened));
  return r;
}

// As in the other path calls, the check comes before the target, so an injected failure leaves the
// real files untouched.
OsResult FaultEnv::Remove(std::string_view path) {
  OsResult r = Check(EnvOp::kRemove, path);
  return r.ok() ? target().Remove(path) : r;
}

// Only the source is checked; a fault set on the new name does not meet the rename.
OsResult FaultEnv::RenameNoReplace(std::string_view from, std::string_view to) {
  OsResult r = Check(EnvOp::kRename, from);
  return r.ok() ? target().RenameNoReplace(from, to) : r;
}

OsResult FaultEnv::RenameReplace(std::string_view from, std::string_view to) {
  OsResult r = Check(EnvOp::kRename, from);
  return r.ok() ? target().RenameReplace(from, to) : r;
}

OsResult FaultEnv::MakeDirectory(std::string_view path) {
  OsResult r = Check(EnvOp::kMakeDirectory, path);
  return r.ok() ? target().MakeDirectory(path) : r;
}

OsResult FaultEnv::SyncDirectory(std::string_view path) {
  OsResult r = Check(EnvOp::kSync, path);
  return r.ok() ? target().SyncDirectory(path) : r;
}

// Builds the error without Inject, so this refusal does not show in faults_injected. The fault
// table is not asked.
OsResult FaultEnv::TestOpen(std::string_view path, const OpenOptions& options) {
  const auto& held = state_->held;
  if (std::find(held.begin(), held.end(), Key(path)) != held.end())
    return OsResult::Error(kErrSharingViolation);
  return target().TestOpen(path, options);
}

OsResult FaultEnv::TestLock(std::string_view path, bool exclusive) {
  const auto& held = state_->held;
  if (std::find(held.begin(), held.end(), Key(path)) != held.end())
    return OsResult::Error(kErrSharingViolation);
  return target().TestLock(path, exclusive);
}

OsResult FaultEnv::RemoveDirectory(std::string_view path) {
  OsResult r = Check(EnvOp::kRemoveDirectory, path);
  return r.ok() ? target().RemoveDirectory(path) : r;
}

OsResult FaultEnv::Stat(std::string_view path, FileInfo* info) {
  *info = FileInfo();
  OsResult r = Check(EnvOp::kStat, path);
  return r.ok() ? target().Stat(path, info) : r;
}

OsResult FaultEnv::List(std::string_view directory, std::vector<DirEntry>* entries) {
  entries->clear();
  // Counted before the check, so a listing that fails counts as well. The three listing calls
  // share this number for a directory.
  ++list_calls_[Key(directory)];
  OsResult r = Check(EnvOp::kList, directory);
  return r.ok() ? target().List(directory, entries) : r;
}

OsResult FaultEnv::ListMatching(std::string_view directory, std::string_view pattern,
                                std::vector<DirEntry>* entries) {
  entries->clear();
  ++list_calls_[Key(directory)];
  OsResult r = Check(EnvOp::kList, directory);
  return r.ok() ? target().ListMatching(directory, pattern, entries) : r;
}

OsResult FaultEnv::ListNames(std::string_view directory, std::string_view pattern,
                             std::vector<std::string>* names) {
  names->clear();
  ++list_calls_[Key(directory)];
  OsResult r = Check(EnvOp::kList, directory);
  return r.ok() ? target().ListNames(directory, pattern, names) : r;
}

OsResult FaultEnv::SetAttributes(std::string_view path, std::uint8_t attributes) {
  OsResult r = Check(EnvOp::kSetAttributes, path);
  return r.ok() ? target().SetAttributes(path, attributes) : r;
}

OsResult FaultEnv::SetModTime(std::string_view path, std::int64_t mtime) {
  OsResult r = Check(EnvOp::kSetModTime, path);
  return r.ok() ? target().SetModTime(path, mtime) : r;
}

OsResult FaultEnv::SetModTimeNs(std::string_view path, std::int64_t mtime,
                                std::uint32_t nanoseconds) {
  // Shares one count with SetModTime and with the time set on an open file.
  OsResult r = Check(EnvOp::kSetModTime, path);
  return r.ok() ? target().SetModTimeNs(path, mtime, nanoseconds) : r;
}

OsResult FaultEnv::FreeSpace(std::string_view path, std::uint64_t* bytes) {
  *bytes = 0;
  // The fault is tested before the set figure, so a failure can be injected with SetFreeSpace in
  // use; the caller then sees 0 bytes.
  OsResult r = Check(EnvOp::kFreeSpace, path);
  if (!r.ok()) return r;
  if (free_space_) {
    *bytes = *free_space_;
    return r;
  }
  return target().FreeSpace(path, bytes);
}

std::string FaultEnv::ExecutablePath() {
  return executable_path_ ? *executable_path_ : target().ExecutablePath();
}

std::optional<std::string> FaultEnv::GetEnv(std::string_view name) {
  auto it = variables_.find(name);
  // An entry holding nullopt is returned as it is, which hides a real variable of that name; only
  // a name without an entry reaches the target.
  if (it != variables_.end()) return it->second;
  return target().GetEnv(name);
}

void FaultEnv::SetVariable(std::string_view name, std::optional<std::string> value) {
  variables_[std::string(name)] = std::move(value);
}

void FaultEnv::SetClock(std::int64_t unix_time, int hundredths) {
  // Kept in milliseconds: 100 seconds and 25 hundredths become 100250.
  clock_ms_ = unix_time * 1000 + hundredths * 10;
}

void FaultEnv::AdvanceClock(std::int64_t seconds) {
  // Does nothing while the real clock is in use.
  if (clock_ms_) *clock_ms_ += seconds * 1000;
}

void FaultEnv::UseRealClock() { clock_ms_.reset(); }

namespace {

// Division rounded down, where C++ cuts toward zero: -1500 by 1000 gives -2, not -1. Moments
// before 1970 need this to keep the part below a second from going negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

std::int64_t FaultEnv::FileClockNs() {
  return clock_ms_ ? *clock_ms_ * 1'000'000 : target().FileClockNs();
}

std::int64_t FaultEnv::UnixNow() {
  return clock_ms_ ? FloorDiv(*clock_ms_, 1000) : target().UnixNow();
}

LocalTime FaultEnv::Now() {
  if (!clock_ms_) return target().Now();
  // For -1500 ms the second is -2 and the 500 ms left over give 50 hundredths; milliseconds under
  // a hundredth are cut off.
  std::int64_t seconds = FloorDiv(*clock_ms_, 1000);
  LocalTime t = target().ToLocal(seconds);
  t.hundredths = static_cast<int>((*clock_ms_ - seconds * 1000) / 10);
  return t;
}

void FaultEnv::SleepMs(std::uint32_t milliseconds) {
  slept_ms_ += milliseconds;
  ++sleeps_;
  // A fixed clock comes before skip_sleep_: it moves on by the sleep whatever that flag says.
  if (clock_ms_) {
    *clock_ms_ += milliseconds;
  } else if (!skip_sleep_) {
    target().SleepMs(milliseconds);
  }
}

MemoryFigures FaultEnv::Memory() { return memory_ ? *memory_ : target().Memory(); }

// Text recorded earlier is kept; ClearConsole empties it.
void FaultEnv::CaptureConsole(bool is_terminal, bool utf8) {
  capture_console_ = true;
  console_terminal_ = is_terminal;
  console_utf8_ = utf8;
}

void FaultEnv::ConsoleWrite(std::string_view text) {
  if (capture_console_) {
    console_.append(text);
    stdout_.append(text);
  } else {
    target().ConsoleWrite(text);
  }
}

void FaultEnv::ConsoleWriteError(std::string_view text) {
  if (capture_console_) {
    console_.append(text);
    stderr_.append(text);
  } else {
    target().ConsoleWriteError(text);
  }
}

void FaultEnv::FakeOwnership(std::string_view path, std::optional<Ownership> ownership) {
  if (ownership) {
    ownership_[Key(path)] = *ownership;
  } else {
    ownership_.erase(Key(path));
  }
}

void FaultEnv::DenyDirectoryWrite(std::string_view path) { write_denied_.push_back(Key(path)); }

OsResult FaultEnv::OwnershipOf(std::string_view path, Ownership* ownership) {
  // The real call runs first and its failure stands, so a faked owner shows only for a path the
  // target can answer for.
  OsResult r = target().OwnershipOf(path, ownership);
  if (auto it = ownership_.find(Key(path)); r.ok() && it != ownership_.end())
    *ownership = it->second;
  return r;
}

bool FaultEnv::CanWriteDirectory(std::string_view path) {
  if (std::find(write_denied_.begin(), write_denied_.end(), Key(path)) != write_denied_.end())
    return false;
  return target().CanWriteDirectory(path);
}

void FaultEnv::ConsoleFlush() {
  // Captured text has nothing waiting to be flushed.
  if (!capture_console_) target().ConsoleFlush();
}

bool FaultEnv::ConsoleIsTerminal() {
  return capture_console_ ? console_terminal_ : target().ConsoleIsTerminal();
}

bool FaultEnv::ConsoleIsUtf8() {
  return capture_console_ ? console_utf8_ : target().ConsoleIsUtf8();
}

void FaultEnv::FakeSpawn(int exit_code, int signal) {
  fake_spawn_ = std::array<int, 2>{exit_code, signal};
}

OsResult FaultEnv::Spawn(std::string_view program, const std::vector<std::string>& arguments,
                         const SpawnOptions& options, SpawnResult* result) {
  *result = SpawnResult{};
  // A spawn refused here is not added to the recorded ones.
  OsResult r = Check(EnvOp::kSpawn, program);
  if (!r.ok()) return r;
  if (!fake_spawn_) return target().Spawn(program, arguments, options, result);
  // Each record holds the program first, then its arguments in order.
  std::vector<std::string> call{std::string(program)};
  call.insert(call.end(), arguments.begin(), arguments.end());
  spawned_.push_back(std::move(call));
  result->exit_code = (*fake_spawn_)[0];
  result->signal = (*fake_spawn_)[1];
  // Still Ok when the faked exit code is not 0: the start succeeded, and the outcome is in
  // `result`.
  return r;
}

}  // namespace pelmar
