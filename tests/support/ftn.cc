/*
 * Encodes and decodes the byte-level pieces of mail files and breaks message texts into lines. The
 * Put functions append to a string while the Get functions read at an offset, and the 32-bit and
 * address forms are built from the 16-bit ones. SplitText sorts the lines into kludges, body and
 * Via; the kludge lookups search that result, and OriginOf and DestinationOf use them to add zone
 * and point to a net and node.
 */
#include "tests/support/ftn.h"

#include <charconv>
#include <sstream>
#include <stdexcept>

namespace pelmar::testing {
namespace {

// A decimal number of 1 to 5 digits that fits 16 bits.
bool ParseU16(std::string_view text, std::uint16_t* out) {
  // Five digits give at most 99999, so the value cannot overflow before the 0xffff check; the end
  // check below turns down "12a".
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xffff) return false;
  *out = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

std::optional<FtnAddr> FtnAddr::Parse(std::string_view text) {
  // Parts are cut away from the outside in, since ParseU16 accepts nothing but digits.
  // "2:240/12.5@net" loses "@net", then yields zone 2, net 240, point 5 and last node 12. A
  // separator with nothing beside it, as in ":240/12", fails.
  if (size_t at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  FtnAddr a;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (!ParseU16(text.substr(0, colon), &a.zone)) return std::nullopt;
    text.remove_prefix(colon + 1);
  }
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (!ParseU16(text.substr(0, slash), &a.net)) return std::nullopt;
  text.remove_prefix(slash + 1);
  if (size_t dot = text.find('.'); dot != std::string_view::npos) {
    if (!ParseU16(text.substr(dot + 1), &a.point)) return std::nullopt;
    text = text.substr(0, dot);
  }
  if (!ParseU16(text, &a.node)) return std::nullopt;
  return a;
}

FtnAddr FtnAddr::Of(std::string_view text) {
  std::optional<FtnAddr> a = Parse(text);
  if (!a) throw std::invalid_argument("not an address: " + std::string(text));
  return *a;
}

std::string FtnAddr::Text3D() const {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

std::string FtnAddr::Text() const {
  return point == 0 ? Text3D() : Text3D() + "." + std::to_string(point);
}

void Put16(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}

void Put32(std::string* out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xffff));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

std::uint16_t Get16(std::string_view b, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned {
    // Without the unsigned cast, a byte such as 0xff could sign-extend and set bits outside its
    // own place.
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
  };
  return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
}

std::uint32_t Get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(b, at)) |
         (static_cast<std::uint32_t>(Get16(b, at + 2)) << 16);
}

// Overwrites in place and never grows the string, so at + 1 must already lie inside it.
void Set16(std::string* b, std::size_t at, std::uint16_t v) {
  (*b)[at] = static_cast<char>(v & 0xff);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

void PutFixed(std::string* out, std::string_view text, std::size_t size) {
  std::string_view cut = text.substr(0, std::min(text.size(), size));
  out->append(cut);
  out->append(size - cut.size(), '\0');
}

std::string GetFixed(std::string_view b, std::size_t at, std::size_t size) {
  // substr throws for a start beyond the end, hence this check; a field that is merely cut short
  // yields what is there.
  if (at >= b.size()) return "";
  std::string_view field = b.substr(at, size);
  return std::string(field.substr(0, field.find('\0')));
}

std::string GetPascal(std::string_view b, std::size_t at, std::size_t max) {
  if (at >= b.size()) return "";
  // The stored length is read as unsigned and capped at max, so a damaged length byte cannot pull
  // in the next field.
  const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(b[at]), max);
  return std::string(b.substr(at + 1, n));
}

// Appends max + 1 bytes whatever the text; max must not exceed 255, or the length no longer fits
// its byte.
void PutPascal(std::string* out, std::string_view text, std::size_t max) {
  std::string_view t = text.substr(0, std::min(text.size(), max));
  out->push_back(static_cast<char>(t.size()));
  out->append(t);
  out->append(max - t.size(), '\0');
}

FtnAddr Get4D(std::string_view b, std::size_t at) {
  return {Get16(b, at), Get16(b, at + 2), Get16(b, at + 4), Get16(b, at + 6)};
}

void Put4D(std::string* out, const FtnAddr& a) {
  Put16(out, a.zone);
  Put16(out, a.net);
  Put16(out, a.node);
  Put16(out, a.point);
}

// 2024-01-15 10:30:45 gives date 44 * 512 + 32 + 15 = 22575 and time 20480 + 960 + 22 = 21462;
// unpacked, the seconds come back as 44.
std::uint32_t PackMessageForm(const DosTime& t) {
  auto date = static_cast<std::uint32_t>((t.year - 1980) * 512 + t.month * 32 + t.day);
  auto time = static_cast<std::uint32_t>(t.hour * 2048 + t.minute * 32 + t.second / 2);
  return (date & 0xffff) | ((time & 0xffff) << 16);
}

// Fields are not checked: a value of 0 unpacks to month 0 and day 0.
DosTime UnpackMessageForm(std::uint32_t v) {
  std::uint32_t date = v & 0xffff;
  std::uint32_t time = v >> 16;
  DosTime t;
  t.year = static_cast<int>(1980 + (date >> 9));
  t.month = static_cast<int>((date >> 5) & 15);
  t.day = static_cast<int>(date & 31);
  t.hour = static_cast<int>(time >> 11);
  t.minute = static_cast<int>((time >> 5) & 63);
  t.second = static_cast<int>((time & 31) * 2);
  return t;
}

MessageText SplitText(std::string_view raw) {
  MessageText t;
  t.raw = std::string(raw);
  size_t start = 0;
  // A CR at the very end adds no empty line, but "a\r\rb" keeps the empty one in the middle. An LF
  // without a CR before it stays in its line.
  while (start < raw.size()) {
    size_t cr = raw.find('\r', start);
    size_t end = cr == std::string_view::npos ? raw.size() : cr;
    t.lines.emplace_back(raw.substr(start, end - start));
    start = end + 1;
    if (cr != std::string_view::npos && start < raw.size() && raw[start] == '\n') ++start;
  }
  for (const std::string& line : t.lines) {
    if (line.empty() || line[0] != '\x01') {
      // The match is exact, blank included: "^AVIA x" lands in the kludges. A line of ^A alone
      // becomes an empty kludge.
      t.body.push_back(line);
    } else if (line.compare(1, 4, "Via ") == 0) {
      t.via.push_back(line.substr(5));
    } else {
      t.kludges.push_back(line.substr(1));
    }
  }
  return t;
}

namespace {

// The value after "TAG:" or "TAG " when `line` carries `tag`.
std::optional<std::string> KludgeValue(const std::string& line, std::string_view tag) {
  if (line.size() <= tag.size() || line.compare(0, tag.size(), tag) != 0) return std::nullopt;
  size_t at = tag.size();
  // The separator check keeps the tag "MSG" from matching "MSGID: x". A bare tag without separator
  // does not count, while "MSGID:" gives an empty value.
  if (line[at] != ':' && line[at] != ' ') return std::nullopt;
  if (line[at] == ':') ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  return line.substr(at);
}

}  // namespace

std::optional<std::string> MessageText::Kludge(std::string_view tag) const {
  for (const std::string& k : kludges) {
    if (std::optional<std::string> v = KludgeValue(k, tag)) return v;
  }
  return std::nullopt;
}

int MessageText::CountKludge(std::string_view tag) const {
  int n = 0;
  for (const std::string& k : kludges) n += KludgeValue(k, tag).has_value() ? 1 : 0;
  return n;
}

namespace {

// A kludge point number, 0 when the text is not one.
std::uint16_t PointOf(const std::optional<std::string>& value) {
  if (!value) return 0;
  // Borrows the address parser's range check: "5" becomes "0:0/0.5" and gives 5, while "x" or
  // "70000" gives 0.
  std::optional<FtnAddr> a = FtnAddr::Parse("0:0/0." + *value);
  return a ? a->point : 0;
}

// Zone of the n-th address (0 dest, 1 orig) of an INTL line, 0 without one.
std::uint16_t IntlZone(const MessageText& text, int n) {
  std::optional<std::string> intl = text.Kludge("INTL");
  if (!intl) return 0;
  std::istringstream words(*intl);
  std::string word;
  // Reads n + 1 words and keeps the last, so an INTL line with a single address has no origin
  // zone.
  for (int i = 0; i <= n; ++i) {
    if (!(words >> word)) return 0;
  }
  std::optional<FtnAddr> a = FtnAddr::Parse(word);
  return a ? a->zone : 0;
}

}  // namespace

FtnAddr OriginOf(const MessageText& text, std::uint16_t net, std::uint16_t node) {
  // Net and node are the caller's; those in INTL are ignored. With "INTL 2:240/56 3:640/12" and
  // "FMPT 5", net 640 and node 12 give 3:640/12.5.
  return FtnAddr{IntlZone(text, 1), net, node, PointOf(text.Kludge("FMPT"))};
}

FtnAddr DestinationOf(const MessageText& text, std::uint16_t net, std::uint16_t node) {
  return FtnAddr{IntlZone(text, 0), net, node, PointOf(text.Kludge("TOPT"))};
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    // Drops just one CR, so "a\r\r\n" keeps a CR in its line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string Printable(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (u == 1) {
      out += "^A";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == 0) {
      out += "\\0";
    } else if (u < 0x20 || u >= 0x7f || u == '\\') {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace pelmar::testing
