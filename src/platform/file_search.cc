/*
 * Turns a path pattern and an attribute mask into a list of directory entries. FindFiles sends a
 * plain name to one Stat and a wildcard name to a directory listing, then filters by attribute
 * and, for marked patterns, by a second and stricter match. FileSearch runs the whole search in
 * First, keeps the result, and lets Next step an index through it. Both ways share the codes for
 * nothing found.
 */
#include "platform/file_search.h"

#include "base/marked_text.h"
#include "platform/path.h"
#include "platform/wildcard.h"

namespace pelmar {

bool AttributesAllowed(std::uint8_t attributes, std::uint8_t mask) {
  constexpr std::uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  // What remains are the special bits the mask does not allow. A hidden directory under a mask
  // with the directory bit alone leaves the hidden bit, so it is refused.
  return (attributes & kSpecial & ~mask) == 0;
}

namespace {

// A name without wildcards is looked up directly; it is reported as stored.
OsResult FindOne(Env& env, std::string_view path, std::uint8_t mask, std::vector<DirEntry>* found) {
  FileInfo info;
  OsResult r = env.Stat(path, &info);
  // A failed Stat passes its own code on, so a missing directory stays distinct from a missing
  // file.
  if (!r.ok()) return r;
  if (!AttributesAllowed(info.attributes, mask)) return OsResult::Error(kErrFileNotFound);
  found->push_back(DirEntry{std::string(FileNamePart(env.ResolvePath(path))), info});
  return OsResult::Ok();
}

// The entries of the pattern's directory that `matches` accepts among those
// the wildcard pattern `wide` finds.
template <typename Matches>
OsResult FindAmong(Env& env, std::string_view directory, std::string_view wide, std::uint8_t mask,
                   Matches matches, std::vector<DirEntry>* found) {
  std::vector<DirEntry> entries;
  OsResult r =
      env.ListMatching(directory.empty() ? std::string_view(".") : directory, wide, &entries);
  if (!r.ok()) return r;
  for (DirEntry& e : entries)
    if (AttributesAllowed(e.info.attributes, mask) && matches(e.name))
      found->push_back(std::move(e));
  // The callers clear `found` first, so an empty list here means that this search kept nothing.
  if (found->empty()) return OsResult::Error(kErrFileNotFound);
  return OsResult::Ok();
}

}  // namespace

OsResult FindFiles(Env& env, std::string_view pattern, std::uint8_t mask,
                   std::vector<DirEntry>* found) {
  found->clear();
  std::string_view directory = DirectoryPart(pattern);
  std::string_view name = FileNamePart(pattern);
  if (name.empty()) return OsResult::Error(kErrFileNotFound);
  if (!HasWildcards(name)) return FindOne(env, pattern, mask, found);
  return FindAmong(
      env, directory, name, mask, [](std::string_view) { return true; }, found);
}

OsResult FindFiles(Env& env, const MarkedText& pattern, std::uint8_t mask,
                   std::vector<DirEntry>* found) {
  if (!pattern.HasMessageText()) return FindFiles(env, pattern.text(), mask, found);
  found->clear();
  std::string_view directory = DirectoryPart(pattern.text());
  MarkedText name = pattern.Sub(directory.size());
  if (name.empty()) return OsResult::Error(kErrFileNotFound);
  if (!HasWildcards(name)) return FindOne(env, pattern.text(), mask, found);
  // A "*" or "?" of the mail is looked for as any one character, then as itself.
  std::string wide = name.text();
  // The listing must bring back at least everything the marked name can match. A "*" of the mail
  // in "a*b" gives "a?b", which lists both "a*b" and "axb"; the match on the marked name then
  // sorts out the second.
  for (size_t i = 0; i < wide.size(); ++i)
    if (name.FromMessage(i) && (wide[i] == '*' || wide[i] == '?')) wide[i] = '?';
  return FindAmong(
      env, directory, wide, mask,
      [&name](std::string_view entry) { return WildcardMatch(name, entry); }, found);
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
  // Adding to at_ instead of subtracting from the size keeps an empty list from wrapping around.
  // With three matches Next answers true twice, then clears the search.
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
