// One file of a message base, as the base formats use it: opened for reading
// and writing with others allowed to do the same (the sharing switch may make
// it exclusive), an open refused with 5 tried again at once up to 150 times,
// reads and writes at explicit offsets, and the byte-range lock other
// programs take on the same bytes, waited for in steps of 100 ms. Nothing is
// reported here: every call answers the code (0 = success) and the format
// decides what it means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace pelmar {

class Services;

class BaseFile {
 public:
  explicit BaseFile(Services& services) : services_(services) {}
  ~BaseFile();
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;

  // Opens the existing file; with `create`, a missing file is made (new and
  // empty; one another program made meanwhile is opened, never emptied).
  int Open(std::string_view name, bool create);
  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }
  // Closes the file (and drops its locks); 0 when it was not open.
  int Close();

  int Size(std::uint64_t* size);
  // Up to n bytes at the offset; *got < n only at the end of the file.
  int ReadAt(std::uint64_t offset, void* buffer, size_t n, size_t* got);
  // Reads into *bytes as much of [offset, offset + n) as the file holds.
  int ReadAt(std::uint64_t offset, size_t n, std::string* bytes);
  int WriteAt(std::uint64_t offset, const void* buffer, size_t n);
  int WriteAt(std::uint64_t offset, std::string_view bytes) {
    return WriteAt(offset, bytes.data(), bytes.size());
  }
  int Truncate(std::uint64_t size);
  int Sync();

  // The byte-range lock: a conflict (33) is asked again after 100 ms, up to
  // 150 requests in all; "not supported" (1) counts as held.
  int Lock(std::uint64_t offset, std::uint64_t length);
  int Unlock(std::uint64_t offset, std::uint64_t length);

 private:
  int Seek(std::uint64_t offset);

  Services& services_;
  std::unique_ptr<File> file_;
  std::string name_;
  // Where the descriptor stands, so that reading or writing on where the
  // last call stopped costs no seek.
  std::uint64_t position_ = 0;
  bool position_known_ = false;
};

// A file's existence, from the directory (any letter case).
bool BaseFileExists(Services& services, std::string_view name);

// The log lines of a base's damage: "Message base damaged : " with the file,
// the offset and what is wrong, once per file and kind (a base damaged the
// same way in many places names the first).
class DamageLog {
 public:
  explicit DamageLog(Services& services) : services_(services) {}
  void Note(const BaseFile& file, std::uint64_t offset, std::string_view what) {
    Note(file.name(), offset, what);
  }
  void Note(std::string_view file_name, std::uint64_t offset, std::string_view what);

 private:
  Services& services_;
  std::vector<std::string> seen_;
};

// The log line for a file of a base left behind after the message itself
// was written or deleted (an export list, a count): "Message base not fully
// updated : " with the file and the error code. The message stands.
void LogNotUpdated(Services& services, std::string_view file_name, int code);

// Makes a new base's files: the directory when it is missing (with
// `show_directory`, "##" and the base name on the console first), the files
// of `empty` (base name + extension) when missing, then the file that makes
// the base exist, `marker` with `bytes`: it appears whole under its name or
// not at all, and one another program made meanwhile is kept. The code of
// the first failure, 0 on success.
int CreateBaseFiles(Services& services, const std::string& base_name,
                    std::initializer_list<std::string_view> empty, std::string_view marker,
                    std::string_view bytes, bool show_directory);

// Writes `bytes` as the file `name` in one step: under a temporary name in
// `directory` (the file's own) first, then renamed into place, replacing the
// file there with `replace` (else an existing one is kept: 80). The code of
// the first failure, 0 on success.
int WriteWholeFile(Services& services, const std::string& directory, const std::string& name,
                   std::string_view bytes, bool replace);

}  // namespace pelmar
