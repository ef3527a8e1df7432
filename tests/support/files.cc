/*
 * Reads and writes whole files as raw bytes and looks names up without regard to ASCII letter
 * case. ResolvePath takes a path one component at a time and, where the exact name is missing,
 * searches the sorted list from ListNames, so the choice between names that differ only in case is
 * repeatable.
 */
#include "tests/support/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pelmar::testing {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::path p(path);
  // The error code is not looked at: if the directory could not be made, opening the file fails
  // and the last line returns false.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows only then still reaches the fail() test.
  out.close();
  return !out.fail();
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the loop without a throw and keeps the names read so far.
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool EqualsIgnoreCase(std::string_view s, std::string_view t) {
  return s.size() == t.size() && std::equal(s.begin(), s.end(), t.begin(),
                                            [](char a, char b) { return Lower(a) == Lower(b); });
}

std::string ResolvePath(const std::string& base, std::string_view relative) {
  std::string path = base;
  size_t start = 0;
  // After the last component start is size + 1, which ends the loop; an empty relative yields one
  // empty part and returns base.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string part(relative.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    std::error_code ec;
    std::string exact = path + "/" + part;
    if (!std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
      for (const std::string& name : ListNames(path)) {
        if (EqualsIgnoreCase(name, part)) {
          part = name;
          break;
        }
      }
    }
    path += "/" + part;
  }
  return path;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative matcher with one backtrack point for the last "*".
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // On a later mismatch the star takes one more character. "*.pkt" on "a.b.pkt" first tries
      // the dot at 1, fails at "b", then matches from the dot at 3.
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace pelmar::testing
