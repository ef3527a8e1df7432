/*
 * Default versions of the Env listing and test calls, built on the virtual List, Stat and TestLock
 * that an implementation supplies. ListNames filters through ListMatching, which filters List; the
 * two tests judge from Stat without changing anything.
 */
#include "platform/env.h"

#include "platform/wildcard.h"

namespace pelmar {

OsResult Env::ListMatching(std::string_view directory, std::string_view pattern,
                           std::vector<DirEntry>* entries) {
  std::vector<DirEntry> all;
  OsResult r = List(directory, &all);
  // Cleared before the result is checked, so a failed listing leaves no old entries behind;
  // ListNames relies on this when it loops without testing r.
  entries->clear();
  if (!r.ok()) return r;
  for (DirEntry& e : all)
    if (WildcardMatch(pattern, e.name)) entries->push_back(std::move(e));
  return r;
}

OsResult Env::ListNames(std::string_view directory, std::string_view pattern,
                        std::vector<std::string>* names) {
  std::vector<DirEntry> entries;
  OsResult r = ListMatching(directory, pattern, &entries);
  names->clear();
  for (DirEntry& e : entries) names->push_back(std::move(e.name));
  return r;
}

OsResult Env::TestOpen(std::string_view path, const OpenOptions& options) {
  FileInfo info;
  OsResult r = Stat(path, &info);
  if (!r.ok()) {
    // A missing file is made by the dispositions that create; a missing
    // directory (3) fails them all.
    if (r.code == kErrFileNotFound && options.disposition != Disposition::kOpenExisting)
      return OsResult::Ok();
    return r;
  }
  // The entry exists from here on, so kCreateNew fails even for a directory, ahead of the access
  // checks.
  if (options.disposition == Disposition::kCreateNew) return OsResult::Error(kErrFileExists);
  if (info.is_directory()) return OsResult::Error(kErrAccessDenied);
  if (options.regular_only && !info.regular) return OsResult::Error(kErrNotRegularFile);
  // Truncating changes the file even when only read access is asked for, so it counts as writing.
  const bool writes =
      options.access != Access::kRead || options.disposition == Disposition::kCreateOrTruncate;
  if (writes && (info.attributes & kAttrReadOnly) != 0) return OsResult::Error(kErrAccessDenied);
  // Tested last: a read-only file opened for writing reports access denied, whether or not another
  // program holds a lock.
  if (options.lock != ShareLock::kNone)
    return TestLock(path, options.lock == ShareLock::kExclusive);
  return OsResult::Ok();
}

OsResult Env::TestRemove(std::string_view path) {
  FileInfo info;
  OsResult r = Stat(path, &info);
  if (!r.ok()) return r;
  if (info.is_directory() || (info.attributes & kAttrReadOnly) != 0)
    return OsResult::Error(kErrAccessDenied);
  return OsResult::Ok();
}

}  // namespace pelmar
