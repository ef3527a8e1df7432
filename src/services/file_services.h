// File operations as the mail programs around us expect them: explicit open
// modes (shared or exclusive set), wait-and-retry while another program holds
// a file (with the status line), temporary and free names, move by rename or
// by a complete copy, dates, attributes and directories. Every operation
// reports its own failure (with the mapped error code and the file name) and
// answers true or false; callers never report again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

  // Whether the mode opens the file for writing.
  static bool Writes(OpenMode mode);
  // The platform open options of a mode under the set in force: ReadShared and
  // ReadDenyWrite take a shared lock, UpdateShared none, the others an
  // exclusive one; without sharing every mode locks exclusively.
  OpenOptions OptionsFor(OpenMode mode, Disposition disposition) const;

  // True if some entry matching `name` (wildcards allowed) has every
  // `required` attribute bit and no bit of 0x37 outside allowed | required.
  bool FileExists(std::string_view name, std::uint8_t allowed, std::uint8_t required = 0);

  // Opens an existing file at its start; a writing mode first makes a missing
  // file (new and empty). Locked files are waited for. With `missing` given,
  // a reading open of a file that is not there is not reported: *missing is
  // set and the result is false.
  bool OpenFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                bool* missing = nullptr);
  // How an entry of a shared directory came to be read.
  enum class Entry { kOpened, kMissing, kNotRegular, kFailed };
  // Opens an entry of a directory other programs write into (a message, a
  // packet, a flow file) for reading: without a share lock (the area's lock
  // keeps runs apart), without following a symbolic link and without
  // blocking on a FIFO. Only a regular file opens; anything else named like
  // one is passed over with one log line naming it (kNotRegular); a file
  // gone meanwhile is kMissing; other failures are reported (kFailed).
  Entry OpenEntry(std::unique_ptr<File>* file, std::string_view name);
  // The same for an entry to be changed in place (a packet a message is
  // appended to): with the share lock of `mode` (a locked file is waited
  // for), and never made when it is missing.
  Entry OpenEntry(std::unique_ptr<File>* file, std::string_view name, OpenMode mode);
  // Locks a directory exclusively for this run (an area it changes), waiting
  // with the retries for another run that holds it. kBusy when the wait gave
  // up (nothing reported: the caller says what it leaves); kFailed when the
  // directory could not be locked at all (reported). Not `exclusive`: a
  // shared lock, which other shared holders may hold at the same time.
  enum class Lock { kHeld, kBusy, kFailed };
  Lock LockDirectory(std::string_view directory, std::unique_ptr<File>* lock,
                     bool exclusive = true);
  // Creates or truncates the file (only once its lock is held).
  bool CreateFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode);
  // Creates a file that must be new (O_EXCL; an entry of the name in any letter
  // case is error 80). With `exists` given, an existing name is not reported:
  // *exists is set and the result is false.
  bool CreateNewFile(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                     bool* exists = nullptr);
  // Closes the file if open and resets the pointer; a failing close is reported.
  bool CloseFile(std::unique_ptr<File>* file, std::string_view name);
  // Deletes the file, only when no other program has it open (waited for
  // like a locked file). A missing file is an error (2).
  bool DeleteFile(std::string_view name);
  // Renames `source` to the new name `destination`, never replacing a file
  // (an entry of the name in any letter case counts). A taken name answers
  // false with *taken set and is not reported; other failures are reported
  // with " -> " and the destination.
  bool RenameToNew(std::string_view source, std::string_view destination, bool* taken);
  // Puts `source` in the place of the existing file `destination` in one
  // step, once no other program has the destination open (waited for like a
  // locked file): readers see the old file or the new one, never neither. The
  // destination keeps its letter case; a missing one is an error (2).
  bool ReplaceFile(std::string_view source, std::string_view destination);
  // Creates directory + "plmktmp.N" (the first free N below 1000) and sets
  // *name to "plmktmp.N" without the directory.
  bool CreateTempFile(std::unique_ptr<File>* file, std::string_view directory, OpenMode mode,
                      std::string* name);
  // Renames when it can (a rename never replaces a file); otherwise (another
  // device, an existing destination, which is then replaced) copies, makes
  // the copy durable and closes it, and only then deletes the source. A
  // failed copy leaves no destination. The source's modification time is kept.
  bool MoveFile(std::string_view source, std::string_view destination);
  // Copies (an existing destination is replaced); the copy gets the source's time.
  bool CopyFile(std::string_view source, std::string_view destination);
  // Appends the source's bytes to the destination (made when missing); after
  // a failure the destination holds what it held before.
  bool AppendFile(std::string_view source, std::string_view destination);
  // Appends text and CR LF, after a CR LF when the file does not end a line.
  bool AppendLine(std::string_view name, std::string_view text);
  // `scheme` 0 or 1 at start; raised while the name still exists, up to 2.
  // True when *name now names no file; false (and the '&' log line) when
  // every name tried exists.
  bool FindFreeName(std::string* name, int* scheme);
  // FindFreeName, then a move (true when no free name was found: nothing is
  // moved) or a copy (false then). The found name is taken without replacing
  // a file another program puts there meanwhile.
  bool MoveWithRename(std::string_view source, std::string* destination, bool scheme_flag);
  bool CopyWithRename(std::string_view source, std::string* destination, bool scheme_flag);

  // Packed date and time of the first match (date in the high word), 0 when
  // there is none. Never reports.
  std::uint32_t FileTime(std::string_view name);
  // A 32-bit stamp of the first match's modification time (to the
  // nanosecond) and size, 0 when there is none; only for telling whether a
  // file changed (the compiled configuration's watched files), where the
  // 2-second packed time would miss an edit made soon after. Never reports.
  std::uint32_t FileStamp(std::string_view name);
  // Seconds from the file's date and time to now.
  std::int64_t FileAge(std::string_view name);
  // Sets the date and time, creating a missing file empty.
  bool SetFileTime(std::string_view name, std::uint32_t packed);
  // SetFileTime with the current date and time.
  bool TouchFile(std::string_view name);
  // Attribute byte of the first match, 0 when none. Never reports.
  std::uint8_t FileAttributes(std::string_view name);
  // Sets the attributes of an existing file (true, doing nothing, when there
  // is no such file).
  bool SetAttributes(std::string_view name, std::uint8_t attributes);
  // Sum of the sizes of every file matching each blank-separated name.
  std::uint32_t TotalSize(std::string_view names);
  // Makes the directory and every missing parent.
  bool MakePath(std::string_view directory);
  // True if the directory (or drive) exists; made when create paths (/P) is on.
  bool CheckPath(std::string_view directory);
  // True if the directory holds no entry; false also when it cannot be listed.
  bool DirectoryEmpty(std::string_view directory);

 private:
  enum class Transfer { kDone, kFailed, kExists };

  // Repeats `attempt` while it fails with one of `locked` and the retry limit
  // allows, showing the status line for `shown_name` at each wait. *gave_up
  // tells a locked file given up on from any other failure.
  OsResult RetryWhileLocked(std::string_view shown_name, std::span<const int> locked,
                            const std::function<OsResult()>& attempt, bool* gave_up);
  std::vector<DirEntry> Matches(std::string_view name);
  // What an entry's open came to; a failure other than missing or not
  // regular is reported (a locked file given up on as a warning).
  Entry EntryResult(const OsResult& r, std::unique_ptr<File>* file, std::string_view name,
                    bool gave_up);
  bool CreateWith(std::unique_ptr<File>* file, std::string_view name, OpenMode mode,
                  Disposition disposition, bool* exists);
  bool SameFile(std::string_view a, std::string_view b);
  // The move: rename, else a copy. With `must_be_new` an existing destination
  // is never replaced but answered with kExists.
  Transfer RenameOrCopy(std::string_view source, std::string_view destination, bool must_be_new);
  Transfer CopyContents(std::string_view source, std::string_view destination, bool move,
                        bool must_be_new);
  OsResult CopyBytes(File* in, File* out);
  bool TransferWithRename(std::string_view source, std::string* destination, bool scheme_flag,
                          bool move);
  bool IsFree(const std::string& name);
  bool VaryLastCharacter(std::string* name);
  bool VaryDigits(std::string* name, bool digits_only);

  Services& services_;
  // Per directory, where the next search for a temporary name starts.
  std::unordered_map<std::string, int> temp_hints_;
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
