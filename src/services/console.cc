#include "services/console.h"

#include <string>

#include "platform/env.h"

namespace pelmar {

namespace {

constexpr int kSeparatorWidth = 79;
constexpr std::string_view kDoubleLineUtf8 = "\xE2\x95\x90";  // U+2550
constexpr size_t kCounterWidth = 8;

// The status line lives in row 1 from column 10: saved and restored cursor,
// red background, yellow, blinking, bold; cleared the same way afterwards.
constexpr std::string_view kStatusBegin = "\x1B[s\x1B[1;10H\x1B[41;33;5;1m";
constexpr std::string_view kStatusEnd = "\x1B[u";
constexpr std::string_view kStatusClear = "\x1B[s\x1B[0m\x1B[1;10H\x1B[K\x1B[u";

}  // namespace

Console::Console(Env& env) : env_(env), terminal_(env.ConsoleIsTerminal()) {}

void Console::Write(std::string_view text) {
  if (shows_information()) env_.ConsoleWrite(text);
}

void Console::Line(std::string_view text) {
  std::string line(text);
  line += '\n';
  Write(line);
}

void Console::ErrorWrite(std::string_view text) { env_.ConsoleWriteError(text); }

void Console::ErrorLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  env_.ConsoleWriteError(line);
}

void Console::SeparatorLine() {
  std::string line;
  if (env_.ConsoleIsUtf8()) {
    for (int i = 0; i < kSeparatorWidth; ++i) line += kDoubleLineUtf8;
  } else {
    line.assign(kSeparatorWidth, '=');
  }
  Line(line);
}

void Console::Tick(std::string_view text) {
  if (shows_screen_progress()) env_.ConsoleWrite(text);
}

void Console::Counter(std::string_view number) {
  if (shows_screen_progress()) {
    env_.ConsoleWrite(std::string(kCounterWidth, '\b') + std::string(number));
  } else {
    counter_ = number;
  }
}

void Console::ShowProgress(std::string_view word) {
  progress_width_ = word.size();
  if (!shows_information()) return;
  if (!terminal_ && !counter_.empty()) {
    // One line for the message, and only for one something is done to.
    std::string line = "\n" + counter_;
    line += word;
    counter_.clear();
    env_.ConsoleWrite(line);
    return;
  }
  env_.ConsoleWrite(word);
}

void Console::EraseProgress() {
  if (shows_screen_progress() && progress_width_ > 0) {
    std::string erase(progress_width_, '\b');
    erase.append(progress_width_, ' ');
    erase.append(progress_width_, '\b');
    env_.ConsoleWrite(erase);
  }
  progress_width_ = 0;
}

void Console::ShowStatus(std::string_view text, std::uint32_t wait_ms) {
  if (shows_screen_progress()) {
    std::string shown(kStatusBegin);
    shown += text;
    shown += kStatusEnd;
    env_.ConsoleWrite(shown);
    env_.ConsoleFlush();
    env_.SleepMs(wait_ms);
    env_.ConsoleWrite(kStatusClear);
    env_.ConsoleFlush();
  } else {
    // Cron and batch logs get the event as a plain line of its own.
    Line(text);
    env_.ConsoleFlush();
    env_.SleepMs(wait_ms);
  }
}

}  // namespace pelmar
