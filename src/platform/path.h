// Path texts as the program handles them: "/" and "\" both separate
// directories, a leading drive ("C:") names the root of the file system, and
// the program appends "/" where a separator is needed. Pure text functions;
// nothing here touches the file system (case resolution is the Env's).
#pragma once

#include <string>
#include <string_view>

namespace pelmar {

// The separator the program appends when it builds a path.
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparatorText = "/";

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// True when the path starts with a drive ("C:", any ASCII letter).
bool HasDrive(std::string_view path);

// The path as the file system takes it: every "\" becomes "/", and a leading
// drive becomes the root ("C:\FIDO" and "C:FIDO" are "/FIDO", "C:" is "/").
std::string PosixPath(std::string_view path);

// The path as the file system takes it (PosixPath), made absolute from
// `current_directory` (which ends in "/") and without "." and ".."
// components, empty ones or a trailing separator ("/" for the root); by
// the text alone, links not looked at.
std::string AbsolutePosixPath(std::string_view path, std::string_view current_directory);

// Up to and including the last separator (or the drive colon); "" when the
// path has neither.
std::string_view DirectoryPart(std::string_view path);
// What follows the directory part: the final component.
std::string_view FileNamePart(std::string_view path);
// The final component up to its last "." (all of it when it has none).
std::string_view NamePart(std::string_view path);
// The final component from its last "." on, the "." included ("" when none).
std::string_view ExtensionPart(std::string_view path);

// Whether a component of `path` (at either separator) is "..".
bool HasParentStep(std::string_view path);

// A bare file name without extension, as time-stamp and event names are: not
// empty, and no directory, drive, extension or wildcard.
bool IsPlainFileName(std::string_view name);

// `directory` ending in a separator (or a drive colon); "" stays "" (the
// current directory).
std::string WithTrailingSeparator(std::string_view directory);
// `directory` and `name` with one separator between them.
std::string JoinPath(std::string_view directory, std::string_view name);
// `path` without trailing separators, but "/" (and "C:\") keep theirs.
std::string_view WithoutTrailingSeparators(std::string_view path);

}  // namespace pelmar
