// Test-side Ezycom message bases (the MsgH/MsgT layout of Ezycom 1.0x),
// written from the published description of the format and kept apart from
// src/ (there is no Ezycom program to test against): a reader of one area
// with the files the areas share, and a writer that builds areas the way
// the BBS leaves them (deleted messages, texts ended by a byte 0, the mail
// check's MsgFast records).
//
//   EzDump d = ReadEzycom(t.Path("ezycom"), 7);
//   ASSERT_TRUE(d.problems.empty()) << d.Problems();
//   EXPECT_EQ(d.messages[0].subject, "Hello");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ftn.h"

namespace pelmar::testing {

namespace ezyattr {
constexpr std::uint8_t kDeleted = 0x01;
constexpr std::uint8_t kNetPending = 0x02;
constexpr std::uint8_t kPrivate = 0x08;
constexpr std::uint8_t kReceived = 0x10;
constexpr std::uint8_t kEchoPending = 0x20;
constexpr std::uint8_t kLocal = 0x40;
constexpr std::uint8_t kNoKill = 0x80;

constexpr std::uint8_t kKillSent = 0x01;
constexpr std::uint8_t kSent = 0x02;
constexpr std::uint8_t kFile = 0x04;
constexpr std::uint8_t kCrash = 0x08;
constexpr std::uint8_t kFileRequest = 0x10;
constexpr std::uint8_t kReqReceipt = 0x20;
constexpr std::uint8_t kAudit = 0x40;
constexpr std::uint8_t kIsReceipt = 0x80;
}  // namespace ezyattr

// The packed date and time as Ezycom stores it: the time word first.
std::uint32_t PackTimeFirst(const DosTime& t);
DosTime UnpackTimeFirst(std::uint32_t v);

// The recipient CRC of MsgFast.Bbs: the CRC-32 register of the upper-cased
// name, not inverted at the end.
std::uint32_t EzycomCrcOf(std::string_view name);

struct EzFast {
  std::uint32_t crc = 0;
  std::uint16_t area = 0, number = 0;
};

struct EzMsg {
  std::uint32_t number = 0;
  std::uint16_t reply_to = 0, see_also = 0;
  std::uint32_t text_start = 0, text_length = 0;
  FtnAddr dest, orig;
  std::uint16_t cost = 0;
  std::uint8_t msg_attr = 0, net_attr = 0, extra_attr = 0;
  DosTime posted, received;
  std::string to, from, subject;
  std::string text;  // up to its byte 0
  bool ended_by_nul = false;
  bool deleted() const { return (msg_attr & ezyattr::kDeleted) != 0; }
};

struct EzDump {
  bool exists = false;                 // the area's header file is there
  std::string header_file, text_file;  // as found
  std::vector<EzMsg> messages;         // every record, deleted ones too
  std::vector<EzFast> fast;            // MsgFast.Bbs, every record
  std::uint64_t fast_size = 0, export_size = 0, count_size = 0;
  std::uint8_t export_mark = 0;  // the area's MsgExprt.Bbs byte
  std::uint16_t count = 0;       // the area's MsgCount.Bbs word
  std::vector<std::string> problems;
  std::string Problems() const;
  std::vector<const EzMsg*> Live() const;
  const EzMsg* Number(std::uint32_t n) const;
};

// The names of an area's files relative to the base directory:
// "AREA2/MSGH150.BBS" for area 150.
std::string EzycomHeaderName(int area);
std::string EzycomTextName(int area);

// Reads area `area` of the base in `dir`. Problems: a header file that ends
// in a part of a record, a text outside the text file, MsgFast.Bbs not a
// whole number of records, a MsgFast record of this area naming a message
// that is not there. `strict` also counts a header record not yet whole, a
// count that differs from the records.
EzDump ReadEzycom(const std::string& dir, int area, bool strict = false);

struct EzNew {
  std::string from = "Sender", to = "Recipient", subject = "Subject";
  FtnAddr orig, dest;
  DosTime posted{2024, 3, 5, 12, 30, 0};
  std::uint8_t msg_attr = ezyattr::kLocal;
  std::uint8_t net_attr = 0;
  std::uint16_t cost = 0, reply_to = 0, see_also = 0;
  std::string text;  // a byte 0 is added
  bool deleted = false;
};

// Writes area `area` of a base in `dir` anew (its directory made, the shared
// files made when missing, MsgFast.Bbs appended to).
void WriteEzycom(const std::string& dir, int area, const std::vector<EzNew>& messages);

}  // namespace pelmar::testing
