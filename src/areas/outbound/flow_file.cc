/*
 * Pure text work on list files: bytes become lines with their positions, lines become entries, and
 * entries become text again. SplitListLines is the base. The two emptiness checks parse its lines
 * until one yields an entry, and WithoutLines splits the bytes again to match the lines it is
 * given by position. The parsers trim blanks and a CR themselves, and nothing is kept between
 * calls.
 */
#include "areas/outbound/flow_file.h"

#include <algorithm>

#include "base/ascii.h"

namespace pelmar {
namespace {

// Blanks, tabs and the line-end characters a line may still carry.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlankOrTab(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlankOrTab(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// "a\r\nb" gives {0, 3, "a"} and {3, 1, "b"}: each line starts where the one before it ended.
// Empty input gives no lines.
std::vector<ListLine> SplitListLines(std::string_view bytes) {
  std::vector<ListLine> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t lf = bytes.find('\n', at);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string_view text = bytes.substr(at, (lf == std::string_view::npos ? end : lf) - at);
    // Only the text loses the CR. The size still counts it, so that cutting a line out by its
    // range leaves no stray line end.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.push_back({at, end - at, std::string(text)});
    at = end;
  }
  return lines;
}

// The result is a view into the caller's text, which must outlive it; blank text gives an empty
// view.
std::string_view FirstWord(std::string_view text) {
  text = Trim(text);
  size_t end = 0;
  while (end < text.size() && !IsBlankOrTab(text[end]) && text[end] != '\r') ++end;
  return text.substr(0, end);
}

std::optional<FlowEntry> ParseFlowLine(std::string_view line) {
  std::string_view s = Trim(line);
  if (s.empty()) return std::nullopt;
  FlowEntry entry;
  switch (s.front()) {
    case ';':
    case '~':
    case '!':
      return std::nullopt;
    case '^':
    case '-':
      entry.action = FlowAction::kDelete;
      s.remove_prefix(1);
      break;
    case '#':
      entry.action = FlowAction::kTruncate;
      s.remove_prefix(1);
      break;
    case '@':
      s.remove_prefix(1);
      break;
    default:
      break;
  }
  // Trimmed again for blanks between directive and name: "^ /a b" gives kDelete and "/a b", with
  // the inner blank kept. A directive on its own names no file.
  s = Trim(s);
  if (s.empty()) return std::nullopt;
  entry.path = std::string(s);
  return entry;
}

// A kSend entry with the path "#x" becomes "@#x", which ParseFlowLine reads back as kSend and
// "#x".
std::string FlowLineText(const FlowEntry& entry) {
  switch (entry.action) {
    case FlowAction::kDelete:
      return "^" + entry.path;
    case FlowAction::kTruncate:
      return "#" + entry.path;
    case FlowAction::kSend:
      break;
  }
  // A plain name that begins with a directive's character would be read as
  // that directive; "@" (send, leave the file) says it without changing it.
  if (!entry.path.empty() &&
      std::string_view(";~!^-#@").find(entry.path.front()) != std::string_view::npos)
    return "@" + entry.path;
  return entry.path;
}

std::optional<RequestEntry> ParseRequestLine(std::string_view line) {
  std::string_view s = Trim(line);
  if (s.empty() || s.front() == ';') return std::nullopt;
  RequestEntry entry;
  std::string_view name = FirstWord(s);
  entry.name = std::string(name);
  std::string_view rest = Trim(s.substr(name.size()));
  std::string_view second = FirstWord(rest);
  // A second word without "!" is passed over, as is whatever follows the password: "A.ZIP !pw 12"
  // keeps "A.ZIP" and "!pw".
  if (!second.empty() && second.front() == '!') entry.password = std::string(second);
  return entry;
}

std::string RequestLineText(const RequestEntry& entry) {
  return entry.password.empty() ? entry.name : entry.name + " " + entry.password;
}

// The mask has a fixed length, so the log does not show how long the password is either.
std::string RequestLineForLog(const RequestEntry& entry) {
  return entry.password.empty() ? entry.name : entry.name + " !********";
}

bool HoldsNoFlowEntry(std::string_view bytes) {
  for (const ListLine& line : SplitListLines(bytes))
    if (ParseFlowLine(line.text)) return false;
  return true;
}

bool HoldsNoRequest(std::string_view bytes) {
  for (const ListLine& line : SplitListLines(bytes))
    if (ParseRequestLine(line.text)) return false;
  return true;
}

std::string WithoutLines(std::string_view bytes, const std::vector<ListLine>& remove) {
  std::vector<const ListLine*> ranges;
  for (const ListLine& r : remove) ranges.push_back(&r);
  // Sorted by offset, the ranges can be walked together with the lines in one pass, since both
  // then only move forward.
  std::sort(ranges.begin(), ranges.end(),
            [](const ListLine* a, const ListLine* b) { return a->offset < b->offset; });
  std::string out;
  out.reserve(bytes.size());
  size_t next = 0;
  for (const ListLine& line : SplitListLines(bytes)) {
    while (next < ranges.size() && ranges[next]->offset < line.offset) ++next;
    // With "a\r\nb\r\n", the range {3, 3, "b"} takes out the second line; {3, 2, "b"} differs in
    // size and takes out nothing. Comparing the text too keeps a line whose name was changed at
    // the same place.
    bool gone = false;
    // The same line (its place, length and text) named once or more.
    for (size_t i = next; i < ranges.size() && ranges[i]->offset == line.offset; ++i)
      gone = gone || (ranges[i]->size == line.size && ranges[i]->text == line.text);
    if (!gone) out.append(bytes.substr(line.offset, line.size));
  }
  return out;
}

}  // namespace pelmar
