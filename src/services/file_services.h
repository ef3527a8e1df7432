// File operations as the mail programs around us expect them: explicit open
// modes (shared or exclusive set), wait-and-retry while another program holds
// a file (with the status line), temporary and free names, move by rename or
// by a complete copy, dates, attributes and directories. Every operation
// reports its own failure (with the mapped error code and the file name) and
// answers true or false; callers never report again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace pelmar {

class Services;

enum class OpenMode {
  kReadShared,       // read, others may read and write
  kReadDenyWrite,    // read, others may read only
  kWriteExclusive,   // write, no sharing
  kUpdateExclusive,  // read and write, no sharing
  kUpdateDenyWrite,  // read and write, others may read only
  kUpdateShared,     // read and write, others may read and write
};

class FileServices {
 public:
  explicit FileServices(Services& services);

  // Settings of the run.
  bool sharing() const { return sharing_; }
  // Sets the sharing switch and loads the matching set of open modes.
  void SetSharing(bool on);
  std::uint16_t retry_limit() const { return retry_limit_; }
  void set_retry_limit(std::uint16_t n) { retry_limit_ = n; }
  std::uint16_t wait_ticks() const { return wait_ticks_; }
  void set_wait_ticks(std::uint16_t ticks) { wait_ticks_ = ticks; }
  // ticks * 1000 / 18
  std::uint32_t WaitMilliseconds() const;
  bool create_paths() const { return create_paths_; }
  void set_create_paths(bool on) { create_paths_ = on; }

  // True if some entry matching `name` (wildcards allowed) has every
  // `required` attribute bit and no bit of 0x37 outside allowed | required.
  bool FileExists(std::string_view name, std::uint8_t allowed, std::uint8_t required = 0);

  bool OpenFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode);
  bool CreateFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode);
  bool CloseFile(std::unique_ptr<File>* file, std::string_view name);
  bool DeleteFile(std::string_view name);
  // Creates directory + "plmktmp.N" (the first free N below 1000) and sets
  // *name to "plmktmp.N" without the directory.
  bool CreateTempFile(std::unique_ptr<File>* file, std::string_view directory, OpenMode mode,
                      std::string* name);
  bool MoveFile(std::string_view source, std::string_view destination);
  bool CopyFile(std::string_view source, std::string_view destination);
  bool AppendFile(std::string_view source, std::string_view destination);
  bool AppendLine(std::string_view name, std::string_view text);
  // `scheme` 0 or 1 at start; raised while the name still exists, up to 2.
  bool FindFreeName(std::string* name, int* scheme);
  bool MoveWithRename(std::string_view source, std::string* destination, bool scheme_flag);
  bool CopyWithRename(std::string_view source, std::string* destination, bool scheme_flag);

  // Packed date and time of the first match (date in the high word), 0 when
  // there is none. Never reports.
  std::uint32_t FileTime(std::string_view name);
  // Seconds from the file's date and time to now.
  std::int64_t FileAge(std::string_view name);
  bool SetFileTime(std::string_view name, std::uint32_t packed);
  bool TouchFile(std::string_view name);
  // Attribute byte of the first match, 0 when none. Never reports.
  std::uint8_t FileAttributes(std::string_view name);
  bool SetAttributes(std::string_view name, std::uint8_t attributes);
  // Sum of the sizes of every file matching each blank-separated name.
  std::uint32_t TotalSize(std::string_view names);
  bool MakePath(std::string_view directory);
  bool CheckPath(std::string_view directory);
  bool DirectoryEmpty(std::string_view directory);

 private:
  Services& services_;
  bool sharing_ = false;
  bool shared_set_ = true;
  std::uint16_t retry_limit_ = 20;
  std::uint16_t wait_ticks_ = 36;
  bool create_paths_ = false;
};

// The new name for `file_name` under a name pattern and an extension pattern
// (which includes its leading "."): "?" takes the character, "*" takes it and
// stays, any other pattern character replaces it.
std::string ApplyRenamePattern(std::string_view file_name, std::string_view name_pattern,
                               std::string_view extension_pattern);

}  // namespace pelmar
