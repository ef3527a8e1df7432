#include "message/message_io.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "message/date_time.h"
#include "message/message.h"
#include "message/message_context.h"
#include "platform/env.h"
#include "services/errors.h"

namespace pelmar {
namespace {

constexpr std::uint64_t kMemoryFloor = 8192;  // bytes a message read needs at least
constexpr std::uint64_t kLineCharge = 16;     // bookkeeping charged per line
constexpr size_t kFlagsWordLimit = 10;        // longer FLAGS words are split
constexpr size_t kExtraFlagsLimit = 255;

bool IsKludgeEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x8d'; }

// Nothing but blanks, tabs and line-end characters.
bool OnlyBlanksAndLineEnd(std::string_view rest) {
  for (char c : rest)
    if (!IsKludgeEnd(c)) return false;
  return true;
}

// FMPT and TOPT: blanks, a number, then nothing but blanks and the line end.
bool ParseKludgeNumber(std::string_view rest, std::uint16_t* value) {
  size_t i = 0;
  while (i < rest.size() && IsBlankOrTab(rest[i])) ++i;
  size_t start = i;
  std::uint16_t v = 0;
  while (i < rest.size() && IsAsciiDigit(rest[i]))
    v = static_cast<std::uint16_t>(v * 10 + (rest[i++] - '0'));
  if (i == start || !OnlyBlanksAndLineEnd(rest.substr(i))) return false;
  *value = v;
  return true;
}

// The address after the kludge keyword of MSGID and REPLY, when a number
// follows the blanks.
bool ParseKludgeAddress(std::string_view rest, FidoAddress* address) {
  size_t i = 0;
  while (i < rest.size() && IsBlankOrTab(rest[i])) ++i;
  bool number =
      i < rest.size() && (IsAsciiDigit(rest[i]) ||
                          (rest[i] == '-' && i + 1 < rest.size() && IsAsciiDigit(rest[i + 1])));
  return number && ParseAddress(rest, &i, address);
}

bool SameNetNode(const FidoAddress& a, const FidoAddress& b) {
  return a.net == b.net && a.node == b.node;
}

// The memory guard: an estimate of free memory, asked of the system again
// whenever it falls below the floor.
class MemoryGuard {
 public:
  explicit MemoryGuard(MessageContext& context) : context_(context) {}
  bool Enough() {
    if (context_.memory_estimate >= kMemoryFloor) return true;
    context_.memory_estimate = context_.env->Memory().total_free;
    if (context_.memory_estimate >= kMemoryFloor) return true;
    context_.ReportError(kOutOfMemory, " << 8 kByte in message read - skipping this message");
    return false;
  }
  void Charge(size_t length) {
    std::uint64_t cost = length + kLineCharge;
    context_.memory_estimate =
        context_.memory_estimate > cost ? context_.memory_estimate - cost : 0;
  }

 private:
  MessageContext& context_;
};

// Takes the lines of one message as they are read.
class LineReader {
 public:
  LineReader(Message& message, bool with_text) : m_(message), with_text_(with_text) {}

  // False when reading stops here (the first body line without text).
  bool Take(std::string& line) {
    if (!IsKludgeLine(line)) return TakeText(line);
    // A piece of a kludge cut at the length limit is no kludge the reader
    // can take apart; it stays where it is, followed by the rest of it.
    if (line.size() >= kMaxLineLength && !EndsWithLineEnd(line)) {
      m_.AppendLine(line);
      return true;
    }
    std::string_view keyword = std::string_view(line).substr(1);
    if (StartsWithIgnoreCase(keyword, "VIA")) {
      Via(line);
    } else if (StartsWithIgnoreCase(keyword, "INTL")) {
      Intl(line);
    } else if (StartsWithIgnoreCase(keyword, "REPLY:")) {
      if (m_.reply_line.empty()) {
        FidoAddress a;
        if (ParseKludgeAddress(keyword.substr(6), &a)) m_.reply_address = a;
        m_.reply_line = line;
      }
    } else if (StartsWithIgnoreCase(keyword, "FLAGS")) {
      Flags(keyword.substr(5));
    } else if (StartsWithIgnoreCase(keyword, "MSGID:")) {
      Msgid(line);
    } else if (StartsWithIgnoreCase(keyword, "PID:")) {
      if (m_.pid_line.empty()) m_.pid_line = line;
    } else if (StartsWithIgnoreCase(keyword, "FMPT")) {
      Point(line, &m_.from.point);
    } else if (StartsWithIgnoreCase(keyword, "TOPT")) {
      Point(line, &m_.to.point);
    } else if (StartsWithIgnoreCase(keyword, "AREA:")) {
      if (!body_started_) m_.SetFlag(Flag::kRoutedEcho);
    } else {
      m_.AppendLine(line);
    }
    return true;
  }

 private:
  bool TakeText(std::string& line) {
    bool stop = false;
    if (!body_started_) {
      if (line == "\n") return true;
      if (StartsWithIgnoreCase(line, "AREA:")) m_.SetFlag(Flag::kEchomail);
      if (m_.lines.empty())
        m_.header_end.reset();
      else
        m_.header_end = std::prev(m_.lines.end());
      body_started_ = true;
      if (!with_text_) {
        line.clear();
        stop = true;
      }
    }
    bool blank = IsBlankLine(line);
    if (m_.HasFlag(Flag::kNull) && !blank && !line.starts_with("---")) m_.ClearFlag(Flag::kNull);
    if (m_.HasFlag(Flag::kSeen) && !blank) {
      m_.ClearFlag(Flag::kSeen);
      m_.ClearFlag(Flag::kLoop);
      m_.ClearFlag(Flag::kLastVia);
    }
    m_.AppendLine(line);
    return !stop;
  }

  // The head must be followed by a blank: 2:240/1 is not 2:240/12.
  static bool BeginsWithHead(std::string_view line, std::string_view head) {
    return !head.empty() && StartsWithIgnoreCase(line, head) &&
           (line.size() == head.size() || IsKludgeEnd(line[head.size()]));
  }

  // The own Via head the message will have: until the own address is
  // chosen (after the last line), the one for the destination zone known so
  // far, so that a Via line of an AKA of this system is known as its own.
  std::string ExpectedViaHead() const {
    if (m_.own_address_known) return m_.own_via_head;
    const MessageContext& context = m_.context();
    const std::uint16_t zone = m_.to.zone != 0 ? m_.to.zone : context.main_address.zone;
    OwnAddress own = context.OwnAddressFor(m_.area, zone);
    return ViaHead(own.address, own.domain);
  }

  void Via(const std::string& line) {
    if (!m_.AppendLine(line)) return;
    if (BeginsWithHead(line, ExpectedViaHead())) {
      if (line.find(kProductName) != std::string::npos) {
        m_.SetFlag(Flag::kSeen);
        m_.SetFlag(Flag::kLastVia);
        m_.own_last_via = std::prev(m_.lines.end());
      }
      return;
    }
    if (m_.HasFlag(Flag::kLastVia)) {
      bool had_loop = m_.HasFlag(Flag::kLoop);
      bool had_loop2 = m_.HasFlag(Flag::kLoop2);
      m_.SetFlag(Flag::kLoop);
      if (had_loop) m_.SetFlag(Flag::kLoop2);
      if (had_loop2) m_.SetFlag(Flag::kLoop3);
    }
    m_.ClearFlag(Flag::kLastVia);
    m_.own_last_via.reset();
  }

  void Intl(std::string& line) {
    std::string_view rest = std::string_view(line).substr(5);
    constexpr int kFull = kGaveZone | kGaveNet | kGaveNode;
    size_t pos = 0;
    FidoAddress destination, origin;
    int given_destination = 0, given_origin = 0;
    bool valid = ParseAddress(rest, &pos, &destination, &given_destination) &&
                 (given_destination & kFull) == kFull &&
                 ParseAddress(rest, &pos, &origin, &given_origin) &&
                 (given_origin & kFull) == kFull && OnlyBlanksAndLineEnd(rest.substr(pos));
    if (valid) {
      destination.point = 0;
      origin.point = 0;
      m_.intl_destination = destination;
      m_.intl_origin = origin;
      m_.SetFlag(Flag::kIntl);
      m_.header_end.reset();
      if (SameNetNode(m_.from, origin)) m_.from.zone = m_.to.zone = origin.zone;
      if (SameNetNode(m_.to, destination)) {
        m_.to.zone = destination.zone;
        if (m_.from.zone == 0) m_.from.zone = destination.zone;
      }
    } else {
      line[0] = '@';
      m_.AppendLine(line);
      m_.intl_destination = {};
      m_.intl_origin = {};
    }
    if (m_.intl_destination.zone != m_.intl_origin.zone) m_.SetFlag(Flag::kInterzone);
  }

  void Point(std::string& line, std::uint16_t* point) {
    std::uint16_t value;
    if (ParseKludgeNumber(std::string_view(line).substr(5), &value)) {
      *point = value;
      m_.header_end.reset();
    } else {
      line[0] = '@';
      m_.AppendLine(line);
    }
  }

  void Msgid(const std::string& line) {
    if (!m_.msgid_line.empty()) return;  // a second MSGID is dropped
    FidoAddress a;
    if (ParseKludgeAddress(std::string_view(line).substr(7), &a)) {
      m_.msgid_address = a;
      if (m_.intl_origin.zone == 0 || m_.intl_origin.zone != m_.from.zone) {
        m_.from.zone = a.zone;
        bool intl_names_to =
            m_.intl_destination.zone != 0 && SameNetNode(m_.intl_destination, m_.to);
        if (!intl_names_to) m_.to.zone = a.zone;
      }
    }
    m_.msgid_line = line;
  }

  void Flags(std::string_view words) {
    auto separator = [](char c) { return IsKludgeEnd(c) || c == ',' || c == '\x1a'; };
    size_t i = 0;
    while (i < words.size()) {
      while (i < words.size() && separator(words[i])) ++i;
      size_t start = i;
      while (i < words.size() && !separator(words[i])) ++i;
      std::string word = AsciiToUpper(words.substr(start, i - start));
      for (size_t at = 0; at < word.size(); at += kFlagsWordLimit)
        FlagsWord(word.substr(at, kFlagsWordLimit));
    }
  }

  void FlagsWord(const std::string& word) {
    int code = LookupFlag(word);
    bool kludge_flag =
        code >= kFirstFlagsWord && code <= kLastFlagsWord && code != CodeOf(Flag::kKs);
    if (kludge_flag) {
      m_.flags |= CodeBit(code);
    } else if (m_.extra_flags.size() + 1 + word.size() <= kExtraFlagsLimit) {
      m_.extra_flags += ' ';
      m_.extra_flags += word;
    }
  }

  Message& m_;
  bool with_text_;
  bool body_started_ = false;
};

bool ReadLines(MessageSource& source, Area* area, Message& m, bool with_text) {
  MessageContext& context = m.context();
  MemoryGuard guard(context);
  if (!guard.Enough()) return false;
  m.route_to.zone = 0;
  m.area = area;
  if (!source.OpenMessage(m)) return false;
  if (!source.ReadHeader(m)) {
    (void)source.CloseMessage();
    return false;
  }
  LineReader reader(m, with_text);
  std::string line;
  for (;;) {
    if (!guard.Enough()) {
      (void)source.CloseMessage();
      return false;
    }
    if (!source.ReadLine(&line)) break;
    guard.Charge(line.size());
    if (!reader.Take(line)) break;
  }
  const std::uint16_t main_zone = context.main_address.zone;
  if (m.from.zone == 0) m.from.zone = main_zone;
  if (m.to.zone == 0) m.to.zone = main_zone;
  m.flags_at_read = m.flags;
  m.from_at_read = m.from;
  m.to_at_read = m.to;
  m.PointnetToFourD();
  ++context.messages_read;
  if (!m.own_address_known) m.ChooseOwnAddress();
  if (!m.HasFlag(Flag::kLastVia)) m.SetFlag(Flag::kChanged);
  return source.CloseMessage();
}

// Writes lines and remembers whether the last one ended with a line end.
class LineWriter {
 public:
  explicit LineWriter(MessageSink& sink) : sink_(sink) {}
  bool Put(std::string_view line) {
    if (!sink_.WriteLine(line)) return false;
    if (!line.empty()) open_line_ = !EndsWithLineEnd(line);
    return true;
  }
  bool open_line() const { return open_line_; }

 private:
  MessageSink& sink_;
  bool open_line_ = false;
};

// The first body line of the text chain (ECHOMAIL keeps it first): the line
// after the header end of the first record that has one, else the first line.
const std::string* FirstBodyLine(const Message& m) {
  for (const Message* r = &m; r != nullptr; r = r->continuation) {
    if (!r->header_end) continue;
    auto it = std::next(*r->header_end);
    return it == r->lines.end() ? nullptr : &*it;
  }
  for (const Message* r = &m; r != nullptr; r = r->continuation)
    if (!r->lines.empty()) return &r->lines.front();
  return nullptr;
}

bool PutRegeneratedKludges(LineWriter& out, Message& m) {
  const std::string_view eol = m.LineEnd();
  auto put = [&](std::string line) {
    line += eol;
    return out.Put(line);
  };
  if (m.HasFlag(Flag::kIntl) && m.intl_destination.zone != 0 && m.intl_origin.zone != 0) {
    m.intl_destination.point = 0;
    m.intl_origin.point = 0;
    if (!put("\x01INTL " + FormatAddress(m.intl_destination) + " " + FormatAddress(m.intl_origin)))
      return false;
  }
  if (m.to.point != 0 && !put("\x01TOPT " + std::to_string(m.to.point))) return false;
  if (m.from.point != 0 && !put("\x01"
                                "FMPT " +
                                std::to_string(m.from.point)))
    return false;
  // Unknown words alone are written too: FSC-0053 words such as HLD or PVT
  // would be lost otherwise. Words that do not fit in one line go on in
  // another FLAGS line, which reading merges.
  std::string words = m.extra_flags;
  for (int code = kFirstFlagsWord; code <= kLastFlagsWord; ++code) {
    if (!HasCode(m.flags, code)) continue;
    words += ' ';
    words += FlagName(code);
  }
  std::string_view rest = words;
  while (!rest.empty()) {
    std::string line =
        "\x01"
        "FLAGS";
    while (!rest.empty()) {
      size_t next = rest.find(' ', 1);
      std::string_view word = rest.substr(0, next);
      if (line.size() > 6 && line.size() + word.size() + eol.size() > kMaxLineLength) break;
      line += word;
      rest.remove_prefix(word.size());
    }
    if (!put(line)) return false;
  }
  // A kept line cut at the length limit gets a line end of its own, so the
  // line written after it is not glued onto it.
  for (const std::string* line : {&m.MsgidLine(), &m.ReplyLine(), &m.PidLine()}) {
    if (line->empty()) continue;
    if (!out.Put(*line) || (out.open_line() && !out.Put(eol))) return false;
  }
  return true;
}

bool PutStoredLine(LineWriter& out, const Message& m, const std::string& line) {
  if (!IsKludgeLine(line)) return out.Put(line);
  if (m.HasFlag(Flag::kRemoveKludges)) return true;
  bool via = IsViaLine(line);
  if ((m.HasFlag(Flag::kInvKludges) && !via) || (m.HasFlag(Flag::kInvalidVias) && via)) {
    std::string disarmed = line;
    disarmed[0] = '@';
    return out.Put(disarmed);
  }
  return out.Put(line);
}

// The addresses the pointnet conversion for writing changes, kept so the
// record is exactly as before once the message is written.
struct SavedAddresses {
  explicit SavedAddresses(const Message& m)
      : from(m.from),
        to(m.to),
        route_to(m.route_to),
        intl_origin(m.intl_origin),
        intl_destination(m.intl_destination) {}
  void Restore(Message& m) const {
    m.from = from;
    m.to = to;
    m.route_to = route_to;
    m.intl_origin = intl_origin;
    m.intl_destination = intl_destination;
  }
  FidoAddress from, to, route_to, intl_origin, intl_destination;
};

}  // namespace

bool TakeStoredLine(std::string_view text, size_t* position, std::string* line) {
  const size_t start = *position;
  if (start >= text.size()) return false;
  const size_t limit = std::min(text.size(), start + kMaxLineLength);
  // The first line end of the three kinds (CR, LF, soft return), each
  // looked for with memchr: lines end in CR nearly always.
  const char* from = text.data() + start;
  size_t length = limit - start;
  for (char end_mark : {'\r', '\n', '\x8d'}) {
    if (const void* at = std::memchr(from, end_mark, length))
      length = static_cast<size_t>(static_cast<const char*>(at) - from) + 1;
  }
  line->assign(text, start, length);
  *position = start + length;
  return true;
}

bool ReadMessageFrom(MessageSource& source, Area* area, Message& message, bool with_text) {
  bool ok = ReadLines(source, area, message, with_text);
  if (message.route_to.zone == 0) CopyDefinedFields(message.to, &message.route_to);
  return ok;
}

bool WriteMessageTo(MessageSink& sink, Message& m) {
  if (!sink.WriteHeader(m)) return false;
  LineWriter out(sink);
  const bool remove = m.HasFlag(Flag::kRemoveKludges);
  const std::string* echo_line = m.HasFlag(Flag::kEchomail) ? FirstBodyLine(m) : nullptr;
  if (echo_line != nullptr && !out.Put(*echo_line)) return false;
  if (!remove && !PutRegeneratedKludges(out, m)) return false;
  for (const Message* r = &m; r != nullptr; r = r->continuation) {
    if (!r->header_end) continue;
    for (auto it = r->lines.begin();; ++it) {
      if (!PutStoredLine(out, m, *it)) return false;
      if (it == *r->header_end) break;
    }
  }
  for (const Message* r = &m; r != nullptr; r = r->continuation) {
    auto it = r->header_end ? std::next(*r->header_end) : r->lines.begin();
    for (; it != r->lines.end(); ++it) {
      if (&*it == echo_line) continue;
      if (!PutStoredLine(out, m, *it)) return false;
    }
  }
  if (!m.HasFlag(Flag::kLastVia) && !remove) {
    MessageContext& context = m.context();
    m.ChooseOwnAddress();
    const std::string_view eol = m.LineEnd();
    if (out.open_line() && !out.Put(eol)) return false;
    std::string via =
        m.OwnViaHead() + " @" +
        FormatViaStamp(UtcNow(*context.env, context.time_zone), context.time_zone.label) + " " +
        std::string(kProgramIdentification);
    via += eol;
    if (!out.Put(via)) return false;
  }
  return true;
}

bool WriteNewMessage(MessageSink& sink, Message& message, CopyRole role) {
  SavedAddresses saved(message);
  const std::uint32_t reply_to = message.reply_to;
  const std::uint32_t next_reply = message.next_reply;
  message.PointnetToTwoD();
  message.reply_to = 0;
  message.next_reply = 0;
  bool ok = sink.BeginWrite() && WriteMessageTo(sink, message) && sink.EndWriteNew(message, role);
  // Counted once the area took it whole: "Written" tells what was written.
  if (ok) ++message.context().messages_written;
  message.reply_to = reply_to;
  message.next_reply = next_reply;
  saved.Restore(message);
  return ok;
}

bool RewriteMessage(MessageSink& sink, Message& message) {
  SavedAddresses saved(message);
  message.PointnetToTwoD();
  bool ok = sink.BeginWrite() && WriteMessageTo(sink, message) && sink.EndWriteUpdate(message);
  if (ok) ++message.context().messages_written;
  saved.Restore(message);
  return ok;
}

}  // namespace pelmar
