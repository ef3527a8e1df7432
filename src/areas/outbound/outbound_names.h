// How the files of a Binkley-style outbound are named (FTS-5005), as binkd
// on Linux makes and finds them: one directory per zone ("outb" for the main
// zone, "outb.001" for zone 1), one sub-directory per boss node for its
// points ("03e704d2.pnt"), and in them a node's files under the 8-digit
// hexadecimal node name with the extension of their kind and flavour:
//
//   03e704d2.cut  bundle (a type 2 packet), flavour letter + "ut"
//   03e704d2.clo  file list, one file to send per line, letter + "lo"
//   03e704d2.req  file requests
//   03e704d2.bsy  busy flag: a session with the node, or its mail being changed
//
// Every name made here is in lower case: binkd finds zone and point
// directories only in lower case and honours only a lower-case .bsy when it
// answers a call. Files and directories that exist are found in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

class Program;

// The exit code of a run that could not make a directory of the outbound.
inline constexpr int kExitNoOutboundDirectory = 255;

// An outbound tree as the naming rule sees it.
struct OutboundTree {
  std::string base;             // the main zone's directory, without trailing separators
  std::uint16_t main_zone = 0;  // 0: every zone has a directory with extension (NOMAINZONE)
};

// The tree of an outbound path (trailing separators taken away) for the
// main address's zone, or with `no_main_zone` for none.
OutboundTree MakeOutboundTree(Program& program, std::string_view path, bool no_main_zone);

// The flavour letter of a flavour set (a message's flags at read): H for
// HOLD, else I for IMM, else C for CRASH, else D for DIR; 0 for normal mail.
char FlavourLetter(FlagSet flavour);
// The flavour set of a letter (either case): O and F none, C CRASH, H HOLD,
// I IMM, D DIR.
FlagSet FlavourOfLetter(char letter);
// The letter of normal mail for packets (O) and file lists (F), else the
// flavour's, in lower case.
char PacketLetter(FlagSet flavour);
char ListLetter(FlagSet flavour);

// Extensions, lower case, without ".": bundles "?ut", file lists "?lo" (an
// O letter written as F), requests, busy flags; in the work directory
// intermediate packets "?ip", file lists "?if", requests "?ir".
std::string BundleExtension(char letter);
std::string FlowExtension(char letter);
inline constexpr std::string_view kRequestExtension = "req";
inline constexpr std::string_view kBusyExtension = "bsy";

// The 8-digit node name: net and node as 4 hexadecimal digits each.
std::string NodeName(std::uint16_t net, std::uint16_t node);
// A zone's directory extension: 3 hexadecimal digits, 4 from zone 4096 on.
std::string ZoneExtension(std::uint16_t zone);
// The directory of a zone's mail in the tree.
std::string ZoneDirectory(const OutboundTree& tree, std::uint16_t zone);
// The name of a node's files without extension, as text only (nothing is
// made): zone directory, "/", node name; for a point the boss's ".pnt"
// directory and the point as 8 hexadecimal digits.
std::string OutboundStemText(const OutboundTree& tree, const FidoAddress& address);

// The same, with the zone and point directories made when they are missing
// ("Created directory : " logged; the zone directory with its parents under
// /P). False when one could not be made: reported ("Cannot make directory
// entry : " for a zone, "Unable to create directory : " for a point) and the
// run halted with exit code 255, since no mail for the node can be put
// anywhere.
bool OutboundStem(Program& program, const OutboundTree& tree, const FidoAddress& address,
                  std::string* stem);

// Exactly `digits` hexadecimal digits (either case), or nothing.
std::optional<std::uint32_t> ParseHexDigits(std::string_view text, size_t digits);

}  // namespace pelmar
