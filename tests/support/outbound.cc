/*
 * Decodes an intermediate list into its address and lines, and picks file names by extension.
 */
#include "tests/support/outbound.h"

#include <algorithm>
#include <cctype>

namespace pelmar::testing {

IntermediateList DecodeIntermediateList(std::string_view bytes) {
  IntermediateList l;
  if (bytes.size() < 8) return l;
  l.ok = true;
  l.address = {Get16(bytes, 0), Get16(bytes, 2), Get16(bytes, 4), Get16(bytes, 6)};
  std::string_view rest = bytes.substr(8);
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // "a\r\nb" gives the lines "a" and "b" with crlf false, because "b" has no LF; "a\n" also
    // clears it but still yields "a".
    if (lf == std::string_view::npos || line.empty() || line.back() != '\r') l.crlf = false;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    l.lines.emplace_back(line);
    // After a final LF nothing remains, so no empty line is added at the end.
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  return l;
}

std::vector<std::string> NamesWithExtension(const std::vector<std::string>& names,
                                            std::string_view extension) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    // Without this check the index below would wrap for a name shorter than the extension.
    if (n.size() < extension.size()) continue;
    bool same = true;
    for (size_t i = 0; i < extension.size(); ++i)
      same = same && std::tolower(static_cast<unsigned char>(n[n.size() - extension.size() + i])) ==
                         std::tolower(static_cast<unsigned char>(extension[i]));
    if (same) out.push_back(n);
  }
  return out;
}

}  // namespace pelmar::testing
