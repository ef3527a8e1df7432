// Test-side Hudson message bases, written from the published description of
// the Hudson format (the QuickBBS/RemoteAccess layout) and kept apart from
// src/ (there is no Hudson program to test against): a reader that decodes
// the five files of a base directory and checks how they fit together, and
// a writer that builds bases the way other Hudson programs leave them:
// several boards in one directory, deleted messages, texts over many blocks.
//
//   HudDump d = ReadHudson(t.Path("hudson"));
//   ASSERT_TRUE(d.problems.empty()) << d.Problems();
//   EXPECT_EQ(d.Live(5)[0]->subject, "Hello");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ftn.h"

namespace pelmar::testing {

// Message attribute bits (MsgAttr) and network attribute bits (NetAttr).
namespace hudattr {
constexpr std::uint8_t kDeleted = 0x01;
constexpr std::uint8_t kUnmovedNet = 0x02;
constexpr std::uint8_t kNetmail = 0x04;
constexpr std::uint8_t kPrivate = 0x08;
constexpr std::uint8_t kReceived = 0x10;
constexpr std::uint8_t kUnmovedEcho = 0x20;
constexpr std::uint8_t kLocal = 0x40;
constexpr std::uint8_t kGroup = 0x80;

constexpr std::uint8_t kKillSent = 0x01;
constexpr std::uint8_t kSent = 0x02;
constexpr std::uint8_t kFile = 0x04;
constexpr std::uint8_t kCrash = 0x08;
constexpr std::uint8_t kReqRec = 0x10;
constexpr std::uint8_t kAudit = 0x20;
constexpr std::uint8_t kIsRec = 0x40;
constexpr std::uint8_t kFreq = 0x80;
}  // namespace hudattr

struct HudMsg {
  std::uint32_t record = 0;  // in MSGIDX, MSGTOIDX and MSGHDR
  std::uint16_t index_number = 0;
  std::uint8_t index_board = 0;
  std::string to_index;  // the MSGTOIDX name
  // MSGHDR.
  std::uint16_t number = 0, reply_to = 0, see_also = 0, times_read = 0;
  std::uint16_t start_block = 0, num_blocks = 0;
  FtnAddr orig, dest;  // zone, net and node; no point in a Hudson header
  std::uint16_t cost = 0;
  std::uint8_t msg_attr = 0, net_attr = 0, board = 0;
  std::string time, date;  // "HH:MM", "MM-DD-YY"
  std::string to, from, subject;
  std::string text;  // the blocks' characters
  std::vector<std::uint8_t> block_lengths;
  bool deleted() const { return index_number == 0xffff; }
};

struct HudDump {
  bool exists = false;  // MSGINFO.BBS is there
  std::uint16_t low = 0, high = 0, active = 0;
  std::uint16_t board_active[201] = {};                    // [1..200]
  std::vector<HudMsg> records;                             // every index record, in order
  std::uint32_t text_blocks = 0;                           // whole blocks in MSGTXT.BBS
  std::vector<std::uint16_t> netmail_list, echomail_list;  // NETMAIL.BBS, ECHOMAIL.BBS
  bool netmail_list_exists = false, echomail_list_exists = false;
  std::vector<std::string> problems;
  std::string Problems() const;
  // The live messages of a board (all boards for 0), in index order.
  std::vector<const HudMsg*> Live(int board = 0) const;
  const HudMsg* Number(std::uint16_t n) const;
};

// Reads the base in `dir` (file names in any letter case). Problems: a
// missing file, MSGINFO.BBS not 406 bytes, an index record without its
// header or recipient, a header that is not the one its index record names
// (number, board), a deleted index record whose header is not marked, text
// blocks outside MSGTXT.BBS or a length byte above 255, live numbers that do
// not rise, a highest number below a live one. `strict` also counts what a
// writer stopped between two writes leaves and readers survive: headers and
// recipients beyond the index, a part of a text block, counters that do not
// match the live messages, a deleted message's recipient not "* Deleted *".
HudDump ReadHudson(const std::string& dir, bool strict = false);

struct HudNew {
  std::uint8_t board = 1;
  std::string from = "Sender", to = "Recipient", subject = "Subject";
  FtnAddr orig, dest;
  std::string date = "03-05-24", time = "12:30";
  std::uint8_t msg_attr = hudattr::kNetmail | hudattr::kLocal;
  std::uint8_t net_attr = 0;
  std::uint16_t cost = 0, reply_to = 0, see_also = 0;
  std::string text;
  bool deleted = false;  // written, then deleted
  bool listed = false;   // in NETMAIL.BBS (netmail) or ECHOMAIL.BBS
};

// Writes a whole new base into `dir` with the messages in order (numbers
// from `first_number`), each text in as many blocks as it takes.
void WriteHudson(const std::string& dir, const std::vector<HudNew>& messages,
                 std::uint16_t first_number = 1);

}  // namespace pelmar::testing
