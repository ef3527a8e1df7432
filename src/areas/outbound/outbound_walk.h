// Finding the files of a Binkley-style outbound tree: the zone directories
// beside the base path (the base itself for the main zone, the base with a
// zone extension for the others), in each the node files of one kind, then
// the point directories ("*.pnt") with their points' files. Names that do
// not follow the outbound naming (8 hexadecimal digits, a point file's
// beginning with "0000", a flavour letter the kind has) are passed over, and
// so is every other directory beside the base, the work directory among
// them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "areas/outbound/outbound_names.h"
#include "engine/area.h"
#include "message/address.h"

namespace pelmar {

class Services;

enum class OutboundKind {
  kBundle,    // "?ut": O, C, H, I, D
  kFlowList,  // "?lo": F, C, H, I, D
};

struct OutboundFile {
  OutboundKind kind = OutboundKind::kBundle;
  std::string path;
  FidoAddress address;
  char letter = 0;  // the flavour letter, upper case
  std::int64_t changed_ns = 0;
};

// A zone directory of the tree and its zone.
struct ZoneDirectoryEntry {
  std::string path;  // as found on disk, without trailing separator
  std::uint16_t zone = 0;
};

// The zone directories of the tree, in the order of their names. The one
// without extension is the main zone's; the tree's main zone 0
// (NOMAINZONE) passes it over.
std::vector<ZoneDirectoryEntry> ListZoneDirectories(Services& services, const OutboundTree& tree);

// The files of `kind` in the whole tree whose time (the later of
// modification and change: a file a mailer or tosser put there keeps its
// sender's time) lies in `window`: zone by zone, the nodes' files by name,
// then each point directory's.
std::vector<OutboundFile> ListOutboundFiles(Services& services, const OutboundTree& tree,
                                            OutboundKind kind, const ScanWindow& window = {});

// The node and flavour letter an outbound file's name gives in a zone
// directory (`point_boss` set: in that boss's point directory); false for
// a name that is no outbound file of `kind`.
bool DecodeOutboundName(std::string_view file_name, OutboundKind kind, std::uint16_t zone,
                        const FidoAddress* point_boss, FidoAddress* address, char* letter);

}  // namespace pelmar
