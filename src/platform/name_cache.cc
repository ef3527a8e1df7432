/*
 * Keeps directory listings in memory, keyed by device and inode, and answers name lookups from
 * them without regard to letter case. Lookup and ForEachName take a listing that Valid accepts or
 * have Read build one through Replace. The program's own changes come in pairs: BeforeChange drops
 * a listing that is already out of date, and AfterChange edits the rest and gives it the
 * directory's new times. total_names_ must stay the sum of the counts, as Evict relies on it.
 */
#include "platform/name_cache.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/ascii.h"

namespace pelmar {

namespace {

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// How close to the directory's last change a listing must be read to count
// as racy: a clock tick of the kernel's file times, or two seconds where the
// file system keeps whole seconds only (FAT keeps even seconds).
std::int64_t RacyWindow(const timespec& mtime) {
  // A zero nanosecond part is taken as a sign of whole-second times, which calls for the wider
  // window.
  return mtime.tv_nsec == 0 ? 2'000'000'000 : 100'000'000;
}

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

NameCache::NameCache(size_t max_directories, size_t max_names)
    : max_directories_(max_directories < 1 ? 1 : max_directories), max_names_(max_names) {}

bool NameCache::SameTimes(const Listing& l, const struct stat& dir) {
  return SameTime(l.mtime, dir.st_mtim) && SameTime(l.ctime, dir.st_ctim);
}

NameCache::Listing* NameCache::Valid(const struct stat& dir) {
  auto it = listings_.find(Key{dir.st_dev, dir.st_ino});
  if (it == listings_.end() || !SameTimes(it->second, dir)) return nullptr;
  // A racy listing serves until its window has passed. After that its unchanged times prove
  // nothing, so the caller reads the directory again.
  if (it->second.racy_until != 0 && NowNs() > it->second.racy_until) return nullptr;
  it->second.last_use = ++clock_;
  return &it->second;
}

bool NameCache::HasValid(const struct stat& dir) { return Valid(dir) != nullptr; }

NameCache::Listing* NameCache::Read(const std::string& path, const struct stat& dir) {
  // Taken before the directory is opened, so the listing is judged by the earliest moment its
  // content can date from.
  std::int64_t listed_at = NowNs();
  DIR* d = opendir(path.empty() ? "." : path.c_str());
  if (d == nullptr) return nullptr;
  // The times of the directory actually opened, taken before reading it: a
  // change after them shows as newer times and a new read.
  struct stat opened = dir;
  if (fstat(dirfd(d), &opened) != 0) opened = dir;
  ++directory_reads_;
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it must
  // be zero before the loop. It is saved before closedir can change it.
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  }
  int err = errno;
  closedir(d);
  if (err != 0) {
    errno = err;
    return nullptr;
  }
  return &Replace(opened, names, listed_at);
}

NameCache::Listing& NameCache::Replace(const struct stat& dir,
                                       const std::vector<std::string>& names,
                                       std::int64_t listed_at) {
  Listing& l = listings_[Key{dir.st_dev, dir.st_ino}];
  // Read again after our own changes only: whatever another program did in
  // the tick of such a change is taken as unseen, as it would be had it come
  // a moment later, so the new listing is not racy.
  bool after_own_change = l.own_times && SameTimes(l, dir);
  // A listing being replaced leaves the total before it is reset; one just made by the lookup
  // above has a count of 0.
  total_names_ -= l.count;
  l = Listing();
  l.mtime = dir.st_mtim;
  l.ctime = dir.st_ctim;
  l.last_use = ++clock_;
  std::int64_t window = RacyWindow(dir.st_mtim);
  std::int64_t age = listed_at - Nanoseconds(dir.st_mtim);
  // A directory changed at 10.00 s with a 100 ms window and listed at 10.03 s has an age of 30 ms
  // and is racy until 10.10 s. The lower bound allows for a file time slightly ahead of the clock,
  // but not for one far in the future.
  if (!after_own_change && age < window && age > -window)
    l.racy_until = Nanoseconds(dir.st_mtim) + window;
  for (const std::string& n : names) Add(&l, n);
  total_names_ += l.count;
  Evict();
  // The new listing survives Evict, because its last_use is the newest and one listing is always
  // kept.
  return listings_[Key{dir.st_dev, dir.st_ino}];
}

void NameCache::Add(Listing* l, const std::string& name) {
  auto [it, inserted] = l->by_folded.try_emplace(AsciiToLower(name));
  Variants& v = it->second;
  if (inserted) {
    v.first = name;
  } else {
    // A name already held must not raise the count, or total_names_ would drift.
    if (v.first == name || std::find(v.more.begin(), v.more.end(), name) != v.more.end()) return;
    if (name < v.first) {
      v.more.insert(v.more.begin(), v.first);
      v.first = name;
    } else {
      v.more.insert(std::lower_bound(v.more.begin(), v.more.end(), name), name);
    }
  }
  ++l->count;
}

void NameCache::Remove(Listing* l, std::string_view name) {
  auto it = l->by_folded.find(AsciiToLower(name));
  if (it == l->by_folded.end()) return;
  Variants& v = it->second;
  if (v.first == name) {
    if (v.more.empty()) {
      l->by_folded.erase(it);
    } else {
      // The vector is sorted, so its front is the next name in byte order and `first` stays the
      // smallest.
      v.first = std::move(v.more.front());
      v.more.erase(v.more.begin());
    }
  } else {
    auto m = std::find(v.more.begin(), v.more.end(), name);
    if (m == v.more.end()) return;
    v.more.erase(m);
  }
  --l->count;
}

void NameCache::Evict() {
  // One listing stays even when it alone exceeds max_names_, since the caller is about to use it.
  while (listings_.size() > 1 &&
         (listings_.size() > max_directories_ || total_names_ > max_names_)) {
    auto oldest = listings_.begin();
    for (auto it = listings_.begin(); it != listings_.end(); ++it)
      if (it->second.last_use < oldest->second.last_use) oldest = it;
    total_names_ -= oldest->second.count;
    listings_.erase(oldest);
  }
}

bool NameCache::Lookup(const std::string& path, const struct stat& dir, std::string_view name,
                       Found* found, std::string* on_disk) {
  Listing* l = Valid(dir);
  if (l == nullptr) l = Read(path, dir);
  if (l == nullptr) return false;
  auto it = l->by_folded.find(AsciiToLower(name));
  if (it == l->by_folded.end()) {
    *found = Found::kMissing;
    on_disk->assign(name);
    return true;
  }
  const Variants& v = it->second;
  if (v.first == name || std::find(v.more.begin(), v.more.end(), name) != v.more.end()) {
    *found = Found::kExact;
    on_disk->assign(name);
  } else {
    *found = Found::kOtherCase;
    *on_disk = v.first;
  }
  return true;
}

bool NameCache::ForEachName(const std::string& path, const struct stat& dir,
                            const std::function<void(const std::string&)>& visit,
                            std::string_view folded_prefix) {
  Listing* l = Valid(dir);
  if (l == nullptr) l = Read(path, dir);
  if (l == nullptr) return false;
  // Folded names are sorted, so those with the prefix lie together: start at the first and stop at
  // the first that lacks it. An empty prefix visits the whole listing.
  for (auto it = l->by_folded.lower_bound(folded_prefix);
       it != l->by_folded.end() && it->first.starts_with(folded_prefix); ++it) {
    visit(it->second.first);
    for (const std::string& n : it->second.more) visit(n);
  }
  return true;
}

void NameCache::BeforeChange(const std::string& directory) {
  struct stat st;
  if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0) return;
  BeforeChange(st);
}

void NameCache::BeforeChange(const struct stat& st) {
  auto it = listings_.find(Key{st.st_dev, st.st_ino});
  // AfterChange stamps the listing with new times. Were an outdated listing left here, that stamp
  // would hide another program's change for good.
  if (it != listings_.end() && !SameTimes(it->second, st)) {
    total_names_ -= it->second.count;
    listings_.erase(it);
  }
}

void NameCache::AfterChange(const std::string& directory, std::string_view added,
                            std::string_view removed) {
  struct stat st;
  if (stat(directory.empty() ? "." : directory.c_str(), &st) != 0) return;
  auto it = listings_.find(Key{st.st_dev, st.st_ino});
  if (it == listings_.end()) return;
  Listing& l = it->second;
  total_names_ -= l.count;
  if (!removed.empty()) Remove(&l, removed);
  if (!added.empty()) Add(&l, std::string(added));
  total_names_ += l.count;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
  // Replace reads this flag to tell that the last change was our own, so that a new read just
  // after it is not marked racy.
  l.own_times = true;
}

void NameCache::Forget(const struct stat& dir) {
  auto it = listings_.find(Key{dir.st_dev, dir.st_ino});
  if (it == listings_.end()) return;
  total_names_ -= it->second.count;
  listings_.erase(it);
}

}  // namespace pelmar
