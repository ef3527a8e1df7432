/*
 * One buffer serves both directions: it holds either bytes read ahead or output waiting to be
 * written, and dirty_ tells which. Transfers work at position_, which is independent of the
 * operating system's file offset, so each of them seeks first. The opening methods close what was
 * open, let the file services do the work and reset the state through Opened(). Pending output is
 * flushed before a read, a truncation, a sync, a time change or a close, so that these act on a
 * file that is up to date.
 */
#include "services/binary_file.h"

#include <algorithm>
#include <cstring>

#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

// A buffer size of 0 becomes 1; at that size each transfer of one byte or more goes straight to
// the file.
BinaryFile::BinaryFile(Services& services, size_t buffer_size)
    : services_(services), capacity_(std::max<size_t>(buffer_size, 1)) {}

BinaryFile::~BinaryFile() {
  if (file_) (void)Close();
}

// The state is reset whether or not the open succeeded, so that bytes buffered for the previous
// file cannot be taken for this one's.
bool BinaryFile::Opened(bool ok, std::string_view name) {
  name_ = name;
  buffer_.clear();
  buffer_start_ = 0;
  dirty_ = false;
  position_ = 0;
  return ok;
}

bool BinaryFile::Open(std::string_view name, OpenMode mode) {
  if (file_) (void)Close();
  return Opened(services_.files().OpenFile(&file_, name, mode), name);
}

FileServices::Entry BinaryFile::OpenEntry(std::string_view name) {
  if (file_) (void)Close();
  FileServices::Entry e = services_.files().OpenEntry(&file_, name);
  Opened(e == FileServices::Entry::kOpened, name);
  return e;
}

FileServices::Entry BinaryFile::OpenEntry(std::string_view name, OpenMode mode) {
  if (file_) (void)Close();
  FileServices::Entry e = services_.files().OpenEntry(&file_, name, mode);
  Opened(e == FileServices::Entry::kOpened, name);
  return e;
}

bool BinaryFile::Create(std::string_view name, OpenMode mode) {
  if (file_) (void)Close();
  return Opened(services_.files().CreateFile(&file_, name, mode), name);
}

bool BinaryFile::CreateNew(std::string_view name, OpenMode mode, bool* exists) {
  if (file_) (void)Close();
  return Opened(services_.files().CreateNewFile(&file_, name, mode, exists), name);
}

bool BinaryFile::CreateTemp(std::string_view directory, OpenMode mode, std::string* temp_name) {
  if (file_) (void)Close();
  bool ok = services_.files().CreateTempFile(&file_, directory, mode, temp_name);
  std::string full = WithTrailingSeparator(directory);
  // The file services set *temp_name on success alone; after a failure the directory stands in as
  // the name.
  return Opened(ok, ok ? full + *temp_name : full);
}

bool BinaryFile::TakeAccessOf(const FileInfo& like) {
  return file_ != nullptr && Check(file_->TakeAccessOf(like));
}

bool BinaryFile::Check(const OsResult& r) {
  if (r.ok()) return true;
  services_.ReportError(r.code, name_);
  return false;
}

// The buffer and dirty_ are cleared before the result is checked, so output that could not be
// written is dropped and a later call does not try it again. Bytes read ahead are left in place.
bool BinaryFile::Flush() {
  if (!file_) return false;
  if (!dirty_) return true;
  dirty_ = false;
  OsResult r = file_->Seek(buffer_start_);
  if (r.ok()) r = file_->Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return Check(r);
}

// A request may be served in pieces: with bytes 0 to 32767 buffered, a read of 16 at 32760 copies
// 8, refills from 32768 and copies the other 8.
bool BinaryFile::Read(void* out, size_t n, size_t* got) {
  *got = 0;
  if (!file_) return false;
  if (dirty_ && !Flush()) return false;
  auto* dest = static_cast<std::uint8_t*>(out);
  while (*got < n) {
    std::uint64_t end = buffer_start_ + buffer_.size();
    if (position_ >= buffer_start_ && position_ < end) {
      size_t from = static_cast<size_t>(position_ - buffer_start_);
      size_t take = std::min(n - *got, buffer_.size() - from);
      std::memcpy(dest + *got, buffer_.data() + from, take);
      *got += take;
      position_ += take;
      continue;
    }
    size_t left = n - *got;
    if (left >= capacity_) {
      // Large reads go straight to the caller's memory.
      size_t direct = 0;
      OsResult r = file_->Seek(position_);
      if (r.ok()) r = file_->Read(dest + *got, left, &direct);
      if (!Check(r)) return false;
      *got += direct;
      position_ += direct;
      return true;
    }
    buffer_.resize(capacity_);
    buffer_start_ = position_;
    size_t filled = 0;
    OsResult r = file_->Seek(position_);
    if (r.ok()) r = file_->Read(buffer_.data(), capacity_, &filled);
    // Cut to what was really read, so that the range test above cannot cover bytes the file did
    // not supply.
    buffer_.resize(r.ok() ? filled : 0);
    if (!Check(r)) return false;
    if (filled == 0) return true;  // the end of the file
  }
  return true;
}

bool BinaryFile::ReadExact(void* out, size_t n, size_t* got) {
  size_t have = 0;
  bool ok = Read(out, n, &have);
  if (got != nullptr) *got = have;
  return ok && have == n;
}

bool BinaryFile::Write(const void* data, size_t n) {
  if (!file_) return false;
  const auto* src = static_cast<const std::uint8_t*>(data);
  // Output joins the buffer only where it continues the pending bytes without a gap; after a Seek
  // elsewhere a new run starts.
  bool appends = dirty_ && position_ == buffer_start_ + buffer_.size();
  if (!appends || buffer_.size() + n > capacity_) {
    if (dirty_ && !Flush()) return false;
    buffer_.clear();  // a read buffer no longer matches the file
    buffer_start_ = position_;
  }
  // No bytes are pending here: a buffer holding some would have exceeded the capacity together
  // with n and been flushed above.
  if (n >= capacity_) {
    OsResult r = file_->Seek(position_);
    if (r.ok()) r = file_->Write(src, n);
    if (!Check(r)) return false;
    position_ += n;
    return true;
  }
  buffer_.insert(buffer_.end(), src, src + n);
  dirty_ = true;
  position_ += n;
  return true;
}

bool BinaryFile::Size(std::uint64_t* size) {
  *size = 0;
  if (!file_) return false;
  // Pending output may reach past the end of the file or lie inside it: 100 bytes on disk and 20
  // pending at 90 give 110.
  std::uint64_t on_disk = 0;
  if (!Check(file_->Size(&on_disk))) return false;
  *size = dirty_ ? std::max(on_disk, buffer_start_ + buffer_.size()) : on_disk;
  return true;
}

bool BinaryFile::Truncate(std::uint64_t size) {
  if (!file_ || !Flush()) return false;
  // Bytes read ahead could lie beyond the new end.
  buffer_.clear();
  return Check(file_->Truncate(size));
}

bool BinaryFile::Sync() {
  if (!file_ || !Flush()) return false;
  return Check(file_->Sync());
}

bool BinaryFile::SetModTime(std::int64_t mtime) {
  // Flushed first, since a later write would change the time again.
  if (!file_ || !Flush()) return false;
  return Check(file_->SetModTime(mtime));
}

bool BinaryFile::Close() {
  if (!file_) return true;
  // The file is closed even when the flush fails; the result then is false.
  bool flushed = Flush();
  bool closed = services_.files().CloseFile(&file_, name_);
  buffer_.clear();
  dirty_ = false;
  return flushed && closed;
}

void BinaryFile::Abandon() {
  buffer_.clear();
  dirty_ = false;
  if (file_) (void)file_->Close();
  file_.reset();
}

OsResult BinaryFile::LockRange(std::uint64_t offset, std::uint64_t length) {
  if (!file_) return OsResult::Error(kErrInvalidHandle);
  return file_->LockRange(offset, length);
}

// Pending output is not flushed here: a caller that changed the range calls Flush before it lets
// others in.
OsResult BinaryFile::UnlockRange(std::uint64_t offset, std::uint64_t length) {
  if (!file_) return OsResult::Error(kErrInvalidHandle);
  return file_->UnlockRange(offset, length);
}

}  // namespace pelmar
