/*
 * Turns the directory tree of an outbound back into addresses. ListOutboundFiles takes the zone
 * directories from ListZoneDirectories and hands each to TakeFiles, first for its own files, then
 * once for each point directory with the boss address. TakeFiles lets DecodeOutboundName judge a
 * name before the time window is applied. No state is kept between calls, and a directory that
 * cannot be listed counts as empty.
 */
#include "areas/outbound/outbound_walk.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// O belongs to bundles alone and F to file lists alone; the other four letters serve both. *letter
// is written only when the letter fits the kind.
bool LetterOf(OutboundKind kind, char c, char* letter) {
  const char u = AsciiUpper(c);
  const std::string_view allowed = kind == OutboundKind::kBundle ? "OCHID" : "FCHID";
  if (allowed.find(u) == std::string_view::npos) return false;
  *letter = u;
  return true;
}

std::vector<DirEntry> Entries(Env& env, const std::string& directory, std::string_view pattern,
                              std::uint8_t mask) {
  // A failed search gives an empty list, even if some entries had already been put into `found`.
  std::vector<DirEntry> found;
  if (!FindFiles(env, JoinPath(directory, pattern), mask, &found).ok()) return {};
  return found;
}

void TakeFiles(Env& env, const std::string& directory, OutboundKind kind, std::uint16_t zone,
               const FidoAddress* boss, const ScanWindow& window, std::vector<OutboundFile>* out) {
  const std::string_view pattern = kind == OutboundKind::kBundle ? "*.?ut" : "*.?lo";
  for (const DirEntry& e : Entries(env, directory, pattern, 0)) {
    // A directory can bear a matching name as well, and it is no mail file.
    if (e.info.is_directory()) continue;
    OutboundFile f;
    f.kind = kind;
    if (!DecodeOutboundName(e.name, kind, zone, boss, &f.address, &f.letter)) continue;
    f.changed_ns = e.info.LatestChangeNs();
    if (!window.Contains(f.changed_ns)) continue;
    f.path = JoinPath(directory, e.name);
    out->push_back(std::move(f));
  }
}

}  // namespace

bool DecodeOutboundName(std::string_view file_name, OutboundKind kind, std::uint16_t zone,
                        const FidoAddress* point_boss, FidoAddress* address, char* letter) {
  std::string_view extension = ExtensionPart(file_name);
  std::string_view name = NamePart(file_name);
  // The extension includes its dot, so 4 characters are the dot, the flavour letter at [1] and the
  // two-letter tail from [2].
  if (extension.size() != 4) return false;
  const std::string_view tail = kind == OutboundKind::kBundle ? "ut" : "lo";
  if (!EqualsIgnoreCase(extension.substr(2), tail)) return false;
  // The letter is stored before the digits are checked, so a false return can leave *letter
  // changed; *address is written only on success.
  if (!LetterOf(kind, extension[1], letter)) return false;
  // In a zone directory the upper 16 bits are the net and the lower 16 the node: "03e704d2" is net
  // 999 (0x03e7), node 1234 (0x04d2).
  std::optional<std::uint32_t> number = ParseHexDigits(name, 8);
  if (!number) return false;
  if (point_boss != nullptr) {
    // Points have 16 bits, so "0000000c" is point 12 and "00010000" is refused instead of being
    // cut to point 0.
    if (*number > 0xffff) return false;
    *address = *point_boss;
    address->point = static_cast<std::uint16_t>(*number);
    return true;
  }
  *address = {zone, static_cast<std::uint16_t>(*number >> 16),
              static_cast<std::uint16_t>(*number & 0xffff), 0};
  return true;
}

std::vector<ZoneDirectoryEntry> ListZoneDirectories(Services& services, const OutboundTree& tree) {
  Env& env = services.env();
  // The parent keeps its separator, since names are appended to it directly below. For a base
  // without a directory it stays empty: "." is listed, but the paths come out without it.
  std::string parent(DirectoryPart(tree.base));
  const std::string_view base_name = FileNamePart(tree.base);
  std::vector<DirEntry> entries;
  if (!env.List(parent.empty() ? std::string(".") : parent, &entries).ok()) return {};
  std::vector<ZoneDirectoryEntry> zones;
  for (const DirEntry& e : entries) {
    if (!e.info.is_directory()) continue;
    const std::string_view name = e.name;
    if (EqualsIgnoreCase(name, base_name)) {
      if (tree.main_zone != 0) zones.push_back({parent + e.name, tree.main_zone});
      continue;
    }
    // The length test comes first, so that the index of the dot exists. With base "outb",
    // "outb.001" passes and gives zone 1, while "outb." is too short.
    if (name.size() <= base_name.size() + 1 || name[base_name.size()] != '.' ||
        !EqualsIgnoreCase(name.substr(0, base_name.size()), base_name))
      continue;
    const std::string_view extension = name.substr(base_name.size() + 1);
    std::optional<std::uint32_t> zone;
    // Three digits or four are taken: "outb.fff" is zone 4095 and "outb.1000" zone 4096. Any other
    // length leaves `zone` unset, and a zone of 0 is refused below.
    if (extension.size() == 3 || extension.size() == 4)
      zone = ParseHexDigits(extension, extension.size());
    if (!zone || *zone == 0) continue;
    zones.push_back({parent + e.name, static_cast<std::uint16_t>(*zone)});
  }
  return zones;
}

std::vector<OutboundFile> ListOutboundFiles(Services& services, const OutboundTree& tree,
                                            OutboundKind kind, const ScanWindow& window) {
  Env& env = services.env();
  std::vector<OutboundFile> files;
  for (const ZoneDirectoryEntry& zone : ListZoneDirectories(services, tree)) {
    TakeFiles(env, zone.path, kind, zone.zone, nullptr, window, &files);
    for (const DirEntry& d : Entries(env, zone.path, "*.pnt", kAttrDirectory)) {
      // A plain file called "*.pnt" is passed over here, and a directory whose name is not 8
      // hexadecimal digits just after.
      if (!d.info.is_directory()) continue;
      std::optional<std::uint32_t> boss = ParseHexDigits(NamePart(d.name), 8);
      if (!boss) continue;
      const FidoAddress node{zone.zone, static_cast<std::uint16_t>(*boss >> 16),
                             static_cast<std::uint16_t>(*boss & 0xffff), 0};
      TakeFiles(env, JoinPath(zone.path, d.name), kind, zone.zone, &node, window, &files);
    }
  }
  return files;
}

}  // namespace pelmar
