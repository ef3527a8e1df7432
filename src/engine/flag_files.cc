#include "engine/flag_files.h"

#include <algorithm>
#include <memory>

#include "base/ascii.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// FTS-5005: a flag holds at most one line of fewer than 70 characters.
constexpr size_t kMostFlagBytes = 80;

}  // namespace

FlagFiles::FlagFiles(Services& services) : services_(services) {}

FlagFiles::~FlagFiles() {
  std::vector<Held> held;
  held.swap(held_);
  for (const Held& h : held) Remove(h.path);
}

std::string FlagFiles::FlagLine(int pid) {
  return std::to_string(pid) + " " + std::string(kProductName) + "\n";
}

bool FlagFiles::IsOwnFlag(std::string_view content, int* pid) {
  size_t digits = 0;
  while (digits < content.size() && IsAsciiDigit(content[digits])) ++digits;
  if (digits == 0 || digits > 9) return false;
  std::string_view rest = content.substr(digits);
  const std::string tail = " " + std::string(kProductName);
  if (!rest.starts_with(tail)) return false;
  rest.remove_prefix(tail.size());
  if (!rest.empty() && rest.front() != '\n' && rest.front() != '\r') return false;
  *pid = static_cast<int>(ParseDecimal(content.substr(0, digits)).value_or(0));
  return true;
}

std::string FlagFiles::Key(std::string_view path) const {
  Env& env = services_.env();
  std::string p = PosixPath(path);
  if (p.empty() || p.front() != '/') p = env.CurrentDirectory() + p;
  return env.ResolvePath(p);
}

FlagFiles::Held* FlagFiles::Find(const std::string& key) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.path == key; });
  return it == held_.end() ? nullptr : &*it;
}

bool FlagFiles::Holds(std::string_view path) const {
  const std::string key = Key(path);
  return std::any_of(held_.begin(), held_.end(), [&](const Held& h) { return h.path == key; });
}

// The process id a flag of this program names; false for anything else (a
// link, a FIFO or a file that cannot be read is somebody else's business).
bool FlagFiles::OwnerOf(const std::string& path, int* pid) {
  OpenOptions read;
  read.access = Access::kRead;
  read.regular_only = true;
  std::unique_ptr<File> f;
  if (!services_.env().Open(path, read, &f).ok()) return false;
  std::string content(kMostFlagBytes, '\0');
  size_t got = 0;
  const bool read_ok = f->Read(content.data(), content.size(), &got).ok();
  (void)f->Close();
  if (!read_ok) return false;
  content.resize(got);
  return IsOwnFlag(content, pid);
}

bool FlagFiles::RemoveIfStale(const std::string& path) {
  Env& env = services_.env();
  if (Find(Key(path)) != nullptr) return false;  // this run's own
  int pid = 0;
  if (!OwnerOf(path, &pid)) return false;
  // This process holds no flag it does not know of: one naming its id was
  // left by an earlier process that had the same id.
  if (pid != env.ProcessId() && env.ProcessAlive(pid)) return false;
  if (!services_.files().DeleteFile(path)) return false;
  services_.WriteLog("Busy flag of an ended run removed : " + path, '@');
  return true;
}

void FlagFiles::Remove(const std::string& path) {
  Env& env = services_.env();
  int pid = 0;
  // Only while it is still this process's own: a flag another program put
  // in its place (one that takes away flags it finds too old) stays.
  if (OwnerOf(path, &pid) && pid == env.ProcessId()) {
    (void)services_.files().DeleteFile(path);
  } else {
    services_.WriteLog("Busy flag gone or no longer ours, left : " + path, '!');
  }
  env.HoldOnFatalExit(path, false);
}

bool FlagFiles::Make(const std::string& path) {
  FileServices& files = services_.files();
  Env& env = services_.env();
  // The flag appears with its line in one step (a new name for a complete
  // file, never over an existing one): a run killed at any moment leaves no
  // empty flag, which nobody could tell from another program's and which
  // would keep the node busy for good.
  const std::string directory(DirectoryPart(path));
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::unique_ptr<File> f;
    std::string temp_name;
    if (!files.CreateTempFile(&f, directory, OpenMode::kWriteExclusive, &temp_name)) return false;
    const std::string temp = WithTrailingSeparator(directory) + temp_name;
    const std::string line = FlagLine(env.ProcessId());
    OsResult w = f->Write(line.data(), line.size());
    if (!w.ok()) services_.ReportError(w.code, temp);
    if (!files.CloseFile(&f, temp) || !w.ok()) {
      (void)files.DeleteFile(temp);
      return false;
    }
    env.HoldOnFatalExit(path, true);
    bool taken = false;
    if (files.RenameToNew(temp, path, &taken)) {
      held_.push_back({path, 1});
      return true;
    }
    env.HoldOnFatalExit(path, false);
    (void)files.DeleteFile(temp);
    if (!taken || attempt > 0 || !RemoveIfStale(path)) return false;
  }
  return false;
}

FlagFiles::Result FlagFiles::Take(std::string_view path) {
  const std::string key = Key(path);
  if (Held* h = Find(key)) {
    ++h->count;
    return Result::kTaken;
  }
  if (Make(key)) return Result::kTaken;
  // Made by someone else (in any letter case), or not made at all.
  return services_.files().FileExists(key, kAttrAll) ? Result::kBusy : Result::kFailed;
}

void FlagFiles::Release(std::string_view path) {
  const std::string key = Key(path);
  auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.path == key; });
  if (it == held_.end() || --it->count > 0) return;
  const std::string flag = it->path;
  held_.erase(it);
  Remove(flag);
}

}  // namespace pelmar
