/*
 * Shows the real file system with the run's changes laid over it in memory. Each touched directory
 * has a record of entries: an entry with a node is a file or directory as the run left it, and one
 * without hides a real name. Locate and ResolveDirectory turn a path into a Place or DirPlace that
 * says whether the overlay or the real Env answers. A real file is adopted as a node when it is
 * opened for writing, and its bytes are read in at the first write. Changes finally compares the
 * records with the real files.
 */
#include "platform/overlay_env.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "platform/path.h"
#include "platform/wildcard.h"

namespace pelmar {

namespace {

// What a file the run makes gets: read and write for its owner, read for
// the others (what a usual umask leaves of 0666).
constexpr std::uint32_t kNewFileMode = 0644;
constexpr std::uint32_t kNewDirectoryMode = 0755;
// This bit alone decides whether a node counts as read-only, both when it is opened for writing
// and in the attributes InfoOf reports.
constexpr std::uint32_t kOwnerWrite = 0200;
constexpr std::uint32_t kGroupOrOthersWrite = 0022;
// The largest file the overlay grows: what a 32-bit offset reaches.
constexpr std::uint64_t kLargestFile = 1ull << 32;

// Adds a separator only where one is missing, so "/" and "a" give "/a" and not "//a". The results
// serve as map keys and are compared as text, so one path must have one spelling.
std::string JoinAbsolute(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// "/a/b" gives "/a", and both "/a" and "/" give "/". Walking upward therefore ends at the root,
// which ResolveDirectory answers without going further.
std::string ParentKey(const std::string& absolute) {
  size_t slash = absolute.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return absolute.substr(0, slash);
}

// Trailing separators are dropped first, so "/a/b/" gives "b". The root alone gives an empty
// string, which callers test for before they use the name.
std::string LastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An open that truncates changes the file even when it asks for read access, so it has to go
// through a node as well.
bool Writes(const OpenOptions& options) {
  return options.access != Access::kRead || options.disposition == Disposition::kCreateOrTruncate;
}

// The change time moves on each call, the modification time only when the content changed.
// 1,500,000,000 ns becomes 1 second and 500,000,000 nanoseconds.
void SetTimes(FileInfo* info, std::int64_t ns, bool modified) {
  if (modified) {
    info->mtime = ns / 1'000'000'000;
    info->mtime_ns = static_cast<std::uint32_t>(ns % 1'000'000'000);
  }
  info->ctime = ns / 1'000'000'000;
  info->ctime_ns = static_cast<std::uint32_t>(ns % 1'000'000'000);
}

}  // namespace

// A file or directory of the overlay. A file's content is the real file
// `origin` until it is written (`materialized`), then `bytes`.
struct OverlayEnv::Node {
  bool directory = false;
  // The real path the node was adopted from, empty for what the run itself made. A rename leaves
  // it as it is, which is how Changes recognises a moved file.
  std::string origin;
  bool materialized = false;
  std::string bytes;
  // The size in here is out of date once the node is materialized; InfoOf takes it from `bytes`
  // then.
  FileInfo info;
  // Starts with "real:" for an adopted file and "new:" for one the run made. OpenNode reads the
  // prefix to decide whether locks on the real file count too.
  std::string identity;  // for the run's own locks
};

std::string OverlayEnv::Place::Path() const {
  if (root) return "/";
  return JoinAbsolute(dir.key, name);
}

// A file opened through the overlay: a node of it, or a real file that is
// only read (`real_`, no node).
class OverlayFile final : public File {
 public:
  OverlayFile(OverlayEnv& env, std::shared_ptr<OverlayEnv::Node> node, std::unique_ptr<File> real,
              std::string real_path, const OpenOptions& options, const FileInfo& opened,
              std::string identity)
      : env_(env),
        node_(std::move(node)),
        real_(std::move(real)),
        real_path_(std::move(real_path)),
        access_(options.access),
        append_(options.append),
        lock_(options.lock),
        opened_(opened),
        identity_(std::move(identity)) {}
  ~OverlayFile() override { (void)Close(); }
  OverlayFile(const OverlayFile&) = delete;
  OverlayFile& operator=(const OverlayFile&) = delete;

  OsResult Read(void* buffer, size_t n, size_t* got) override {
    *got = 0;
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kWrite) return OsResult::Error(kErrAccessDenied);
    // The source is chosen afresh on each read: the real file with its own position, the node's
    // bytes, or the origin sought to position_. The node is shared between handles, so once one of
    // them writes, the others read the new bytes from their next call on.
    if (node_ == nullptr) return real_->Read(buffer, n, got);
    if (node_->materialized) {
      const std::string& bytes = node_->bytes;
      // A position at or past the end is no error: *got stays 0 and the result is Ok.
      if (position_ < bytes.size()) {
        *got = static_cast<size_t>(std::min<std::uint64_t>(n, bytes.size() - position_));
        std::memcpy(buffer, bytes.data() + position_, *got);
      }
      position_ += *got;
      return OsResult::Ok();
    }
    OsResult r = OpenOrigin();
    if (r.ok()) r = origin_->Seek(position_);
    if (r.ok()) r = origin_->Read(buffer, n, got);
    position_ += *got;
    return r;
  }

  OsResult Write(const void* buffer, size_t n) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kRead || node_ == nullptr) return OsResult::Error(kErrAccessDenied);
    // The real content must be in memory before the size is used. An append to an unread node
    // would otherwise start at 0 and lose the old content.
    env_.Materialize(*node_);
    std::string& bytes = node_->bytes;
    if (append_) position_ = bytes.size();
    if (position_ + n > kLargestFile) return OsResult::Error(kErrDiskFull);
    const size_t at = static_cast<size_t>(position_);
    // A write past the end fills the gap with zero bytes: with 10 bytes held, 5 written at
    // position 15 give 20, of which 10 to 14 are zero.
    if (bytes.size() < at + n) bytes.resize(at + n);
    if (n > 0) std::memcpy(bytes.data() + at, buffer, n);
    position_ += n;
    SetTimes(&node_->info, env_.NowNs(), true);
    return OsResult::Ok();
  }

  OsResult Seek(std::uint64_t offset) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (node_ == nullptr) return real_->Seek(offset);
    // An offset past the end is accepted here; the size limit is applied when something is written
    // there.
    position_ = offset;
    return OsResult::Ok();
  }

  OsResult Position(std::uint64_t* offset) override {
    *offset = 0;
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (node_ == nullptr) return real_->Position(offset);
    *offset = position_;
    return OsResult::Ok();
  }

  // An unwritten node answers with the size recorded when it was adopted, without opening the real
  // file.
  OsResult Size(std::uint64_t* size) override {
    *size = 0;
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (node_ == nullptr) return real_->Size(size);
    *size = node_->materialized ? node_->bytes.size() : node_->info.size;
    return OsResult::Ok();
  }

  OsResult Truncate(std::uint64_t size) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (access_ == Access::kRead || node_ == nullptr) return OsResult::Error(kErrAccessDenied);
    if (size > kLargestFile) return OsResult::Error(kErrDiskFull);
    env_.Materialize(*node_);
    // Grows with zero bytes as well as cutting. position_ stays where it was, so a later write
    // past a cut end fills the gap.
    node_->bytes.resize(static_cast<size_t>(size));
    SetTimes(&node_->info, env_.NowNs(), true);
    return OsResult::Ok();
  }

  // Nothing is on disk to make durable.
  OsResult Sync() override { return closed_ ? OsResult::Error(kErrInvalidHandle) : OsResult::Ok(); }
  OsResult SyncFileSystem() override { return Sync(); }

  OsResult SetModTime(std::int64_t mtime) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    // The handle may be on a real file that was only read, which has no node to hold the new time
    // yet.
    OsResult r = BecomeNode();
    if (!r.ok()) return r;
    node_->info.mtime = mtime;
    node_->info.mtime_ns = 0;
    SetTimes(&node_->info, env_.NowNs(), false);
    return OsResult::Ok();
  }

  OsResult TakeAccessOf(const FileInfo& like) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    OsResult r = BecomeNode();
    if (!r.ok()) return r;
    const DirectoryAccess& own = env_.OwnAccess();
    // The owner where the run may give it (as root), the mode always.
    if (own.root) {
      node_->info.uid = like.uid;
      node_->info.gid = like.gid;
    }
    // The mask keeps the permission and set-id bits and leaves out the file type.
    node_->info.mode = like.mode & 07777;
    SetTimes(&node_->info, env_.NowNs(), false);
    return OsResult::Ok();
  }

  OsResult LockRange(std::uint64_t offset, std::uint64_t length) override {
    return Range(offset, length, /*test_only=*/false);
  }
  OsResult TestRange(std::uint64_t offset, std::uint64_t length) override {
    return Range(offset, length, /*test_only=*/true);
  }
  OsResult UnlockRange(std::uint64_t offset, std::uint64_t length) override {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    env_.ReleaseRanges(this, identity_, std::make_pair(offset, length));
    return OsResult::Ok();
  }

  OsResult Close() override {
    if (closed_) return OsResult::Ok();
    // Set before anything is released, so the call from the destructor finds nothing left to do. A
    // second release would lower a share count that may belong to another handle.
    closed_ = true;
    if (lock_ != ShareLock::kNone) env_.ReleaseShare(identity_, lock_ == ShareLock::kExclusive);
    if (ranges_) env_.ReleaseRanges(this, identity_, std::nullopt);
    if (real_) (void)real_->Close();
    if (origin_) (void)origin_->Close();
    return OsResult::Ok();
  }

  // Gives the file as it was when opened, not as later writes have left it.
  bool OpenedAs(FileInfo* info) const override {
    *info = opened_;
    return true;
  }

 private:
  // The real file a node's content still is, opened for reading.
  OsResult OpenOrigin() {
    if (origin_) return OsResult::Ok();
    OpenOptions read;
    return env_.target().Open(node_->origin, read, &origin_);
  }

  // A real file only read that is changed after all (its time, its mode):
  // it gets a node, which only its owner may change.
  OsResult BecomeNode() {
    if (node_ != nullptr) return OsResult::Ok();
    const DirectoryAccess& own = env_.OwnAccess();
    if (!own.root && opened_.uid != own.user) return OsResult::Error(kErrAccessDenied);
    OverlayEnv::Place place = env_.Locate(real_path_);
    FileInfo info;
    // Another handle may have adopted the file since this one was opened. Its node is shared then,
    // so that both see the same changes.
    if (place.state == OverlayEnv::State::kNode && place.entry->node->directory == false) {
      node_ = place.entry->node;
    } else if (env_.RealExists(&place, &info)) {
      node_ = env_.Adopt(&place, info);
    } else {
      // Removed meanwhile: the changes go to a node of its own.
      node_ = env_.Adopt(&place, opened_, /*detached=*/true);
    }
    // The real handle kept the position until now. It is read before the handle closes, so the
    // next read goes on from the same place in the node.
    OsResult r = real_->Position(&position_);
    (void)real_->Close();
    real_.reset();
    return r;
  }

  OsResult Range(std::uint64_t offset, std::uint64_t length, bool test_only) {
    if (closed_) return OsResult::Error(kErrInvalidHandle);
    if (length == 0) return OsResult::Ok();
    const bool write = access_ != Access::kRead;
    // Another program's lock on the real file stops it as it would stop
    // the run.
    File* real = real_.get();
    // A node made from a real file is tested against that file as well, through the origin handle,
    // which is opened here if need be. A file the run created has no origin and skips this.
    if (real == nullptr && node_ != nullptr && !node_->origin.empty() && OpenOrigin().ok())
      real = origin_.get();
    if (real != nullptr) {
      // The real range is tested and not locked; what the run holds is recorded by TakeRange in
      // memory.
      OsResult r = real->TestRange(offset, length);
      if (!r.ok()) {
        if (r.code == kErrLockViolation) env_.NoteHeld(node_ ? node_->origin : real_path_);
        return r;
      }
    }
    OsResult r = env_.TakeRange(this, identity_, offset, length, write, test_only);
    // Tells Close that there are ranges to give back. A mere test records nothing and leaves the
    // flag alone.
    if (r.ok() && !test_only) ranges_ = true;
    return r;
  }

  OverlayEnv& env_;
  std::shared_ptr<OverlayEnv::Node> node_;
  std::unique_ptr<File> real_;    // a real file only read
  std::unique_ptr<File> origin_;  // the real content of node_, while not written
  std::string real_path_;
  Access access_;
  bool append_;
  ShareLock lock_;
  FileInfo opened_;
  std::string identity_;
  std::uint64_t position_ = 0;
  bool ranges_ = false;
  bool closed_ = false;
};

// A directory lock of the overlay: held among the run's own locks only.
class OverlayDirectoryLock final : public File {
 public:
  OverlayDirectoryLock(OverlayEnv& env, std::string identity, bool exclusive)
      : env_(env), identity_(std::move(identity)), exclusive_(exclusive) {}
  ~OverlayDirectoryLock() override { (void)Close(); }
  OsResult Read(void*, size_t, size_t* got) override {
    *got = 0;
    return OsResult::Error(kErrAccessDenied);
  }
  OsResult Write(const void*, size_t) override { return OsResult::Error(kErrAccessDenied); }
  OsResult Seek(std::uint64_t) override { return OsResult::Ok(); }
  OsResult Position(std::uint64_t* offset) override {
    *offset = 0;
    return OsResult::Ok();
  }
  OsResult Size(std::uint64_t* size) override {
    *size = 0;
    return OsResult::Ok();
  }
  OsResult Truncate(std::uint64_t) override { return OsResult::Error(kErrAccessDenied); }
  OsResult Sync() override { return OsResult::Ok(); }
  OsResult SetModTime(std::int64_t) override { return OsResult::Error(kErrAccessDenied); }
  OsResult LockRange(std::uint64_t, std::uint64_t) override {
    return OsResult::Error(kErrAccessDenied);
  }
  OsResult UnlockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult Close() override {
    // Shared locks are counted, so the release must happen once per lock. The destructor calls
    // Close again, and closed_ keeps that from taking away another holder's count.
    if (!closed_) env_.ReleaseShare(identity_, exclusive_);
    closed_ = true;
    return OsResult::Ok();
  }

 private:
  OverlayEnv& env_;
  std::string identity_;
  bool exclusive_;
  bool closed_ = false;
};

OverlayEnv::OverlayEnv(Env& real) : EnvWrapper(real), cwd_(real.CurrentDirectory()) {
  // The separator at the end lets ResolvePath strip cwd_ as a plain prefix: "/home/a/" does not
  // match "/home/ab/x".
  if (cwd_.empty() || cwd_.back() != '/') cwd_.push_back('/');
}

OverlayEnv::~OverlayEnv() = default;

// ---- Names ----

std::string OverlayEnv::Absolute(std::string_view path) const {
  return AbsolutePosixPath(path, cwd_);
}

// Null means that the overlay has no record of the directory. A lookup must not make one, since
// LookUp and ListMerged take the short way to the real files when there is none.
OverlayEnv::Dir* OverlayEnv::FindDir(const std::string& key) {
  auto it = dirs_.find(key);
  return it == dirs_.end() ? nullptr : &it->second;
}

OverlayEnv::Dir& OverlayEnv::DirFor(const std::string& key, bool made) {
  auto [it, inserted] = dirs_.try_emplace(key);
  // `made` counts only for a new record. One that exists keeps its flag, which is why
  // MakeDirectory sets it by hand afterwards.
  if (inserted) it->second.made = made;
  return it->second;
}

void OverlayEnv::PutEntry(Dir& dir, const std::string& name, Entry entry) {
  auto [it, inserted] = dir.entries.insert_or_assign(name, std::move(entry));
  (void)it;
  // Replacing an entry leaves the index by folded name as it is. The name is in it already, and a
  // second copy would outlive EraseEntry's bookkeeping of one name per entry.
  if (!inserted) return;
  std::vector<std::string>& same = dir.folded[AsciiToLower(name)];
  same.insert(std::upper_bound(same.begin(), same.end(), name), name);
}

// Takes the name out of both the entries and the folded index. An emptied list is removed too,
// because LookUp takes the mere presence of a folded key as a sign that a variant may exist.
void OverlayEnv::EraseEntry(Dir& dir, const std::string& name) {
  if (dir.entries.erase(name) == 0) return;
  auto it = dir.folded.find(AsciiToLower(name));
  if (it == dir.folded.end()) return;
  std::erase(it->second, name);
  if (it->second.empty()) dir.folded.erase(it);
}

OverlayEnv::DirPlace OverlayEnv::ResolveDirectory(const std::string& absolute) {
  if (absolute == "/") return {"/", true, false};
  if (auto it = dir_cache_.find(absolute); it != dir_cache_.end()) return it->second;
  // The parent is resolved first, so each component is looked up in a directory whose name already
  // has its stored letter case. "/MAIL/In" becomes "/mail" and then "/mail/in" when the disk has
  // them so.
  const DirPlace parent = ResolveDirectory(ParentKey(absolute));
  const std::string name = LastName(absolute);
  DirPlace result;
  if (!parent.exists) {
    // Nothing is looked up below a missing directory. The parent's `made` is passed down, which
    // lets FreeSpace climb out of a path that lies under a directory of the run.
    result = {JoinAbsolute(parent.key, name), false, parent.made};
    return result;
  }
  Place place = LookUp(parent, name);
  if (place.state == State::kNode) {
    const Node& node = *place.entry->node;
    // A directory counts as made only without an origin. A real one that was adopted, say for a
    // new time, must go on showing its real entries.
    result = {place.Path(), node.directory, node.directory && node.origin.empty()};
  } else if (place.state == State::kNone) {
    result = {place.Path(), false, parent.made};
  } else {
    ResolveName(&place);
    FileInfo info;
    result = {place.Path(), target().Stat(place.Path(), &info).ok() && info.is_directory(), false};
  }
  // Missing directories are not cached, so one created later is found. MakeDirectory and
  // RemoveDirectory clear the cache, since either may change what the paths below them mean.
  if (result.exists) dir_cache_[absolute] = result;
  return result;
}

// Finds which side holds `name`. An exact entry of the overlay comes first, then the real name in
// its letter case on disk, then another letter case among the overlay's files. kMaybeReal leaves
// the question of existence to the caller's own call on the real file, and p.name may come back in
// a different case than it was asked for.
OverlayEnv::Place OverlayEnv::LookUp(const DirPlace& dir, const std::string& name) {
  Place p;
  p.dir = dir;
  p.name = name;
  Dir* rec = FindDir(dir.key);
  if (rec == nullptr) {
    // Nothing of the overlay in the directory: the real files answer.
    p.state = dir.made ? State::kNone : State::kMaybeReal;
    // The letter case on disk has not been looked up. ResolveName does that when the name is
    // needed as a key; a plain read or Stat can do without.
    p.unresolved = true;
    return p;
  }
  // Another letter case of `name` among the overlay's files.
  auto overlay_variant = [&](const std::string& except) -> Entry* {
    auto it = rec->folded.find(AsciiToLower(name));
    if (it == rec->folded.end()) return nullptr;
    for (const std::string& n : it->second) {
      if (n == except) continue;
      Entry& e = rec->entries[n];
      // Entries without a node are removals and cannot be the file that is looked for.
      if (e.node != nullptr) {
        p.name = n;
        return &e;
      }
    }
    return nullptr;
  };
  // The real entry of this exact name is removed: another letter case of it
  // may still be there, in the overlay or on disk.
  auto after_removal = [&](const std::string& removed) {
    // A variant in the overlay is preferred. Failing that, the place is set to the removal itself,
    // and the real directory is searched for a variant that is still visible.
    if (Entry* e = overlay_variant(removed)) {
      p.entry = e;
      p.state = State::kNode;
      return;
    }
    p.state = State::kNone;
    p.name = removed;
    p.entry = &rec->entries[removed];
    if (dir.made) return;
    std::vector<std::string> names;
    if (!target().ListNames(dir.key, name, &names).ok()) return;
    for (const std::string& n : names) {
      auto it = rec->entries.find(n);
      if (it != rec->entries.end()) continue;  // removed, or the overlay's own
      // ListNames takes a pattern, so a name with wildcard characters in it can bring back
      // unrelated files. With "README" removed and "ReadMe" still on disk, this check accepts
      // "ReadMe".
      if (!EqualsIgnoreCase(n, name)) continue;
      p.name = n;
      p.entry = nullptr;
      p.state = State::kReal;
      return;
    }
  };
  if (auto it = rec->entries.find(name); it != rec->entries.end()) {
    // An entry without a node hides the real file of this exact name, so the search goes on among
    // the other letter cases.
    if (it->second.node != nullptr) {
      p.entry = &it->second;
      p.state = State::kNode;
    } else {
      after_removal(name);
    }
    return p;
  }
  if (dir.made) {
    // The run made this directory, so the real disk is not asked, even if a removed directory of
    // the same name still lies there.
    if (Entry* e = overlay_variant("")) {
      p.entry = e;
      p.state = State::kNode;
    }
    return p;
  }
  // The real name in its letter case on disk.
  const std::string on_disk = LastName(target().ResolvePath(JoinAbsolute(dir.key, name)));
  // The disk has the name in another letter case, and that spelling may have an entry of its own:
  // changed, moved away or removed. The entry then decides, not the file on disk.
  if (on_disk != name && !on_disk.empty()) {
    if (auto it = rec->entries.find(on_disk); it != rec->entries.end()) {
      if (it->second.node != nullptr) {
        p.name = on_disk;
        p.entry = &it->second;
        p.state = State::kNode;
      } else {
        after_removal(on_disk);
      }
      return p;
    }
    p.name = on_disk;
    p.state = State::kReal;
    return p;
  }
  // Not on disk in another case; the overlay may hold one.
  if (rec->folded.count(AsciiToLower(name)) != 0) {
    // on_disk equals `name` both when the file is there and when nothing was found, so a Stat has
    // to tell. It is spent only where the overlay has an entry that could answer instead.
    FileInfo info;
    if (!target().Stat(JoinAbsolute(dir.key, name), &info).ok()) {
      if (Entry* e = overlay_variant("")) {
        p.entry = e;
        p.state = State::kNode;
        return p;
      }
      p.state = State::kNone;
      return p;
    }
    p.state = State::kReal;
    return p;
  }
  p.state = State::kMaybeReal;
  return p;
}

OverlayEnv::Place OverlayEnv::Locate(std::string_view path) {
  // A scan names thousands of files of one directory: the directory part
  // as written is made absolute once.
  const std::string_view name_part = FileNamePart(path);
  const std::string_view raw_dir = path.substr(0, path.size() - name_part.size());
  std::string directory;
  std::string name;
  // A path that ends in a separator, "." or ".." does not name its last component directly, so it
  // is made absolute as a whole. The cache of directory parts is keyed by their text and holds as
  // long as cwd_ stays the same.
  if (!raw_dir.empty() && !name_part.empty() && name_part != "." && name_part != "..") {
    auto it = raw_dirs_.find(raw_dir);
    if (it == raw_dirs_.end())
      it = raw_dirs_.emplace(std::string(raw_dir), Absolute(raw_dir)).first;
    directory = it->second;
    name = name_part;
  } else {
    const std::string absolute = Absolute(path);
    if (absolute == "/") {
      Place p;
      // The root has no parent and no name. Callers have to test `root` before they use the entry
      // or the name.
      p.root = true;
      p.dir = {"/", true, false};
      p.state = State::kReal;
      return p;
    }
    directory = ParentKey(absolute);
    name = LastName(absolute);
  }
  const DirPlace dir = ResolveDirectory(directory);
  Place p;
  if (!dir.exists) {
    p.dir = dir;
    p.name = name;
    // The state alone would read as a missing file, so callers test dir.exists first to answer 3
    // instead of 2.
    p.state = State::kNone;
  } else {
    p = LookUp(dir, name);
  }
  // LookUp may have put the stored letter case into p.name. The name as given is kept apart,
  // because new and renamed files take that one.
  p.written = name;
  return p;
}

// True for an entry that hides a real name. The answer becomes over_real of whatever is put there
// next, so that removing it later hides the real file again instead of bringing it back.
bool OverlayEnv::RemovedThere(const DirPlace& dir, const std::string& name) {
  Dir* rec = FindDir(dir.key);
  if (rec == nullptr) return false;
  auto it = rec->entries.find(name);
  return it != rec->entries.end() && it->second.node == nullptr;
}

// Settles a kMaybeReal place as kReal or kNone and fills `info`. It answers false for a node as
// well, without touching `info`, so callers look at kNode first.
bool OverlayEnv::RealExists(Place* place, FileInfo* info) {
  if (place->state != State::kReal && place->state != State::kMaybeReal) return false;
  if (!target().Stat(place->Path(), info).ok()) {
    place->state = State::kNone;
    return false;
  }
  ResolveName(place);
  place->state = State::kReal;
  return true;
}

void OverlayEnv::ResolveName(Place* place) {
  if (!place->unresolved) return;
  // Cleared before the lookup, so the real name is asked for once per place. The entry must carry
  // the name as on disk: with "readme" noted for a real "README", ListMerged would show both.
  place->unresolved = false;
  std::string on_disk = LastName(target().ResolvePath(place->Path()));
  if (!on_disk.empty()) place->name = on_disk;
}

// ---- Nodes ----

const DirectoryAccess& OverlayEnv::OwnAccess() {
  // Asked once, of the current directory, for the user the run has and whether it is root. If the
  // call fails, the default values are kept for the rest of the run.
  if (!own_access_) {
    DirectoryAccess access;
    (void)target().AccessOf(cwd_, &access);
    own_access_ = access;
  }
  return *own_access_;
}

const DirectoryAccess& OverlayEnv::AccessFor(const DirPlace& dir) {
  auto it = access_cache_.find(dir.key);
  if (it != access_cache_.end()) return it->second;
  DirectoryAccess access;
  // A directory the run made has nothing on disk to ask, so it is writable and belongs to the run.
  // The answers are cached by path, and MakeDirectory and RemoveDirectory drop the one for theirs.
  if (dir.made) {
    const DirectoryAccess& own = OwnAccess();
    access.writable = true;
    access.owner = own.user;
    access.user = own.user;
    access.root = own.root;
  } else if (!target().AccessOf(dir.key, &access).ok()) {
    access = {};
  }
  return access_cache_.emplace(dir.key, access).first->second;
}

std::shared_ptr<OverlayEnv::Node> OverlayEnv::NewFile(const DirPlace& dir) {
  auto node = std::make_shared<Node>();
  // There is no real content to read, so the node counts as written from the start.
  node->materialized = true;
  // The number, not the path, identifies the file, so its locks stay with it when it is renamed.
  node->identity = "new:" + std::to_string(next_id_++);
  const DirectoryAccess& own = OwnAccess();
  node->info.regular = true;
  node->info.mode = kNewFileMode;
  node->info.uid = own.user;
  FileInfo dir_info;
  // The group comes from the real directory the file is made in; below a directory of the run it
  // keeps its default.
  if (!dir.made && target().Stat(dir.key, &dir_info).ok()) node->info.gid = dir_info.gid;
  SetTimes(&node->info, NowNs(), true);
  return node;
}

std::shared_ptr<OverlayEnv::Node> OverlayEnv::Adopt(Place* place, const FileInfo& info,
                                                    bool detached) {
  // Must come before Path() is used: the origin, the identity and the entry's key all need the
  // name as on disk.
  ResolveName(place);
  auto node = std::make_shared<Node>();
  node->directory = info.is_directory();
  node->origin = place->Path();
  node->identity = "real:" + node->origin;
  node->info = info;
  // A detached node gets no entry. MoveEntry puts it under a new name itself, and BecomeNode uses
  // it for a file that has lost its name.
  if (!detached) {
    // Marked as lying over a real file, so a later removal leaves an entry without a node. Erasing
    // it would let the real file show through again.
    PutEntry(DirFor(place->dir.key, place->dir.made), place->name, Entry{node, true});
    place->entry = &FindDir(place->dir.key)->entries[place->name];
    place->state = State::kNode;
  }
  return node;
}

bool OverlayEnv::ReadReal(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<File> in;
  OpenOptions read;
  if (!target().Open(path, read, &in).ok()) return false;
  char buffer[32768];
  for (;;) {
    size_t got = 0;
    if (!in->Read(buffer, sizeof buffer, &got).ok()) return false;
    bytes->append(buffer, got);
    // A read shorter than the buffer marks the end: 40,000 bytes arrive as 32,768 and 7,232. A
    // file of exactly 32,768 takes one more read, which brings 0.
    if (got < sizeof buffer) break;
  }
  (void)in->Close();
  return true;
}

void OverlayEnv::Materialize(Node& node) {
  // Reading the real file again would overwrite what the run has written since.
  if (node.materialized) return;
  node.materialized = true;
  // A real file that cannot be read any more is written from nothing.
  (void)ReadReal(node.origin, &node.bytes);
}

// Builds what Stat and the listings report. The attributes are worked out anew from the mode and
// the name: ".rc" with mode 0444 is archive, read-only and hidden. The name is passed in because
// the node does not know the entry it stands under.
FileInfo OverlayEnv::InfoOf(const Node& node, std::string_view name) const {
  FileInfo info = node.info;
  if (node.materialized) info.size = node.bytes.size();
  if (node.directory) info.size = 0;
  std::uint8_t a = node.directory ? kAttrDirectory : kAttrArchive;
  if ((info.mode & kOwnerWrite) == 0) a |= kAttrReadOnly;
  if (!name.empty() && name.front() == '.') a |= kAttrHidden;
  info.attributes = a;
  info.regular = !node.directory;
  return info;
}

void OverlayEnv::TakeAway(const Place& place) {
  Dir* rec = FindDir(place.dir.key);
  // Without a record nothing is noted and a real file would stay visible, so callers call DirFor
  // first.
  if (rec == nullptr) return;
  auto it = rec->entries.find(place.name);
  if (it == rec->entries.end()) {
    // A real entry not noted yet.
    PutEntry(*rec, place.name, Entry{nullptr, true});
    return;
  }
  // Something real lies beneath, so the entry stays and hides it. An entry with nothing real
  // beneath it is erased outright.
  if (it->second.over_real) {
    it->second.node = nullptr;
  } else {
    EraseEntry(*rec, place.name);
  }
}

// ---- The run's own locks ----

void OverlayEnv::NoteHeld(const std::string& path) {
  if (std::find(held_by_others_.begin(), held_by_others_.end(), path) == held_by_others_.end())
    held_by_others_.push_back(path);
}

OsResult OverlayEnv::TakeShare(const std::string& identity, const std::string& real_path,
                               bool exclusive) {
  ShareLocks& held = share_locks_[identity];
  // An exclusive lock stands alone, while shared ones may gather. With two shared locks held, a
  // third shared one is granted and an exclusive one gets code 32.
  if (held.exclusive > 0 || (exclusive && held.shared > 0))
    return OsResult::Error(kErrSharingViolation);
  if (!real_path.empty()) {
    // The run's own locks were checked above; this asks about those of other programs. The real
    // lock is tested and not taken, and the count below is the record of it.
    OsResult r = target().TestLock(real_path, exclusive);
    if (!r.ok()) {
      if (r.code == kErrSharingViolation) NoteHeld(real_path);
      return r;
    }
  }
  ++(exclusive ? held.exclusive : held.shared);
  return OsResult::Ok();
}

void OverlayEnv::ReleaseShare(const std::string& identity, bool exclusive) {
  auto it = share_locks_.find(identity);
  if (it == share_locks_.end()) return;
  int& count = exclusive ? it->second.exclusive : it->second.shared;
  // The two counts go down separately, and the record goes once both are 0.
  if (count > 0) --count;
  if (it->second.exclusive == 0 && it->second.shared == 0) share_locks_.erase(it);
}

OsResult OverlayEnv::TakeRange(const OverlayFile* owner, const std::string& identity,
                               std::uint64_t offset, std::uint64_t length, bool write,
                               bool test_only) {
  std::vector<RangeLock>& ranges = range_locks_[identity];
  for (const RangeLock& r : ranges) {
    // A handle does not conflict with its own ranges, and two ranges taken for reading may
    // overlap.
    if (r.owner == owner || (!r.write && !write)) continue;
    // Both ranges exclude their end. With 0 to 10 held, a request at 10 is free because 10 < 10
    // fails, while one at 9 with length 2 is refused.
    if (offset < r.offset + r.length && r.offset < offset + length)
      return OsResult::Error(kErrLockViolation);
  }
  if (!test_only) ranges.push_back({owner, offset, length, write});
  return OsResult::Ok();
}

void OverlayEnv::ReleaseRanges(const OverlayFile* owner, const std::string& identity,
                               std::optional<std::pair<std::uint64_t, std::uint64_t>> range) {
  auto it = range_locks_.find(identity);
  if (it == range_locks_.end()) return;
  std::erase_if(it->second, [&](const RangeLock& r) {
    // One range is released only by the offset and length it was taken with; a part of it matches
    // nothing. Without a range, all that the owner holds goes, which is what Close asks for.
    return r.owner == owner && (!range || (r.offset == range->first && r.length == range->second));
  });
  if (it->second.empty()) range_locks_.erase(it);
}

// ---- Files ----

OsResult OverlayEnv::Open(std::string_view path, const OpenOptions& options,
                          std::unique_ptr<File>* file) {
  // Emptied first, so a failed open leaves no older file in the caller's hand.
  file->reset();
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  switch (p.state) {
    case State::kNode:
      return OpenNode(p, options, file);
    case State::kReal:
    case State::kMaybeReal:
      return OpenReal(p, options, file);
    case State::kNone:
      break;
  }
  // Nothing has this name in any letter case. Opening an existing file fails, and the other
  // dispositions create one.
  if (options.disposition == Disposition::kOpenExisting) return OsResult::Error(kErrFileNotFound);
  return CreateNode(p, options, file);
}

OsResult OverlayEnv::OpenNode(Place& p, const OpenOptions& options, std::unique_ptr<File>* file) {
  // A copy of the shared pointer: the open file keeps the node alive even if its entry is removed
  // or replaced meanwhile.
  std::shared_ptr<Node> node = p.entry->node;
  if (options.disposition == Disposition::kCreateNew) return OsResult::Error(kErrFileExists);
  if (node->directory) return OsResult::Error(kErrAccessDenied);
  const bool writes = Writes(options);
  // The owner's write bit is tested without regard to root, so a read-only file refuses writing
  // for each user.
  if (writes && (node->info.mode & kOwnerWrite) == 0) return OsResult::Error(kErrAccessDenied);
  if (options.lock != ShareLock::kNone) {
    // An adopted file is also tested against locks on its origin, which stays the same path after
    // a rename in the overlay.
    const bool real = node->identity.starts_with("real:");
    OsResult r = TakeShare(node->identity, real ? node->origin : std::string(),
                           options.lock == ShareLock::kExclusive);
    if (!r.ok()) return r;
  }
  if (options.disposition == Disposition::kCreateOrTruncate) {
    // Emptied after the lock was granted, so a refused open leaves the content alone. Marking the
    // node as written keeps the old real bytes from being read in later.
    node->materialized = true;
    node->bytes.clear();
    SetTimes(&node->info, NowNs(), true);
  }
  *file = std::make_unique<OverlayFile>(*this, node, nullptr, p.Path(), options,
                                        InfoOf(*node, p.name), node->identity);
  return OsResult::Ok();
}

OsResult OverlayEnv::OpenReal(Place& p, const OpenOptions& options, std::unique_ptr<File>* file) {
  const bool exclusive = options.lock == ShareLock::kExclusive;
  if (!Writes(options)) {
    // Only read: the real file itself, its lock tested and kept among the
    // run's own.
    OpenOptions read = options;
    read.lock = ShareLock::kNone;
    std::unique_ptr<File> real;
    OsResult r = target().Open(p.Path(), read, &real);
    if (!r.ok()) return r;
    std::string identity;
    if (options.lock != ShareLock::kNone) {
      // Needed for the identity to be the one Adopt would build. Otherwise "readme" and "README"
      // would count as two files and their locks would not meet.
      ResolveName(&p);
      identity = "real:" + p.Path();
      r = TakeShare(identity, p.Path(), exclusive);
      if (!r.ok()) return r;
    }
    FileInfo opened;
    // The open handle's own information is preferred, since the path may have come to mean another
    // file by now.
    if (!real->OpenedAs(&opened)) (void)target().Stat(p.Path(), &opened);
    *file = std::make_unique<OverlayFile>(*this, nullptr, std::move(real), p.Path(), options,
                                          opened, identity);
    return OsResult::Ok();
  }
  FileInfo info;
  // The place may be just kMaybeReal. If the Stat finds nothing, the open goes on as for a missing
  // file.
  if (!RealExists(&p, &info)) {
    if (options.disposition == Disposition::kOpenExisting) return OsResult::Error(kErrFileNotFound);
    return CreateNode(p, options, file);
  }
  // Written: whatever the open would meet on the real file (read-only, no
  // permission, no plain file, another program's lock) fails it here too.
  OpenOptions without_lock = options;
  without_lock.lock = ShareLock::kNone;
  OsResult r = target().TestOpen(p.Path(), without_lock);
  if (!r.ok()) return r;
  // The content is not copied yet. Should OpenNode refuse the lock, the node stays behind
  // unaltered, and Changes passes over such a node.
  Adopt(&p, info);
  return OpenNode(p, options, file);
}

OsResult OverlayEnv::CreateNode(Place& p, const OpenOptions& options, std::unique_ptr<File>* file) {
  if (!AccessFor(p.dir).writable) return OsResult::Error(kErrAccessDenied);
  std::shared_ptr<Node> node = NewFile(p.dir);
  // Made under the name as written, as the real open would make it.
  p.name = p.written;
  // Asked before PutEntry, which overwrites the entry that notes the removal.
  const bool over_real = RemovedThere(p.dir, p.name);
  Dir& rec = DirFor(p.dir.key, p.dir.made);
  PutEntry(rec, p.name, Entry{node, over_real});
  p.entry = &rec.entries[p.name];
  p.state = State::kNode;
  OpenOptions opened = options;
  // The entry is in place by now, so OpenNode would refuse kCreateNew as an existing file.
  opened.disposition = Disposition::kOpenExisting;
  return OpenNode(p, opened, file);
}

// Goes through the same cases as Open and gives its codes, but makes no node, takes no lock and
// changes no content.
OsResult OverlayEnv::TestOpen(std::string_view path, const OpenOptions& options) {
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  if (p.state == State::kNode) {
    const Node& node = *p.entry->node;
    if (options.disposition == Disposition::kCreateNew) return OsResult::Error(kErrFileExists);
    if (node.directory || (Writes(options) && (node.info.mode & kOwnerWrite) == 0))
      return OsResult::Error(kErrAccessDenied);
    if (options.lock == ShareLock::kNone) return OsResult::Ok();
    return TestLock(path, options.lock == ShareLock::kExclusive);
  }
  if (p.state == State::kNone) {
    if (options.disposition == Disposition::kOpenExisting) return OsResult::Error(kErrFileNotFound);
    // The file would have to be created, so what counts is whether its directory can be written
    // to.
    return AccessFor(p.dir).writable ? OsResult::Ok() : OsResult::Error(kErrAccessDenied);
  }
  OsResult r = target().TestOpen(p.Path(), options);
  if (r.code == kErrSharingViolation) NoteHeld(p.Path());
  return r;
}

OsResult OverlayEnv::TestLock(std::string_view path, bool exclusive) {
  Place p = Locate(path);
  if (!p.root && !p.dir.exists) return OsResult::Error(kErrPathNotFound);
  bool directory = true;
  std::string real;  // the real file or directory whose locks count too
  std::string identity;
  if (p.state == State::kNode) {
    const Node& node = *p.entry->node;
    directory = node.directory;
    real = node.origin;
    // These strings must be the same as those under which OpenNode, OpenReal and LockDirectory
    // take their locks, or a held lock would not be seen.
    identity = directory ? "dir:" + p.Path() : node.identity;
  } else {
    FileInfo info;
    if (!p.root && !RealExists(&p, &info)) return OsResult::Error(kErrFileNotFound);
    directory = p.root || info.is_directory();
    real = p.Path();
    identity = (directory ? "dir:" : "real:") + real;
  }
  // find is used so that a test leaves no empty record behind.
  auto it = share_locks_.find(identity);
  if (it != share_locks_.end() &&
      (it->second.exclusive > 0 || (exclusive && it->second.shared > 0)))
    return OsResult::Error(kErrSharingViolation);
  // What the run itself made has no real counterpart that another program could have locked.
  if (real.empty()) return OsResult::Ok();
  OsResult r = target().TestLock(real, exclusive);
  if (r.code == kErrSharingViolation) NoteHeld(real);
  return r;
}

OsResult OverlayEnv::Remove(std::string_view path) {
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  OsResult r = TestRemove(path);
  if (!r.ok()) return r;
  FileInfo info;
  if (p.state != State::kNode && !RealExists(&p, &info)) return OsResult::Error(kErrFileNotFound);
  // Makes sure there is a record for TakeAway to write in. A handle still open keeps its node and
  // can go on using it.
  DirFor(p.dir.key, p.dir.made);
  TakeAway(p);
  return OsResult::Ok();
}

OsResult OverlayEnv::TestRemove(std::string_view path) {
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  if (p.state == State::kNode) {
    const Node& node = *p.entry->node;
    if (node.directory || (node.info.mode & kOwnerWrite) == 0)
      return OsResult::Error(kErrAccessDenied);
    // The file may be writable and still not removable: the directory's access and the file's
    // owner decide, as they do on disk.
    const DirectoryAccess& access = AccessFor(p.dir);
    FileInfo info = node.info;
    info.immutable = false;
    if (!access.MayRemove(info)) return OsResult::Error(kErrAccessDenied);
    return OsResult::Ok();
  }
  if (p.state == State::kNone) return OsResult::Error(kErrFileNotFound);
  // For a file the overlay has not touched, the real Env says whether the removal would succeed,
  // without doing it.
  return target().TestRemove(p.Path());
}

// Finds both ends of a rename and reports errors of the source before those of the target. `info`
// is filled only for a source that is still a real file; for a node the caller uses the node.
// Whether the target may exist is left to the two callers.
OsResult OverlayEnv::RenamePlaces(std::string_view from, std::string_view to, Place* source,
                                  FileInfo* info, Place* target) {
  *source = Locate(from);
  if (source->root) return OsResult::Error(kErrAccessDenied);
  if (!source->dir.exists) return OsResult::Error(kErrPathNotFound);
  if (source->state != State::kNode && !RealExists(source, info))
    return OsResult::Error(kErrFileNotFound);
  *target = Locate(to);
  if (!target->dir.exists) return OsResult::Error(kErrPathNotFound);
  return OsResult::Ok();
}

OsResult OverlayEnv::MoveEntry(Place& source, const FileInfo& info, const Place& target,
                               bool over_real) {
  const bool directory =
      source.state == State::kNode ? source.entry->node->directory : info.is_directory();
  // Directories are never renamed by this program; the overlay keeps them
  // where they are rather than move what lies below them.
  if (directory) return OsResult::Error(kErrAccessDenied);
  if (!AccessFor(source.dir).writable || !AccessFor(target.dir).writable)
    return OsResult::Error(kErrAccessDenied);
  // Held in a local pointer, because TakeAway drops the one in the source entry. A real source is
  // adopted detached: its old name needs a removal, not a node.
  std::shared_ptr<Node> node =
      source.state == State::kNode ? source.entry->node : Adopt(&source, info, true);
  DirFor(source.dir.key, source.dir.made);
  TakeAway(source);
  PutEntry(DirFor(target.dir.key, target.dir.made), target.name, Entry{node, over_real});
  // A rename leaves the modification time alone and moves only the change time.
  SetTimes(&node->info, NowNs(), false);
  return OsResult::Ok();
}

OsResult OverlayEnv::RenameNoReplace(std::string_view from, std::string_view to) {
  Place source;
  FileInfo info;
  Place target;
  if (OsResult r = RenamePlaces(from, to, &source, &info, &target); !r.ok()) return r;
  FileInfo target_info;
  const bool taken = target.state == State::kNode || RealExists(&target, &target_info);
  // Only a change of letter case of the same entry may rename onto a name
  // that "exists".
  if (taken && (source.dir.key != target.dir.key || target.name != source.name))
    return OsResult::Error(kErrFileExists);
  // The entry already has exactly this name, so there is nothing to do.
  if (taken && target.written == source.name) return OsResult::Ok();
  // For "readme" renamed to "README", the lookup found "readme" as the target; the new entry has
  // to take the name as written. The old name is then noted as removed or erased.
  target.name = target.written;
  return MoveEntry(source, info, target, RemovedThere(target.dir, target.name));
}

// The target must exist already, and the moved file takes over its name in the letter case it has
// there, not as the caller wrote it.
OsResult OverlayEnv::RenameReplace(std::string_view from, std::string_view to) {
  Place source;
  FileInfo info;
  Place target;
  if (OsResult r = RenamePlaces(from, to, &source, &info, &target); !r.ok()) return r;
  FileInfo target_info;
  if (target.state != State::kNode && !RealExists(&target, &target_info))
    return OsResult::Error(kErrFileNotFound);
  const bool target_is_directory =
      target.state == State::kNode ? target.entry->node->directory : target_info.is_directory();
  if (target_is_directory) return OsResult::Error(kErrAccessDenied);
  // Going on would take the file away and put it back over itself, with a new change time and
  // nothing else gained.
  if (source.Path() == target.Path()) return OsResult::Ok();
  // True when a real file lies under the target, directly or beneath a node. Without it, removing
  // the moved file later would bring the replaced one back into view.
  const bool over_real = target.state != State::kNode || target.entry->over_real;
  return MoveEntry(source, info, target, over_real);
}

// ---- Directories ----

OsResult OverlayEnv::MakeDirectory(std::string_view path) {
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrFileExists);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  FileInfo info;
  if (p.state == State::kNode || RealExists(&p, &info)) return OsResult::Error(kErrFileExists);
  if (!AccessFor(p.dir).writable) return OsResult::Error(kErrAccessDenied);
  auto node = std::make_shared<Node>();
  node->directory = true;
  node->materialized = true;
  node->info.mode = kNewDirectoryMode;
  node->info.uid = OwnAccess().user;
  SetTimes(&node->info, NowNs(), true);
  p.name = p.written;
  const bool over_real = RemovedThere(p.dir, p.name);
  PutEntry(DirFor(p.dir.key, p.dir.made), p.name, Entry{node, over_real});
  // Made over a removed real directory, the new one still holds none of
  // its entries: the removals noted in it stay.
  DirFor(p.Path(), true).made = true;
  // Paths through this name may have been resolved before, when a real directory of the name was
  // still there.
  dir_cache_.clear();
  // A removed real directory of this name may have left its access here, which does not hold for
  // the new one.
  access_cache_.erase(p.Path());
  return OsResult::Ok();
}

OsResult OverlayEnv::RemoveDirectory(std::string_view path) {
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  FileInfo info;
  bool directory = false;
  if (p.state == State::kNode) {
    directory = p.entry->node->directory;
  } else if (RealExists(&p, &info)) {
    directory = info.is_directory();
  } else {
    return OsResult::Error(kErrFileNotFound);
  }
  if (!directory) return OsResult::Error(kErrPathNotFound);
  std::vector<std::string> names;
  // Asks for the merged view, so names the run has removed do not count. A real directory that the
  // run has emptied can therefore be removed here.
  OsResult r = ListNames(p.Path(), "*", &names);
  if (!r.ok()) return r;
  if (!names.empty()) return OsResult::Error(kErrAccessDenied);
  if (!AccessFor(p.dir).writable) return OsResult::Error(kErrAccessDenied);
  DirFor(p.dir.key, p.dir.made);
  TakeAway(p);
  // The directory's own record goes with it. If it was a real one, the entry in its parent now
  // hides it and all that lies below.
  dirs_.erase(p.Path());
  dir_cache_.clear();
  access_cache_.erase(p.Path());
  return OsResult::Ok();
}

OsResult OverlayEnv::AccessOf(std::string_view directory, DirectoryAccess* access) {
  const DirPlace dir = ResolveDirectory(Absolute(directory));
  if (!dir.exists) return OsResult::Error(kErrPathNotFound);
  // A real directory is asked anew on each call; the cached answers serve the overlay's own
  // checks.
  if (!dir.made) return target().AccessOf(dir.key, access);
  *access = AccessFor(dir);
  return OsResult::Ok();
}

OsResult OverlayEnv::LockDirectory(std::string_view directory, bool exclusive,
                                   std::unique_ptr<File>* lock) {
  lock->reset();
  const DirPlace dir = ResolveDirectory(Absolute(directory));
  if (!dir.exists) {
    // Tells a missing directory (2) from one whose parent is missing too (3).
    const bool parent = ResolveDirectory(ParentKey(Absolute(directory))).exists;
    return OsResult::Error(parent ? kErrFileNotFound : kErrPathNotFound);
  }
  const std::string identity = "dir:" + dir.key;
  // An empty real path makes TakeShare skip the test on disk, where a directory of the run does
  // not exist.
  OsResult r = TakeShare(identity, dir.made ? std::string() : dir.key, exclusive);
  if (!r.ok()) return r;
  *lock = std::make_unique<OverlayDirectoryLock>(*this, identity, exclusive);
  return OsResult::Ok();
}

OsResult OverlayEnv::SyncDirectory(std::string_view path) {
  // There is nothing to write out, so only the existence of the directory is checked.
  const DirPlace dir = ResolveDirectory(Absolute(path));
  return dir.exists ? OsResult::Ok() : OsResult::Error(kErrPathNotFound);
}

OsResult OverlayEnv::Stat(std::string_view path, FileInfo* info) {
  *info = FileInfo();
  Place p = Locate(path);
  if (p.root) return target().Stat("/", info);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  switch (p.state) {
    case State::kNode:
      *info = InfoOf(*p.entry->node, p.name);
      return OsResult::Ok();
    case State::kNone:
      return OsResult::Error(kErrFileNotFound);
    case State::kReal:
    case State::kMaybeReal:
      break;
  }
  // Also reached for kMaybeReal, where this call is the test for existence and its error is the
  // answer.
  return target().Stat(p.Path(), info);
}

// Serves the three listing calls. `names` chooses the form of the answer: when it is set only
// names are gathered, and otherwise `entries` must be set. No pattern means everything.
OsResult OverlayEnv::ListMerged(std::string_view directory,
                                const std::optional<std::string_view>& pattern,
                                std::vector<DirEntry>* entries, std::vector<std::string>* names) {
  const DirPlace dir = ResolveDirectory(Absolute(directory));
  if (!dir.exists) {
    if (entries != nullptr) entries->clear();
    if (names != nullptr) names->clear();
    return OsResult::Error(kErrPathNotFound);
  }
  Dir* rec = FindDir(dir.key);
  // The overlay holds nothing in this directory, so the real listing is already the full answer.
  if (rec == nullptr) {
    if (names != nullptr) return target().ListNames(dir.key, pattern.value_or("*"), names);
    if (pattern) return target().ListMatching(dir.key, *pattern, entries);
    return target().List(dir.key, entries);
  }
  auto wanted = [&](const std::string& name) { return !pattern || WildcardMatch(*pattern, name); };
  if (names != nullptr) {
    names->clear();
    if (!dir.made) {
      OsResult r = target().ListNames(dir.key, pattern.value_or("*"), names);
      if (!r.ok()) return r;
      // Each name with an entry is taken out, whether removed or replaced, and the loop below adds
      // back those that have a node. So no name comes twice.
      std::erase_if(*names, [&](const std::string& n) { return rec->entries.count(n) != 0; });
    }
    for (const auto& [name, entry] : rec->entries)
      if (entry.node != nullptr && wanted(name)) names->push_back(name);
    // The overlay's names were added at the end, and the callers rely on byte order.
    std::sort(names->begin(), names->end());
    return OsResult::Ok();
  }
  entries->clear();
  if (!dir.made) {
    OsResult r = pattern ? target().ListMatching(dir.key, *pattern, entries)
                         : target().List(dir.key, entries);
    if (!r.ok()) return r;
    // As for the names: the overlay's version replaces the real one, with size, times and
    // attributes from InfoOf.
    std::erase_if(*entries, [&](const DirEntry& e) { return rec->entries.count(e.name) != 0; });
  }
  for (const auto& [name, entry] : rec->entries)
    if (entry.node != nullptr && wanted(name))
      entries->push_back(DirEntry{name, InfoOf(*entry.node, name)});
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return OsResult::Ok();
}

OsResult OverlayEnv::List(std::string_view directory, std::vector<DirEntry>* entries) {
  return ListMerged(directory, std::nullopt, entries, nullptr);
}

OsResult OverlayEnv::ListMatching(std::string_view directory, std::string_view pattern,
                                  std::vector<DirEntry>* entries) {
  return ListMerged(directory, pattern, entries, nullptr);
}

OsResult OverlayEnv::ListNames(std::string_view directory, std::string_view pattern,
                               std::vector<std::string>* names) {
  return ListMerged(directory, pattern, nullptr, names);
}

// ---- Attributes and times ----

OsResult OverlayEnv::ChangeNode(std::string_view path, bool directories_too, Node** node) {
  *node = nullptr;
  Place p = Locate(path);
  if (p.root) return OsResult::Error(kErrAccessDenied);
  if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
  if (p.state == State::kNode) {
    // Ok with *node still null means that there is nothing to change. Callers have to test for it
    // before they use the pointer.
    if (p.entry->node->directory && !directories_too) return OsResult::Ok();
    *node = p.entry->node.get();
    return OsResult::Ok();
  }
  FileInfo info;
  if (!RealExists(&p, &info)) return OsResult::Error(kErrFileNotFound);
  if (info.is_directory() && !directories_too) return OsResult::Ok();
  // Only the owner (or root) changes a file's mode or sets its times.
  const DirectoryAccess& own = OwnAccess();
  // The overlay applies the rule the system would, so the run meets the same refusal. The node
  // returned is owned by its entry and is good while that entry keeps it.
  if (!own.root && info.uid != own.user) return OsResult::Error(kErrAccessDenied);
  *node = Adopt(&p, info).get();
  return OsResult::Ok();
}

OsResult OverlayEnv::SetAttributes(std::string_view path, std::uint8_t attributes) {
  // Nothing changes when the bit is as asked: no node is made for it.
  FileInfo now;
  OsResult r = Stat(path, &now);
  if (!r.ok()) return r;
  if (now.is_directory()) return OsResult::Ok();
  const bool read_only = (attributes & kAttrReadOnly) != 0;
  // Setting read-only clears all three write bits, so 0644 becomes 0444. Clearing it gives back
  // the owner's bit alone, so 0444 becomes 0644 and 0664 does not return. The other attribute bits
  // asked for are ignored.
  std::uint32_t mode = read_only ? (now.mode & ~std::uint32_t{0222}) : (now.mode | kOwnerWrite);
  if (mode == now.mode) return OsResult::Ok();
  Node* node = nullptr;
  r = ChangeNode(path, /*directories_too=*/false, &node);
  if (!r.ok() || node == nullptr) return r;
  node->info.mode = mode;
  SetTimes(&node->info, NowNs(), false);
  return OsResult::Ok();
}

OsResult OverlayEnv::SetModTime(std::string_view path, std::int64_t mtime) {
  return SetModTimeNs(path, mtime, 0);
}

OsResult OverlayEnv::SetModTimeNs(std::string_view path, std::int64_t mtime,
                                  std::uint32_t nanoseconds) {
  Node* node = nullptr;
  OsResult r = ChangeNode(path, /*directories_too=*/true, &node);
  if (!r.ok() || node == nullptr) return r;
  node->info.mtime = mtime;
  node->info.mtime_ns = nanoseconds;
  // Only the change time is taken from the clock here; the modification time was set just above.
  SetTimes(&node->info, NowNs(), false);
  return OsResult::Ok();
}

OsResult OverlayEnv::MakeOwnerOnly(std::string_view path) {
  Node* node = nullptr;
  OsResult r = ChangeNode(path, /*directories_too=*/true, &node);
  if (!r.ok() || node == nullptr) return r;
  // Takes away what group and others may do: 0644 becomes 0600 and 0755 becomes 0700.
  node->info.mode &= 0700;
  SetTimes(&node->info, NowNs(), false);
  return OsResult::Ok();
}

OsResult OverlayEnv::OwnershipOf(std::string_view path, Ownership* ownership) {
  *ownership = Ownership();
  Place p = Locate(path);
  if (p.state != State::kNode) {
    if (!p.dir.exists) return OsResult::Error(kErrPathNotFound);
    if (p.state == State::kNone) return OsResult::Error(kErrFileNotFound);
    return target().OwnershipOf(p.Path(), ownership);
  }
  const Node& node = *p.entry->node;
  ownership->own = node.info.uid == OwnAccess().user;
  // Either write bit is enough: 0664 leaves 0020 and answers true, while 0644 leaves 0.
  ownership->others_write = (node.info.mode & kGroupOrOthersWrite) != 0;
  return OsResult::Ok();
}

bool OverlayEnv::CanWriteDirectory(std::string_view path) {
  const DirPlace dir = ResolveDirectory(Absolute(path));
  if (!dir.exists) return false;
  if (dir.made) return true;
  return target().CanWriteDirectory(dir.key);
}

OsResult OverlayEnv::FreeSpace(std::string_view path, std::uint64_t* bytes) {
  // A directory the run made lies on the file system of the nearest real one.
  std::string at = Absolute(path);
  for (;;) {
    const DirPlace dir = ResolveDirectory(at);
    // The loop climbs past directories the run made, or that would lie below one, until a real one
    // answers. It ends at the root at the latest, which exists and is not made.
    if (dir.exists && !dir.made) return target().FreeSpace(dir.key, bytes);
    // Missing and not under a directory of the run: the real Env gets the path as the caller wrote
    // it and gives its own answer.
    if (!dir.exists && !dir.made) return target().FreeSpace(path, bytes);
    at = ParentKey(at);
  }
}

std::string OverlayEnv::ResolvePath(std::string_view path) {
  Place p = Locate(path);
  if (p.root) return target().ResolvePath(path);
  // The overlay has no record for this directory, so the real Env finds the letter case.
  if (p.unresolved) return target().ResolvePath(path);
  std::string resolved = p.Path();
  // Named as it was given: relative to the current directory, and with the
  // trailing separator it had.
  const std::string given = PosixPath(path);
  // With cwd_ as "/home/u/", a given "MAIL/x" is resolved to "/home/u/mail/x" and returned as
  // "mail/x". A relative path that leads out of the current directory stays absolute.
  if ((given.empty() || given[0] != '/') && resolved.starts_with(cwd_))
    resolved = resolved.substr(cwd_.size());
  if (!given.empty() && given.back() == '/' && (resolved.empty() || resolved.back() != '/'))
    resolved.push_back('/');
  return resolved;
}

// ---- Programs and the fatal exit ----

OsResult OverlayEnv::Spawn(std::string_view program, const std::vector<std::string>& arguments,
                           const SpawnOptions& /*options*/, SpawnResult* result) {
  // The program is recorded and not run. `assumed` in the result tells the caller that its outcome
  // was not observed.
  programs_.push_back({std::string(program), arguments});
  *result = SpawnResult{};
  result->assumed = true;
  return OsResult::Ok();
}

// The call ends here and does not reach the real Env.
void OverlayEnv::SetFatalExitLog(File* /*log*/, const FatalLogLayout& /*layout*/) {}

void OverlayEnv::ConsoleWrite(std::string_view text) {
  // Console output does go out for real. The flag remembers whether the last text ended its line;
  // an empty text leaves it as it was.
  if (!text.empty()) console_line_start_ = text.back() == '\n';
  target().ConsoleWrite(text);
}

void OverlayEnv::HoldOnFatalExit(std::string_view /*path*/, bool /*held*/) {}

// ---- What changed ----

std::vector<OverlayEnv::Change> OverlayEnv::Changes() {
  // Real files that moved elsewhere in the overlay: reported as renamed
  // where they went, not as removed where they were.
  std::unordered_map<std::string, std::string> moved;
  // Maps each moved file's real path to its new one. It must be complete before the next loop,
  // which may meet the removal before the place the file went to.
  for (const auto& [key, dir] : dirs_)
    for (const auto& [name, entry] : dir.entries)
      if (entry.node != nullptr && !entry.node->directory && !entry.node->origin.empty() &&
          entry.node->origin != JoinAbsolute(key, name))
        moved[entry.node->origin] = JoinAbsolute(key, name);

  std::vector<Change> changes;
  for (const auto& [key, dir] : dirs_) {
    for (const auto& [name, entry] : dir.entries) {
      const std::string path = JoinAbsolute(key, name);
      // Filled by the Stat below if a real entry still lies under this one. A directory the run
      // made hides the whole real directory of its name, so nothing in it is compared.
      FileInfo real;
      const bool real_there = entry.over_real && !dir.made && target().Stat(path, &real).ok();
      if (entry.node == nullptr) {
        // Passed over when the real file has gone by itself or when the file appears elsewhere as
        // renamed.
        if (!real_there || moved.count(path) != 0) continue;
        Change c;
        c.kind = real.is_directory() ? Change::Kind::kDirectoryDeleted : Change::Kind::kDeleted;
        c.path = path;
        c.size_before = real.size;
        changes.push_back(std::move(c));
        continue;
      }
      const Node& node = *entry.node;
      const FileInfo left = InfoOf(node, name);
      if (node.directory) {
        Change c;
        c.path = path;
        // A directory made in place of a removed real one is not reported as created; it is
        // compared with the old one by mode and time.
        if (node.origin.empty() && !real_there) {
          c.kind = Change::Kind::kDirectoryCreated;
          changes.push_back(std::move(c));
        } else if (real_there && (left.mode != real.mode || left.mtime != real.mtime)) {
          c.kind = Change::Kind::kChanged;
          c.attributes = left.mode != real.mode;
          c.time = left.mtime != real.mtime;
          changes.push_back(std::move(c));
        }
        continue;
      }
      Change c;
      c.path = path;
      c.size_after = left.size;
      // What the file is compared with: the real file it came from, or the
      // real file of its name.
      std::string compared;
      FileInfo before;
      if (!node.origin.empty() && node.origin != path) {
        c.kind = Change::Kind::kRenamed;
        c.from = node.origin;
        // Says that the rename went over another real file, which is still on disk under the new
        // name.
        c.replaced = real_there;
        compared = node.origin;
        // The original has gone from disk meanwhile, so what the node recorded stands in for it.
        if (!target().Stat(compared, &before).ok()) before = node.info;
      } else if (real_there) {
        c.kind = Change::Kind::kChanged;
        compared = path;
        before = real;
      } else {
        c.kind = Change::Kind::kCreated;
        changes.push_back(std::move(c));
        continue;
      }
      c.size_before = before.size;
      if (node.materialized) {
        std::string old_bytes;
        // Compares the bytes themselves, so a file rewritten with the same content does not count
        // as changed in content. One that cannot be read for comparison does.
        c.content = !ReadReal(compared, &old_bytes) || old_bytes != node.bytes;
      } else {
        c.content = node.origin != compared;
      }
      c.time = left.ModifiedNs() != before.ModifiedNs();
      c.attributes = (left.mode & 07777) != (before.mode & 07777);
      // Drops files that were adopted but left as they were, for example opened for writing and
      // closed again. A rename is reported even with nothing else changed.
      if (c.kind == Change::Kind::kChanged && !c.content && !c.time && !c.attributes) continue;
      changes.push_back(std::move(c));
    }
  }
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.path < b.path; });
  return changes;
}

bool OverlayEnv::ReadLeft(std::string_view path, std::string* bytes) {
  bytes->clear();
  Place p = Locate(path);
  // A file the overlay has not touched is read from disk. Directories and missing names give false
  // with `bytes` empty.
  if (p.state != State::kNode) {
    FileInfo info;
    if (!RealExists(&p, &info) || info.is_directory()) return false;
  } else if (p.entry->node->directory) {
    return false;
  } else if (p.entry->node->materialized) {
    *bytes = p.entry->node->bytes;
    return true;
  }
  // An adopted file that was never written still has its content at its origin, which may differ
  // from the path asked for after a rename.
  return ReadReal(p.state == State::kNode ? p.entry->node->origin : p.Path(), bytes);
}

size_t OverlayEnv::entries() const {
  size_t n = 0;
  // Counts the entries that only hide a real name as well.
  for (const auto& [key, dir] : dirs_) n += dir.entries.size();
  return n;
}

std::uint64_t OverlayEnv::bytes_held() const {
  std::uint64_t n = 0;
  for (const auto& [key, dir] : dirs_)
    for (const auto& [name, entry] : dir.entries)
      if (entry.node != nullptr) n += entry.node->bytes.size();
  return n;
}

}  // namespace pelmar
