/*
 * Takes the second word of each line of a list and judges whether it is a plain file name. Refused
 * names are returned as well, so a caller must look at the refused flag before using a name.
 */
#include "actions/wazoo_list.h"

#include "base/ascii.h"
#include "platform/path.h"
#include "platform/wildcard.h"

namespace pelmar {
namespace {

// The whole name is judged, not cleaned: "a/b.pkt" is refused, not cut to "b.pkt".
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (IsPathSeparator(c) || c == ':' || c == '\0') return false;
  return !HasWildcards(name);
}

}  // namespace

std::vector<WazooName> ParseWazooList(std::string_view bytes) {
  std::vector<WazooName> names;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    // With CR LF the next turn starts at the LF and finds an empty line, which has no second word
    // and gives no entry.
    start = end + 1;
    // The second blank-separated word.
    size_t i = 0;
    while (i < line.size() && IsBlankOrTab(line[i])) ++i;
    while (i < line.size() && !IsBlankOrTab(line[i])) ++i;
    while (i < line.size() && IsBlankOrTab(line[i])) ++i;
    size_t word = i;
    while (i < line.size() && !IsBlankOrTab(line[i])) ++i;
    if (i == word) continue;
    WazooName n;
    n.name = std::string(line.substr(word, i - word));
    n.refused = !IsPlainName(n.name);
    names.push_back(std::move(n));
  }
  return names;
}

}  // namespace pelmar
