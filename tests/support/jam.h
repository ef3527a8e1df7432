// Test-side JAM message bases, written from the published JAM description
// (JAM-001) and kept apart from src/: a reader that decodes what a program
// left in base.jhr/.jdt/.jdx and checks its structure, and a writer that
// builds bases for a program to read (deleted messages, odd subfields and
// all).
//
//   JamDump d = ReadJam(t.Path("jam/netmail"));
//   ASSERT_TRUE(d.problems.empty()) << d.Problems();
//   EXPECT_EQ(d.messages[0].Subfield(kSfSubject), "Hello");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::testing {

// Subfield identifiers.
constexpr std::uint16_t kSfOAddress = 0;
constexpr std::uint16_t kSfDAddress = 1;
constexpr std::uint16_t kSfSenderName = 2;
constexpr std::uint16_t kSfReceiverName = 3;
constexpr std::uint16_t kSfMsgid = 4;
constexpr std::uint16_t kSfReplyId = 5;
constexpr std::uint16_t kSfSubject = 6;
constexpr std::uint16_t kSfPid = 7;
constexpr std::uint16_t kSfTrace = 8;
constexpr std::uint16_t kSfEnclosedFile = 9;
constexpr std::uint16_t kSfEnclosedFreq = 11;
constexpr std::uint16_t kSfFtsKludge = 2000;
constexpr std::uint16_t kSfSeenBy = 2001;
constexpr std::uint16_t kSfPath = 2002;
constexpr std::uint16_t kSfFlags = 2003;
constexpr std::uint16_t kSfTzutc = 2004;

// Attribute bits.
namespace jamattr {
constexpr std::uint32_t kLocal = 0x00000001;
constexpr std::uint32_t kInTransit = 0x00000002;
constexpr std::uint32_t kPrivate = 0x00000004;
constexpr std::uint32_t kRead = 0x00000008;
constexpr std::uint32_t kSent = 0x00000010;
constexpr std::uint32_t kKillSent = 0x00000020;
constexpr std::uint32_t kArchiveSent = 0x00000040;
constexpr std::uint32_t kHold = 0x00000080;
constexpr std::uint32_t kCrash = 0x00000100;
constexpr std::uint32_t kImmediate = 0x00000200;
constexpr std::uint32_t kDirect = 0x00000400;
constexpr std::uint32_t kGate = 0x00000800;
constexpr std::uint32_t kFileRequest = 0x00001000;
constexpr std::uint32_t kFileAttach = 0x00002000;
constexpr std::uint32_t kReceiptReq = 0x00010000;
constexpr std::uint32_t kConfirmReq = 0x00020000;
constexpr std::uint32_t kOrphan = 0x00040000;
constexpr std::uint32_t kTypeLocal = 0x00800000;
constexpr std::uint32_t kTypeEcho = 0x01000000;
constexpr std::uint32_t kTypeNet = 0x02000000;
constexpr std::uint32_t kDeleted = 0x80000000;
}  // namespace jamattr

// CRC-32 (reflected 0xEDB88320, register starting at all ones) of the text
// with A-Z lowered, without the final inversion.
std::uint32_t JamCrcOf(std::string_view text);

struct JamSub {
  std::uint16_t id = 0;
  std::string data;
  bool operator==(const JamSub&) const = default;
};

struct JamMsg {
  std::uint32_t number = 0;  // from the index position
  std::uint32_t header_offset = 0;
  std::uint32_t index_crc = 0;
  bool index_deleted = false;  // index record FFFFFFFF FFFFFFFF
  // The header (when the index points at one).
  std::uint32_t header_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t msgid_crc = 0, reply_crc = 0, password_crc = 0;
  std::uint32_t reply_to = 0, first_reply = 0, next_reply = 0;
  std::uint32_t date_written = 0, date_received = 0, date_processed = 0;
  std::uint32_t times_read = 0, cost = 0;
  std::uint32_t text_offset = 0, text_length = 0;
  std::vector<JamSub> subfields;
  std::string text;

  bool deleted() const { return index_deleted || (attribute & jamattr::kDeleted) != 0; }
  // The first subfield of the kind, nullopt when there is none.
  std::optional<std::string> Subfield(std::uint16_t id) const;
  std::vector<std::string> Subfields(std::uint16_t id) const;
};

struct JamDump {
  bool exists = false;
  std::uint32_t date_created = 0, mod_counter = 0, active = 0, password_crc = 0;
  std::uint32_t base_number = 0;
  std::vector<JamMsg> messages;  // one per index record, in number order
  // What a careful reader found wrong: an index record pointing at no
  // complete header, a header whose number disagrees with its place, a text
  // outside the .jdt. (The active count is not checked: a writer stopped
  // between two files leaves it one off, which readers survive.)
  std::vector<std::string> problems;
  std::string Problems() const;
  // The messages that are not deleted.
  std::vector<const JamMsg*> Live() const;
};

// Reads base + ".jhr", ".jdt", ".jdx" (lower-case extensions).
JamDump ReadJam(const std::string& base);

// A message for JamWriter.
struct JamNew {
  std::uint32_t attribute = jamattr::kTypeNet | jamattr::kLocal;
  std::vector<JamSub> subfields;
  std::string text;
  std::uint32_t date_written = 0;
  bool deleted = false;             // the header's deleted bit, and the index record cleared
  bool index_only_deleted = false;  // only the index record cleared
};

// Writes a whole new base: base header (base number `base_number`), the
// messages in order, their index records and texts.
void WriteJam(const std::string& base, const std::vector<JamNew>& messages,
              std::uint32_t base_number = 1);

}  // namespace pelmar::testing
