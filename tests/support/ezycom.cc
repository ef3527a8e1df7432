/*
 * Reads and writes one message area as binary files: a header file of fixed records, a text file
 * the headers point into by offset and length, and files shared by all areas. ReadEzycom takes
 * fields from fixed offsets and collects what is wrong as problems in the dump; WriteEzycom
 * appends the same fields in the same order. The two must therefore change together. Areas and
 * messages count from 1, so their places in the files are found by subtracting 1.
 */
#include "tests/support/ezycom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/files.h"

namespace pelmar::testing {
namespace {

// The published sizes: MSGHDR record 186 bytes, MSGFAST record 8; the
// shared files made for 1024 areas.
constexpr size_t kHeader = 186;
constexpr size_t kFast = 8;
// Sizes only shared files that WriteEzycom makes anew: one byte per area for the export marks, two
// for the counts.
constexpr size_t kAreas = 1024;

// Pads to at least three digits: 7 gives "007", while 1000 keeps its four.
std::string Digits3(int area) {
  std::string n = std::to_string(area);
  while (n.size() < 3) n = "0" + n;
  return n;
}

// Groups hold a hundred areas: 1 to 100 give AREA1, 101 gives AREA2.
std::string Group(int area) { return "AREA" + std::to_string((area - 1) / 100 + 1); }

}  // namespace

// The time fills the low 16 bits and the date the high 16. Seconds are halved to fit five bits, so
// 12:34:57 is read back as 12:34:56. The seven bits for the year cover 1980 to 2107.
std::uint32_t PackTimeFirst(const DosTime& t) {
  const std::uint32_t date =
      static_cast<std::uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
  const std::uint32_t time =
      static_cast<std::uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return time | date << 16;
}

// Undoes PackTimeFirst without checking ranges: a value of 0 gives year 1980, month 0, day 0.
DosTime UnpackTimeFirst(std::uint32_t v) {
  const std::uint32_t time = v & 0xffff, date = v >> 16;
  return {static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 15),
          static_cast<int>(date & 31),          static_cast<int>(time >> 11),
          static_cast<int>((time >> 5) & 63),   static_cast<int>((time & 31) * 2)};
}

std::uint32_t EzycomCrcOf(std::string_view name) {
  // Bit by bit, the reflected polynomial, register started at all ones.
  std::uint32_t crc = 0xffffffffu;
  for (char ch : name) {
    // Unsigned, so that a byte above 127 is not sign-extended into the upper bits of the register.
    unsigned char c = static_cast<unsigned char>(ch);
    // Folds only a to z, so "Bob" and "BOB" give the same checksum and other bytes count as they
    // are.
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xedb88320u : 0);
  }
  // The register is returned without the final inversion that zlib's crc32 makes; an empty name
  // gives ffffffff.
  return crc;
}

// The path is relative to the base directory: area 101 gives AREA2/MSGH101.BBS.
std::string EzycomHeaderName(int area) { return Group(area) + "/MSGH" + Digits3(area) + ".BBS"; }
std::string EzycomTextName(int area) { return Group(area) + "/MSGT" + Digits3(area) + ".BBS"; }

std::string EzDump::Problems() const {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// The pointers lead into `messages`, so they hold only while the dump lives and that vector is
// unchanged.
std::vector<const EzMsg*> EzDump::Live() const {
  std::vector<const EzMsg*> live;
  for (const EzMsg& m : messages)
    if (!m.deleted()) live.push_back(&m);
  return live;
}

// Numbers start at 1; 0 or a number past the end gives null.
const EzMsg* EzDump::Number(std::uint32_t n) const {
  return n >= 1 && n <= messages.size() ? &messages[n - 1] : nullptr;
}

// Without a header file the dump comes back at once with `exists` false. Other missing files are
// noted as problems and reading goes on. `strict` adds two checks: a partial last header record,
// and a count that differs from the number of records.
EzDump ReadEzycom(const std::string& dir, int area, bool strict) {
  EzDump d;
  d.header_file = ResolvePath(dir, EzycomHeaderName(area));
  d.text_file = ResolvePath(dir, EzycomTextName(area));
  const std::optional<std::string> hdr = ReadFile(d.header_file);
  d.exists = hdr.has_value();
  if (!d.exists) return d;
  const std::optional<std::string> txt = ReadFile(d.text_file);
  if (!txt) d.problems.push_back("no text file");
  // With no text file this is empty, so each message with a text length above 0 is reported as
  // well.
  const std::string text = txt.value_or("");
  if (hdr->size() % kHeader != 0 && strict)
    d.problems.push_back("header file ends in a part of a record");
  // Stops before a partial record, so the fixed offsets below stay within the 186 bytes.
  for (size_t at = 0; at + kHeader <= hdr->size(); at += kHeader) {
    std::string_view h = std::string_view(*hdr).substr(at, kHeader);
    EzMsg m;
    m.number = static_cast<std::uint32_t>(at / kHeader + 1);
    m.reply_to = Get16(h, 0);
    m.see_also = Get16(h, 2);
    m.text_start = Get32(h, 4);
    m.text_length = Get32(h, 8);
    m.dest = Get4D(h, 12);
    m.orig = Get4D(h, 20);
    m.cost = Get16(h, 28);
    m.msg_attr = static_cast<std::uint8_t>(h[30]);
    m.net_attr = static_cast<std::uint8_t>(h[31]);
    m.extra_attr = static_cast<std::uint8_t>(h[32]);
    m.posted = UnpackTimeFirst(Get32(h, 33));
    m.received = UnpackTimeFirst(Get32(h, 37));
    // Each string takes a length byte and its full capacity: 41 + 36 = 77, 77 + 36 = 113, and 113
    // + 73 = 186, the record's end.
    m.to = GetPascal(h, 41, 35);
    m.from = GetPascal(h, 77, 35);
    m.subject = GetPascal(h, 113, 72);
    // Added in 64 bits, since a start of ffffffff and a length of 2 would wrap to 1 in 32 bits and
    // pass.
    if (std::uint64_t{m.text_start} + m.text_length > text.size()) {
      d.problems.push_back("message " + std::to_string(m.number) + ": text outside the text file");
    } else {
      std::string_view t = std::string_view(text).substr(m.text_start, m.text_length);
      const size_t nul = t.find('\0');
      m.ended_by_nul = nul != std::string_view::npos;
      // The text ends at the first NUL; without one the whole stretch is kept.
      m.text = std::string(t.substr(0, nul));
    }
    // Added even when its text is out of range, so that Number() still finds each message at its
    // number minus 1.
    d.messages.push_back(m);
  }
  if (const auto fast = ReadFile(ResolvePath(dir, "MSGFAST.BBS"))) {
    d.fast_size = fast->size();
    if (fast->size() % kFast != 0) d.problems.push_back("MsgFast.Bbs ends in a part of a record");
    for (size_t at = 0; at + kFast <= fast->size(); at += kFast) {
      EzFast f{Get32(*fast, at), Get16(*fast, at + 4), Get16(*fast, at + 6)};
      d.fast.push_back(f);
      // The file is shared by all areas: every entry is kept, but only those of this area can be
      // checked against the messages read.
      if (f.area == area && (f.number < 1 || f.number > d.messages.size()))
        d.problems.push_back("MsgFast.Bbs names message " + std::to_string(f.number) +
                             " that is not there");
    }
  } else {
    d.problems.push_back("no MsgFast.Bbs");
  }
  if (const auto marks = ReadFile(ResolvePath(dir, "MSGEXPRT.BBS"))) {
    d.export_size = marks->size();
    // A file too short for this area leaves the mark at its default.
    if (static_cast<size_t>(area) <= marks->size())
      d.export_mark = static_cast<std::uint8_t>((*marks)[area - 1]);
  } else {
    d.problems.push_back("no MsgExprt.Bbs");
  }
  if (const auto counts = ReadFile(ResolvePath(dir, "MSGCOUNT.BBS"))) {
    d.count_size = counts->size();
    d.count = Get16(*counts, static_cast<size_t>(area - 1) * 2);
  } else {
    d.problems.push_back("no MsgCount.Bbs");
  }
  if (strict && d.count != d.messages.size())
    d.problems.push_back("count " + std::to_string(d.count) + " for " +
                         std::to_string(d.messages.size()) + " records");
  return d;
}

// Replaces the area's header and text files whole, but alters the shared files only as far as this
// area needs.
void WriteEzycom(const std::string& dir, int area, const std::vector<EzNew>& messages) {
  std::string hdr, txt;
  // Entries already in the file are kept and new ones appended, so areas written one after another
  // share it.
  std::string fast = ReadFile(ResolvePath(dir, "MsgFast.Bbs")).value_or("");
  std::uint32_t number = 0;
  for (const EzNew& m : messages) {
    ++number;
    // The closing NUL counts in the stored length: "hi" is stored with length 3.
    const std::string body = m.text + std::string(1, '\0');
    std::string h;
    Put16(&h, m.reply_to);
    Put16(&h, m.see_also);
    // The size before this body is appended is its start: after a first body of 3 bytes the second
    // starts at 3.
    Put32(&h, static_cast<std::uint32_t>(txt.size()));
    Put32(&h, static_cast<std::uint32_t>(body.size()));
    Put4D(&h, m.dest);
    Put4D(&h, m.orig);
    Put16(&h, m.cost);
    h.push_back(static_cast<char>(m.msg_attr | (m.deleted ? ezyattr::kDeleted : 0)));
    h.push_back(static_cast<char>(m.net_attr));
    h.push_back('\0');
    Put32(&h, PackTimeFirst(m.posted));
    // The second stamp is the received time, filled with the posted time.
    Put32(&h, PackTimeFirst(m.posted));
    PutPascal(&h, m.to, 35);
    PutPascal(&h, m.from, 35);
    PutPascal(&h, m.subject, 72);
    // The record must be exactly 186 bytes by now, or every later one would be read from the wrong
    // offset.
    hdr += h;
    txt += body;
    // Messages already marked received get no entry; the `deleted` field plays no part in this.
    if ((m.msg_attr & ezyattr::kReceived) == 0) {
      Put32(&fast, EzycomCrcOf(m.to));
      Put16(&fast, static_cast<std::uint16_t>(area));
      Put16(&fast, static_cast<std::uint16_t>(number));
    }
  }
  // Each file under the name it has (any letter case), or the BBS's own.
  auto spit = [&](std::string_view name, const std::string& bytes) {
    if (!WriteFile(ResolvePath(dir, name), bytes)) ADD_FAILURE() << "cannot write " << name;
  };
  spit(EzycomHeaderName(area), hdr);
  spit(EzycomTextName(area), txt);
  spit("MsgFast.Bbs", fast);
  // Existing export marks stay as they are; only a missing file is made, with all marks zero.
  if (!ReadFile(ResolvePath(dir, "MsgExprt.Bbs"))) spit("MsgExprt.Bbs", std::string(kAreas, '\0'));
  std::string counts =
      ReadFile(ResolvePath(dir, "MsgCount.Bbs")).value_or(std::string(2 * kAreas, '\0'));
  // Grows a file too short for this area with zero bytes: area 1025 needs 2050, where a new file
  // has 2048.
  if (counts.size() < static_cast<size_t>(area) * 2) counts.resize(static_cast<size_t>(area) * 2);
  // Deleted messages are counted too, as ReadEzycom compares the count with all records.
  Set16(&counts, static_cast<size_t>(area - 1) * 2, static_cast<std::uint16_t>(messages.size()));
  spit("MsgCount.Bbs", counts);
}

}  // namespace pelmar::testing
