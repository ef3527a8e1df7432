/*
 * Maps node addresses and mail flavours to the paths and extensions of a Binkley-style outbound.
 * An OutboundTree carries the base path and the zone that lives in it; the zone directory, the
 * node name and, for points, a ".pnt" directory build up the stem, to which callers add an
 * extension. OutboundStemText only computes that stem, while OutboundStem also makes its
 * directories and halts the program when it cannot.
 */
#include "areas/outbound/outbound_names.h"

#include "base/ascii.h"
#include "engine/program.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Whether the directory exists; made when it does not (`whole`: with every
// missing parent). False when it could not be made (nothing reported).
bool MakeIfMissing(Program& program, const std::string& directory, bool whole) {
  Services& services = program.services();
  FileInfo info;
  // Something that exists but is no directory does not count; the attempt to make the directory
  // then decides.
  if (services.env().Stat(directory, &info).ok() && info.is_directory()) return true;
  bool made = false;
  if (whole) {
    made = services.files().MakePath(directory);
  } else {
    made = services.env().MakeDirectory(directory).ok();
  }
  if (made) services.WriteLog("Created directory : " + directory, '@');
  return made;
}

}  // namespace

OutboundTree MakeOutboundTree(Program& program, std::string_view path, bool no_main_zone) {
  OutboundTree tree;
  // Separators at the end must go because the zone extension is appended directly: "/outb/" would
  // turn into "/outb/.003" instead of "/outb.003".
  tree.base = std::string(WithoutTrailingSeparators(path));
  // With 0 as the main zone, zones 1 and up all get a directory with an extension.
  tree.main_zone = no_main_zone ? 0 : program.messages().main_address.zone;
  return tree;
}

// The order of the tests is the precedence: mail flagged both hold and crash gets 'H'. 0 stands
// for normal mail.
char FlavourLetter(FlagSet flavour) {
  if (Has(flavour, Flag::kHold)) return 'H';
  if (Has(flavour, Flag::kImm)) return 'I';
  if (Has(flavour, Flag::kCrash)) return 'C';
  if (Has(flavour, Flag::kDir)) return 'D';
  return 0;
}

// The letters for normal mail, 'f' and 'o', give 0 like unknown ones, so this cannot be used to
// check a letter.
FlagSet FlavourOfLetter(char letter) {
  switch (AsciiUpper(letter)) {
    case 'C':
      return Bit(Flag::kCrash);
    case 'H':
      return Bit(Flag::kHold);
    case 'I':
      return Bit(Flag::kImm);
    case 'D':
      return Bit(Flag::kDir);
    default:
      return 0;
  }
}

char PacketLetter(FlagSet flavour) {
  const char letter = FlavourLetter(flavour);
  return letter == 0 ? 'o' : AsciiLower(letter);
}

char ListLetter(FlagSet flavour) {
  const char letter = FlavourLetter(flavour);
  return letter == 0 ? 'f' : AsciiLower(letter);
}

// Accepts a packet or a list letter: 'f' and 'o' both give "out", 'C' gives "cut".
std::string BundleExtension(char letter) {
  const char l = AsciiLower(letter) == 'f' ? 'o' : AsciiLower(letter);
  return std::string(1, l) + "ut";
}

// 'o' and 'f' both give "flo", so a caller can use one letter for a node's bundle and its file
// list.
std::string FlowExtension(char letter) {
  const char l = AsciiLower(letter) == 'o' ? 'f' : AsciiLower(letter);
  return std::string(1, l) + "lo";
}

// Net 280, node 5 gives "01180005".
std::string NodeName(std::uint16_t net, std::uint16_t node) {
  return HexFixed(net, 4, /*upper=*/false) + HexFixed(node, 4, /*upper=*/false);
}

// Three digits up to zone 4095, four above: zone 2 gives "002", zone 4096 gives "1000".
std::string ZoneExtension(std::uint16_t zone) {
  return HexFixed(zone, zone > 0xfff ? 4 : 3, /*upper=*/false);
}

std::string ZoneDirectory(const OutboundTree& tree, std::uint16_t zone) {
  if (zone == tree.main_zone) return tree.base;
  return tree.base + "." + ZoneExtension(zone);
}

// With main zone 2 and the base "/outb", 2:280/5 gives "/outb/01180005" and its point 1 gives
// "/outb/01180005.pnt/00000001".
std::string OutboundStemText(const OutboundTree& tree, const FidoAddress& address) {
  const std::string zone = ZoneDirectory(tree, address.zone);
  const std::string node = NodeName(address.net, address.node);
  if (address.point == 0) return JoinPath(zone, node);
  return JoinPath(JoinPath(zone, node + ".pnt"), HexFixed(address.point, 8, /*upper=*/false));
}

// Must build the same text as OutboundStemText, because NodeFlags takes a flag by this path and
// releases it by the other. *stem is set only when the result is true.
bool OutboundStem(Program& program, const OutboundTree& tree, const FidoAddress& address,
                  std::string* stem) {
  Services& services = program.services();
  const std::string zone = ZoneDirectory(tree, address.zone);
  // Missing parents of the zone directory are made only if the file services are set to create
  // paths.
  if (!MakeIfMissing(program, zone, services.files().create_paths())) {
    services.ReportError(kCannotMakeDirectory, zone);
    program.Halt(kExitNoOutboundDirectory);
    return false;
  }
  const std::string node = NodeName(address.net, address.node);
  if (address.point == 0) {
    *stem = JoinPath(zone, node);
    return true;
  }
  const std::string points = JoinPath(zone, node + ".pnt");
  // One level is enough here, as the zone directory above it exists by now.
  if (!MakeIfMissing(program, points, /*whole=*/false)) {
    services.WriteLog("Unable to create directory : " + points, '!');
    program.Halt(kExitNoOutboundDirectory);
    return false;
  }
  *stem = JoinPath(points, HexFixed(address.point, 8, /*upper=*/false));
  return true;
}

// The length must match exactly, so "1a" with 3 digits gives nothing. Up to 8 digits fit the
// 32-bit result.
std::optional<std::uint32_t> ParseHexDigits(std::string_view text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    int d = 0;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    // "1A" goes from 0 to 1 and then to 1 * 16 + 10 = 26.
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return value;
}

}  // namespace pelmar
