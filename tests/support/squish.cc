/*
 * Reads a message base's .sqd and .sqi files into an SqDump, noting whatever does not fit
 * together, and writes small bases from a list of messages. ReadSquish takes the header, walks the
 * message chain and the free chain, then checks each index record against the frames those walks
 * found. Faults collect in `problems`, and reading goes on where it can; `strict` adds checks that
 * a base left by a stopped writer may not pass. WriteSquish lays out all frames first, since
 * links, index and header need their offsets.
 */
#include "tests/support/squish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/files.h"

namespace pelmar::testing {
namespace {

// The published sizes: base header 256, frame header 28, XMSG 238, index
// record 12; the frame identifier AFAE4453.
constexpr size_t kHeader = 256;
constexpr size_t kXmsg = 238;
constexpr std::uint32_t kFrameId = 0xafae4453u;

std::string Slurp(const std::string& name, bool* exists) {
  std::optional<std::string> bytes = ReadFile(name);
  *exists = bytes.has_value();
  return bytes.value_or("");
}

// ADD_FAILURE fails the running test but does not end it, so the caller carries on.
void Spit(const std::string& name, const std::string& bytes) {
  if (!WriteFile(name, bytes)) ADD_FAILURE() << "cannot write " << name;
}

// A zero-ended field: at most size - 1 characters.
void PutZ(std::string* out, std::string_view text, size_t size) {
  // With size 36, a text of 40 characters keeps 35 and gets one zero. The size must be at least 1,
  // or size - 1 would wrap.
  std::string_view t = text.substr(0, std::min(text.size(), size - 1));
  out->append(t);
  out->append(size - t.size(), '\0');
}

}  // namespace

// Each step shifts by four bits and adds the next byte, with only A to Z lowered: "Ab" gives 97 *
// 16 + 98 = 1650. When the top four bits fill, they are also merged into bits 4 to 7 before the
// next shift drops them. The unsigned char keeps bytes above 127 from being added as negative
// numbers.
std::uint32_t SquishHashOf(std::string_view name, bool read) {
  std::uint32_t h = 0;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h << 4) + c;
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  // The top bit is no part of the name's hash; it carries the read mark, so a read and an unread
  // message to one name differ in that bit alone.
  h &= 0x7fffffffu;
  if (read) h |= 0x80000000u;
  return h;
}

std::string SqDump::Problems() const {
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  return all;
}

// The pointer leads into `messages`, so it holds only while the dump lives and that vector is
// unchanged. Null when no message has the number.
const SqMsg* SqDump::Number(std::uint32_t n) const {
  for (const SqMsg& m : messages)
    if (m.number == n) return &m;
  return nullptr;
}

SqDump ReadSquish(const std::string& base, bool strict) {
  SqDump d;
  bool data_exists = false, index_exists = false;
  const std::string sqd = Slurp(base + ".sqd", &data_exists);
  const std::string sqi = Slurp(base + ".sqi", &index_exists);
  d.exists = data_exists;
  // A base without .sqd is reported through `exists` alone, with no problem listed, even if an
  // index is there.
  if (!data_exists) return d;
  if (!index_exists) d.problems.push_back("no .sqi");
  if (sqd.size() < kHeader) {
    d.problems.push_back("base header cut short");
    return d;
  }
  // A zero in the length field stands for the usual 256; the frame header length below falls back
  // to 28 in the same way.
  const size_t header_length = Get16(sqd, 0) == 0 ? kHeader : Get16(sqd, 0);
  d.count = Get32(sqd, 4);
  d.highest = Get32(sqd, 8);
  d.skip = Get32(sqd, 12);
  d.high_water = Get32(sqd, 16);
  d.next_number = Get32(sqd, 20);
  d.base_name = GetFixed(sqd, 24, 80);
  d.first_frame = Get32(sqd, 104);
  d.last_frame = Get32(sqd, 108);
  d.first_free = Get32(sqd, 112);
  d.last_free = Get32(sqd, 116);
  d.end_of_file = Get32(sqd, 120);
  d.max_messages = Get32(sqd, 124);
  const size_t fhs = Get16(sqd, 130) == 0 ? 28 : Get16(sqd, 130);
  if (d.end_of_file > sqd.size()) d.problems.push_back("end of file past the file");

  // Offsets come straight from the files, so the range is tested before the identifier is read.
  auto frame_ok = [&](std::uint32_t at) {
    return at >= header_length && at + fhs <= sqd.size() && Get32(sqd, at) == kFrameId;
  };
  // Both chains, each walked forward with its back links checked.
  std::set<std::uint32_t> tails;
  auto walk = [&](std::uint32_t first, std::uint32_t last, std::uint16_t type, const char* name,
                  std::vector<std::uint32_t>* out) {
    std::set<std::uint32_t> seen;
    std::uint32_t previous = 0;
    for (std::uint32_t at = first; at != 0; at = Get32(sqd, at + 4)) {
      // A link back to a frame already seen would keep the walk going for ever: 256 to 600 to 256
      // stops at the second 256.
      if (!seen.insert(at).second) {
        d.problems.push_back(std::string(name) + " loops at " + std::to_string(at));
        return;
      }
      if (!frame_ok(at)) {
        d.problems.push_back(std::string(name) + " leads to no frame at " + std::to_string(at));
        return;
      }
      // A wrong type is noted but does not stop the walk, because the frame's link can still be
      // followed.
      if (Get16(sqd, at + 24) != type)
        d.problems.push_back(std::string(name) + " holds a frame of type " +
                             std::to_string(Get16(sqd, at + 24)) + " at " + std::to_string(at));
      if (strict && Get32(sqd, at + 8) != previous)
        d.problems.push_back(std::string(name) + " back link wrong at " + std::to_string(at));
      if (at + fhs + Get32(sqd, at + 12) > sqd.size())
        d.problems.push_back(std::string(name) + " frame past the file at " + std::to_string(at));
      out->push_back(at);
      previous = at;
    }
    // An empty chain passes here as well: `previous` is still 0 and the header's last frame must
    // be 0 too.
    if (previous == last) return;
    // A writer stopped between linking a new frame and counting it leaves
    // the chain one frame longer than the header says; that frame is in no
    // index, and the next writer takes its place.
    // The free chain has such moments too. Taking its last frame changes
    // the header's last free frame and the link of the frame before it,
    // which no one write does, so some order of the two is seen; the sound
    // one names the frame before as last first, leaving the taken frame,
    // still free, one past the header's last. A frame freed onto the end
    // of the chain is linked before the header names it, the same shape.
    // One whole free frame past the last is accepted (the frame types are
    // checked above: nothing in use is on the chain).
    auto at_last = std::find(out->begin(), out->end(), last);
    // For a chain of 256, 600 and 900 this holds when the header names 600 as last, but not for
    // 256, which would leave two frames over.
    const bool one_past = at_last != out->end() && at_last + 2 == out->end();
    if (strict || at_last == out->end() || (type != 0 && !one_past)) {
      d.problems.push_back(std::string(name) + " does not end at its last frame");
    } else if (type == 0) {
      // Remembered so that an index record pointing at such an uncounted frame is still reported
      // below.
      tails.insert(at_last + 1, out->end());
    }
  };
  walk(d.first_frame, d.last_frame, 0, "message chain", &d.chain);
  walk(d.first_free, d.last_free, 1, "free chain", &d.free_chain);
  const std::set<std::uint32_t> in_chain(d.chain.begin(), d.chain.end());

  if (sqi.size() % 12 != 0) d.problems.push_back("index size is no multiple of 12");
  std::set<std::uint32_t> indexed;
  // Each record is offset, number and hash. An incomplete one at the end is not read: 30 bytes
  // give two records, besides the problem noted above.
  for (size_t i = 0; i + 12 <= sqi.size(); i += 12) {
    SqMsg m;
    m.offset = Get32(sqi, i);
    m.number = Get32(sqi, i + 4);
    m.hash = Get32(sqi, i + 8);
    const std::string where = "message " + std::to_string(m.number) + ": ";
    if (!d.messages.empty() && m.number <= d.messages.back().number) {
      // Moving the index records down by one leaves the last one twice until the file is
      // shortened. Only an exact repeat of offset and number in the final record counts as this;
      // it is not stored as a message.
      bool trace_of_deletion = i + 12 == sqi.size() && m.offset == d.messages.back().offset &&
                               m.number == d.messages.back().number;
      if (!trace_of_deletion || strict) d.problems.push_back(where + "numbers out of order");
      if (trace_of_deletion) continue;
    }
    if (!frame_ok(m.offset)) {
      d.problems.push_back(where + "index points at no frame");
      // Stored with just its index fields, so that the strict count below still compares against
      // the index records.
      d.messages.push_back(m);
      continue;
    }
    indexed.insert(m.offset);
    if (in_chain.count(m.offset) == 0 || tails.count(m.offset) != 0)
      d.problems.push_back(where + "frame not in the chain");
    std::string_view f = std::string_view(sqd).substr(m.offset);
    m.frame_length = Get32(f, 12);
    m.message_length = Get32(f, 16);
    m.control_length = Get32(f, 20);
    m.frame_type = Get16(f, 24);
    if (m.frame_type != 0) d.problems.push_back(where + "frame is no message");
    // The first test must come first: it keeps message_length - kXmsg from wrapping. A message
    // length of 300 allows at most 62 bytes of control text. Together the tests keep the slices
    // taken below inside the frame.
    if (m.message_length < kXmsg || m.control_length > m.message_length - kXmsg ||
        m.message_length > m.frame_length || fhs + m.message_length > f.size()) {
      d.problems.push_back(where + "message does not fit its frame");
      d.messages.push_back(m);
      continue;
    }
    std::string_view x = f.substr(fhs, kXmsg);
    m.attributes = Get32(x, 0);
    m.from = GetFixed(x, 4, 36);
    m.to = GetFixed(x, 40, 36);
    m.subject = GetFixed(x, 76, 72);
    m.orig = Get4D(x, 148);
    m.dest = Get4D(x, 156);
    m.written = UnpackMessageForm(Get32(x, 164));
    m.arrived = UnpackMessageForm(Get32(x, 168));
    m.reply_to = Get32(x, 174);
    for (size_t k = 0; k < 9; ++k) m.replies[k] = Get32(x, 178 + 4 * k);
    m.date_text = GetFixed(x, 218, 20);
    // Control text comes first, then the message text. Each is cut at its first zero byte, or
    // taken whole if it has none.
    std::string_view rest = f.substr(fhs + kXmsg, m.message_length - kXmsg);
    std::string_view control = rest.substr(0, m.control_length);
    m.control = std::string(control.substr(0, control.find('\0')));
    std::string_view text = rest.substr(m.control_length);
    m.text = std::string(text.substr(0, text.find('\0')));
    d.messages.push_back(m);
  }
  if (strict) {
    if (d.count != d.messages.size())
      d.problems.push_back("message count " + std::to_string(d.count) + " but " +
                           std::to_string(d.messages.size()) + " index records");
    // The reverse of the index check above: here each frame in the chain needs an index record.
    for (std::uint32_t at : d.chain)
      if (indexed.count(at) == 0)
        d.problems.push_back("frame " + std::to_string(at) + " in the chain but not indexed");
  }
  return d;
}

void WriteSquish(const std::string& base, const std::vector<SqNew>& messages) {
  // The header's room is taken at once, so the first frame lands at 256 and offsets noted from
  // here on stay valid.
  std::string sqd(kHeader, '\0');
  std::string sqi;
  std::vector<std::uint32_t> live, freed;
  // Freed messages use up a number too: of three messages with the second freed, the index holds 1
  // and 3, and the header's next number is 4.
  std::uint32_t number = 1;
  struct Placed {
    std::uint32_t offset;
    std::uint32_t number;
    const SqNew* m;
  };
  std::vector<Placed> placed;
  for (const SqNew& m : messages) {
    std::string x;
    Put32(&x, m.attributes);
    PutZ(&x, m.from, 36);
    PutZ(&x, m.to, 36);
    PutZ(&x, m.subject, 72);
    Put4D(&x, m.orig);
    Put4D(&x, m.dest);
    Put32(&x, PackMessageForm(m.written));
    Put32(&x, PackMessageForm(m.written));
    Put16(&x, 0);
    Put32(&x, 0);
    // Nine reply numbers of 4 bytes and 4 more bytes, which bring the date text from 178 to its
    // place at 218.
    x.append(40, '\0');
    PutZ(&x, m.date_text, 20);
    // An empty control text takes no bytes at all, while one that is present counts its closing
    // zero in the control length.
    std::string control = m.control.empty() ? std::string() : m.control + std::string(1, '\0');
    std::string body = m.text + std::string(1, '\0');
    const std::uint32_t message_length =
        static_cast<std::uint32_t>(x.size() + control.size() + body.size());
    placed.push_back({static_cast<std::uint32_t>(sqd.size()), number++, &m});
    std::string f;
    Put32(&f, kFrameId);
    Put32(&f, 0);  // links are set below
    Put32(&f, 0);
    // The slack makes the frame longer than its message and must match the zeros appended below.
    // Text "hi" without control text is 238 + 3 = 241; with slack 10 the frame length is 251, and
    // a frame at 256 is followed by one at 256 + 28 + 251 = 535.
    Put32(&f, message_length + m.slack);
    Put32(&f, message_length);
    Put32(&f, static_cast<std::uint32_t>(control.size()));
    Put16(&f, m.freed ? 1 : 0);
    Put16(&f, 0);
    sqd += f + x + control + body + std::string(m.slack, '\0');
  }
  // Overwrites the two link fields in place, so no offset moves. For a chain of 256 and 535, the
  // first gets next 535 and previous 0, the second next 0 and previous 256.
  auto link = [&](const std::vector<std::uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) {
      std::string next, previous;
      Put32(&next, i + 1 < chain.size() ? chain[i + 1] : 0);
      Put32(&previous, i > 0 ? chain[i - 1] : 0);
      sqd.replace(chain[i] + 4, 4, next);
      sqd.replace(chain[i] + 8, 4, previous);
    }
  };
  for (const Placed& p : placed) {
    if (p.m->freed) {
      freed.push_back(p.offset);
      continue;
    }
    live.push_back(p.offset);
    Put32(&sqi, p.offset);
    Put32(&sqi, p.number);
    Put32(&sqi, SquishHashOf(p.m->to, (p.m->attributes & 0x4) != 0));
  }
  link(live);
  link(freed);
  std::string h;
  Put16(&h, kHeader);
  Put16(&h, 0);
  Put32(&h, static_cast<std::uint32_t>(live.size()));
  // Counts positions, not message numbers: with messages 1 and 3 live, both fields are 2.
  Put32(&h, static_cast<std::uint32_t>(live.size()));
  Put32(&h, 0);
  Put32(&h, 0);
  Put32(&h, number);
  PutZ(&h, base, 80);
  Put32(&h, live.empty() ? 0 : live.front());
  Put32(&h, live.empty() ? 0 : live.back());
  Put32(&h, freed.empty() ? 0 : freed.front());
  Put32(&h, freed.empty() ? 0 : freed.back());
  Put32(&h, static_cast<std::uint32_t>(sqd.size()));
  Put32(&h, 0);
  Put16(&h, 0);
  Put16(&h, 28);
  // Replaces only the 132 bytes built above; the rest of the 256 stay zero.
  sqd.replace(0, h.size(), h);
  Spit(base + ".sqd", sqd);
  Spit(base + ".sqi", sqi);
  Spit(base + ".sql", "");
}

}  // namespace pelmar::testing
