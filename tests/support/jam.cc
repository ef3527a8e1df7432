/*
 * Decodes a JAM message base into a JamDump and builds bases from JamNew messages, for tests. The
 * reader follows the index: a record's position gives the message number, and its offset leads to
 * the header, whose fields lead on to the subfields and the text. Structural faults are collected
 * in problems while decoding goes on as far as it can. The writer appends to header, text and
 * index images together, taking each offset from the current image size, and fills in the base
 * header's counters last.
 */
#include "tests/support/jam.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/files.h"
#include "tests/support/ftn.h"

namespace pelmar::testing {
namespace {

// JAM-001: the base header is 1024 bytes, a message header 76, an index
// record 8, a subfield head 8.
constexpr size_t kBase = 1024;
constexpr size_t kFixed = 76;

// A missing file gives an empty string, so the flag is what tells it from an empty file. The name
// is used exactly as passed.
std::string Slurp(const std::string& name, bool* exists) {
  std::optional<std::string> bytes = ReadFile(name);
  *exists = bytes.has_value();
  return bytes.value_or("");
}

void Spit(const std::string& name, const std::string& bytes) {
  if (!WriteFile(name, bytes)) ADD_FAILURE() << "cannot write " << name;
}

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

// Names differing only in ASCII case give the same value. For "123456789" the result is
// 0x340bc6d9, the complement of the usual CRC-32 0xcbf43926, and an empty text gives 0xffffffff.
std::uint32_t JamCrcOf(std::string_view text) {
  std::uint32_t crc = 0xffffffffu;
  for (char ch : Lower(text)) {
    crc ^= static_cast<std::uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
  }
  return crc;
}

// A subfield that is present but empty gives an empty string, not nullopt.
std::optional<std::string> JamMsg::Subfield(std::uint16_t id) const {
  for (const JamSub& s : subfields)
    if (s.id == id) return s.data;
  return std::nullopt;
}

std::vector<std::string> JamMsg::Subfields(std::uint16_t id) const {
  std::vector<std::string> all;
  for (const JamSub& s : subfields)
    if (s.id == id) all.push_back(s.data);
  return all;
}

std::string JamDump::Problems() const {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// The pointers refer into messages, so the dump must outlive them and messages must not change
// meanwhile.
std::vector<const JamMsg*> JamDump::Live() const {
  std::vector<const JamMsg*> live;
  for (const JamMsg& m : messages)
    if (!m.deleted()) live.push_back(&m);
  return live;
}

JamDump ReadJam(const std::string& base) {
  JamDump d;
  bool hdr_exists = false, txt_exists = false, idx_exists = false;
  const std::string jhr = Slurp(base + ".jhr", &hdr_exists);
  const std::string jdt = Slurp(base + ".jdt", &txt_exists);
  const std::string jdx = Slurp(base + ".jdx", &idx_exists);
  d.exists = hdr_exists;
  // No header file means no base: nothing is reported, even if the other two files are there.
  if (!hdr_exists) return d;
  if (!txt_exists || !idx_exists) d.problems.push_back("a file of the base is missing");
  // The signature includes a NUL, so its length is given explicitly; a plain literal would stop
  // after "JAM". Without a valid base header nothing can be numbered, and reading ends here.
  if (jhr.size() < kBase || jhr.compare(0, 4, std::string("JAM\0", 4)) != 0) {
    d.problems.push_back("no base header");
    return d;
  }
  d.date_created = Get32(jhr, 4);
  d.mod_counter = Get32(jhr, 8);
  d.active = Get32(jhr, 12);
  d.password_crc = Get32(jhr, 16);
  d.base_number = Get32(jhr, 20);
  if (jdx.size() % 8 != 0) d.problems.push_back("index size is no multiple of 8");
  // Numbers come from the position: with base number 1, the record at byte 16 is message 3. A
  // partial record at the end is not decoded.
  for (size_t i = 0; i + 8 <= jdx.size(); i += 8) {
    JamMsg m;
    m.number = d.base_number + static_cast<std::uint32_t>(i / 8);
    m.index_crc = Get32(jdx, i);
    m.header_offset = Get32(jdx, i + 4);
    // Both halves must be all ones, since an empty receiver name alone gives that CRC. The entry
    // stays in messages with its number, but its header is not read, so the header fields keep
    // their defaults.
    if (m.index_crc == 0xffffffffu && m.header_offset == 0xffffffffu) {
      m.index_deleted = true;
      d.messages.push_back(m);
      continue;
    }
    const std::string where = "message " + std::to_string(m.number) + ": ";
    // An offset inside the base header is refused as well, as message headers start after it. The
    // entry is kept without header fields and does not count as deleted.
    if (m.header_offset < kBase || m.header_offset + kFixed > jhr.size() ||
        jhr.compare(m.header_offset, 4, std::string("JAM\0", 4)) != 0) {
      d.problems.push_back(where + "index points at no header");
      d.messages.push_back(m);
      continue;
    }
    std::string_view h = std::string_view(jhr).substr(m.header_offset);
    const std::uint32_t sub_length = Get32(h, 8);
    m.times_read = Get32(h, 12);
    m.msgid_crc = Get32(h, 16);
    m.reply_crc = Get32(h, 20);
    m.reply_to = Get32(h, 24);
    m.first_reply = Get32(h, 28);
    m.next_reply = Get32(h, 32);
    m.date_written = Get32(h, 36);
    m.date_received = Get32(h, 40);
    m.date_processed = Get32(h, 44);
    m.header_number = Get32(h, 48);
    m.attribute = Get32(h, 52);
    m.attribute2 = Get32(h, 56);
    m.text_offset = Get32(h, 60);
    m.text_length = Get32(h, 64);
    m.password_crc = Get32(h, 68);
    m.cost = Get32(h, 72);
    if (m.header_number != m.number) d.problems.push_back(where + "header number differs");
    // Subfields as far as they are whole; what is wrong with them is noted.
    std::string_view s = h.substr(kFixed, std::min<size_t>(sub_length, h.size() - kFixed));
    // The view above was already cut at the end of the file, so the walk below sees only bytes
    // that exist.
    if (kFixed + sub_length > h.size())
      d.problems.push_back(where + "subfields past the end of the header file");
    // A fault ends the walk, but the subfields decoded so far are kept, and the text is still
    // read.
    size_t at = 0;
    while (at < s.size()) {
      if (at + 8 > s.size()) {
        d.problems.push_back(where + "subfield head cut short");
        break;
      }
      if (Get16(s, at + 2) != 0) {
        d.problems.push_back(where + "subfield length runs past the subfields");
        break;
      }
      const std::uint32_t len = Get32(s, at + 4);
      // With 20 bytes of subfields, a first length of 12 just fits (0 + 8 + 12 = 20), while 13 is
      // a problem.
      if (at + 8 + len > s.size()) {
        d.problems.push_back(where + "subfield past the subfield length");
        break;
      }
      m.subfields.push_back({Get16(s, at), std::string(s.substr(at + 8, len))});
      at += 8 + len;
    }
    // Added in 64 bits, because a 32-bit sum could wrap: 0xfffffff0 + 0x20 would become 0x10 and
    // seem to fit.
    if (std::uint64_t{m.text_offset} + m.text_length > jdt.size()) {
      d.problems.push_back(where + "text outside the text file");
    } else {
      m.text = jdt.substr(m.text_offset, m.text_length);
    }
    d.messages.push_back(m);
  }
  return d;
}

void WriteJam(const std::string& base, const std::vector<JamNew>& messages,
              std::uint32_t base_number) {
  // Room for the base header comes first, so that offsets taken from the image size are true file
  // offsets. Its counters are filled in after the loop.
  std::string jhr(kBase, '\0');
  jhr.replace(0, 4, std::string("JAM\0", 4));
  std::string jdt, jdx;
  std::uint32_t active = 0;
  std::uint32_t number = base_number;
  for (const JamNew& m : messages) {
    std::string subs;
    std::uint32_t msgid_crc = 0xffffffffu, reply_crc = 0xffffffffu;
    std::string to;
    // Subfields are stored in the order given. If MSGID, REPLYID or the receiver name occurs
    // twice, the last one supplies the value used below; without a MSGID or REPLYID its CRC stays
    // all ones.
    for (const JamSub& s : m.subfields) {
      Put16(&subs, s.id);
      Put16(&subs, 0);
      Put32(&subs, static_cast<std::uint32_t>(s.data.size()));
      subs += s.data;
      if (s.id == kSfMsgid) msgid_crc = JamCrcOf(s.data);
      if (s.id == kSfReplyId) reply_crc = JamCrcOf(s.data);
      if (s.id == kSfReceiverName) to = s.data;
    }
    // The first header lands at 1024; if it has 20 bytes of subfields, the next one is at 1024 +
    // 76 + 20 = 1120.
    const std::uint32_t offset = static_cast<std::uint32_t>(jhr.size());
    std::string h = std::string("JAM\0", 4);
    Put16(&h, 1);
    Put16(&h, 0);
    Put32(&h, static_cast<std::uint32_t>(subs.size()));
    Put32(&h, 0);  // times read
    Put32(&h, msgid_crc);
    Put32(&h, reply_crc);
    Put32(&h, 0);  // reply to
    Put32(&h, 0);  // first reply
    Put32(&h, 0);  // next reply
    Put32(&h, m.date_written);
    Put32(&h, 0);
    Put32(&h, m.date_written);
    Put32(&h, number);
    Put32(&h, m.attribute | (m.deleted ? jamattr::kDeleted : 0));
    Put32(&h, 0);
    // Text offset: the size of the text image before this message's text is appended below.
    Put32(&h, static_cast<std::uint32_t>(jdt.size()));
    Put32(&h, static_cast<std::uint32_t>(m.text.size()));
    Put32(&h, 0xffffffffu);
    Put32(&h, 0);  // cost
    jhr += h + subs;
    jdt += m.text;
    // A cleared record still takes its 8 bytes, so later messages keep the numbers their positions
    // give them.
    if (m.deleted || m.index_only_deleted) {
      Put32(&jdx, 0xffffffffu);
      Put32(&jdx, 0xffffffffu);
    } else {
      Put32(&jdx, JamCrcOf(to));
      Put32(&jdx, offset);
    }
    if (!m.deleted) ++active;
    ++number;
  }
  std::string counts;
  Put32(&counts, 0x5f000000u);                                  // date created
  Put32(&counts, static_cast<std::uint32_t>(messages.size()));  // mod counter
  Put32(&counts, active);
  Put32(&counts, 0xffffffffu);
  Put32(&counts, base_number);
  // Replaces 20 bytes with 20 bytes. Inserting instead would shift the headers away from the
  // offsets already in the index.
  jhr.replace(4, counts.size(), counts);
  Spit(base + ".jhr", jhr);
  Spit(base + ".jdt", jdt);
  Spit(base + ".jdx", jdx);
  // Created empty to complete the set of files; ReadJam does not look at it.
  Spit(base + ".jlr", "");
}

}  // namespace pelmar::testing
