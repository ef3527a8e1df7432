#include "platform/env.h"

#include "platform/wildcard.h"

namespace pelmar {

OsResult Env::ListMatching(std::string_view directory, std::string_view pattern,
                           std::vector<DirEntry>* entries) {
  std::vector<DirEntry> all;
  OsResult r = List(directory, &all);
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

}  // namespace pelmar
