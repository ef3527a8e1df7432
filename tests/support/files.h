// Plain file helpers for the test kit: whole-file reads and writes, directory
// listings, case-insensitive name resolution and a small wildcard matcher.
// Names the program makes itself are lower case (1.msg) while configurations
// and tests often write them in upper case (1.MSG), so lookups here resolve
// each component regardless of letter case, as the program does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::testing {

// The whole file; nullopt when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// Writes the bytes, making missing directories; false on any failure.
bool WriteFile(const std::string& path, std::string_view bytes);

// Names in `dir` (no "." and ".."), in byte order; empty when it cannot be read.
std::vector<std::string> ListNames(const std::string& dir);

// base + "/" + relative, each component of `relative` taken as it exists in
// any letter case (the exact name first, else the first equal ignoring case in
// byte order); components that do not exist are kept as written.
std::string ResolvePath(const std::string& base, std::string_view relative);

// "*" any run, "?" one character, compared without regard to ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// True when `s` equals `t` ignoring ASCII case.
bool EqualsIgnoreCase(std::string_view s, std::string_view t);

}  // namespace pelmar::testing
