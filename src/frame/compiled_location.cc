/*
 * Chooses where the compiled configuration of a source lives and prepares the cache directory when
 * it cannot lie beside the source. LocateCompiled tries the source's directory first, then finds,
 * makes and checks the cache directory, and last checks compiled files already there. Each refusal
 * is explained on the console and leaves the place at kNone, so the caller reads the source.
 * MakeCompiledFilesPrivate is a separate step, for once the files exist.
 */
#include "frame/compiled_location.h"

#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "base/crc32.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// A file name may have 255 bytes; ".ctx" and room to spare are kept free.
constexpr size_t kMaxKey = 240;
// A cut key is 200 characters, a dash, 8 and 16 digits: 225 in all, within kMaxKey. The tail is
// kept because a path ends in the file name, which tells a reader most.
constexpr size_t kKeptTail = 200;

void SayNotUsed(Services& services, const std::string& why) {
  Console& console = services.console();
  console.ErrorLine(why);
  console.ErrorLine("  The compiled configuration is not used: the source is read instead.");
}

// 64-bit FNV-1a, a second checksum beside the CRC-32 for long keys.
std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // Without the cast, bytes above 127 would be sign-extended where char is signed, and the sum
    // would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// Fills from the right and keeps leading zeros, so the width is fixed: Hex(0x1f, 4) is "001f".
// Digits beyond the width are dropped.
std::string Hex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[value & 15];
    value >>= 4;
  }
  return text;
}

// The cache directory the environment names, or nullopt (said) when it
// names none.
std::optional<std::string> CacheDirectory(Services& services) {
  // A variable that is set but empty counts as not set. PELMAR_CACHE is used as it stands, with no
  // "pelmar" added to it.
  Env& env = services.env();
  if (auto own = env.GetEnv("PELMAR_CACHE"); own && !own->empty()) return *own;
  // XDG: a relative value is invalid and is to be ignored.
  if (auto xdg = env.GetEnv("XDG_CACHE_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
    return JoinPath(*xdg, "pelmar");
  if (auto home = env.GetEnv("HOME"); home && !home->empty())
    return JoinPath(JoinPath(*home, ".cache"), "pelmar");
  SayNotUsed(services,
             "The configuration's directory cannot be written, and no cache directory is set"
             " (PELMAR_CACHE, XDG_CACHE_HOME or HOME).");
  return std::nullopt;
}

// Makes `directory` and the parents it lacks, each for its owner alone;
// on failure `*where` is the path that could not be made or is no directory.
OsResult MakeDirectories(Env& env, const std::string& directory, std::string* where) {
  // Works upwards until it meets a directory that exists, then makes the missing ones on the way
  // back: with only the home present, .cache is made first and pelmar in it.
  FileInfo info;
  if (env.Stat(directory, &info).ok()) {
    if (info.is_directory()) return OsResult::Ok();
    *where = directory;
    return OsResult::Error(kErrPathNotFound);
  }
  std::string parent(
      WithoutTrailingSeparators(DirectoryPart(WithoutTrailingSeparators(directory))));
  // An empty parent ends the climb for a relative name; a parent equal to the directory itself
  // would otherwise recurse without end.
  if (!parent.empty() && parent != directory) {
    OsResult r = MakeDirectories(env, parent, where);
    if (!r.ok()) return r;
  }
  OsResult r = env.MakeDirectory(directory);
  if (r.code == kErrFileExists && env.Stat(directory, &info).ok() && info.is_directory())
    return OsResult::Ok();  // another run made it meanwhile
  // Only a directory made by this call has its access narrowed; one that was there keeps its mode.
  if (r.ok()) r = env.MakeOwnerOnly(directory);
  if (!r.ok()) *where = directory;
  return r;
}

bool MakeCacheDirectory(Services& services, const std::string& directory) {
  std::string where;
  OsResult r = MakeDirectories(services.env(), directory, &where);
  if (r.ok()) return true;
  // The path at the end may be a parent, the one where the making stopped.
  SayNotUsed(services,
             "The cache directory " + directory + " cannot be made: " + ErrorText(r.code) + where);
  return false;
}

// True when only the running user may have written `path`; otherwise said.
bool Trusted(Services& services, const std::string& path, std::string_view what) {
  // An ownership that cannot be read counts as a refusal too.
  Ownership o;
  OsResult r = services.env().OwnershipOf(path, &o);
  if (!r.ok()) {
    SayNotUsed(services, std::string(what) + " cannot be checked: " + ErrorText(r.code) + path);
    return false;
  }
  if (!o.own) {
    SayNotUsed(services, std::string(what) + " " + path + " belongs to another user.");
    return false;
  }
  if (o.others_write) {
    SayNotUsed(services, std::string(what) + " " + path +
                             " may be written by its group or others"
                             " (chmod go-w " +
                             path + " mends that).");
    return false;
  }
  return true;
}

}  // namespace

std::string CacheKey(std::string_view full_source) {
  // The percent sign has to be escaped as well, or a name holding a literal "%2F" would meet a
  // path with a slash there. "/etc/a%b" becomes "%2Fetc%2Fa%25b".
  std::string key;
  for (char c : full_source) {
    if (c == '%') {
      key += "%25";
    } else if (c == '/') {
      key += "%2F";
    } else {
      key += c;
    }
  }
  if (key.size() <= kMaxKey) return key;
  return key.substr(key.size() - kKeptTail) + "-" + Hex(Crc32(full_source), 8) +
         Hex(Fnv1a(full_source), 16);
}

CompiledLocation LocateCompiled(Services& services, std::string_view source) {
  Env& env = services.env();
  // Starts as kNone, so each early return below means that no compiled files are used.
  CompiledLocation location;
  std::string directory(DirectoryPart(source));
  if (env.CanWriteDirectory(directory.empty() ? "." : directory)) {
    location.place = CompiledPlace::kBesideSource;
    location.names = CompiledNamesFor(source);
    return location;
  }
  std::optional<std::string> cache = CacheDirectory(services);
  // The order matters: the directory must exist before its owner can be asked for, and stopping at
  // the first failure gives one explanation instead of several.
  if (!cache || !MakeCacheDirectory(services, *cache) ||
      !Trusted(services, *cache, "The cache directory"))
    return location;

  std::string full(source);
  if (full.empty() || full.front() != '/') full = env.CurrentDirectory() + full;
  std::string base = JoinPath(*cache, CacheKey(full));
  CompiledNames names{base + ".ctx", base + ".cti"};
  FileInfo info;
  // A file that does not exist yet is no obstacle; one that exists and fails the check rules out
  // the pair.
  for (const std::string& file : {names.cti, names.ctx}) {
    if (env.Stat(file, &info).ok() && !Trusted(services, file, "The compiled file"))
      return location;
  }
  location.place = CompiledPlace::kCache;
  location.names = std::move(names);
  return location;
}

bool MakeCompiledFilesPrivate(Services& services, const CompiledNames& names) {
  // Stops at the first failure, leaving the second file as it was.
  for (const std::string& file : {names.cti, names.ctx}) {
    OsResult r = services.env().MakeOwnerOnly(file);
    if (!r.ok()) {
      services.console().ErrorLine(
          "The compiled file cannot be made private: " + ErrorText(r.code) + file);
      return false;
    }
  }
  return true;
}

}  // namespace pelmar
