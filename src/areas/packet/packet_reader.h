// Reading a packet file: the header, then a walk over every packed message
// to the end marker that tells where each message lies and whether the
// packet is whole. A damaged packet (a bad header, a message start that does
// not parse, no end marker, shorter than a header) is known before any of
// its messages is used, so a caller never imports half of one: it sets the
// packet aside instead (SetAsidePacket, packet_writer.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/packet/packet_format.h"
#include "services/binary_file.h"

namespace pelmar {

class Services;

// The bytes of one packed message: its type word through its text's NUL.
struct MessageRange {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t end() const { return offset + size; }
  friend bool operator==(const MessageRange&, const MessageRange&) = default;
};

enum class PacketDamage {
  kNone,
  kShort,       // shorter than the 58-byte header
  kBadHeader,   // a packet type other than 2
  kBadMessage,  // a message start that does not parse (type, strings, cut short)
  kNoEndMark,   // the file ends after a message without the two bytes 0
};

struct PacketLayout {
  PacketHeader header;  // when the packet is not kShort
  std::vector<MessageRange> messages;
  std::uint64_t end_mark = 0;  // offset of the end marker (a whole packet)
  std::uint64_t size = 0;      // of the file
  PacketDamage damage = PacketDamage::kNone;
  std::uint64_t damage_at = 0;  // where the walk found it
  std::string damage_detail;    // what it found there
  bool whole() const { return damage == PacketDamage::kNone; }
  // Only the header and the end marker.
  bool empty() const { return whole() && messages.empty(); }
};

// Why a packet is damaged, for the log: "shorter than its header (10
// bytes)", "not a type 2 packet (type 3)", "bad message at offset 120:
// message type 7", "no end marker".
std::string DamageReason(const PacketLayout& layout);

// Walks a whole packet held in memory (the core of PacketReader::Walk).
PacketLayout WalkPacketBytes(std::span<const std::uint8_t> bytes);

class PacketReader {
 public:
  // `read_block`: the least the walk reads at a time.
  explicit PacketReader(Services& services, size_t read_block = 65536);

  // Opens a packet, an entry of a directory other programs write into: as
  // FileServices::OpenEntry, only a regular file, for reading without a
  // share lock or (with a mode) to be changed in place.
  FileServices::Entry OpenEntry(std::string_view name);
  FileServices::Entry OpenEntry(std::string_view name, OpenMode mode);
  bool is_open() const { return file_.is_open(); }
  // What the packet was when it was opened (owner, mode, times).
  bool OpenedAs(FileInfo* info) const { return file_.OpenedAs(info); }
  const std::string& name() const { return file_.name(); }
  // Closes it; a failing close is reported.
  bool Close() { return file_.Close(); }

  // Reads the header and walks to the end marker. False only when reading
  // failed (reported); damage is described in the layout.
  bool Walk(PacketLayout* layout);
  // Reads and decodes one message the walk found. False when reading failed
  // (reported) or the bytes are no longer that message (the file changed).
  bool Read(const MessageRange& range, PackedMessage* message);
  // Reads the raw bytes [offset, offset + n) (fewer at the end of the file).
  bool ReadBytes(std::uint64_t offset, size_t n, std::string* out);

  // The open file, for writing into it; what the walk read ahead is
  // dropped, so later reads see what was written.
  BinaryFile& file() {
    window_.clear();
    at_end_ = false;
    return file_;
  }

 private:
  // Makes the window hold at least `n` bytes from `offset` (fewer at the end
  // of the file). False on a read error.
  bool Fill(std::uint64_t offset, size_t n);

  BinaryFile file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  size_t read_block_;
  bool at_end_ = false;  // the window reaches the end of the file
};

}  // namespace pelmar
