/*
 * Turns one line of nodelist text into a kind and number, or a Boss line into a full address. Both
 * public functions cut the line at its first comma and pass what follows to LeadingNumber. No
 * state is kept between calls, so the caller tracks the current zone and passes it in.
 */
#include "nodelist/nodelist_line.h"

#include <array>

#include "base/ascii.h"

namespace pelmar {

namespace {

struct Keyword {
  std::string_view text;
  LineKind kind;
};

constexpr std::array<Keyword, 9> kKeywords = {{
    {"Zone", LineKind::kZone},
    {"Region", LineKind::kRegion},
    {"Host", LineKind::kHost},
    {"Hub", LineKind::kHub},
    {"Pvt", LineKind::kNode},
    {"Down", LineKind::kNode},
    {"Hold", LineKind::kNode},
    {"Point", LineKind::kPoint},
    {"Boss", LineKind::kBoss},
}};

// A decimal number of at most 16 bits at the start of `text`; `*used` is
// the count of its digits.
bool LeadingNumber(std::string_view text, std::uint16_t* value, size_t* used) {
  std::uint32_t v = 0;
  size_t i = 0;
  while (i < text.size() && IsAsciiDigit(text[i])) {
    v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Checked after each digit, so v is at most 65535 before the next multiplication and cannot
    // overflow 32 bits: "70000" fails when v reaches 70000.
    if (v > 0xFFFF) return false;
    ++i;
  }
  if (i == 0) return false;
  *value = static_cast<std::uint16_t>(v);
  *used = i;
  return true;
}

}  // namespace

NodelistLine ClassifyLine(std::string_view line) {
  NodelistLine result;
  if (line.empty()) return result;
  if (line[0] == ';') {
    result.kind = LineKind::kComment;
    return result;
  }
  size_t comma = line.find(',');
  if (comma == std::string_view::npos) return result;
  std::string_view first = line.substr(0, comma);
  // An empty first field is an ordinary node; a point under a Boss line (",5,...") also comes out
  // as kNode, so callers must remember the Boss line.
  if (first.empty()) {
    result.kind = LineKind::kNode;
  } else {
    for (const Keyword& k : kKeywords)
      if (EqualsIgnoreCase(first, k.text)) result.kind = k.kind;
  }
  size_t used = 0;
  result.has_number = LeadingNumber(line.substr(comma + 1), &result.number, &used);
  return result;
}

bool ParseBossLine(std::string_view line, std::uint16_t current_zone, FidoAddress* boss) {
  size_t comma = line.find(',');
  if (comma == std::string_view::npos || !EqualsIgnoreCase(line.substr(0, comma), "Boss"))
    return false;
  std::string_view rest = line.substr(comma + 1);
  std::uint16_t first = 0;
  size_t used = 0;
  if (!LeadingNumber(rest, &first, &used)) return false;
  rest.remove_prefix(used);
  FidoAddress a;
  a.zone = current_zone;
  // The first number is a zone only if a colon follows. "2:240/12" sets zone 2 and reads 240 into
  // first again; "240/12" keeps current_zone, and 240 is already the net.
  if (!rest.empty() && rest[0] == ':') {
    a.zone = first;
    rest.remove_prefix(1);
    if (!LeadingNumber(rest, &first, &used)) return false;
    rest.remove_prefix(used);
  }
  a.net = first;
  if (rest.empty() || rest[0] != '/') return false;
  rest.remove_prefix(1);
  if (!LeadingNumber(rest, &a.node, &used)) return false;
  rest.remove_prefix(used);
  // Whatever follows the address (a further field, trailing blanks) is not ours.
  if (!rest.empty() && rest[0] != ',' && !IsBlankOrTab(rest[0])) return false;
  a.point = 0;
  *boss = a;
  return true;
}

}  // namespace pelmar
