// The packets an area writes messages into during a run: one per route-to
// node and extension in a directory, made under the run's packet counter
// names and added to until ForgetCreated; each packet written to joins the
// write barrier's batch. Used by PKTAREA (its own directory) and by the
// Binkley outbound area (intermediate packets in its work directory).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

  // A packet made earlier is used again only while its header still names
  // the target: in a directory other runs merge and remove packets from, a
  // name may be taken again by another run for another node.
  void set_check_destination(bool on) { check_destination_ = on; }

 private:
  struct Created {
    FidoAddress target;
    std::string directory;
    std::string name;       // without the directory, lower case
    std::string extension;  // as the name has it
    std::uint64_t end_mark = 0;
  };
  // Whether the packet made earlier can take the message still.
  bool Usable(const Created& created);

  Program& program_;
  Area& area_;
  std::vector<Created> created_;
  bool check_destination_ = false;
};

}  // namespace pelmar
