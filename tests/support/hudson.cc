/*
 * Decodes a Hudson message base into a HudDump that tests can examine, and builds such bases from
 * a list of HudNew messages. Reading loads the files whole, then walks the index, joining each
 * record with the header and recipient at the same position and with the text blocks its header
 * names. Inconsistencies become lines in problems, so the calling test decides whether they
 * matter. Writing grows one image per file in memory, keeping a message at one position across
 * index, recipients and headers, and stores the images at the end. Both directions must agree on
 * record sizes and header field order.
 */
#include "tests/support/hudson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/files.h"

namespace pelmar::testing {
namespace {

// The published record sizes: MsgInfoRecord 406, MsgIdxRecord 3,
// MsgToIdxRecord 36 (String[35]), MsgHdrRecord 187, MsgTxtRecord 256
// (String[255]).
constexpr size_t kInfo = 406;
constexpr size_t kIdx = 3;
constexpr size_t kToIdx = 36;
constexpr size_t kHdr = 187;
constexpr size_t kTxt = 256;

std::optional<std::string> Slurp(const std::string& dir, std::string_view name) {
  return ReadFile(ResolvePath(dir, name));
}

// A failed write is a non-fatal test failure: the test is marked failed, but WriteHudson carries
// on with the remaining files.
void Spit(const std::string& dir, std::string_view name, const std::string& bytes) {
  if (!WriteFile(dir + "/" + std::string(name), bytes)) ADD_FAILURE() << "cannot write " << name;
}

std::vector<std::uint16_t> WordsOf(const std::string& bytes) {
  std::vector<std::uint16_t> words;
  // Takes whole words only: five bytes give two words, and the odd last byte is dropped without a
  // problem being noted.
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2) words.push_back(Get16(bytes, at));
  return words;
}

}  // namespace

std::string HudDump::Problems() const {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// Filters by the board in the index record, not the one in the header. The pointers refer into
// records, so the dump must outlive them and records must not change meanwhile.
std::vector<const HudMsg*> HudDump::Live(int board) const {
  std::vector<const HudMsg*> live;
  for (const HudMsg& m : records)
    if (!m.deleted() && (board == 0 || m.index_board == board)) live.push_back(&m);
  return live;
}

// With duplicate numbers the first record wins. Asking for 0xffff gives nullptr, since a record
// with that index number counts as deleted.
const HudMsg* HudDump::Number(std::uint16_t n) const {
  for (const HudMsg& m : records)
    if (!m.deleted() && m.index_number == n) return &m;
  return nullptr;
}

HudDump ReadHudson(const std::string& dir, bool strict) {
  HudDump d;
  std::optional<std::string> info = Slurp(dir, "MSGINFO.BBS");
  // MSGINFO.BBS alone decides whether there is a base. Without it the dump comes back empty and
  // with no problems, so a test that expects a base has to check exists too.
  d.exists = info.has_value();
  if (!d.exists) return d;
  // A missing file is noted and then treated as empty, so the size checks and the record loop
  // below run without special cases.
  auto file = [&](const char* name) {
    std::optional<std::string> bytes = Slurp(dir, name);
    if (!bytes) d.problems.push_back(std::string(name) + " missing");
    return bytes.value_or("");
  };
  const std::string idx = file("MSGIDX.BBS");
  const std::string toidx = file("MSGTOIDX.BBS");
  const std::string hdr = file("MSGHDR.BBS");
  const std::string txt = file("MSGTXT.BBS");
  if (info->size() != kInfo)
    d.problems.push_back("MSGINFO.BBS is " + std::to_string(info->size()) + " bytes");
  d.low = Get16(*info, 0);
  d.high = Get16(*info, 2);
  d.active = Get16(*info, 4);
  // Boards count from 1 but their counters from slot 0: board 1 is at offset 6 and board 200 at
  // 404, which ends exactly at byte 406.
  for (int b = 1; b <= 200; ++b) d.board_active[b] = Get16(*info, 6 + 2 * (b - 1));
  d.text_blocks = static_cast<std::uint32_t>(txt.size() / kTxt);
  if (const auto list = Slurp(dir, "NETMAIL.BBS")) {
    d.netmail_list_exists = true;
    d.netmail_list = WordsOf(*list);
  }
  if (const auto list = Slurp(dir, "ECHOMAIL.BBS")) {
    d.echomail_list_exists = true;
    d.echomail_list = WordsOf(*list);
  }

  // The index sets how many messages there are; the other files are measured against it. Seven
  // index bytes give two records and a problem for the odd byte.
  const size_t count = idx.size() / kIdx;
  if (idx.size() % kIdx != 0) d.problems.push_back("MSGIDX.BBS ends in a part of a record");
  if (hdr.size() < count * kHdr) d.problems.push_back("index records without headers");
  if (toidx.size() < count * kToIdx) d.problems.push_back("index records without recipients");
  if (strict && (hdr.size() != count * kHdr || toidx.size() != count * kToIdx))
    d.problems.push_back("MSGHDR.BBS or MSGTOIDX.BBS holds records beyond the index");
  if (strict && txt.size() % kTxt != 0)
    d.problems.push_back("MSGTXT.BBS ends in a part of a block");

  // Tallies for the checks on number order and, when strict, on the counters of MSGINFO.BBS.
  int live_last = 0;
  std::uint32_t live_total = 0;
  std::uint32_t live_board[201] = {};
  for (size_t r = 0; r < count; ++r) {
    HudMsg m;
    m.record = static_cast<std::uint32_t>(r);
    m.index_number = Get16(idx, r * kIdx);
    m.index_board = static_cast<std::uint8_t>(idx[r * kIdx + 2]);
    m.to_index = GetPascal(toidx, r * kToIdx, 35);
    const std::string where = "record " + std::to_string(r) + ": ";
    // A record without a whole header keeps its index and recipient fields and stays in records,
    // so positions there still match the index. It skips the checks below and is left out of the
    // tallies.
    if ((r + 1) * kHdr > hdr.size()) {
      d.records.push_back(m);
      continue;
    }
    std::string_view h = std::string_view(hdr).substr(r * kHdr, kHdr);
    m.number = Get16(h, 0);
    m.reply_to = Get16(h, 2);
    m.see_also = Get16(h, 4);
    m.times_read = Get16(h, 6);
    m.start_block = Get16(h, 8);
    m.num_blocks = Get16(h, 10);
    m.dest.net = Get16(h, 12);
    m.dest.node = Get16(h, 14);
    m.orig.net = Get16(h, 16);
    m.orig.node = Get16(h, 18);
    m.dest.zone = static_cast<std::uint8_t>(h[20]);
    m.orig.zone = static_cast<std::uint8_t>(h[21]);
    m.cost = Get16(h, 22);
    m.msg_attr = static_cast<std::uint8_t>(h[24]);
    m.net_attr = static_cast<std::uint8_t>(h[25]);
    m.board = static_cast<std::uint8_t>(h[26]);
    // A string field takes a length byte plus its capacity, which fixes the offsets: 27 + 6 = 33,
    // 33 + 9 = 42, 42 + 36 = 78, 78 + 36 = 114, and 114 + 73 = 187, the header size.
    m.time = GetPascal(h, 27, 5);
    m.date = GetPascal(h, 33, 8);
    m.to = GetPascal(h, 42, 35);
    m.from = GetPascal(h, 78, 35);
    m.subject = GetPascal(h, 114, 72);
    // First byte after the message's text. Start block 3 with 2 blocks ends at 5 * 256 = 1280; a
    // message with any block beyond the file gets no text at all.
    const std::uint64_t end = (std::uint64_t{m.start_block} + m.num_blocks) * kTxt;
    if (end > txt.size()) {
      d.problems.push_back(where + "text blocks outside MSGTXT.BBS");
    } else {
      for (std::uint32_t k = 0; k < m.num_blocks; ++k) {
        const size_t at = (std::size_t{m.start_block} + k) * kTxt;
        const std::uint8_t n = static_cast<std::uint8_t>(txt[at]);
        m.block_lengths.push_back(n);
        // The length byte is at most 255, so the characters taken stay inside this 256-byte block.
        // What follows them in the block is ignored.
        m.text += txt.substr(at + 1, n);
      }
    }
    if (m.deleted()) {
      if ((m.msg_attr & hudattr::kDeleted) == 0)
        d.problems.push_back(where + "deleted in the index, not in the header");
      if (strict && m.to_index != "* Deleted *")
        d.problems.push_back(where + "deleted, recipient record \"" + m.to_index + "\"");
    } else {
      if (m.number != m.index_number || m.board != m.index_board)
        d.problems.push_back(where + "header " + std::to_string(m.number) + " board " +
                             std::to_string(m.board) + " for index " +
                             std::to_string(m.index_number) + " board " +
                             std::to_string(m.index_board));
      // Equal numbers are reported as well, and so is 0, because live_last starts there. Each
      // number is compared with the live one just before it: 5, 3, 4 gives one problem, for the 3.
      if (m.index_number <= live_last)
        d.problems.push_back(where + "number " + std::to_string(m.index_number) + " after " +
                             std::to_string(live_last));
      live_last = m.index_number;
      if (m.index_number > d.high)
        d.problems.push_back(where + "number above the highest of MSGINFO.BBS");
      if (strict && m.to_index != m.to) d.problems.push_back(where + "recipient record differs");
      // A message whose header alone is marked deleted is still returned by Live(), but is not
      // expected in the active counters.
      if ((m.msg_attr & hudattr::kDeleted) == 0) {
        ++live_total;
        // The board byte can reach 255 while the tally ends at 200, so other boards count in the
        // total only.
        if (m.index_board >= 1 && m.index_board <= 200) ++live_board[m.index_board];
      }
    }
    d.records.push_back(m);
  }
  if (strict) {
    if (d.active != live_total)
      d.problems.push_back("active " + std::to_string(d.active) + " for " +
                           std::to_string(live_total) + " messages");
    for (int b = 1; b <= 200; ++b)
      if (d.board_active[b] != live_board[b])
        d.problems.push_back("board " + std::to_string(b) + " counts " +
                             std::to_string(d.board_active[b]) + " for " +
                             std::to_string(live_board[b]));
  }
  return d;
}

void WriteHudson(const std::string& dir, const std::vector<HudNew>& messages,
                 std::uint16_t first_number) {
  std::string idx, toidx, hdr, txt, netmail, echomail;
  std::uint16_t number = first_number;
  std::uint16_t high = 0, active = 0;
  std::uint16_t boards[200] = {};
  for (const HudNew& m : messages) {
    // Must be taken before this message's blocks are appended, as it is the number of blocks
    // already written.
    const std::uint16_t start = static_cast<std::uint16_t>(txt.size() / kTxt);
    std::uint16_t blocks = 0;
    // A text of 600 characters becomes blocks of 255, 255 and 90; an empty text takes no block and
    // leaves the count at 0.
    for (size_t at = 0; at < m.text.size(); at += 255, ++blocks)
      PutPascal(&txt, std::string_view(m.text).substr(at, 255), 255);
    // Position this message will have in the index, read before its own index record is added.
    const std::uint32_t record = static_cast<std::uint32_t>(idx.size() / kIdx);
    std::string h;
    Put16(&h, number);
    Put16(&h, m.reply_to);
    Put16(&h, m.see_also);
    // Offset 6, which ReadHudson decodes as times_read. The puts must keep the order of the
    // offsets read there.
    Put16(&h, 0);
    Put16(&h, start);
    Put16(&h, blocks);
    Put16(&h, m.dest.net);
    Put16(&h, m.dest.node);
    Put16(&h, m.orig.net);
    Put16(&h, m.orig.node);
    h.push_back(static_cast<char>(m.dest.zone));
    h.push_back(static_cast<char>(m.orig.zone));
    Put16(&h, m.cost);
    h.push_back(static_cast<char>(m.msg_attr | (m.deleted ? hudattr::kDeleted : 0)));
    h.push_back(static_cast<char>(m.net_attr));
    h.push_back(static_cast<char>(m.board));
    PutPascal(&h, m.time, 5);
    PutPascal(&h, m.date, 8);
    PutPascal(&h, m.to, 35);
    PutPascal(&h, m.from, 35);
    PutPascal(&h, m.subject, 72);
    hdr += h;
    PutPascal(&toidx, m.deleted ? "* Deleted *" : m.to, 35);
    // Only the index loses the number of a deleted message; its header keeps it. Three messages
    // from 1 with the second deleted are indexed as 1, 0xffff, 3.
    Put16(&idx, m.deleted ? 0xffff : number);
    idx.push_back(static_cast<char>(m.board));
    // The lists hold record positions, not message numbers, and the netmail attribute picks the
    // list.
    if (m.listed)
      Put16((m.msg_attr & hudattr::kNetmail) != 0 ? &netmail : &echomail,
            static_cast<std::uint16_t>(record));
    // Deleted messages raise the highest number too, so it can lie above the last live one.
    high = number;
    if (!m.deleted) {
      ++active;
      // A live message needs a board from 1 to 200, because board b is counted in slot b - 1.
      ++boards[m.board - 1];
    }
    ++number;
  }
  std::string info;
  // Three words and 200 board counters make the 406 bytes that ReadHudson expects.
  Put16(&info, 1);
  Put16(&info, high);
  Put16(&info, active);
  for (std::uint16_t b : boards) Put16(&info, b);
  Spit(dir, "MSGINFO.BBS", info);
  Spit(dir, "MSGIDX.BBS", idx);
  Spit(dir, "MSGTOIDX.BBS", toidx);
  Spit(dir, "MSGHDR.BBS", hdr);
  Spit(dir, "MSGTXT.BBS", txt);
  // With nothing listed no list file is written, which differs from writing an empty one: the
  // reader reports whether the file exists.
  if (!netmail.empty()) Spit(dir, "NETMAIL.BBS", netmail);
  if (!echomail.empty()) Spit(dir, "ECHOMAIL.BBS", echomail);
}

}  // namespace pelmar::testing
