/*
 * Reads FidoNet addresses from text, writes them back, and compares or merges them field by field.
 * ParseAddress is a scanner that stops inside a longer text and accepts the pattern signs, while
 * ParseAddressWithDefaults cuts up a whole text and fills gaps from a second address. Both work on
 * a local record and store it at the end. The pattern values lie at the top of the 16-bit range,
 * so Match and CopyDefinedFields recognise them by plain number comparison.
 */
#include "message/address.h"

#include "base/ascii.h"

namespace pelmar {
namespace {

enum class State { kStart, kNetExpected, kNodeExpected, kPointExpected };

bool FieldMatches(std::uint16_t a, std::uint16_t b) {
  return a == b || a == kAnyField || b == kAnyField;
}

// A decimal number of the whole (blank-stripped) text, wrapped to 16 bits.
bool ParseField(std::string_view text, std::uint16_t* value) {
  text = TrimBlanks(text);
  auto v = ParseDecimal(text);
  if (!v) return false;
  *value = static_cast<std::uint16_t>(*v);
  return true;
}

}  // namespace

// Each pass reads one value, and the character after it decides which field the value belongs to.
// For "2:999/1000.5" the colon makes 2 the zone, the slash makes 999 the net, the dot makes 1000
// the node, and the end of the text makes 5 the point.
bool ParseAddress(std::string_view text, size_t* position, FidoAddress* address, int* flags) {
  size_t i = *position;
  while (i < text.size() && IsBlankOrTab(text[i])) ++i;
  State state = State::kStart;
  // A leading dot means that only a point follows: ".5" gives point 5 with zone, net and node 0.
  if (i < text.size() && text[i] == '.') {
    state = State::kPointExpected;
    ++i;
  }
  if (i >= text.size()) return false;

  FidoAddress a;
  int given = 0;
  for (;;) {
    if (i >= text.size()) return false;
    char c = text[i];
    std::uint16_t value = 0;
    if (c == '*') {
      value = kAnyField;
      ++i;
    } else if (c == '#') {
      value = kNodelistField;
      ++i;
    } else if (c == '-' || IsAsciiDigit(c)) {
      bool negative = c == '-';
      if (negative) ++i;
      while (i < text.size() && IsAsciiDigit(text[i])) {
        // The cast wraps at every digit, so 65536 becomes 0, and 65535 equals the value of "*".
        value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
        ++i;
      }
      if (negative) value = static_cast<std::uint16_t>(-value);
    } else {
      return false;
    }
    // The end of the text counts as a blank, so it finishes an address the same way as any other
    // foreign character.
    char delimiter = i < text.size() ? text[i] : ' ';
    if (delimiter == ':') {
      if (state != State::kStart) return false;
      a.zone = value;
      given |= kGaveZone;
      state = State::kNetExpected;
    } else if (delimiter == '/') {
      if (state != State::kStart && state != State::kNetExpected) return false;
      a.net = value;
      given |= kGaveNet;
      state = State::kNodeExpected;
    } else if (delimiter == '.') {
      if (state != State::kStart && state != State::kNodeExpected) return false;
      a.node = value;
      given |= kGaveNode;
      state = State::kPointExpected;
    } else {
      // A lone number is a node. After a zone a net with its slash must follow, so "2:999" fails.
      switch (state) {
        case State::kStart:
        case State::kNodeExpected:
          a.node = value;
          given |= kGaveNode;
          break;
        case State::kPointExpected:
          a.point = value;
          given |= kGavePoint;
          break;
        case State::kNetExpected:
          return false;
      }
      *address = a;
      if (flags) *flags = given;
      *position = i;
      return true;
    }
    ++i;  // over the delimiter
  }
}

bool ParseAddressWithDefaults(std::string_view text, const FidoAddress& defaults,
                              FidoAddress* address) {
  std::string upper = AsciiToUpper(TrimBlanks(text));
  std::string_view rest = upper;
  // The domain goes first, since a dot in it would otherwise be taken for the start of a point.
  if (size_t at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
  FidoAddress a;
  bool ok = true;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    if (!ParseField(rest.substr(0, colon), &a.zone)) ok = false;
    rest = rest.substr(colon + 1);
  } else {
    a.zone = defaults.zone;
  }
  if (size_t slash = rest.find('/'); slash != std::string_view::npos) {
    if (!ParseField(rest.substr(0, slash), &a.net)) ok = false;
    rest = rest.substr(slash + 1);
  } else {
    a.net = defaults.net;
  }
  if (size_t dot = rest.find('.'); dot != std::string_view::npos) {
    // An unreadable point becomes 0 without making the result false.
    if (!ParseField(rest.substr(dot + 1), &a.point)) a.point = 0;
    rest = rest.substr(0, dot);
  }
  rest = TrimBlanks(rest);
  if (rest.empty()) {
    a.node = defaults.node;
  } else if (!ParseField(rest, &a.node)) {
    ok = false;
  }
  *address = a;
  // The record is stored even when the result is false, unlike in ParseAddress.
  return ok;
}

std::string FormatAddress(const FidoAddress& a) {
  std::string s;
  if (a.zone != 0) s += std::to_string(a.zone) + ":";
  s += std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::string FormatAddressFull(const FidoAddress& a) {
  std::string s =
      std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

bool Match(const FidoAddress& a, const FidoAddress& b, bool two_dimensional) {
  if (!FieldMatches(a.zone, b.zone) || !FieldMatches(a.net, b.net) || !FieldMatches(a.node, b.node))
    return false;
  if (FieldMatches(a.point, b.point)) return true;
  // Reached only when the points differ, so 5 against 0 matches here but 5 against 6 does not.
  return two_dimensional && (a.point == 0 || b.point == 0);
}

void CopyDefinedFields(const FidoAddress& pattern, FidoAddress* target) {
  // A 0 in the pattern is an ordinary value and overwrites the target's field.
  if (pattern.zone < kNodelistField) target->zone = pattern.zone;
  if (pattern.net < kNodelistField) target->net = pattern.net;
  if (pattern.node < kNodelistField) target->node = pattern.node;
  if (pattern.point < kNodelistField) target->point = pattern.point;
}

}  // namespace pelmar
