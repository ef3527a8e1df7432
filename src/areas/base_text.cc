/*
 * Cuts a stored text into lines that keep their ends, and appends lines to such a text; one shared
 * test decides what ends a line in both directions.
 */
#include "areas/base_text.h"

#include <algorithm>

namespace pelmar {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\x8d'; }

}  // namespace

void BaseText::AppendLine(std::string_view line) { AppendTextLine(&bytes_, line); }

void AppendTextLine(std::string* text, std::string_view line) {
  text->append(line);
  if (line.empty() || !IsLineEnd(line.back())) text->push_back('\r');
}

void EndWithReturn(std::string* text) {
  // Looks behind trailing line feeds and soft returns: "a\r\n" stays as it is, "a\n" becomes
  // "a\n\r".
  size_t end = text->size();
  while (end > 0 && ((*text)[end - 1] == '\n' || (*text)[end - 1] == '\x8d')) --end;
  if (end == 0 || (*text)[end - 1] != '\r') text->push_back('\r');
}

std::string BaseText::NextLine(size_t limit) {
  const size_t start = position_;
  // A limit of 0 counts as 1, so each call before the end moves on and a loop until AtEnd cannot
  // stall.
  const size_t end_limit = std::min(bytes_.size(), start + std::max<size_t>(limit, 1));
  size_t end = start;
  bool ended = false;
  while (end < end_limit) {
    if (IsLineEnd(bytes_[end++])) {
      ended = true;
      break;
    }
  }
  position_ = end;
  // The text's last line may simply have no line end: that is no piece.
  wrapped_ = !ended && end < bytes_.size();
  return bytes_.substr(start, end - start);
}

std::string_view UpToNul(std::string_view text) {
  size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace pelmar
