/*
 * Keeps one message as header fields and a list of text lines, and offers searching, editing and
 * address conversion on it. A derived message stores only what differs: empty texts are looked up
 * along base, and its own lines are followed by those of its source. Counting and searching follow
 * base, while TextSize and the text cursor follow continuation, so a source must outlive the
 * messages derived from it. header_end, own_last_via and the cursor are iterators into the line
 * list, and code that removes or moves lines has to correct them first or directly afterwards.
 */
#include "message/message.h"

#include <new>

#include "base/ascii.h"
#include "base/text_match.h"
#include "message/date_time.h"
#include "message/message_context.h"
#include "services/errors.h"

namespace pelmar {
namespace {

constexpr char kSoftReturn = '\x8d';

bool IsLineEndChar(char c) { return c == '\r' || c == '\n' || c == kSoftReturn; }

// The text a pattern is matched against: the line without its line end, or
// its first word.
std::string_view MatchSubject(std::string_view line, bool first_word) {
  // The line end goes first, so that blanks standing before it are at the end and can be trimmed.
  std::string_view s = TrimBlanks(WithoutLineEnd(line));
  if (first_word) {
    size_t end = 0;
    while (end < s.size() && !IsBlankOrTab(s[end])) ++end;
    s = s.substr(0, end);
  }
  return s;
}

// The one rule for lines that LineCount and LineN share; changing it changes both numberings
// together.
bool IsCountedLine(const std::string& line) { return !IsKludgeLine(line) && !IsBlankLine(line); }

}  // namespace

// The last character is taken as the line end and not looked at, so an empty line or one of a
// single character is blank. Masking with 0x7f makes a soft return, 0x8d, count like a CR.
bool IsBlankLine(std::string_view line) {
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    char c = line[i];
    char low = static_cast<char>(c & 0x7f);
    if (c != ' ' && c != '\t' && c != '\x1a' && low != '\r' && low != '\n') return false;
  }
  return true;
}

bool IsKludgeLine(std::string_view line) { return !line.empty() && line[0] == kKludgeChar; }

bool IsViaLine(std::string_view line) {
  // The kludge test comes first and proves that there is a character for substr to skip.
  return IsKludgeLine(line) && StartsWithIgnoreCase(line.substr(1), "VIA");
}

bool EndsWithLineEnd(std::string_view line) { return !line.empty() && IsLineEndChar(line.back()); }

// Removes a whole run of line ends, so CR LF goes completely.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && IsLineEndChar(line.back())) line.remove_suffix(1);
  return line;
}

// The context must be stored before Clear runs, which reads the main address from it. Only the
// pointer is kept, so the context must outlive the message.
Message::Message(MessageContext& context) : context_(&context) { Clear(); }

void Message::Clear() {
  kill = false;
  area = nullptr;
  own_address_known = false;
  own_address = {};
  own_domain.clear();
  from = {context_->main_address.zone, 0, 0, 0};
  from_name.clear();
  to = {context_->main_address.zone, 0, 0, 0};
  to_name.clear();
  date_text.clear();
  date_written = 0;
  date_arrived = 0;
  cost = 0;
  subject.clear();
  intl_origin = {};
  intl_destination = {};
  msgid_address = {};
  msgid_line.clear();
  reply_line.clear();
  pid_line.clear();
  extra_flags.clear();
  reply_address = {};
  own_via_head.clear();
  lines.clear();
  continuation = nullptr;
  // The lines these iterators pointed to are gone after lines.clear(), so they must not be kept.
  header_end.reset();
  own_last_via.reset();
  flags = Bit(Flag::kNull);
  flags_at_read = 0;
  from_at_read = {};
  to_at_read = {};
  header_zone_points.reset();
  times_read = 0;
  reply_to = 0;
  next_reply = 0;
  base = nullptr;
  route_to = {};
  cursor_message_ = nullptr;
}

// Copies addresses, flags and packed dates but no texts and no lines. Names, subject and date text
// stay empty, so the getters find them in the source through base, and reading the text goes on
// into the source through continuation.
std::unique_ptr<Message> Message::Derive(Message& source) {
  auto d = std::make_unique<Message>(source.context());
  d->from = source.from;
  d->to = source.to;
  d->intl_origin = source.intl_origin;
  d->intl_destination = source.intl_destination;
  d->msgid_address = source.msgid_address;
  d->route_to = source.route_to;
  d->area = source.area;
  d->own_address_known = source.own_address_known;
  d->own_address = source.own_address;
  d->own_domain = source.own_domain;
  d->own_via_head = source.own_via_head;
  d->cost = source.cost;
  // The new message has not been changed itself yet, so that flag is not inherited.
  d->flags = source.flags & ~Bit(Flag::kChanged);
  d->flags_at_read = source.flags_at_read;
  d->from_at_read = source.from_at_read;
  d->to_at_read = source.to_at_read;
  d->header_zone_points = source.header_zone_points;
  d->date_written = source.date_written;
  d->date_arrived = source.date_arrived;
  d->base = &source;
  d->continuation = &source;
  return d;
}

// Moves the header texts and lines of source into this message and leaves them empty there. Texts
// that are empty in source do not replace the ones here.
void Message::TakeOverHeader(Message& source) {
  CopyDefinedFields(source.from, &from);
  CopyDefinedFields(source.to, &to);
  CopyDefinedFields(source.intl_origin, &intl_origin);
  CopyDefinedFields(source.intl_destination, &intl_destination);
  CopyDefinedFields(source.msgid_address, &msgid_address);
  CopyDefinedFields(source.reply_address, &reply_address);
  CopyDefinedFields(source.route_to, &route_to);
  auto take = [](std::string& target, std::string& from_text) {
    if (from_text.empty()) return;
    target = std::move(from_text);
    // A moved-from string has no defined content, so it is emptied explicitly.
    from_text.clear();
  };
  take(from_name, source.from_name);
  take(to_name, source.to_name);
  // Must stand before date_text is taken, because that empties the text tested here.
  if (!source.date_text.empty()) {
    // The packed dates of the header go with the date text they stand for.
    date_written = source.date_written;
    date_arrived = source.date_arrived;
  }
  take(date_text, source.date_text);
  take(subject, source.subject);

  LineList::iterator body = header_end ? std::next(*header_end) : lines.begin();
  // The moved lines go behind the header lines already here, in their old order. If source had a
  // header end, that line now ends the header of this message.
  std::optional<LineList::iterator> source_header_end = source.header_end;
  lines.splice(body, source.lines);  // iterators into the moved lines stay valid
  if (source_header_end) header_end = source_header_end;
  // The iterators of source would now point into the list of this message, so source gives them
  // up.
  source.header_end.reset();
  source.own_last_via.reset();
  source.cursor_message_ = nullptr;
  flags = source.flags;
}

// A failed allocation is reported and answered with false; the lines already there are unchanged.
bool Message::AppendLine(std::string_view text) {
  try {
    lines.emplace_back(text);
  } catch (const std::bad_alloc&) {
    context_->ReportError(kOutOfMemory, "Message_Append_Textline");
    return false;
  }
  return true;
}

// Inserts after the first n lines that follow the header, or at the end when there are fewer. With
// n = 0 the line comes directly behind the header. Iterators into a list survive an insertion.
void Message::InsertLine(std::string_view text, size_t n) {
  LineList::iterator it = header_end ? std::next(*header_end) : lines.begin();
  for (size_t i = 0; i < n && it != lines.end(); ++i) ++it;
  lines.emplace(it, text);
}

// Must be called before the line is erased, as it compares iterators and steps back from the line.
// The header end moves to the line before, or is dropped when the first line goes.
void Message::ForgetLine(LineList::iterator it) {
  if (header_end && *header_end == it) {
    if (it == lines.begin())
      header_end.reset();
    else
      header_end = std::prev(it);
  }
  if (own_last_via && *own_last_via == it) own_last_via.reset();
  if (cursor_message_ == this && cursor_line_ == LineList::const_iterator(it))
    cursor_message_ = nullptr;
}

// With n above 0 the line is chosen by number, counting blank lines but not kludges; with n = 0
// the first line matching the pattern is taken, kludges included. Only the message's own lines are
// searched, not those of base.
bool Message::DeleteLine(size_t n, std::string_view pattern) {
  LineList::iterator found = lines.end();
  size_t seen = 0;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    bool hit =
        n > 0 ? (!IsKludgeLine(*it) && ++seen == n) : TextMatch(pattern, MatchSubject(*it, false));
    if (hit) {
      found = it;
      break;
    }
  }
  if (found == lines.end()) return false;
  // The log needs the text, so it is written while the line still exists.
  context_->WriteLog("   Deleteline : " + std::string(WithoutLineEnd(*found)), '@');
  ForgetLine(found);
  lines.erase(found);
  SetFlag(Flag::kChanged);
  return true;
}

int Message::LineCount() const {
  int count = 0;
  for (const Message* m = this; m != nullptr; m = m->base)
    for (const std::string& line : m->lines) count += IsCountedLine(line) ? 1 : 0;
  return count;
}

// Counts in the same order as LineCount, so each n from 1 to that count finds a line. The pointer
// stays valid only as long as the line is in its list.
const std::string* Message::LineN(int n) const {
  if (n < 1) return nullptr;
  int count = 0;
  for (const Message* m = this; m != nullptr; m = m->base)
    for (const std::string& line : m->lines)
      if (IsCountedLine(line) && ++count == n) return &line;
  return nullptr;
}

// Sums the bytes of all lines, kludges and line ends included.
std::uint64_t Message::TextSize() const {
  std::uint64_t size = 0;
  for (const Message* m = this; m != nullptr; m = m->continuation)
    for (const std::string& line : m->lines) size += line.size();
  return size;
}

const std::string* Message::FindLine(std::string_view pattern, FindMode mode,
                                     bool first_word) const {
  for (const Message* m = this; m != nullptr; m = m->base) {
    for (const std::string& line : m->lines) {
      if (mode == FindMode::kText && IsKludgeLine(line)) continue;
      if (TextMatch(pattern, MatchSubject(line, first_word))) return &line;
    }
  }
  // These three lines are stored outside the list and are tried after it. The getters return
  // references, so the address found is that of the stored text, in this message or in a base.
  if (mode == FindMode::kKludge) {
    for (const std::string* line : {&PidLine(), &MsgidLine(), &ReplyLine()})
      if (!line->empty() && TextMatch(pattern, MatchSubject(*line, first_word))) return line;
  }
  return nullptr;
}

const std::string* Message::OriginLine() const {
  for (const Message* m = this; m != nullptr; m = m->base)
    for (const std::string& line : m->lines)
      if (line.starts_with(" * Origin:")) return &line;
  return nullptr;
}

// Sets the cursor to the first line of the first message in the chain that has lines. Call it
// before NextTextLine.
const std::string* Message::FirstTextLine() {
  for (const Message* m = this; m != nullptr; m = m->continuation) {
    if (m->lines.empty()) continue;
    cursor_message_ = m;
    cursor_line_ = m->lines.begin();
    return &*cursor_line_;
  }
  cursor_message_ = nullptr;
  return nullptr;
}

const std::string* Message::NextTextLine() {
  // Without a start, or after the end was reached, the answer stays null until FirstTextLine is
  // called again.
  if (cursor_message_ == nullptr) return nullptr;
  ++cursor_line_;
  // A loop rather than a single step, because several messages in a row may have no lines.
  while (cursor_line_ == cursor_message_->lines.end()) {
    cursor_message_ = cursor_message_->continuation;
    if (cursor_message_ == nullptr) return nullptr;
    cursor_line_ = cursor_message_->lines.begin();
  }
  return &*cursor_line_;
}

// The domain is added only if own_domain is set, so ChooseOwnAddress has to come first. The serial
// is always eight hexadecimal digits.
void Message::MakeMsgid() {
  CopyDefinedFields(from, &msgid_address);
  std::string line = "\x01MSGID: " + FormatAddress(from);
  if (!own_domain.empty()) line += "@" + own_domain;
  line += " " + HexFixed(context_->NextMsgidSerial(), 8);
  line += LineEnd();
  msgid_line = std::move(line);
}

void Message::SetDateNow() {
  // One reading of the clock serves the text and both packed dates, so they cannot fall on
  // different seconds.
  ClockTime now = NowLocal(*context_->env);
  date_text = FormatFidoDate(now.date);
  date_written = date_arrived = PackMessage(now.date);
}

void Message::ChooseOwnAddress() {
  // Depends on area and on the destination zone, so both must be set before the call.
  OwnAddress own = context_->OwnAddressFor(area, to.zone);
  own_address = own.address;
  own_domain = std::move(own.domain);
  own_address_known = true;
  // Built last, since it uses the address and domain just stored.
  own_via_head = ViaHead(own_address, own_domain);
}

const std::string& Message::OwnViaHead() const {
  return own_address_known ? own_via_head : context_->own_via_head;
}

std::string_view Message::LineEnd() const { return HasFlag(Flag::kAddLf) ? "\r\n" : "\r"; }

// Undoes PointnetToFourD for the sides whose flag that method set. With a pointnet of 24000 and
// main zone 2, 2:240/1.5 becomes 2:24000/5: the point number takes the place of the node.
void Message::PointnetToTwoD() {
  const std::uint16_t main_zone = context_->main_address.zone;
  const std::uint16_t pointnet = context_->pointnet;
  if (HasFlag(Flag::kTo2d)) {
    std::uint16_t point = to.point;
    // The route is compared with the destination while that still has its old value, so this must
    // stay above the assignment to it.
    if (Match(route_to, to, false)) route_to = {main_zone, pointnet, route_to.point, 0};
    to = {main_zone, pointnet, point, 0};
    // Zone 0 means that there is no such address, and it is left empty.
    if (intl_destination.zone != 0) intl_destination = {main_zone, pointnet, point, 0};
  }
  if (HasFlag(Flag::kFrom2d)) {
    std::uint16_t point = from.point;
    from = {main_zone, pointnet, point, 0};
    if (intl_origin.zone != 0) intl_origin = {main_zone, pointnet, point, 0};
  }
}

void Message::PointnetToFourD() {
  const std::uint16_t pointnet = context_->pointnet;
  // In the pointnet the node number is really the point. 2:24000/5 becomes point 5 of the
  // program's own address for the zone, and the flag records that the change was made.
  if (to.net == pointnet) {
    SetFlag(Flag::kTo2d);
    std::uint16_t zone = intl_destination.zone != 0 ? intl_destination.zone : from.zone;
    FidoAddress boss = context_->OwnAddressFor(area, zone).address;
    to = {boss.zone, boss.net, boss.node, to.node};
    if (intl_destination.zone != 0)
      intl_destination = {boss.zone, boss.net, boss.node, intl_destination.node};
  }
  if (from.net == pointnet) {
    SetFlag(Flag::kFrom2d);
    OwnAddress entry;
    const SystemListLookup* lists = context_->system_lists;
    bool found = intl_destination.zone != 0 && lists != nullptr &&
                 lists->EntryForZone(area, intl_origin.zone, &entry);
    // The destination has been converted by now, so its zone may be that of the address chosen
    // above. It is used only when the system lists have no entry.
    FidoAddress boss = found ? entry.address : context_->OwnAddressFor(area, to.zone).address;
    from = {boss.zone, boss.net, boss.node, from.node};
    if (intl_origin.zone != 0) intl_origin = {boss.zone, boss.net, boss.node, intl_origin.node};
  }
}

// An empty text means that base decides, and the call repeats up the chain. The reference belongs
// to whichever message supplied the text, so it lives only as long as that one. The getters below
// work alike.
const std::string& Message::ToName() const {
  return to_name.empty() && base != nullptr ? base->ToName() : to_name;
}
const std::string& Message::FromName() const {
  return from_name.empty() && base != nullptr ? base->FromName() : from_name;
}
const std::string& Message::Subject() const {
  return subject.empty() && base != nullptr ? base->Subject() : subject;
}
const std::string& Message::DateText() const {
  return date_text.empty() && base != nullptr ? base->DateText() : date_text;
}
const std::string& Message::MsgidLine() const {
  return msgid_line.empty() && base != nullptr ? base->MsgidLine() : msgid_line;
}
const std::string& Message::ReplyLine() const {
  return reply_line.empty() && base != nullptr ? base->ReplyLine() : reply_line;
}
const std::string& Message::PidLine() const {
  return pid_line.empty() && base != nullptr ? base->PidLine() : pid_line;
}
const std::string* Message::OwnLastVia() const {
  // The first star opens the optional and the second the iterator, giving the address of the line
  // itself.
  if (own_last_via) return &**own_last_via;
  return base != nullptr ? base->OwnLastVia() : nullptr;
}

}  // namespace pelmar
