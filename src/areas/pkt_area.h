// PKTAREA: a directory of FidoNet mail packets (*.pkt, type 2 and 2+).
// Scanning reads every packed message of every packet, the packets in the
// reverse of the order the directory search gives them. Writing appends a
// message to a packet for its route-to node, made in this run by this area
// (one per node and extension until ForgetCreatedPackets).
//
// A packet is walked whole before any of its messages is used: a damaged one
// (a bad header, a message start that does not parse, no end marker, shorter
// than a header), and one whose password does not match the one the
// password list names for its origin, is set aside under a ".bad" name with
// a log line, and none of its messages is read. Killed and rewritten
// messages are cut out when the scan leaves their packet, all in one step
// (packet_writer.h); a packet left without messages is deleted and logged.
// A packet for a node the semaphore list reports busy is left for a later
// run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_output.h"
#include "areas/packet/packet_reader.h"
#include "engine/area.h"

namespace pelmar {

class DataList;

class PktArea : public Area {
 public:
  PktArea(Program& program, std::uint16_t code, Command* previous);
  ~PktArea() override;

  // PKTAREA path name [system list] [password list] [semaphore list].
  bool Build();

  bool BeginScan() override;
  void EndScan() override;
  bool FirstMessage(const ScanWindow& window) override;
  bool MoreMessages(const ScanWindow& window) override;
  bool NextMessage(const ScanWindow& window) override;
  bool OpenMessage(Message& message) override;
  bool KillMessage() override;
  bool CloseMessage() override;
  bool BeginWrite() override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;
  bool ReadHeader(Message& message) override;
  bool ReadLine(std::string* line) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  std::string DirectoryPath() override { return location_; }
  std::string LockPath() const override { return location_; }
  // Whether this run may cut the current message out of its packet (it
  // writes the packet anew in its directory).
  bool CanRemoveCurrent() override;
  std::string MessageExtension(const Message& message) override;
  // Every message of a packet, numbered by its place in it.
  std::vector<MessageSummary> Summarize(std::string_view name,
                                        std::string_view bytes) const override;

  void DumpParameters(std::string* out) const override;

  // The next message for a node starts a new packet.
  void ForgetCreatedPackets() { output_.ForgetCreated(); }

  // The password the password list names for `address` (cut to the 8
  // characters a packet holds); "" when none.
  std::string PasswordFor(const FidoAddress& address);

 private:
  // Opens the packets of the list until one has messages to read; false
  // when none is left.
  bool OpenNextPacket();
  // What a packet's walk and header decide before its messages are read:
  // set aside, skipped, deleted as empty, or read (true).
  bool AcceptPacket(const std::string& name);
  // The end of the current packet: the cuts made, an empty packet deleted.
  void FinishPacket();
  bool ReopenForReading();
  // Appends the message being written to a packet for its target; the
  // packet joins the write barrier's batch.
  bool Deliver(Message& message);

  DataList* password_list_ = nullptr;
  DataList* semaphore_list_ = nullptr;
  bool busy_ = false;
  bool residue_checked_ = false;  // RemoveResidue ran in this run

  std::vector<std::string> to_read_;  // the last one is read next

  // The current packet.
  PacketReader reader_;
  bool reading_ = false;  // a packet is current
  std::string packet_;    // its full name
  PacketLayout layout_;
  size_t next_ = 0;  // index of the message NextMessage makes current next
  std::vector<MessageRange> cuts_;
  FidoAddress origin_;
  FidoAddress destination_;
  FileInfo packet_info_;  // as its open found it
  DirectoryAccess access_;
  bool access_known_ = false;

  // The current message.
  PackedMessage message_;
  size_t text_position_ = 0;

  // The message being written.
  bool writing_ = false;
  FidoAddress target_;
  std::string extension_;
  std::string out_;
  PacketOutput output_;
};

std::unique_ptr<Command> NewPktArea(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
