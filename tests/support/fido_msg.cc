/*
 * Builds and reads *.MSG netmail files, and packs plain lists of 16-bit words. Netmail only
 * collects parts, its setters returning the object so that calls chain; MsgBytes then joins
 * header, text and terminator. DecodeMsg goes the other way, splitting the bytes into header, text
 * up to the first NUL, and what follows it. Encoder and decoder each spell out the layout, so a
 * change to one needs the same change in the other.
 */
#include "tests/support/fido_msg.h"

#include <sstream>

namespace pelmar::testing {

// *.MSG header, 190 bytes, 16-bit fields unsigned little-endian:
//   0 from name (36)     164 times read     176 date written / dest zone, orig zone
//  36 to name (36)       166 dest node      180 date arrived / dest point, orig point
//  72 subject (72)       168 orig node      184 reply to
// 144 date text (20)     170 cost           186 attribute word
//                        172 orig net       188 next reply
//                        174 dest net
std::string EncodeMsgHeader(const MsgHeader& h) {
  // Fields are appended without offsets, so the order of these calls is the layout: strings to
  // 164, six words to 176, two double words to 184, three words to 190.
  std::string b;
  b.reserve(kMsgHeaderSize);
  PutFixed(&b, h.from_name, 36);
  PutFixed(&b, h.to_name, 36);
  PutFixed(&b, h.subject, 72);
  PutFixed(&b, h.date_text, 20);
  Put16(&b, h.times_read);
  Put16(&b, h.dest_node);
  Put16(&b, h.orig_node);
  Put16(&b, h.cost);
  // The nets go origin first, while the nodes above go destination first.
  Put16(&b, h.orig_net);
  Put16(&b, h.dest_net);
  Put32(&b, h.date_written);
  Put32(&b, h.date_arrived);
  Put16(&b, h.reply_to);
  Put16(&b, h.attributes);
  Put16(&b, h.next_reply);
  return b;
}

namespace {

// Reads at fixed offsets and does not test the length; DecodeMsg makes sure of the 190 bytes.
MsgHeader DecodeMsgHeader(std::string_view b) {
  MsgHeader h;
  h.from_name = GetFixed(b, 0, 36);
  h.to_name = GetFixed(b, 36, 36);
  h.subject = GetFixed(b, 72, 72);
  h.date_text = GetFixed(b, 144, 20);
  h.times_read = Get16(b, 164);
  h.dest_node = Get16(b, 166);
  h.orig_node = Get16(b, 168);
  h.cost = Get16(b, 170);
  h.orig_net = Get16(b, 172);
  h.dest_net = Get16(b, 174);
  h.date_written = Get32(b, 176);
  h.date_arrived = Get32(b, 180);
  h.reply_to = Get16(b, 184);
  h.attributes = Get16(b, 186);
  h.next_reply = Get16(b, 188);
  // A string as long as its field leaves no room for a NUL: a name of 36 bytes makes this false.
  h.strings_terminated = h.from_name.size() < 36 && h.to_name.size() < 36 &&
                         h.subject.size() < 72 && h.date_text.size() < 20;
  return h;
}

}  // namespace

Netmail::Netmail() : from_(FtnAddr::Of("2:999/1")), to_(FtnAddr::Of("2:999/2")) {}

Netmail& Netmail::From(std::string_view address) {
  from_ = FtnAddr::Of(address);
  return *this;
}
Netmail& Netmail::To(std::string_view address) {
  to_ = FtnAddr::Of(address);
  return *this;
}
Netmail& Netmail::FromName(std::string_view name) {
  from_name_ = std::string(name);
  return *this;
}
Netmail& Netmail::ToName(std::string_view name) {
  to_name_ = std::string(name);
  return *this;
}
Netmail& Netmail::Subject(std::string_view subject) {
  subject_ = std::string(subject);
  return *this;
}
Netmail& Netmail::Date(std::string_view date_text) {
  date_text_ = std::string(date_text);
  // Date and RawDate override each other; the later call wins.
  raw_date_.reset();
  return *this;
}
// Brought to the 20 bytes of the field here, since MsgBytes puts it over the header's date as it
// is.
Netmail& Netmail::RawDate(std::string_view field) {
  std::string f;
  PutFixed(&f, field, 20);
  raw_date_ = f;
  return *this;
}
Netmail& Netmail::Attributes(std::uint16_t word) {
  attributes_ = word;
  return *this;
}
// Adds to the word, where Attributes replaces it.
Netmail& Netmail::AddAttributes(std::uint16_t bits) {
  attributes_ = static_cast<std::uint16_t>(attributes_ | bits);
  return *this;
}
Netmail& Netmail::TimesRead(std::uint16_t n) {
  times_read_ = n;
  return *this;
}
Netmail& Netmail::Cost(std::uint16_t n) {
  cost_ = n;
  return *this;
}
Netmail& Netmail::ReplyTo(std::uint16_t number) {
  reply_to_ = number;
  return *this;
}
Netmail& Netmail::NextReply(std::uint16_t number) {
  next_reply_ = number;
  return *this;
}
// The dates share their eight header bytes with the zones and points, so setting either date turns
// those off; the later call decides.
Netmail& Netmail::Written(const DosTime& t) {
  date_written_ = PackMessageForm(t);
  zones_and_points_ = false;
  return *this;
}
Netmail& Netmail::Arrived(const DosTime& t) {
  date_arrived_ = PackMessageForm(t);
  zones_and_points_ = false;
  return *this;
}
Netmail& Netmail::ZonesAndPoints() {
  zones_and_points_ = true;
  return *this;
}
// Leaves out FMPT and TOPT along with INTL.
Netmail& Netmail::NoIntl() {
  intl_ = false;
  return *this;
}
Netmail& Netmail::MsgId(std::string_view value) { return Kludge("MSGID: " + std::string(value)); }
// Takes the line without its leading byte 1, which Text adds. MsgId lines land in the same list,
// in call order.
Netmail& Netmail::Kludge(std::string_view line) {
  kludges_.emplace_back(line);
  return *this;
}
Netmail& Netmail::Line(std::string_view text) {
  body_.emplace_back(text);
  return *this;
}
Netmail& Netmail::Via(std::string_view text) {
  via_.emplace_back(text);
  return *this;
}
// Applied when the text is built, so it also ends lines added earlier.
Netmail& Netmail::LineEnd(std::string_view end) {
  line_end_ = std::string(end);
  return *this;
}
Netmail& Netmail::Terminator(std::string_view bytes) {
  terminator_ = std::string(bytes);
  return *this;
}
// Stands in for the whole text, kludges and Via lines included; the terminator still follows.
Netmail& Netmail::RawText(std::string_view bytes) {
  raw_text_ = std::string(bytes);
  return *this;
}

std::string Netmail::DateField() const {
  if (raw_date_) return *raw_date_;
  std::string f;
  // Cut to 19 characters so that a byte of the 20 is left for the NUL.
  PutFixed(&f, std::string_view(date_text_).substr(0, 19), 20);
  return f;
}

std::string Netmail::Text() const {
  if (raw_text_) return *raw_text_;
  std::string t;
  auto line = [&](std::string_view s) {
    t += s;
    t += line_end_;
  };
  if (intl_) {
    // The destination comes first. INTL needs both zones, but the point lines below do not: from
    // 2:5/1.3 to 1:2/3 gives "INTL 1:2/3 2:5/1", then "FMPT 3".
    if (from_.zone != 0 && to_.zone != 0) line("\x01INTL " + to_.Text3D() + " " + from_.Text3D());
    // Octal escapes: "\x01F" would be one hex escape.
    if (from_.point != 0) line("\001FMPT " + std::to_string(from_.point));
    if (to_.point != 0) line("\x01TOPT " + std::to_string(to_.point));
  }
  for (const std::string& k : kludges_) line("\x01" + k);
  for (const std::string& b : body_) line(b);
  for (const std::string& v : via_) line("\x01Via " + v);
  return t;
}

MsgHeader Netmail::Header() const {
  MsgHeader h;
  h.from_name = from_name_;
  h.to_name = to_name_;
  h.subject = subject_;
  h.date_text = raw_date_ ? GetFixed(*raw_date_, 0, 20) : date_text_;
  h.times_read = times_read_;
  h.dest_node = to_.node;
  h.orig_node = from_.node;
  h.cost = cost_;
  h.orig_net = from_.net;
  h.dest_net = to_.net;
  if (zones_and_points_) {
    // The destination takes the low word, which little-endian order puts first: to zone 2 from
    // zone 1 is 0x00010002, with the 2 at offset 176 and the 1 at 178.
    h.date_written = static_cast<std::uint32_t>(to_.zone) | (std::uint32_t{from_.zone} << 16);
    h.date_arrived = static_cast<std::uint32_t>(to_.point) | (std::uint32_t{from_.point} << 16);
  } else {
    h.date_written = date_written_;
    h.date_arrived = date_arrived_;
  }
  h.reply_to = reply_to_;
  h.attributes = attributes_;
  h.next_reply = next_reply_;
  return h;
}

std::string Netmail::MsgBytes() const {
  std::string b = EncodeMsgHeader(Header());
  // The date field goes in as its 20 raw bytes (RawDate may hold bytes after a NUL).
  b.replace(144, 20, DateField());
  return b + Text() + terminator_;
}

std::optional<MsgFile> DecodeMsg(std::string_view bytes) {
  // Exactly 190 bytes are enough: the text is then empty and counts as not terminated.
  if (bytes.size() < kMsgHeaderSize) return std::nullopt;
  MsgFile m;
  m.header = DecodeMsgHeader(bytes.substr(0, kMsgHeaderSize));
  std::string_view rest = bytes.substr(kMsgHeaderSize);
  size_t nul = rest.find('\0');
  m.terminated = nul != std::string_view::npos;
  // Without a NUL, `nul` is npos and all the rest becomes text.
  m.text = SplitText(rest.substr(0, nul));
  if (m.terminated) m.after_text = std::string(rest.substr(nul + 1));
  return m;
}

// Net and node come from the header, anything more from the text; the header's zone and point
// fields are not passed on.
FtnAddr MsgFile::from() const { return OriginOf(text, header.orig_net, header.orig_node); }
FtnAddr MsgFile::to() const { return DestinationOf(text, header.dest_net, header.dest_node); }

std::string Describe(const MsgFile& m) {
  const MsgHeader& h = m.header;
  std::ostringstream s;
  s << "from \"" << Printable(h.from_name) << "\" " << m.from().Text() << "\n"
    << "to \"" << Printable(h.to_name) << "\" " << m.to().Text() << "\n"
    << "subject \"" << Printable(h.subject) << "\"\n"
    << "date \"" << Printable(h.date_text) << "\" attributes 0x" << std::hex << h.attributes
    << std::dec << " times read " << h.times_read << " cost " << h.cost << " reply " << h.reply_to
    << " next " << h.next_reply << "\n";
  for (const std::string& line : m.text.lines) s << "| " << Printable(line) << "\n";
  if (!m.terminated) s << "(no NUL after the text)\n";
  return s.str();
}

std::string EncodeLastread(const std::vector<std::uint16_t>& entries) {
  std::string b;
  for (std::uint16_t e : entries) Put16(&b, e);
  return b;
}

std::vector<std::uint16_t> DecodeLastread(std::string_view bytes) {
  std::vector<std::uint16_t> entries;
  // An odd last byte is dropped: 5 bytes give 2 entries.
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) entries.push_back(Get16(bytes, at));
  return entries;
}

}  // namespace pelmar::testing
