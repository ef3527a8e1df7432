// PACKPKT [INSESSIONSKIP] [busylist] packets attaches [packers] [routing]:
// the loose packets of a PKTAREA directory are packed into archives with
// the packers an ADDRESSPACKER list names for their destinations (or sent
// as they are) and attached for the mailer: in a FIDOAREA as file-attach
// messages from "PelmarMail", in a BINKAREA as lines of the nodes' file
// lists.
//
// Each packet goes to the node its header names, or where the first
// matching ROUTING entry routes that node. A packet for a node that has an
// attach already (an attach message, or a file-list line naming a file of
// the packet directory) is added to that archive or packet; the others get
// a new archive, named by the CRC-32 of the two addresses and the day
// ("a1b2c3d4.mo0", the last character counted up while the name is taken).
//
// A packer never loses a packet: it is given a copy (packers move what they
// pack), and the packet itself goes only once the packer succeeded and the
// archive is safe on disk; a failure leaves it for the next run. Empty files
// of other days (archives the mailer truncated after sending) are removed
// from the packet directory, but never a file list nor a file changed in
// the last minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "message/address.h"

namespace pelmar {

class Command;
class Program;

std::unique_ptr<Command> NewPackPkt(Program& program, std::uint16_t code, Command* previous);

// The two letters of a weekday (0 = Sunday) in archive extensions, lower
// case: su mo tu we th fr sa.
std::string DayCode(int weekday);

// The 32-bit value a new archive for `to` from `from` is named by: the
// CRC-32 of the two address records (zone, net, node, point, 16-bit
// little-endian each).
std::uint32_t ArchiveNameValue(const FidoAddress& from, const FidoAddress& to);

}  // namespace pelmar
