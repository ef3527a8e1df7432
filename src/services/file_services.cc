/*
 * Opens, creates, copies, moves, renames and deletes files, waits while another program holds one,
 * and reports what fails. An operation that may meet a lock passes one attempt as a lambda to
 * RetryWhileLocked(), which repeats it for the error codes given. OptionsFor() turns a mode into
 * access and lock, depending on the sharing switch. A move tries a rename and falls back on
 * CopyContents(), which deletes the source last. The variants that pick a new name search for a
 * free one, take it without replacing anything, and search again when another program was faster.
 */
#include "services/file_services.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/coding.h"
#include "base/crc32.h"
#include "platform/file_search.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "platform/wildcard.h"
#include "services/services.h"

namespace pelmar {

namespace {

// Error codes that mean another program holds the file: worth waiting for.
constexpr int kLockedForOpen[] = {32, 33, 36, 183};
// Deleting also waits on denied access and busy network drives.
// Access denied (5, 65) is no lock on this platform: a directory the run
// may not write or an immutable file stays so however long it waits.
constexpr int kLockedForDelete[] = {4, 21, 31, 32, 33, 36, 54, 183};

// Temporary names run from 0 to 999; TransferWithRename uses the same number as the limit of its
// rounds.
constexpr int kTempNameCount = 1000;
constexpr size_t kLineLimit = 255;
constexpr std::string_view kCrLf = "\r\n";

bool IsLocked(std::span<const int> codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool IsMissing(int code) { return code == kErrFileNotFound || code == kErrPathNotFound; }

// The size of the copy buffer: 32 KiB when memory allows, else what there
// is in whole 512-byte blocks, at the least 256 bytes.
size_t CopyBufferSize(Env& env) {
  std::uint64_t largest = env.Memory().largest_block;
  if (largest >= 32768) return 32768;
  // With 1300 bytes free the division gives 2 blocks, so 1024; below 512 it gives 0 and the
  // minimum applies.
  size_t size = static_cast<size_t>(largest / 512 * 512);
  return size == 0 ? 256 : size;
}

// A path with no parent to make first: empty, a drive, or the root.
bool IsRootOrDrive(std::string_view p) {
  // MakePath ends its climb to the parents here: "C:" and "C:/" count as present, "C:/a" does not.
  if (p.empty()) return true;
  if (p.size() == 1 && IsPathSeparator(p[0])) return true;
  if (p.size() == 2 && p[1] == ':') return true;
  return p.size() == 3 && p[1] == ':' && IsPathSeparator(p[2]);
}

}  // namespace

FileServices::FileServices(Services& services) : services_(services) {}

// Takes effect with the next open; a file already open keeps the lock it has.
void FileServices::SetSharing(bool on) {
  sharing_ = on;
  shared_set_ = on;
}

// Ticks are counted at 18 to the second. Multiplying first keeps the loss of the integer division
// below one millisecond: 9 ticks give 500, 5 give 277.
std::uint32_t FileServices::WaitMilliseconds() const {
  return static_cast<std::uint32_t>(wait_ticks_) * 1000u / 18u;
}

// Decides two things elsewhere: whether OpenFile makes a missing file, and whether CreateWith
// empties the one it opened.
bool FileServices::Writes(OpenMode mode) {
  return mode != OpenMode::kReadShared && mode != OpenMode::kReadDenyWrite;
}

// The two read modes end up with the same shared lock, and kUpdateDenyWrite with the same
// exclusive lock as kUpdateExclusive. With sharing on, kUpdateShared takes no lock at all.
OpenOptions FileServices::OptionsFor(OpenMode mode, Disposition disposition) const {
  OpenOptions o;
  o.disposition = disposition;
  switch (mode) {
    case OpenMode::kReadShared:
    case OpenMode::kReadDenyWrite:
      o.access = Access::kRead;
      o.lock = ShareLock::kShared;
      break;
    case OpenMode::kWriteExclusive:
      o.access = Access::kWrite;
      o.lock = ShareLock::kExclusive;
      break;
    case OpenMode::kUpdateExclusive:
    case OpenMode::kUpdateDenyWrite:
      o.access = Access::kReadWrite;
      o.lock = ShareLock::kExclusive;
      break;
    case OpenMode::kUpdateShared:
      o.access = Access::kReadWrite;
      o.lock = ShareLock::kNone;
      break;
  }
  // Without sharing every open keeps the file to itself.
  if (!shared_set_) o.lock = ShareLock::kExclusive;
  return o;
}

// Repeats the attempt until it succeeds, fails with a code outside `locked`, or has met a lock
// retry_limit_ times; the last case sets *gave_up. A limit of 3 means three attempts with two
// waits between them, and a limit of 0 still makes one attempt. The attempt runs again from its
// beginning, so it must leave nothing behind that hinders the next one.
OsResult FileServices::RetryWhileLocked(std::string_view shown_name, std::span<const int> locked,
                                        const std::function<OsResult()>& attempt, bool* gave_up) {
  *gave_up = false;
  unsigned attempts = 0;
  for (;;) {
    OsResult r = attempt();
    if (r.ok() || !IsLocked(locked, r.code)) return r;
    ++attempts;
    if (attempts >= retry_limit_) {
      *gave_up = true;
      return r;
    }
    std::string status = " " + Decimal(attempts) + " Waiting for locked file ";
    status += shown_name;
    services_.console().ShowStatus(status, WaitMilliseconds());
  }
}

// The result code of the search is dropped: callers judge by the entries alone and take an empty
// list as no such file.
std::vector<DirEntry> FileServices::Matches(std::string_view name) {
  std::vector<DirEntry> found;
  (void)FindFiles(services_.env(), name, kAttrAll, &found);
  return found;
}

// An entry counts when it has all bits of `required` and none outside `allowed` and `required`. So
// kAttrAll with kAttrDirectory required finds directories alone, while kAttrAll & ~kAttrDirectory
// finds everything but directories.
bool FileServices::FileExists(std::string_view name, std::uint8_t allowed, std::uint8_t required) {
  const std::uint8_t permitted = allowed | required;
  for (const DirEntry& e : Matches(name)) {
    std::uint8_t a = e.info.attributes;
    if ((a & required) == required && (a & kAttrAll & ~permitted) == 0) return true;
  }
  return false;
}

// A lock that others still hold after the waiting is returned as kBusy without a report, which
// leaves its meaning to the caller; other failures are reported here. *lock is empty unless the
// result is kHeld.
FileServices::Lock FileServices::LockDirectory(std::string_view directory,
                                               std::unique_ptr<File>* lock, bool exclusive) {
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      directory, kLockedForOpen,
      [&] { return services_.env().LockDirectory(directory, exclusive, lock); }, &gave_up);
  if (r.ok()) return Lock::kHeld;
  lock->reset();
  if (gave_up) return Lock::kBusy;
  services_.ReportError(r.code, directory);
  return Lock::kFailed;
}

// Makes one attempt and does not wait, hence the false for gave_up: a locked entry is reported
// like other failures.
FileServices::Entry FileServices::OpenEntry(std::unique_ptr<File>* file, std::string_view name) {
  OpenOptions options;
  options.regular_only = true;
  return EntryResult(services_.env().Open(name, options, file), file, name, false);
}

// Waits for a locked entry, but unlike OpenFile does not create a missing one, even for a writing
// mode.
FileServices::Entry FileServices::OpenEntry(std::unique_ptr<File>* file, std::string_view name,
                                            OpenMode mode) {
  OpenOptions options = OptionsFor(mode, Disposition::kOpenExisting);
  options.regular_only = true;
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      name, kLockedForOpen, [&] { return services_.env().Open(name, options, file); }, &gave_up);
  return EntryResult(r, file, name, gave_up);
}

// Sorts the outcome of an open. A missing entry is returned silently and one that is not a regular
// file is only logged; kFailed means that the error has been reported. The handle is emptied on
// all paths but success.
FileServices::Entry FileServices::EntryResult(const OsResult& r, std::unique_ptr<File>* file,
                                              std::string_view name, bool gave_up) {
  if (r.ok()) return Entry::kOpened;
  file->reset();
  if (IsMissing(r.code)) return Entry::kMissing;
  if (r.code == kErrNotRegularFile) {
    services_.WriteLog("Not a regular file, passed over : " + std::string(name), '!');
    return Entry::kNotRegular;
  }
  if (gave_up) {
    services_.ShowError(r.code, Decimal(r.code) + " " + " Opening " + std::string(name));
  } else {
    services_.ReportError(r.code, name);
  }
  return Entry::kFailed;
}

// When `missing` is given, a file that is not there sets it and is not reported; without it the
// same case is reported as an error.
bool FileServices::OpenFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                            bool* missing) {
  Env& env = services_.env();
  file->reset();
  if (missing != nullptr) *missing = false;
  const OpenOptions existing = OptionsFor(mode, Disposition::kOpenExisting);
  const bool writes = Writes(mode);
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      name, kLockedForOpen,
      [&] {
        OsResult o = env.Open(name, existing, file);
        if (!IsMissing(o.code) || !writes) return o;
        // A writing open makes a missing file, new and empty: a file another
        // program creates meanwhile is opened, never emptied.
        std::unique_ptr<File> created;
        OsResult c = env.Open(name, OptionsFor(mode, Disposition::kCreateNew), &created);
        if (c.ok()) c = created->Close();
        // kErrFileExists means that another program made the file between the two opens; the open
        // below then takes that file. Its own new file was closed again, so both cases go on
        // through the same open.
        if (!c.ok() && c.code != kErrFileExists) return c;
        return env.Open(name, existing, file);
      },
      &gave_up);
  if (r.ok()) return true;
  file->reset();
  if (missing != nullptr && IsMissing(r.code)) {
    *missing = true;
  } else if (gave_up) {
    services_.ShowError(r.code, Decimal(r.code) + " " + " Opening " + std::string(name));
  } else {
    services_.ReportError(r.code, name);
  }
  return false;
}

bool FileServices::CreateWith(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                              Disposition disposition, bool* exists) {
  Env& env = services_.env();
  file->reset();
  const OpenOptions options = OptionsFor(mode, disposition);
  // Kept outside the lambda, so that the second try for a missing path happens once in the whole
  // call and not again after each wait.
  bool tried_again = false;
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      name, kLockedForOpen,
      [&] {
        OsResult o = env.Open(name, options, file);
        if (IsMissing(o.code) && !tried_again) {
          tried_again = true;
          o = env.Open(name, options, file);
        }
        return o;
      },
      &gave_up);
  if (!r.ok()) {
    file->reset();
    if (exists != nullptr && r.code == kErrFileExists) {
      *exists = true;
    } else if (gave_up) {
      services_.ShowError(r.code, Decimal(r.code) + " " + " Creating" + std::string(name));
    } else {
      services_.ReportError(r.code, name);
    }
    return false;
  }
  // A file made new is empty already.
  if (Writes(mode) && disposition != Disposition::kCreateNew) {
    // Cuts the content through the handle just obtained, that is, once the lock is held. Whatever
    // the open left in an existing file is gone before the caller writes.
    OsResult t = (*file)->Seek(0);
    if (t.ok()) t = (*file)->Truncate(0);
    if (!t.ok()) {
      services_.ReportError(t.code, name);
      (void)(*file)->Close();
      file->reset();
      return false;
    }
  }
  return true;
}

bool FileServices::CreateFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode) {
  return CreateWith(file, name, mode, Disposition::kCreateOrTruncate, nullptr);
}

// Without `exists` a name that is taken is reported like other failures; with it the caller gets
// the answer and nothing is reported.
bool FileServices::CreateNewFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                                 bool* exists) {
  if (exists != nullptr) *exists = false;
  return CreateWith(file, name, mode, Disposition::kCreateNew, exists);
}

// The handle is released even when the close fails, so a second call with the same pointer finds
// nothing to do and returns true.
bool FileServices::CloseFile(std::unique_ptr<File>* file, std::string_view name) {
  if (!*file) return true;
  OsResult r = (*file)->Close();
  file->reset();
  if (r.ok()) return true;
  // A failed close may mean lost data (a full disk shows here on some file
  // systems), so even error 18 is a failure that is reported.
  services_.ReportError(r.code, name);
  return false;
}

bool FileServices::DeleteFile(std::string_view name) {
  Env& env = services_.env();
  // This mode gives an exclusive lock with sharing on or off. It also asks for write access, so a
  // file this run may not write fails at the open already.
  const OpenOptions exclusive = OptionsFor(OpenMode::kUpdateExclusive, Disposition::kOpenExisting);
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      name, kLockedForDelete,
      [&] {
        // Only a file nobody else has open is deleted; it is removed while this
        // open still holds it, so nobody can take it over in between. Nothing
        // was written through the handle, so once the file is gone its close
        // cannot lose anything.
        std::unique_ptr<File> f;
        OsResult o = env.Open(name, exclusive, &f);
        if (!o.ok()) return o;
        OsResult removed = env.Remove(name);
        (void)f->Close();
        return removed;
      },
      &gave_up);
  if (r.ok()) return true;
  if (gave_up) {
    services_.ShowError(r.code, Decimal(r.code) + " " + " Deleting" + std::string(name));
  } else {
    services_.ReportError(r.code, name);
  }
  return false;
}

// There is no copy to fall back on: a rename that fails for another reason than a taken name, such
// as a destination on another file system, is reported. A taken name sets *taken and is not
// reported.
bool FileServices::RenameToNew(std::string_view source, std::string_view destination, bool* taken) {
  *taken = false;
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      source, kLockedForOpen, [&] { return services_.env().RenameNoReplace(source, destination); },
      &gave_up);
  if (r.ok()) return true;
  if (r.code == kErrFileExists) {
    *taken = true;
    return false;
  }
  services_.ReportError(r.code, std::string(source) + " -> " + std::string(destination));
  return false;
}

// The lock is taken on the destination, which is also the name shown while waiting, so that no
// program honouring the lock still works with the old file when it is replaced.
bool FileServices::ReplaceFile(std::string_view source, std::string_view destination) {
  Env& env = services_.env();
  // A read open takes the exclusive lock too, and works on a read-only file.
  OpenOptions exclusive;
  exclusive.access = Access::kRead;
  exclusive.lock = ShareLock::kExclusive;
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      destination, kLockedForOpen,
      [&] {
        std::unique_ptr<File> f;
        OsResult o = env.Open(destination, exclusive, &f);
        if (!o.ok()) return o;
        // Renamed while the lock is held; after a close another program could open the old file
        // first and go on writing to it unseen.
        OsResult replaced = env.RenameReplace(source, destination);
        (void)f->Close();
        return replaced;
      },
      &gave_up);
  if (r.ok()) return true;
  if (gave_up) {
    services_.ShowError(r.code, Decimal(r.code) + " " + " Replacing " + std::string(destination));
  } else {
    services_.ReportError(r.code, std::string(source) + " -> " + std::string(destination));
  }
  return false;
}

bool FileServices::CreateTempFile(std::unique_ptr<File>* file, std::string_view directory,
                                  OpenMode mode, std::string* name) {
  const std::string dir = WithTrailingSeparator(directory);
  // The search starts after the number given last in this directory: while
  // a batch of rewrites waits for its barrier, its temporary files hold the
  // numbers below.
  int& hint = temp_hints_[dir];
  for (int tried = 0; tried < kTempNameCount; ++tried) {
    // The numbers wrap round: a hint of 998 tries 998, 999, 0, 1 and so on. After 999 was given
    // the hint is 1000, which comes out as 0 here.
    const int n = (hint + tried) % kTempNameCount;
    std::string candidate = "plmktmp." + Decimal(n);
    std::string full = dir + candidate;
    // Made with O_EXCL, which answers for every existing entry of the name
    // (in any letter case, and a planted link too): no search needed first.
    bool exists = false;
    if (CreateNewFile(file, full, mode, &exists)) {
      *name = candidate;
      hint = n + 1;
      return true;
    }
    // A failure other than a taken name has been reported by CreateNewFile; going on could repeat
    // that report for each number.
    if (!exists) return false;
  }
  services_.ReportError(kNoTemporaryName, dir + "plmktmp.###");
  return false;
}

// Compares the resolved paths; the files themselves are not looked at.
bool FileServices::SameFile(std::string_view a, std::string_view b) {
  Env& env = services_.env();
  return env.ResolvePath(a) == env.ResolvePath(b);
}

// The rename comes first because it moves no data. Failures other than a lock lead to a copy,
// which serves a destination on another file system and, unless must_be_new is set, one that
// exists and is overwritten.
FileServices::Transfer FileServices::RenameOrCopy(std::string_view source,
                                                  std::string_view destination, bool must_be_new) {
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      source, kLockedForOpen, [&] { return services_.env().RenameNoReplace(source, destination); },
      &gave_up);
  if (r.ok()) return Transfer::kDone;
  // A source that stayed locked is not copied instead, since the delete that ends a move needs it
  // free as well.
  if (gave_up) {
    services_.ReportError(r.code, Decimal(r.code) + " Moving " + std::string(source) + "->" +
                                      std::string(destination));
    return Transfer::kFailed;
  }
  // Tested before SameFile, so that with must_be_new a taken name gives kExists even where it
  // belongs to the source itself.
  if (must_be_new && r.code == kErrFileExists) return Transfer::kExists;
  // A rename onto the file itself (the same name in another letter case)
  // would otherwise copy the file over itself and empty it.
  if (SameFile(source, destination)) return Transfer::kDone;
  return CopyContents(source, destination, /*move=*/true, must_be_new);
}

// Copies the content and, for a move, deletes the source as the very last step, after the
// destination was synced and closed without error. When the copying or that close fails, the
// incomplete destination is deleted and the source stays.
FileServices::Transfer FileServices::CopyContents(std::string_view source,
                                                  std::string_view destination, bool move,
                                                  bool must_be_new) {
  Env& env = services_.env();
  FileInfo source_info;
  // A failed Stat does not stop the copy, which then keeps the time at which it was written.
  const bool have_time = env.Stat(source, &source_info).ok();

  std::unique_ptr<File> in;
  if (!OpenFile(&in, source, OpenMode::kReadShared)) return Transfer::kFailed;
  // The source is open before the destination is touched, so a missing or locked source cannot
  // cost an existing destination its content.
  std::unique_ptr<File> out;
  bool exists = false;
  bool created = must_be_new ? CreateNewFile(&out, destination, OpenMode::kWriteExclusive, &exists)
                             : CreateFile(&out, destination, OpenMode::kWriteExclusive);
  if (!created) {
    (void)in->Close();
    return exists ? Transfer::kExists : Transfer::kFailed;
  }

  OsResult r = CopyBytes(in.get(), out.get());
  // A moved file must be on disk before its source goes.
  if (r.ok() && move) r = out->Sync();
  if (!r.ok()) {
    services_.ReportError(r.code, source);
    (void)in->Close();
    (void)out->Close();
    // DeleteFile opens the destination exclusively, so this call must have let go of it before.
    in.reset();
    out.reset();
    (void)DeleteFile(destination);
    return Transfer::kFailed;
  }
  if (have_time) {
    // Set after the last write, which would change the time again. A failure is reported but does
    // not fail the copy.
    OsResult t = out->SetModTime(source_info.mtime);
    if (!t.ok()) services_.ReportError(t.code, destination);
  }
  // Close before anything is deleted: a destination that fails to close is
  // incomplete and must not stay under its name.
  if (!CloseFile(&out, destination)) {
    (void)in->Close();
    (void)DeleteFile(destination);
    return Transfer::kFailed;
  }
  if (!CloseFile(&in, source)) return Transfer::kFailed;
  // When the source cannot be deleted, both files remain and the move counts as failed.
  if (move && !DeleteFile(source)) return Transfer::kFailed;
  return Transfer::kDone;
}

// Copies from the current positions to the end of `in`. A read that does not fill the buffer marks
// the end: with a buffer of 32768, a file of 70000 bytes is read as 32768, 32768 and 4464. One of
// exactly 65536 takes a third read that brings nothing.
OsResult FileServices::CopyBytes(File* in, File* out) {
  std::vector<std::uint8_t> buffer(CopyBufferSize(services_.env()));
  for (;;) {
    size_t got = 0;
    OsResult r = in->Read(buffer.data(), buffer.size(), &got);
    if (!r.ok()) return r;
    if (got > 0) {
      r = out->Write(buffer.data(), got);
      if (!r.ok()) return r;
    }
    if (got < buffer.size()) return OsResult::Ok();
  }
}

// The rename does not replace, so an existing destination is overwritten by a copy, after which
// the source is deleted.
bool FileServices::MoveFile(std::string_view source, std::string_view destination) {
  return RenameOrCopy(source, destination, /*must_be_new=*/false) == Transfer::kDone;
}

bool FileServices::CopyFile(std::string_view source, std::string_view destination) {
  if (SameFile(source, destination)) {
    // Copying a file onto itself would empty it first; it is its own copy.
    if (FileExists(source, kAttrAll & ~kAttrDirectory)) return true;
    services_.ReportError(kErrFileNotFound, source);
    return false;
  }
  return CopyContents(source, destination, /*move=*/false, /*must_be_new=*/false) ==
         Transfer::kDone;
}

bool FileServices::AppendFile(std::string_view source, std::string_view destination) {
  Env& env = services_.env();
  FileInfo source_info;
  const bool have_time = env.Stat(source, &source_info).ok();
  std::unique_ptr<File> in;
  if (!OpenFile(&in, source, OpenMode::kReadShared)) return false;
  std::unique_ptr<File> out;
  // This mode makes a missing destination, so appending to a file that is not there yet amounts to
  // a copy.
  if (!OpenFile(&out, destination, OpenMode::kUpdateDenyWrite)) {
    (void)in->Close();
    return false;
  }
  // Serves as the place to append at and, after a failure, as the size to cut back to.
  std::uint64_t original_size = 0;
  OsResult r = out->Size(&original_size);
  if (r.ok()) r = out->Seek(original_size);
  if (r.ok()) r = CopyBytes(in.get(), out.get());
  if (!r.ok()) {
    services_.ReportError(r.code, source);
    // The destination keeps what it held before: a half-appended file would
    // end in the middle of the source's data.
    (void)out->Truncate(original_size);
    (void)in->Close();
    (void)out->Close();
    return false;
  }
  // The destination takes over the source's time and does not show the time of the append.
  if (have_time) {
    OsResult t = out->SetModTime(source_info.mtime);
    if (!t.ok()) services_.ReportError(t.code, destination);
  }
  // Both results are collected before they are combined; with the calls joined by && a failed
  // first close would skip the second.
  bool out_closed = CloseFile(&out, destination);
  bool in_closed = CloseFile(&in, source);
  return out_closed && in_closed;
}

// Adds the text as a line of its own and makes the file when it is missing. Looking at the last
// byte and writing happen under one exclusive open, so another program that honours the lock
// cannot add its line in between.
bool FileServices::AppendLine(std::string_view name, std::string_view text) {
  std::unique_ptr<File> f;
  if (!OpenFile(&f, name, OpenMode::kUpdateDenyWrite)) return false;
  std::string line;
  std::uint64_t size = 0;
  OsResult r = f->Size(&size);
  if (r.ok() && size > 0) {
    // Start a new line unless the file already ends with a line end.
    std::uint8_t last = 0;
    size_t got = 0;
    r = f->Seek(size - 1);
    if (r.ok()) r = f->Read(&last, 1, &got);
    if (r.ok() && got == 1) {
      // The high bit is ignored, so 0x8D counts as a carriage return; 0x00 and 0x80 count as line
      // ends as well.
      std::uint8_t low = last & 0x7f;
      if (low != '\r' && low != '\n' && low != 0) line = kCrLf;
    }
  }
  if (r.ok()) r = f->Seek(size);
  if (r.ok()) {
    // Text is cut to 255 - 2 = 253 characters, which leaves room for the line end. A line break
    // put in front is not counted.
    line += text.substr(0, std::min(text.size(), kLineLimit - kCrLf.size()));
    line += kCrLf;
    r = f->Write(line.data(), line.size());
  }
  if (!r.ok()) {
    services_.ReportError(r.code, name);
    (void)f->Close();
    return false;
  }
  return CloseFile(&f, name);
}

// An entry of whatever kind occupies the name, a directory included.
bool FileServices::IsFree(const std::string& name) { return !FileExists(name, kAttrAll); }

// Tries 0 to 9 and then A to Z in place of the last character, 36 names at most: "MAIL.PKT" gives
// "MAIL.PK0", "MAIL.PK1" and so on. When all are taken the name keeps the last letter tried, and
// the next scheme starts from that.
bool FileServices::VaryLastCharacter(std::string* name) {
  if (name->empty()) return false;
  char& last = name->back();
  for (char c = '0'; c <= '9'; ++c) {
    last = c;
    if (IsFree(*name)) return true;
  }
  // Letters follow the name's case: a lower-case name stays lower case.
  std::string_view final_part = FileNamePart(*name);
  // Lower case needs at least one small letter and no capital, so "Mail.pkt" gets capitals. The
  // last character is a 9 by now and has no say.
  bool lower = std::none_of(final_part.begin(), final_part.end(),
                            [](char ch) { return ch >= 'A' && ch <= 'Z'; }) &&
               std::any_of(final_part.begin(), final_part.end(),
                           [](char ch) { return ch >= 'a' && ch <= 'z'; });
  for (char c = 'A'; c <= 'Z'; ++c) {
    last = lower ? AsciiLower(c) : c;
    if (IsFree(*name)) return true;
  }
  return false;
}

// Directory and extension stay, the stem is varied from its front. Without digits_only letters are
// overwritten too: "MAIL" gives "0AIL" to "9AIL" first, and "00IL", "01IL" and so on in the next
// round. When nothing is free, *name is left with the last stem built.
bool FileServices::VaryDigits(std::string* name, bool digits_only) {
  const std::string directory(DirectoryPart(*name));
  const std::string extension(ExtensionPart(*name));
  std::string stem(NamePart(*name));
  auto compose = [&] { return directory + stem + extension; };
  // Depth first over positions p..k: every digit at p, and for each the
  // positions behind it; a position whose digits all fail is left as "0".
  std::function<bool(size_t, size_t)> search = [&](size_t p, size_t k) -> bool {
    if (p > k) return false;
    // Characters that are not digits are stepped over: in "A1B2" the 1 and the 2 are varied, while
    // A and B stay.
    if (digits_only && p <= stem.size() && !IsAsciiDigit(stem[p - 1])) return search(p + 1, k);
    // A stem shorter than the position grows by one digit, so with digits_only "AB" goes on to
    // "AB0" to "AB9".
    if (stem.size() < p) stem += '0';
    for (char d = '0'; d <= '9'; ++d) {
      stem[p - 1] = d;
      if (IsFree(compose())) return true;
      if (search(p + 1, k)) return true;
    }
    stem[p - 1] = '0';
    return false;
  };
  // Each round lets one more position vary, so that names close to the given one come first.
  // Characters behind the eighth are not changed.
  for (size_t k = 1; k <= 8; ++k) {
    if (search(1, k)) {
      *name = compose();
      return true;
    }
  }
  *name = compose();
  return false;
}

// Scheme 0 varies the last character, 1 the digits of the stem, 2 its characters of all kinds. A
// scheme that finds nothing hands its changed name to the next. *scheme keeps the one reached, so
// a repeated call does not go back to those already used up.
bool FileServices::FindFreeName(std::string* name, int* scheme) {
  if (IsFree(*name)) return true;
  // A pattern names every file it matches; varying it cannot make it free.
  if (!HasWildcards(*name)) {
    *scheme = std::clamp(*scheme, 0, 2);
    for (;;) {
      bool free = *scheme == 0 ? VaryLastCharacter(name) : VaryDigits(name, *scheme == 1);
      if (free) return true;
      if (*scheme == 2) break;
      ++*scheme;
    }
  }
  services_.WriteLog("   MOVE/COPY with Rename all possible filenames exist", '&');
  return false;
}

// *destination ends up as the name last tried, which after a success is the name the file really
// has.
bool FileServices::TransferWithRename(std::string_view source, std::string* destination,
                                      bool scheme_flag, bool move) {
  int scheme = scheme_flag ? 1 : 0;
  // The free name is taken without replacing anything: when another program
  // takes it first, the next free name is looked for.
  for (int round = 0; round < kTempNameCount; ++round) {
    if (!FindFreeName(destination, &scheme)) return move;  // nothing moved is no failure
    Transfer t = move ? RenameOrCopy(source, *destination, /*must_be_new=*/true)
                      : CopyContents(source, *destination, /*move=*/false, /*must_be_new=*/true);
    // A name taken between the search and the transfer leads to another round; other outcomes are
    // final, and a failure has been reported by then.
    if (t != Transfer::kExists) return t == Transfer::kDone;
  }
  services_.ReportError(kErrFileExists, *destination);
  return false;
}

bool FileServices::MoveWithRename(std::string_view source, std::string* destination,
                                  bool scheme_flag) {
  return TransferWithRename(source, destination, scheme_flag, /*move=*/true);
}

bool FileServices::CopyWithRename(std::string_view source, std::string* destination,
                                  bool scheme_flag) {
  return TransferWithRename(source, destination, scheme_flag, /*move=*/false);
}

// When the name is a pattern the first match decides; 0 stands for no match.
std::uint32_t FileServices::FileTime(std::string_view name) {
  std::vector<DirEntry> found = Matches(name);
  if (found.empty()) return 0;
  return PackedTimeOf(services_.env(), found.front().info.mtime);
}

// Condenses time and size into one number for noticing a change. The content is not read, so a
// rewrite that keeps the time, its nanoseconds and the size gives the same stamp.
std::uint32_t FileServices::FileStamp(std::string_view name) {
  std::vector<DirEntry> found = Matches(name);
  if (found.empty()) return 0;
  const FileInfo& info = found.front().info;
  std::string key;
  PutU64Le(&key, static_cast<std::uint64_t>(info.mtime));
  PutU32Le(&key, info.mtime_ns);
  PutU64Le(&key, info.size);
  std::uint32_t stamp = Crc32(key);
  return stamp == 0 ? 1 : stamp;  // 0 stands for a missing file
}

// A file that is not there is given the time of an empty LocalTime, so the caller gets an age and
// no error. A time in the future gives a negative age.
std::int64_t FileServices::FileAge(std::string_view name) {
  Env& env = services_.env();
  std::vector<DirEntry> found = Matches(name);
  std::int64_t mtime = found.empty() ? env.FromLocal(LocalTime{}) : found.front().info.mtime;
  return env.UnixNow() - mtime;
}

bool FileServices::SetFileTime(std::string_view name, std::uint32_t packed) {
  std::unique_ptr<File> f;
  // CreateFile would empty an existing file, so it is used just for one that is missing, which is
  // thereby made.
  bool opened = FileExists(name, kAttrAll & ~kAttrDirectory)
                    ? OpenFile(&f, name, OpenMode::kUpdateShared)
                    : CreateFile(&f, name, OpenMode::kUpdateShared);
  if (!opened) return false;
  OsResult r = f->SetModTime(UnixTimeOfPacked(services_.env(), packed));
  if (!r.ok()) {
    services_.ReportError(r.code, name);
    (void)f->Close();
    return false;
  }
  return CloseFile(&f, name);
}

bool FileServices::TouchFile(std::string_view name) {
  return SetFileTime(name, PackDosTime(services_.env().Now()));
}

// A result of 0 can mean a missing file as well as one with no attribute set.
std::uint8_t FileServices::FileAttributes(std::string_view name) {
  std::vector<DirEntry> found = Matches(name);
  return found.empty() ? 0 : found.front().info.attributes;
}

// A name that finds no file, or a directory alone, counts as success and nothing is changed.
bool FileServices::SetAttributes(std::string_view name, std::uint8_t attributes) {
  if (!FileExists(name, kAttrAll & ~kAttrDirectory)) return true;
  bool gave_up = false;
  OsResult r = RetryWhileLocked(
      name, kLockedForOpen, [&] { return services_.env().SetAttributes(name, attributes); },
      &gave_up);
  if (r.ok()) return true;
  if (gave_up) {
    services_.ReportError(r.code, Decimal(r.code) + " " + " Changing Attr " + std::string(name));
  } else {
    services_.ReportError(r.code, name);
  }
  return false;
}

// Each name in the list may be a pattern, and a file matched by two of them is counted twice. The
// total has 32 bits and wraps at 4 GiB.
std::uint32_t FileServices::TotalSize(std::string_view names) {
  std::uint32_t total = 0;
  size_t i = 0;
  auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
  };
  while (i < names.size()) {
    while (i < names.size() && separator(names[i])) ++i;
    size_t start = i;
    while (i < names.size() && !separator(names[i])) ++i;
    // Separators at the end of the list leave no further name.
    if (i == start) break;
    for (const DirEntry& e : Matches(names.substr(start, i - start))) {
      // Directories count nothing, as they did on the old system.
      if (!e.info.is_directory()) total += static_cast<std::uint32_t>(e.info.size);
    }
  }
  return total;
}

// Makes missing parents first: for "out/a/b" it looks for "out/a" and, when that is missing, calls
// itself with it, which does the same for "out". The climb stops at the first parent that exists.
bool FileServices::MakePath(std::string_view directory) {
  std::string d = std::string(WithoutTrailingSeparators(directory));
  size_t cut = d.find_last_of("/\\");
  std::string parent;
  if (cut != std::string::npos) {
    parent = d.substr(0, cut);
  } else if (d.size() > 2 && d[1] == ':') {
    // A path relative to a drive, such as "C:mail", has the drive itself as its parent.
    parent = d.substr(0, 2);
  }
  // The order matters: the recursion is reached when the cheaper tests have failed, and the length
  // test keeps it from going on with a path that did not get shorter.
  bool parent_ready = IsRootOrDrive(parent) || parent.size() >= d.size() ||
                      FileExists(parent, kAttrAll, kAttrDirectory) || MakePath(parent);
  if (!parent_ready) return false;
  OsResult r = services_.env().MakeDirectory(d);
  // Made meanwhile by another program is as good as made.
  if (r.code == kErrFileExists && FileExists(d, kAttrAll, kAttrDirectory)) return true;
  if (!r.ok()) {
    services_.ReportError(r.code, directory);
    return false;
  }
  return true;
}

bool FileServices::CheckPath(std::string_view directory) {
  Env& env = services_.env();
  std::string d(directory);
  while (!d.empty() && IsPathSeparator(d.back())) d.pop_back();
  // A "/" has become empty here and "C:/" has become "C:". An argument that was empty from the
  // start means the current directory.
  if (d.empty() || (d.size() == 2 && d[1] == ':')) {
    // A drive (or the root): there if its file system answers.
    std::string drive = d.empty() ? (directory.empty() ? env.CurrentDirectory() : "/") : d + "/";
    std::uint64_t bytes = 0;
    if (env.FreeSpace(drive, &bytes).ok()) return true;
    services_.ReportError(kErrPathNotFound, d);
    return false;
  }
  if (FileExists(d, kAttrAll, kAttrDirectory)) return true;
  if (!create_paths_) {
    services_.ReportError(kErrPathNotFound, d);
    return false;
  }
  return MakePath(d);
}

// A directory that cannot be listed gives false, so it is not taken for an empty one.
bool FileServices::DirectoryEmpty(std::string_view directory) {
  std::vector<DirEntry> entries;
  return services_.env().List(directory, &entries).ok() && entries.empty();
}

// Splits at the first dot, so "ab.cd.ef" gives "ab" and ".cd.ef". The extension keeps its dot, and
// its pattern therefore has to account for the dot as well. A name without a dot gets no
// extension, whatever the pattern says.
std::string ApplyRenamePattern(std::string_view file_name, std::string_view name_pattern,
                               std::string_view extension_pattern) {
  size_t dot = file_name.find('.');
  std::string_view name_part = file_name.substr(0, dot);
  std::string_view extension_part =
      dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
  std::string result;
  auto apply = [&result](std::string_view part, std::string_view pattern) {
    size_t at = 0;
    for (char c : part) {
      if (at >= pattern.size()) break;  // the rest of the part is dropped
      char p = pattern[at];
      if (p == '*') {
        result += c;
      } else {
        result += p == '?' ? c : p;
        ++at;
      }
    }
  };
  apply(name_part, name_pattern);
  apply(extension_part, extension_pattern);
  return result;
}

}  // namespace pelmar
