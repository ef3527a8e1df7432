// The JAM message base layouts: the base header and the message headers of
// the .jhr, the subfields after each header, the .jdx index records, the CRC
// of names and message identifiers, and how the message record's flags and
// kludge lines map onto JAM's attribute bits and subfields. Pure functions
// over bytes; the base (jam_base.h) does the file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message/attributes.h"

namespace pelmar {

inline constexpr size_t kJamBaseHeaderSize = 1024;
inline constexpr size_t kJamHeaderSize = 76;
inline constexpr size_t kJamIndexRecordSize = 8;
inline constexpr size_t kJamSubfieldHeadSize = 8;
inline constexpr std::uint32_t kJamNone = 0xffffffffu;  // unset CRC, deleted index record

// Base header, the first 1024 bytes of the .jhr, u32 little-endian:
//   0 signature "JAM\0"   12 active messages
//   4 date created        16 password CRC
//   8 modification count  20 base message number
//  24 reserved (1000 bytes; other programs keep data there: left as found)
struct JamBaseHeader {
  std::uint32_t date_created = 0;
  std::uint32_t mod_counter = 0;
  std::uint32_t active_messages = 0;
  std::uint32_t password_crc = kJamNone;
  std::uint32_t base_message_number = 1;
};
bool HasJamSignature(std::span<const std::uint8_t> b, size_t at);
// False when the signature is missing.
bool DecodeJamBaseHeader(std::span<const std::uint8_t> b, JamBaseHeader* h);
// Writes the fields into the 1024 bytes, leaving the reserved part as it is.
void EncodeJamBaseHeader(const JamBaseHeader& h, std::span<std::uint8_t> b);

// Message header, 76 bytes before its subfields (u32 unless noted):
//   0 signature "JAM\0"      36 date written        60 text offset (.jdt)
//   4 revision (u16, 1)      40 date received       64 text length
//   6 reserved (u16)         44 date processed      68 password CRC
//   8 subfield length        48 message number      72 cost
//  12 times read             52 attribute
//  16 MSGID CRC              56 attribute 2
//  20 REPLY CRC
//  24 reply to, 28 first reply, 32 next reply
// Dates are seconds since 1970 of the writer's local wall-clock time.
struct JamHeader {
  std::uint16_t revision = 1;
  std::uint32_t subfield_length = 0;
  std::uint32_t times_read = 0;
  std::uint32_t msgid_crc = kJamNone;
  std::uint32_t reply_crc = kJamNone;
  std::uint32_t reply_to = 0;
  std::uint32_t first_reply = 0;
  std::uint32_t next_reply = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_received = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t message_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t text_length = 0;
  std::uint32_t password_crc = kJamNone;
  std::uint32_t cost = 0;
};
// False when the signature is missing.
bool DecodeJamHeader(std::span<const std::uint8_t, kJamHeaderSize> b, JamHeader* h);
void EncodeJamHeader(const JamHeader& h, std::span<std::uint8_t, kJamHeaderSize> b);

// Subfield: identifier (u16), reserved (u16, 0), data length (u32), data.
enum JamSubfieldId : std::uint16_t {
  kJamOAddress = 0,
  kJamDAddress = 1,
  kJamSenderName = 2,
  kJamReceiverName = 3,
  kJamMsgid = 4,
  kJamReplyId = 5,
  kJamSubject = 6,
  kJamPid = 7,
  kJamTrace = 8,
  kJamEnclosedFile = 9,
  kJamEnclosedFileWithAlias = 10,
  kJamEnclosedFreq = 11,
  kJamEnclosedFileWildcard = 12,
  kJamEnclosedIndirectFile = 13,
  kJamFtsKludge = 2000,
  kJamSeenBy = 2001,
  kJamPath = 2002,
  kJamFlags = 2003,
  kJamTzutc = 2004,
};
struct JamSubfield {
  std::uint16_t id = 0;
  std::string data;
};
void AppendJamSubfield(std::uint16_t id, std::string_view data, std::string* out);
// The subfields of `bytes`; *complete is false when the last one ran past
// the end (it is left out) or something that is no subfield (its reserved
// word not 0) ends them early.
std::vector<JamSubfield> DecodeJamSubfields(std::string_view bytes, bool* complete);

// Index record, 8 bytes: CRC of the recipient name (u32), header offset
// in the .jhr (u32). Both kJamNone: no message under this number.
struct JamIndexRecord {
  std::uint32_t to_crc = kJamNone;
  std::uint32_t header_offset = kJamNone;
  bool deleted() const { return to_crc == kJamNone && header_offset == kJamNone; }
};
JamIndexRecord DecodeJamIndexRecord(std::span<const std::uint8_t> b, size_t at);
void AppendJamIndexRecord(const JamIndexRecord& r, std::string* out);

// The JAM CRC: CRC-32 of the text with A-Z lowered, without the final
// inversion (the empty text gives 0xFFFFFFFF).
std::uint32_t JamCrc(std::string_view text);

// Attribute bits.
inline constexpr std::uint32_t kJamLocal = 0x00000001;
inline constexpr std::uint32_t kJamInTransit = 0x00000002;
inline constexpr std::uint32_t kJamPrivate = 0x00000004;
inline constexpr std::uint32_t kJamRead = 0x00000008;
inline constexpr std::uint32_t kJamSent = 0x00000010;
inline constexpr std::uint32_t kJamKillSent = 0x00000020;
inline constexpr std::uint32_t kJamHold = 0x00000080;
inline constexpr std::uint32_t kJamCrash = 0x00000100;
inline constexpr std::uint32_t kJamImmediate = 0x00000200;
inline constexpr std::uint32_t kJamDirect = 0x00000400;
inline constexpr std::uint32_t kJamFileRequest = 0x00001000;
inline constexpr std::uint32_t kJamFileAttach = 0x00002000;
inline constexpr std::uint32_t kJamTruncFile = 0x00004000;
inline constexpr std::uint32_t kJamKillFile = 0x00008000;
inline constexpr std::uint32_t kJamReceiptReq = 0x00010000;
inline constexpr std::uint32_t kJamConfirmReq = 0x00020000;
inline constexpr std::uint32_t kJamOrphan = 0x00040000;
inline constexpr std::uint32_t kJamForcePickup = 0x00400000;
inline constexpr std::uint32_t kJamTypeLocal = 0x00800000;
inline constexpr std::uint32_t kJamTypeEcho = 0x01000000;
inline constexpr std::uint32_t kJamTypeNet = 0x02000000;
inline constexpr std::uint32_t kJamLocked = 0x40000000;
inline constexpr std::uint32_t kJamDeleted = 0x80000000;
inline constexpr std::uint32_t kJamTypeBits = kJamTypeLocal | kJamTypeEcho | kJamTypeNet;

// The JAM bits of the flags that have one (the FLAGS words DIR, IMM, CFM,
// TFS, KFS, FPU and LOK among them), and back. AUDIT, ISRR, UPDATE and RES1
// have no JAM bit (0x20000 is a confirmation request, CFM, not AUDIT).
std::uint32_t JamAttributesOf(FlagSet flags);
FlagSet FlagsOfJamAttributes(std::uint32_t attribute);
// The bits the mapping does not carry, neither the kind nor deleted.
std::uint32_t JamExtraBits(std::uint32_t attribute);

// A kludge or control line (its ^A and line end taken off) as the subfield
// it is stored in; none for INTL, FMPT and TOPT (the addresses are in the
// address subfields) and for a FLAGS line whose words all have JAM bits.
// FLAGS words with a JAM bit (PVT, HLD, DIR, ...) add it to *bits instead.
std::optional<JamSubfield> JamSubfieldOfKludge(std::string_view line, std::uint32_t* bits);

// The lines a message's subfields stand for, in the order they belong:
// `front` before the text (MSGID, REPLY, PID, TZUTC, FLAGS, other kludges),
// `tail` after it (SEEN-BY, PATH, then the Via and trace lines). Each line
// ends with CR.
void JamKludgeLines(const std::vector<JamSubfield>& subfields, std::string* front,
                    std::string* tail);

}  // namespace pelmar
