// Where the compiled configuration of a source is kept: beside the source
// when its directory may be written (the usual place), else in the cache
// directory of the running user ($PELMAR_CACHE, else $XDG_CACHE_HOME/pelmar,
// else ~/.cache/pelmar), under names made from the source's full path, so
// that two configurations never share compiled files.
//
// A compiled configuration steers the program as the source does, and can
// start programs (EXEC), so one in the cache is used only when the cache
// directory and its files belong to the running user and nobody else may
// write them. When that does not hold, or the cache directory cannot be
// made, the reason is said on standard error and the source is read without
// compiled files.
#pragma once

#include <string>
#include <string_view>

#include "config/compiled_config.h"

namespace pelmar {

class Services;

enum class CompiledPlace {
  kBesideSource,
  kCache,
  kNone,  // no compiled files: the source is read in every run
};

struct CompiledLocation {
  CompiledPlace place = CompiledPlace::kNone;
  CompiledNames names;  // unless kNone
};

// Decides for the source `source` (its full name as on disk).
CompiledLocation LocateCompiled(Services& services, std::string_view source);

// The name the cache gives the compiled files of `full_source` (an absolute
// path), without extension: the path with "%" and "/" written as %25 and %2F
// (so different paths never meet); a path too long for one file name is cut
// and given two checksums of the whole path.
std::string CacheKey(std::string_view full_source);

// The new compiled files of a cache are for the owner alone, whatever the
// umask; false when that could not be done (said on standard error).
bool MakeCompiledFilesPrivate(Services& services, const CompiledNames& names);

}  // namespace pelmar
