// A text whose characters remember where they came from: the configuration
// (what the system operator wrote: statement texts, VARIABLE and MACRO
// values) or the mail (header fields, text lines and kludges of a message,
// nodelist entries: anything another system could have written). Text
// expansion makes them; running a program and naming files read the marks,
// so that text from the mail stays data: it never names the program, never
// groups or splits arguments by its quotes, never acts as a wildcard and
// never leads out of a directory the configuration names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pelmar {

enum class TextOrigin : std::uint8_t { kConfiguration, kMessage };

class MarkedText {
 public:
  MarkedText() = default;
  // All of `text`, from the configuration.
  explicit MarkedText(std::string_view text) { Append(text, TextOrigin::kConfiguration); }
  // All of `text`, from `origin`.
  MarkedText(std::string&& text, TextOrigin origin)
      : text_(std::move(text)), origins_(text_.size(), static_cast<char>(origin)) {}

  void Append(std::string_view text, TextOrigin origin) {
    text_.append(text);
    origins_.append(text.size(), static_cast<char>(origin));
  }
  // All of `other`, or its first `n` characters.
  void Append(const MarkedText& other, size_t n = std::string::npos) {
    text_.append(other.text_, 0, n);
    origins_.append(other.origins_, 0, n);
  }
  // Keeps the first `n` characters.
  void Cut(size_t n) {
    if (n >= text_.size()) return;
    text_.resize(n);
    origins_.resize(n);
  }
  // Characters `pos` to `pos + n` with their marks.
  MarkedText Sub(size_t pos, size_t n = std::string::npos) const {
    MarkedText out;
    if (pos >= text_.size()) return out;
    out.text_ = text_.substr(pos, n);
    out.origins_ = origins_.substr(pos, n);
    return out;
  }
  // Every character marked as coming from the mail.
  void MarkAllMessage() { origins_.assign(text_.size(), static_cast<char>(TextOrigin::kMessage)); }

  const std::string& text() const { return text_; }
  // The text without its marks, taken out of a text no longer needed.
  std::string ReleaseText() && { return std::move(text_); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](size_t i) const { return text_[i]; }
  bool FromMessage(size_t i) const {
    return origins_[i] == static_cast<char>(TextOrigin::kMessage);
  }
  // True when some character came from the mail.
  bool HasMessageText() const {
    return origins_.find(static_cast<char>(TextOrigin::kMessage)) != std::string::npos;
  }

  friend bool operator==(const MarkedText& a, const MarkedText& b) {
    return a.text_ == b.text_ && a.origins_ == b.origins_;
  }

 private:
  std::string text_;
  std::string origins_;  // one TextOrigin per character of text_
};

}  // namespace pelmar
