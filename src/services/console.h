// Console output of a run: the texts the program prints, the separator line,
// and the status line shown while a locked file is waited for. On a terminal
// the status line uses ANSI sequences and the scan counter backspaces; when
// standard output is not a terminal (cron, a mailer's batch) the same texts
// are printed plainly, one event a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmar {

class Env;

class Console {
 public:
  explicit Console(Env& env);

  // Text as it is, no line break added.
  void Write(std::string_view text);
  // Text followed by a line break.
  void Line(std::string_view text);
  void EmptyLine() { Line({}); }
  // 79 double horizontal lines (U+2550 in a UTF-8 locale, else "=") and a line break.
  void SeparatorLine();
  bool is_terminal() const { return terminal_; }

  // The short word an action shows while it works (" Moving"), and its
  // erasure when it is done. Only a terminal erases; elsewhere the word
  // stays on the line of the message it belongs to.
  void ShowProgress(std::string_view word);
  void EraseProgress();

  // Shows the status text (highlighted in row 1 from column 10 on a terminal,
  // a plain line otherwise), sleeps `wait_ms`, then clears it.
  void ShowStatus(std::string_view text, std::uint32_t wait_ms);

 private:
  Env& env_;
  bool terminal_;
  size_t progress_width_ = 0;
};

}  // namespace pelmar
