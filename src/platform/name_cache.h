// The directory listings behind case-insensitive name resolution. A listing
// is kept per directory (by device and inode) and is valid while the
// directory's modification and change times are those seen when it was read;
// the Env's own creates, renames and deletes update it in place, so a scan
// that resolves every file of a large directory reads it once.
//
// A listing read in the same clock tick as the directory's last change may
// miss an entry another program adds later in that tick (the time would not
// move), so such a "racy" listing is read once more when the tick is over.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmar {

class NameCache {
 public:
  enum class Found { kExact, kOtherCase, kMissing };

  // `max_directories` listings are kept; the least recently used goes first.
  explicit NameCache(size_t max_directories = 256, size_t max_names = 4'000'000);

  // True when a valid listing of the directory (stat in `dir`) is held.
  bool HasValid(const struct stat& dir);

  // Looks `name` up in the directory `path` (stat in `dir`), reading the
  // directory when no valid listing is held. *on_disk is the exact name, or
  // the first in byte order of those equal ignoring case, or `name` when
  // nothing matches. False (errno set) when the directory cannot be read.
  bool Lookup(const std::string& path, const struct stat& dir, std::string_view name, Found* found,
              std::string* on_disk);

  // Calls `visit` with every name of the directory (read when needed) that
  // begins with `folded_prefix` (lower case; compared without regard to
  // case). The names are kept in order, so a prefix costs only the names
  // that have it: a search for one thousand of a directory of 100,000
  // message files looks at those, not at all of them. False (errno set) when
  // the directory cannot be read.
  bool ForEachName(const std::string& path, const struct stat& dir,
                   const std::function<void(const std::string&)>& visit,
                   std::string_view folded_prefix = {});

  // The Env's own changes: before one, a listing that no longer matches the
  // directory is dropped; after it, the listing takes the change and the
  // directory's new times. `directory` is the path as passed to the system.
  void BeforeChange(const std::string& directory);
  // The same with the directory's stat taken just before (no change of this
  // run's in between).
  void BeforeChange(const struct stat& dir);
  void AfterChange(const std::string& directory, std::string_view added, std::string_view removed);
  // Drops the listing of a directory that is being removed.
  void Forget(const struct stat& dir);

  // How often a directory was read (for tests and benchmarks).
  std::uint64_t directory_reads() const { return directory_reads_; }

 private:
  struct Key {
    dev_t dev;
    ino_t ino;
    bool operator==(const Key& o) const { return dev == o.dev && ino == o.ino; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 1000003u ^
                                        static_cast<std::uint64_t>(k.dev));
    }
  };
  // The names equal ignoring case, in byte order (nearly always one).
  struct Variants {
    std::string first;
    std::vector<std::string> more;
  };
  struct Listing {
    timespec mtime{};
    timespec ctime{};
    std::int64_t racy_until = 0;  // read again after this moment (ns), or 0
    bool own_times = false;       // the times are those of our own last change
    std::uint64_t last_use = 0;
    size_t count = 0;
    std::map<std::string, Variants, std::less<>> by_folded;
  };

  static bool SameTimes(const Listing& l, const struct stat& dir);
  Listing* Valid(const struct stat& dir);
  Listing* Read(const std::string& path, const struct stat& dir);
  Listing& Replace(const struct stat& dir, const std::vector<std::string>& names,
                   std::int64_t listed_at);
  static void Add(Listing* l, const std::string& name);
  static void Remove(Listing* l, std::string_view name);
  void Evict();

  size_t max_directories_;
  size_t max_names_;
  size_t total_names_ = 0;
  std::uint64_t clock_ = 0;
  std::uint64_t directory_reads_ = 0;
  std::unordered_map<Key, Listing, KeyHash> listings_;
};

}  // namespace pelmar
