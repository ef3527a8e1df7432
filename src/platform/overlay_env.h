// An Env that changes nothing on disk: a dry run executes the whole
// configuration on it. Every call that would create, write, truncate,
// rename or remove a file, make a directory, change attributes or times, or
// take a lock is done in memory instead, over the real files, which it
// reads as they are; reads see the real files with the run's own changes
// on top. So nothing another program can see happens:
//
// - no file or directory is made, written, renamed or removed (temporary
//   files, busy flags and lock files included: they live in memory);
// - no lock is taken: a share lock, a directory lock or a byte range is
//   tested against the real file (TestLock, TestRange), which another
//   program's lock fails as it would fail the real run, and then held only
//   among the run's own opens, which meet each other as in a real run;
// - programs are not started: Spawn records the command line and answers
//   errorlevel 0;
// - the fatal-fault exit writes no log line and removes no flag (the run
//   holds none on disk); the report on standard error and exit code 6
//   stay, so a fault leaves no core file either.
//
// Memory holds only what changed: a file only read is never copied, a file
// renamed or removed is only noted, and a file is held whole only once it
// is written. Changes() then tells, against the real files, what the run
// would have changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/env_wrapper.h"

namespace pelmar {

class OverlayFile;
class OverlayDirectoryLock;

class OverlayEnv final : public EnvWrapper {
 public:
  explicit OverlayEnv(Env& real);
  ~OverlayEnv() override;
  OverlayEnv(const OverlayEnv&) = delete;
  OverlayEnv& operator=(const OverlayEnv&) = delete;

  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override;
  OsResult Remove(std::string_view path) override;
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override;
  OsResult RenameReplace(std::string_view from, std::string_view to) override;
  OsResult MakeDirectory(std::string_view path) override;
  OsResult AccessOf(std::string_view directory, DirectoryAccess* access) override;
  OsResult LockDirectory(std::string_view directory, bool exclusive,
                         std::unique_ptr<File>* lock) override;
  OsResult TestOpen(std::string_view path, const OpenOptions& options) override;
  OsResult TestRemove(std::string_view path) override;
  OsResult TestLock(std::string_view path, bool exclusive) override;
  OsResult SyncDirectory(std::string_view path) override;
  OsResult RemoveDirectory(std::string_view path) override;
  OsResult Stat(std::string_view path, FileInfo* info) override;
  OsResult List(std::string_view directory, std::vector<DirEntry>* entries) override;
  OsResult ListMatching(std::string_view directory, std::string_view pattern,
                        std::vector<DirEntry>* entries) override;
  OsResult ListNames(std::string_view directory, std::string_view pattern,
                     std::vector<std::string>* names) override;
  OsResult SetAttributes(std::string_view path, std::uint8_t attributes) override;
  OsResult SetModTime(std::string_view path, std::int64_t mtime) override;
  OsResult SetModTimeNs(std::string_view path, std::int64_t mtime,
                        std::uint32_t nanoseconds) override;
  OsResult FreeSpace(std::string_view path, std::uint64_t* bytes) override;
  OsResult OwnershipOf(std::string_view path, Ownership* ownership) override;
  OsResult MakeOwnerOnly(std::string_view path) override;
  bool CanWriteDirectory(std::string_view path) override;
  std::string ResolvePath(std::string_view path) override;

  OsResult Spawn(std::string_view program, const std::vector<std::string>& arguments,
                 const SpawnOptions& options, SpawnResult* result) override;
  void SetFatalExitLog(File* log, const FatalLogLayout& layout) override;
  void ConsoleWrite(std::string_view text) override;
  // Whether what went to standard output last ended a line: a dry run
  // writes its log lines there, each on a line of its own.
  bool ConsoleAtLineStart() const { return console_line_start_; }
  void HoldOnFatalExit(std::string_view path, bool held) override;

  // One difference between what the run left and the real files.
  struct Change {
    enum class Kind {
      kCreated,
      kChanged,  // content, time or attributes (see the flags)
      kDeleted,
      kRenamed,  // from `from` (and perhaps changed as well)
      kDirectoryCreated,
      kDirectoryDeleted,
    };
    Kind kind = Kind::kCreated;
    std::string path;  // absolute, named as on disk (a new name as the run wrote it)
    std::string from;  // kRenamed: the real file it was
    // kRenamed: it takes the place of a real file of its new name.
    bool replaced = false;
    std::uint64_t size_before = 0;  // the real file's (of `from` for kRenamed)
    std::uint64_t size_after = 0;
    bool content = false;
    bool time = false;
    bool attributes = false;
  };
  // Every difference, in byte order of path.
  std::vector<Change> Changes();
  // The bytes of a file as the run left it; false when the run left none
  // there or it cannot be read.
  bool ReadLeft(std::string_view path, std::string* bytes);
  // The whole real file, as it is on disk; false when it cannot be read.
  bool ReadReal(const std::string& path, std::string* bytes);

  // A program the run would have started.
  struct ProgramCall {
    std::string program;
    std::vector<std::string> arguments;
  };
  const std::vector<ProgramCall>& programs() const { return programs_; }
  // Files and directories whose lock another program held when the run
  // tested it, each once, in the order met.
  const std::vector<std::string>& held_by_others() const { return held_by_others_; }
  // What memory holds: the entries noted (files, directories, removals) and
  // the bytes of file contents.
  size_t entries() const;
  std::uint64_t bytes_held() const;

 private:
  friend class OverlayFile;
  friend class OverlayDirectoryLock;
  struct Node;
  struct Entry {
    std::shared_ptr<Node> node;  // null: the real entry of this name is removed
    bool over_real = false;      // a real entry of exactly this name lies beneath
  };
  struct Dir {
    bool made = false;  // made by the run: no real entry lies in it
    std::map<std::string, Entry> entries;
    // The names of `entries` by their lower-case form (sorted).
    std::unordered_map<std::string, std::vector<std::string>> folded;
  };
  struct DirPlace {
    std::string key;  // the directory, absolute, as on disk, without trailing "/"
    bool exists = false;
    bool made = false;  // made by the run (or below one that was)
  };
  enum class State {
    kNode,       // the overlay holds a file or directory there
    kReal,       // a real entry is there and visible
    kMaybeReal,  // nothing of the overlay: whatever the real files hold
    kNone,       // nothing there
  };
  struct Place {
    bool root = false;
    DirPlace dir;
    std::string name;     // as on disk, or as written when nothing is there
    std::string written;  // the final component as the caller wrote it
    // The name was taken as written, not resolved against the real files
    // (nothing of the overlay lies in the directory).
    bool unresolved = false;
    State state = State::kNone;
    Entry* entry = nullptr;  // the overlay's entry of `name`, or null
    std::string Path() const;
  };
  struct ShareLocks {
    int shared = 0;
    int exclusive = 0;
  };
  struct RangeLock {
    const OverlayFile* owner;
    std::uint64_t offset;
    std::uint64_t length;
    bool write;
  };

  // The path absolute and without "." and ".." components or trailing "/".
  std::string Absolute(std::string_view path) const;
  DirPlace ResolveDirectory(const std::string& absolute);
  Place Locate(std::string_view path);
  // `name` in the directory `dir`: the overlay's entries first, then the
  // real ones in any letter case.
  Place LookUp(const DirPlace& dir, const std::string& name);
  // The real entry of a place is there (kReal, or kMaybeReal found so).
  bool RealExists(Place* place, FileInfo* info);
  // The place's name as it is on disk (resolved when it was taken as written).
  void ResolveName(Place* place);

  Dir* FindDir(const std::string& key);
  Dir& DirFor(const std::string& key, bool made);
  void PutEntry(Dir& dir, const std::string& name, Entry entry);
  void EraseEntry(Dir& dir, const std::string& name);
  // Takes a node away from its place: a removal where a real entry lies
  // beneath, nothing otherwise.
  void TakeAway(const Place& place);
  // Whether the overlay notes a removal of the real entry `name` of `dir`.
  bool RemovedThere(const DirPlace& dir, const std::string& name);

  std::shared_ptr<Node> NewFile(const DirPlace& dir);
  // A node standing for the real file (or directory) of the place, put in
  // its place unless `detached`.
  std::shared_ptr<Node> Adopt(Place* place, const FileInfo& info, bool detached = false);
  void Materialize(Node& node);
  FileInfo InfoOf(const Node& node, std::string_view name) const;
  const DirectoryAccess& AccessFor(const DirPlace& dir);
  // Who the run is (the user, root or not).
  const DirectoryAccess& OwnAccess();

  std::int64_t NowNs() { return FileClockNs(); }

  OsResult OpenNode(Place& place, const OpenOptions& options, std::unique_ptr<File>* file);
  OsResult OpenReal(Place& place, const OpenOptions& options, std::unique_ptr<File>* file);
  OsResult CreateNode(Place& place, const OpenOptions& options, std::unique_ptr<File>* file);
  // A rename's source, which must be there, and its target's place; then
  // the rename itself, once the target is checked: the source's node (the
  // real file adopted for it when there is none) goes to `target`'s name,
  // over a real entry of that name when `over_real`.
  OsResult RenamePlaces(std::string_view from, std::string_view to, Place* source, FileInfo* info,
                        Place* target);
  OsResult MoveEntry(Place& source, const FileInfo& info, const Place& target, bool over_real);
  OsResult ListMerged(std::string_view directory, const std::optional<std::string_view>& pattern,
                      std::vector<DirEntry>* entries, std::vector<std::string>* names);
  // Attribute and time changes: on the node of the place, adopting the real
  // file when there is none (which only its owner may change).
  OsResult ChangeNode(std::string_view path, bool directories_too, Node** node);

  // The run's own locks (identity: "real:" and the real path, "new:N", or
  // "dir:" and the directory).
  OsResult TakeShare(const std::string& identity, const std::string& real_path, bool exclusive);
  void ReleaseShare(const std::string& identity, bool exclusive);
  OsResult TakeRange(const OverlayFile* owner, const std::string& identity, std::uint64_t offset,
                     std::uint64_t length, bool write, bool test_only);
  void ReleaseRanges(const OverlayFile* owner, const std::string& identity,
                     std::optional<std::pair<std::uint64_t, std::uint64_t>> range);
  void NoteHeld(const std::string& path);

  std::string cwd_;  // ends in "/"
  std::unordered_map<std::string, Dir> dirs_;
  std::unordered_map<std::string, DirPlace> dir_cache_;  // existing directories only
  // Directory parts as written, made absolute.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> raw_dirs_;
  std::unordered_map<std::string, DirectoryAccess> access_cache_;
  std::unordered_map<std::string, ShareLocks> share_locks_;
  std::unordered_map<std::string, std::vector<RangeLock>> range_locks_;
  std::vector<ProgramCall> programs_;
  std::vector<std::string> held_by_others_;
  std::uint64_t next_id_ = 1;
  bool console_line_start_ = true;
  std::optional<DirectoryAccess> own_access_;  // who the run is (from the current directory)
};

}  // namespace pelmar
