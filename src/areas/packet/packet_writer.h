// Writing packet files: new packets under the run's counter names, messages
// appended at the end marker, messages cut out, packets merged, damaged
// packets set aside. A packet another program may read at any moment is
// never left garbled, whenever the run stops:
// - a new packet appears under its name only with its header and end marker;
// - a message is appended behind the end marker first and joined to the
//   packet by one two-byte write of its type word over the marker;
// - cutting messages out writes the new contents beside the packet and
//   renames them over it, all cuts of a packet in one such step;
// - merging checks where the destination's end marker is (a walk) before
//   writing over it.
// Every failure is reported (or logged) where it happens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_reader.h"

namespace pelmar {

class Services;

// The file name of a new packet: the packet counter's value in eight
// hexadecimal digits, ".", the extension; all in lower case.
std::string PacketName(std::uint32_t counter, std::string_view extension);

// Makes a packet with `header` and the end marker in `directory` under the
// next free counter name with `extension`: written to a temporary file and
// renamed onto the name (a name taken meanwhile is passed over). *counter is
// the run's packet counter (one for every area, started at the packed date
// and time of the program's start), raised by one for every name tried.
// *name is the file name without the directory.
bool CreatePacket(Services& services, std::string_view directory, std::string_view extension,
                  const PacketHeader& header, std::uint32_t* counter, std::string* name);

enum class AppendResult {
  kAppended,
  kGone,      // no such packet (taken meanwhile), or no regular file (logged)
  kNotWhole,  // the packet is damaged or not a packet; logged, nothing written
  kFailed,    // reported
};

// Opens `packet` for appending with `reader`, alone: kAppended when open.
AppendResult OpenForAppend(PacketReader& reader, std::string_view packet);

// Appends packed messages (each from its type word through its text's NUL)
// to `packet`. *end_mark is the end marker's offset when known (checked
// first) or 0 (then found by a walk); afterwards the new marker's. With
// `durable` the packet is synced before it is closed.
AppendResult AppendToPacket(Services& services, std::string_view packet, std::string_view messages,
                            std::uint64_t* end_mark, bool durable);

// The same for a packet held open (and locked) by the caller. With
// `mark_trusted` *end_mark is where the last append left the end marker
// (nobody else writes the file), so nothing is read first.
AppendResult AppendToOpenPacket(Services& services, PacketReader& packet, std::string_view messages,
                                std::uint64_t* end_mark, bool mark_trusted);

// Removes the `cut` ranges (ascending, apart, inside the file) from `packet`:
// the rest is written to a new file beside it, made durable and renamed over
// it. Failures are logged as "Error Truncating Pkt " and the packet is left
// as it was.
bool CutFromPacket(Services& services, std::string_view packet,
                   const std::vector<MessageRange>& cut);

// Appends the messages of the packet `source` to the packet `destination`
// (when that holds none or is missing, the source takes its place, header
// included), makes the destination durable, deletes the source and logs
// (mark "P") " ", `address`, " ", the source, " added to " and the
// destination. A damaged source or destination is logged and both are left.
bool MergePackets(Services& services, std::string_view source, std::string_view destination,
                  std::string_view address);

// Renames a packet that must not be read to a free name ending in ".bad"
// (packet + ".bad", then packet + ".N.bad"), which no packet search matches,
// and logs (mark "!") "Bad Pkt ", the packet, " set aside as ", the new
// name, " : " and `reason`. *new_name may be null.
bool SetAsidePacket(Services& services, std::string_view packet, std::string_view reason,
                    std::string* new_name = nullptr);

// The destination a packet's header names (type 2 rules of PacketDestination
// with `main_zone`). A file that is not a type 2 packet is logged (mark "P")
// with " no type 2 packet" and answers false.
bool ReadPacketDestination(Services& services, std::string_view file, std::uint16_t main_zone,
                           FidoAddress* destination);

}  // namespace pelmar
