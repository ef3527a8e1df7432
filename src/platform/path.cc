/*
 * Splits, joins and normalises path texts. PosixPath gives the system's form and AbsolutePosixPath
 * builds on it, while DirectoryPart makes the split on which the file name, name and extension
 * rest. A returned string_view is a piece of the caller's text, which must outlive it.
 */
#include "platform/path.h"

#include <vector>

#include "base/ascii.h"

namespace pelmar {

namespace {

bool EndsWithSeparatorOrDrive(std::string_view path) {
  if (path.empty()) return false;
  if (IsPathSeparator(path.back())) return true;
  return path.size() == 2 && HasDrive(path);
}

}  // namespace

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && IsAsciiAlpha(path[0]) && path[1] == ':';
}

std::string PosixPath(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 1);
  if (HasDrive(path)) {
    path.remove_prefix(2);
    // The root is written here, so separators after the drive are skipped: "C:\\FIDO" gives
    // "/FIDO", not "//FIDO".
    out.push_back('/');
    while (!path.empty() && IsPathSeparator(path.front())) path.remove_prefix(1);
  }
  for (char c : path) out.push_back(c == '\\' ? '/' : c);
  return out;
}

std::string AbsolutePosixPath(std::string_view path, std::string_view current_directory) {
  std::string p = PosixPath(path);
  if (p.empty() || p[0] != '/') p = std::string(current_directory) + p;
  std::vector<std::string_view> parts;
  // The parts are views into p, so p must stay unchanged until out is built.
  std::string_view rest(p);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root is dropped: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out.push_back('/');
    out.append(part);
  }
  return out.empty() ? "/" : out;
}

std::string_view DirectoryPart(std::string_view path) {
  // The scan stops at the drive colon, so "C:FIDO" splits into "C:" and "FIDO".
  size_t start = HasDrive(path) ? 2 : 0;
  for (size_t i = path.size(); i > start; --i)
    if (IsPathSeparator(path[i - 1])) return path.substr(0, i);
  return path.substr(0, start);
}

std::string_view FileNamePart(std::string_view path) {
  return path.substr(DirectoryPart(path).size());
}

std::string_view NamePart(std::string_view path) {
  std::string_view file = FileNamePart(path);
  // The last dot splits, even a leading one: ".profile" has an empty name and is all extension.
  size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? file : file.substr(0, dot);
}

std::string_view ExtensionPart(std::string_view path) {
  std::string_view file = FileNamePart(path);
  size_t dot = file.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file.substr(dot);
}

std::string WithTrailingSeparator(std::string_view directory) {
  std::string out(directory);
  if (!out.empty() && !EndsWithSeparatorOrDrive(out)) out.push_back(kPathSeparator);
  return out;
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out = WithTrailingSeparator(directory);
  // Leading separators go only when the directory already ends in one: "in/" and "/a" give "in/a",
  // while an empty directory leaves "/a" absolute.
  while (!out.empty() && !name.empty() && IsPathSeparator(name.front()) &&
         IsPathSeparator(out.back()))
    name.remove_prefix(1);
  out.append(name);
  return out;
}

std::string_view WithoutTrailingSeparators(std::string_view path) {
  size_t keep = HasDrive(path) ? 3 : 1;  // "C:\" and "/" name the root
  while (path.size() > keep && IsPathSeparator(path.back())) path.remove_suffix(1);
  return path;
}

bool HasParentStep(std::string_view path) {
  size_t start = 0;
  // Running i up to the size itself closes the final component too: in "a/.." that happens at i =
  // 4.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    if (path.substr(start, i - start) == "..") return true;
    start = i + 1;
  }
  return false;
}

bool IsPlainFileName(std::string_view name) {
  // Refusing every dot also refuses "." and "..".
  return !name.empty() && name.find_first_of("/\\:.*?") == std::string_view::npos;
}

}  // namespace pelmar
