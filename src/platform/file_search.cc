#include "platform/file_search.h"

#include "platform/path.h"
#include "platform/wildcard.h"

namespace pelmar {

bool AttributesAllowed(std::uint8_t attributes, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attributes & kSpecial & ~mask) == 0;
}

OsResult FindFiles(Env& env, std::string_view pattern, std::uint8_t mask,
                   std::vector<DirEntry>* found) {
  found->clear();
  std::string_view directory = DirectoryPart(pattern);
  std::string_view name = FileNamePart(pattern);
  if (name.empty()) return OsResult::Error(kErrFileNotFound);
  if (!HasWildcards(name)) {
    FileInfo info;
    OsResult r = env.Stat(pattern, &info);
    if (!r.ok()) return r;
    if (!AttributesAllowed(info.attributes, mask)) return OsResult::Error(kErrFileNotFound);
    found->push_back(DirEntry{std::string(FileNamePart(env.ResolvePath(pattern))), info});
    return OsResult::Ok();
  }
  std::vector<DirEntry> entries;
  OsResult r =
      env.ListMatching(directory.empty() ? std::string_view(".") : directory, name, &entries);
  if (!r.ok()) return r;
  for (DirEntry& e : entries)
    if (AttributesAllowed(e.info.attributes, mask)) found->push_back(std::move(e));
  if (found->empty()) return OsResult::Error(kErrFileNotFound);
  return OsResult::Ok();
}

OsResult FindNames(Env& env, std::string_view pattern, std::vector<std::string>* names) {
  names->clear();
  std::string_view directory = DirectoryPart(pattern);
  std::string_view name = FileNamePart(pattern);
  if (name.empty()) return OsResult::Error(kErrFileNotFound);
  OsResult r = env.ListNames(directory.empty() ? std::string_view(".") : directory, name, names);
  if (!r.ok()) return r;
  if (names->empty()) return OsResult::Error(kErrFileNotFound);
  return OsResult::Ok();
}

bool FileSearch::First(std::string_view pattern, std::uint8_t mask) {
  directory_ = std::string(DirectoryPart(pattern));
  at_ = 0;
  result_ = FindFiles(env_, pattern, mask, &found_);
  return result_.ok();
}

bool FileSearch::Next() {
  if (at_ + 1 < found_.size()) {
    ++at_;
    return true;
  }
  found_.clear();
  at_ = 0;
  result_ = OsResult::Error(kErrFileNotFound);
  return false;
}

std::string FileSearch::path() const { return directory_ + found_[at_].name; }

}  // namespace pelmar
