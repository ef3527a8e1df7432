// The text of a message read from a base, as the area takes it line by line:
// one byte stream (the kludges the format keeps apart, made into ^A lines,
// around the stored text) cut into lines that keep the line end that ended
// them. Nothing is dropped: a line longer than the limit comes in pieces, so
// writing the lines back gives the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmar {

class BaseText {
 public:
  void Clear() {
    bytes_.clear();
    position_ = 0;
    wrapped_ = false;
  }
  void Append(std::string_view bytes) { bytes_.append(bytes); }
  // Appends a control line and a CR (when it has no line end).
  void AppendLine(std::string_view line);
  bool AtEnd() const { return position_ >= bytes_.size(); }
  // Up to `limit` characters, up to and including the first CR, LF or soft
  // return; "" at the end.
  std::string NextLine(size_t limit);
  bool wrapped() const { return wrapped_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  size_t position_ = 0;
  bool wrapped_ = false;
};

// The text up to its first byte 0 (which ends a stored text).
std::string_view UpToNul(std::string_view text);

// For formats that keep kludges in the text: the line appended as it is, a
// CR after it when it has no line end.
void AppendTextLine(std::string* text, std::string_view line);
// Makes the text end with a CR (line feeds and soft returns may follow it).
void EndWithReturn(std::string* text);

}  // namespace pelmar
