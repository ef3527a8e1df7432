/*
 * Gives the base formats one file with reads and writes at explicit offsets, shared with other
 * programs through repeated opens and byte-range locks. The place of the descriptor is remembered
 * between calls, so that a call going on where the last one stopped needs no seek; a failed seek,
 * read or write makes that place unknown. The functions after the class build a new base from such
 * files and write a whole file through a temporary name and a rename.
 */
#include "areas/base_file.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/path.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr int kOpenAttempts = 150;
constexpr int kLockAttempts = 150;
constexpr std::uint32_t kLockPauseMs = 100;
constexpr int kErrNotSupported = 1;

}  // namespace

// The code of this close is lost; a caller who must know of a failure calls Close itself.
BaseFile::~BaseFile() { (void)Close(); }

int BaseFile::Open(std::string_view name, bool create) {
  (void)Close();
  name_ = std::string(name);
  Env& env = services_.env();
  FileServices& files = services_.files();
  // A base's files lie in a directory others write into too: a link planted
  // under a base file's name is never followed (it could make a run write
  // into any file), and only a plain file opens.
  OpenOptions existing = files.OptionsFor(OpenMode::kUpdateShared, Disposition::kOpenExisting);
  existing.regular_only = true;
  OsResult r;
  // Two results lead to another attempt: access denied, and a file that appeared while this call
  // tried to create it. Other failures end the loop.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    r = env.Open(name_, existing, &file_);
    if (r.ok() && file_ != nullptr) break;
    if (create && (r.code == kErrFileNotFound)) {
      std::unique_ptr<File> made;
      // Create-new fails on a file that exists, so one made by another program since the open
      // above keeps its contents.
      OpenOptions create_new = files.OptionsFor(OpenMode::kUpdateShared, Disposition::kCreateNew);
      create_new.regular_only = true;
      OsResult c = env.Open(name_, create_new, &made);
      if (c.ok()) {
        file_ = std::move(made);
        r = OsResult::Ok();
        break;
      }
      // If this happens on the last attempt, r still holds "not found" and that is the answer.
      if (c.code == kErrFileExists) continue;  // made meanwhile: open that one
      // From here the creation's code counts, so a creation refused with access denied is tried
      // again too.
      r = c;
    }
    if (r.code != kErrAccessDenied) break;
  }
  if (!r.ok()) {
    file_.reset();
    return r.code;
  }
  position_ = 0;
  // A new descriptor stands at 0, so a first read there needs no seek.
  position_known_ = true;
  return 0;
}

int BaseFile::Close() {
  if (!file_) return 0;
  OsResult r = file_->Close();
  file_.reset();
  position_known_ = false;
  return r.code;
}

int BaseFile::Size(std::uint64_t* size) {
  if (!file_) return kErrInvalidHandle;
  return file_->Size(size).code;
}

int BaseFile::Seek(std::uint64_t offset) {
  // After ReadAt(100) of 28 bytes the place is 128, and a call for offset 128 goes ahead without a
  // seek.
  if (position_known_ && position_ == offset) return 0;
  OsResult r = file_->Seek(offset);
  position_known_ = r.ok();
  // Stored even after a failure, which does no harm: position_ counts only while position_known_
  // is set.
  position_ = offset;
  return r.code;
}

int BaseFile::ReadAt(std::uint64_t offset, void* buffer, size_t n, size_t* got) {
  *got = 0;
  if (!file_) return kErrInvalidHandle;
  if (int code = Seek(offset); code != 0) return code;
  auto* out = static_cast<char*>(buffer);
  // A read may stop early on some file systems; only the end stops it here.
  while (*got < n) {
    size_t part = 0;
    OsResult r = file_->Read(out + *got, n - *got, &part);
    if (!r.ok()) {
      // A failed read may leave the descriptor anywhere, so the next call has to seek. *got keeps
      // the count of bytes read before the failure.
      position_known_ = false;
      return r.code;
    }
    if (part == 0) break;
    *got += part;
  }
  position_ = offset + *got;
  return 0;
}

int BaseFile::ReadAt(std::uint64_t offset, size_t n, std::string* bytes) {
  bytes->resize(n);
  size_t got = 0;
  int code = ReadAt(offset, bytes->data(), n, &got);
  // Cut to what was read, also after a failure, so the string never ends in filler bytes.
  bytes->resize(got);
  return code;
}

int BaseFile::WriteAt(std::uint64_t offset, const void* buffer, size_t n) {
  if (!file_) return kErrInvalidHandle;
  if (int code = Seek(offset); code != 0) return code;
  OsResult r = file_->Write(buffer, n);
  if (!r.ok()) {
    position_known_ = false;
    return r.code;
  }
  // An ok write is counted as all n bytes.
  position_ = offset + n;
  return 0;
}

int BaseFile::Truncate(std::uint64_t size) {
  if (!file_) return kErrInvalidHandle;
  return file_->Truncate(size).code;
}

int BaseFile::Sync() {
  if (!file_) return kErrInvalidHandle;
  return file_->Sync().code;
}

int BaseFile::Lock(std::uint64_t offset, std::uint64_t length) {
  if (!file_) return kErrInvalidHandle;
  OsResult r;
  for (int attempt = 1;; ++attempt) {
    r = file_->LockRange(offset, length);
    // Unlock maps the same code to 0, so on a file system without locks the pair succeeds as a
    // whole.
    if (r.ok() || r.code == kErrNotSupported) return 0;
    // The last request returns without a pause: 150 requests have 149 pauses between them, a wait
    // of about 14.9 seconds at most.
    if (r.code != kErrLockViolation || attempt == kLockAttempts) return r.code;
    services_.env().SleepMs(kLockPauseMs);
  }
}

int BaseFile::Unlock(std::uint64_t offset, std::uint64_t length) {
  if (!file_) return kErrInvalidHandle;
  OsResult r = file_->UnlockRange(offset, length);
  return r.code == kErrNotSupported ? 0 : r.code;
}

bool BaseFileExists(Services& services, std::string_view name) {
  FileInfo info;
  // A directory of that name does not count as the file.
  return services.env().Stat(name, &info).ok() && !info.is_directory();
}

void DamageLog::Note(std::string_view file_name, std::uint64_t offset, std::string_view what) {
  const std::string path = services_.env().ResolvePath(file_name);
  // The offset is left out of the key: the same damage at 512 and at 2048 gives one line, naming
  // 512.
  const std::string kind = path + " : " + std::string(what);
  if (std::find(seen_.begin(), seen_.end(), kind) != seen_.end()) return;
  seen_.push_back(kind);
  services_.WriteLog("Message base damaged : " + path + " at offset " +
                         Decimal(static_cast<long long>(offset)) + " : " + std::string(what),
                     '!');
}

void LogNotUpdated(Services& services, std::string_view file_name, int code) {
  services.WriteLog("Message base not fully updated : " + services.env().ResolvePath(file_name) +
                        " : error " + Decimal(code),
                    '!');
}

int CreateBaseFiles(Services& services, const std::string& base_name,
                    std::initializer_list<std::string_view> empty, std::string_view marker,
                    std::string_view bytes, bool show_directory) {
  FileServices& files = services.files();
  Env& env = services.env();
  const std::string directory(DirectoryPart(base_name));
  if (!directory.empty()) {
    FileInfo info;
    if (!env.Stat(directory, &info).ok()) {
      if (show_directory) services.console().Line("##" + base_name);
      if (!files.MakePath(directory)) return kErrPathNotFound;
    }
  }
  for (std::string_view extension : empty) {
    BaseFile f(services);
    // Opening with create makes a missing file and leaves an existing one as it is, so a base left
    // half made can be completed by a second call.
    if (int code = f.Open(base_name + std::string(extension), /*create=*/true); code != 0)
      return code;
    // Closed by hand because the destructor would drop the code.
    if (int code = f.Close(); code != 0) return code;
  }
  const std::string name = base_name + std::string(marker);
  if (BaseFileExists(services, name)) return 0;
  const int code = WriteWholeFile(services, directory, name, bytes, /*replace=*/false);
  // The file may appear between the check above and the rename; the other program's marker then
  // stands and the base exists, which is success.
  return code == kErrFileExists ? 0 : code;
}

int WriteWholeFile(Services& services, const std::string& directory, const std::string& name,
                   std::string_view bytes, bool replace) {
  Env& env = services.env();
  std::unique_ptr<File> temp;
  std::string temp_name;
  // CreateTempFile answers only yes or no, so access denied stands for whatever went wrong.
  if (!services.files().CreateTempFile(&temp, directory, OpenMode::kWriteExclusive, &temp_name))
    return kErrAccessDenied;
  // The two are joined as they are, so a directory that is not empty must end with its separator.
  const std::string temp_path = directory + temp_name;
  OsResult r = temp->Write(bytes.data(), bytes.size());
  OsResult c = temp->Close();
  // The file is closed whatever the write gave. A failed write keeps its own code; otherwise the
  // close decides, and only a file that passed both is renamed.
  if (r.ok()) r = c;
  if (r.ok())
    r = replace ? env.RenameReplace(temp_path, name) : env.RenameNoReplace(temp_path, name);
  // No temporary file is to stay behind in the base's directory after a failure.
  if (!r.ok()) (void)env.Remove(temp_path);
  return r.code;
}

}  // namespace pelmar
