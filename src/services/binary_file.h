// A buffered binary file opened through the file services, for packets,
// message bases and index files: reads and writes at a position of its own,
// gathered in one buffer, so that record-sized calls do not each cost a
// system call. Every failure is reported (with the file's name) by the call
// that meets it; reading past the end is not a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_services.h"

namespace pelmar {

class BinaryFile {
 public:
  static constexpr size_t kDefaultBuffer = 32768;

  explicit BinaryFile(Services& services, size_t buffer_size = kDefaultBuffer);
  // Closes the file if still open (a failure is reported).
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // As FileServices::OpenFile, CreateFile, CreateNewFile and CreateTempFile;
  // the position is 0. A file still open is closed first.
  bool Open(std::string_view name, OpenMode mode);
  // As FileServices::OpenEntry: an entry of a shared directory, for reading,
  // or (with a mode) to be changed in place.
  FileServices::Entry OpenEntry(std::string_view name);
  FileServices::Entry OpenEntry(std::string_view name, OpenMode mode);
  bool Create(std::string_view name, OpenMode mode);
  bool CreateNew(std::string_view name, OpenMode mode, bool* exists = nullptr);
  // Creates directory + "plmktmp.N"; *temp_name is "plmktmp.N".
  bool CreateTemp(std::string_view directory, OpenMode mode, std::string* temp_name);

  bool is_open() const { return file_ != nullptr; }
  // What the file was when it was opened; false where that is not known.
  bool OpenedAs(FileInfo* info) const { return file_ != nullptr && file_->OpenedAs(info); }
  // Gives the file the permission bits, owner and group of `like` (where
  // this run may); a failure is reported.
  bool TakeAccessOf(const FileInfo& like);
  // The name it was opened with (for a temporary file: directory and name).
  const std::string& name() const { return name_; }

  // Reads up to n bytes at the position; *got < n only at the end of the file.
  bool Read(void* buffer, size_t n, size_t* got);
  // Reads exactly n bytes; false at a short read (not reported: the caller
  // knows what a short record means) with *got bytes read.
  bool ReadExact(void* buffer, size_t n, size_t* got = nullptr);
  bool Write(const void* buffer, size_t n);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Moves the position; nothing is read or written until the next call.
  void Seek(std::uint64_t offset) { position_ = offset; }
  std::uint64_t Position() const { return position_; }
  // The size including output not yet written.
  bool Size(std::uint64_t* size);
  // Cuts (or extends) the file; the position is not moved.
  bool Truncate(std::uint64_t size);
  bool Flush();
  // Flush and make it durable (before a source is deleted, for example).
  bool Sync();
  bool SetModTime(std::int64_t mtime);
  // Writes what is buffered and closes; true when everything reached the file.
  bool Close();
  // Closes without writing what is still buffered, for a file that is about
  // to be deleted; nothing is reported.
  void Abandon();

  // Byte-range locks, not reported: a conflict (33) is the caller's to wait on.
  OsResult LockRange(std::uint64_t offset, std::uint64_t length);
  OsResult UnlockRange(std::uint64_t offset, std::uint64_t length);

 private:
  bool Opened(bool ok, std::string_view name);
  bool Check(const OsResult& r);

  Services& services_;
  std::unique_ptr<File> file_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  size_t capacity_;
  std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
  bool dirty_ = false;              // buffer_ holds output not yet written
  std::uint64_t position_ = 0;
};

}  // namespace pelmar
