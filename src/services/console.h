// Console output of a run: the texts the program prints, the separator line,
// and the status line shown while a locked file is waited for.
//
// Two streams: errors and warnings go to standard error, always; progress
// and information go to standard output, and not at all in quiet mode (a
// cron job then mails nothing unless something went wrong). Progress that
// only makes sense on a screen (the scan counter that overwrites itself, the
// dots of a compile, the ANSI status line) is shown only when standard
// output is a terminal; elsewhere (cron, a mailer's batch) a message gets a
// line of its own only when something is done to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar {

class Env;

class Console {
 public:
  explicit Console(Env& env);

  // Information: text as it is, no line break added.
  void Write(std::string_view text);
  // Information: text followed by a line break.
  void Line(std::string_view text);
  void EmptyLine() { Line({}); }
  // 79 double horizontal lines (U+2550 in a UTF-8 locale, else "=") and a line break.
  void SeparatorLine();

  // Errors and warnings, on standard error whatever the mode.
  void ErrorWrite(std::string_view text);
  void ErrorLine(std::string_view text);

  bool is_terminal() const { return terminal_; }
  // Quiet mode: nothing but errors and warnings on the console.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // Progress for a screen only (the dots of a compile).
  void Tick(std::string_view text);
  // The number of the message a scan is at: on a terminal it overwrites the
  // one before; elsewhere it is held back and printed, on a line of its
  // own, in front of the first progress word for that message.
  void Counter(std::string_view number);
  // The end of the messages of a scan: a counter held back is dropped.
  void DropCounter() { counter_.clear(); }

  // The short word an action shows while it works (" Moving"), and its
  // erasure when it is done. Only a terminal erases; elsewhere the word
  // stays on the line of the message it belongs to.
  void ShowProgress(std::string_view word);
  void EraseProgress();

  // Shows the status text (highlighted in row 1 from column 10 on a terminal,
  // a plain line otherwise; nothing in quiet mode), sleeps `wait_ms`, then
  // clears it.
  void ShowStatus(std::string_view text, std::uint32_t wait_ms);

 private:
  bool shows_information() const { return !quiet_; }
  bool shows_screen_progress() const { return terminal_ && !quiet_; }

  Env& env_;
  bool terminal_;
  bool quiet_ = false;
  size_t progress_width_ = 0;
  std::string counter_;  // held back off a terminal
};

}  // namespace pelmar
