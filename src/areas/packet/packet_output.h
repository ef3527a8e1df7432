// The packets an area writes messages into during a run: one per route-to
// node and extension in a directory, made under the run's packet counter
// names and added to until ForgetCreated; each packet written to joins the
// write barrier's batch. Used by PKTAREA (its own directory) and by the
// Binkley outbound area (intermediate packets in its work directory).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/packet/packet_reader.h"
#include "areas/packet/packet_writer.h"
#include "engine/area.h"
#include "message/address.h"

namespace pelmar {

class Area;
class DataList;
class Message;
class Program;

// The password a packet for `address` carries: from a PASSWORDADDRESS list
// (by the address alone) or a VERSION7 list (a point not taken for its
// boss), cut to the 8 characters a header holds; "" when none.
std::string PacketPassword(DataList* list, const FidoAddress& address);

// The packed message's fixed part and strings for a message (the subject of
// a file attach as file names without directories), and its text lines
// appended (a NUL in a line is left out: it would end the text there).
std::string PackedHeadOf(const Message& message);
// The other way: a packed message's header fields into the record (the
// strings moved out of `packed`): from and to in `zone` with points 0 (the
// kludges give the rest), the route-to address, the attribute bits a packet
// carries, cost, date, names and subject.
void TakePackedHeader(PackedMessage& packed, std::uint16_t zone, const FidoAddress& route_to,
                      Message& message);

// The messages of a packet's bytes (as a run left it, or as it is on disk),
// numbered from 1 in the order they are packed, for a dry run's report:
// zones from the header (`main_zone` where a type 2 header has none),
// points from the kludges. Those before the first that does not parse.
std::vector<MessageSummary> SummarizePacket(std::string_view bytes, std::uint16_t main_zone);
void AppendPackedLine(std::string* out, std::string_view line);

class PacketOutput {
 public:
  PacketOutput(Program& program, Area& area) : program_(program), area_(area) {}

  // Where one message goes: the directory (ending in the separator), the
  // route-to node, the packet's extension and the password for its header.
  struct Target {
    std::string directory;
    FidoAddress address;
    std::string extension;
    std::string password;
  };

  // Appends a packed message (`message`: its type word through its text's
  // NUL) to the packet made for the target in this run, or to a new one
  // (the own address from the area's SYSTEM list for the target's zone,
  // else the main address). `before_append` is told the packet's path first
  // (a reader holding it open lets go). Logs "created for", "Routing to" and
  // "written to Bundle". False: reported.
  bool Deliver(const Target& target, std::string_view message,
               const std::function<void(const std::string&)>& before_append = {});

  // The next message for a node starts a new packet.
  void ForgetCreated() { created_.clear(); }

  // Packets made are kept open (and locked) between messages, at most
  // kMostOpen of them, so that a message costs its writes and nothing more:
  // for a directory nobody else writes into while this run has packets in
  // it (an outbound area's work directory while its lock is held).
  static constexpr size_t kMostOpen = 32;
  void set_keep_open(bool on) { keep_open_ = on; }

 private:
  struct Created {
    FidoAddress target;
    std::string directory;
    std::string name;       // without the directory, lower case
    std::string extension;  // as the name has it
    std::uint64_t end_mark = 0;
    std::unique_ptr<PacketReader> open;  // kept open (keep_open)
    std::uint64_t last_use = 0;
  };
  // The kept-open append; false when the packet could not be kept open.
  AppendResult AppendHeld(Created& created, const std::string& file, std::string_view message);
  // Whether the packet made earlier can take the message still.
  bool Usable(const Created& created);

  Program& program_;
  Area& area_;
  std::vector<Created> created_;
  bool keep_open_ = false;
  std::uint64_t uses_ = 0;
};

}  // namespace pelmar
