// What the configuration reader tests share: an Env with a fixed process
// environment and a captured console, a Recorder that keeps the recorded
// stream as bytes, and a fixture that reads a source from a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/coding.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "platform/env_wrapper.h"
#include "services/services.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {

class ConfigEnv : public EnvWrapper {
 public:
  ConfigEnv() : EnvWrapper(PosixEnv()) {}
  std::optional<std::string> GetEnv(std::string_view name) override {
    auto it = variables.find(std::string(name));
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  void ConsoleWrite(std::string_view text) override { console.append(text); }
  void ConsoleWriteError(std::string_view text) override { console.append(text); }
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }

  std::map<std::string, std::string> variables;
  std::string console;
};

// Keeps the stream as the compiled configuration would write it.
class BytesRecorder : public Recorder {
 public:
  bool Word(std::uint16_t word) override {
    PutU16Le(&stream, word);
    return words_left-- != 0;
  }
  bool Data(const void* bytes, size_t n) override {
    stream.append(static_cast<const char*>(bytes), n);
    return true;
  }
  bool WatchedFile(std::string_view full_name, std::uint32_t time_stamp) override {
    watched.emplace_back(std::string(full_name), time_stamp);
    return true;
  }
  bool EndOfConfiguration() override {
    ++ends;
    return !fail_end;
  }

  std::string stream;
  std::vector<std::pair<std::string, std::uint32_t>> watched;
  int ends = 0;
  bool fail_end = false;
  long words_left = -1;  // words accepted before one fails (-1: all)
};

// The expected stream, built item by item.
class Stream {
 public:
  Stream& Word(std::uint16_t w) {
    PutU16Le(&bytes_, w);
    return *this;
  }
  Stream& Line(std::uint16_t number) { return Word(20012).Word(number); }
  Stream& Text(std::string_view text) {
    Word(20004).Word(static_cast<std::uint16_t>(text.size()));
    PutU8(&bytes_, static_cast<std::uint8_t>(text.size()));
    bytes_.append(text);
    return *this;
  }
  Stream& Byte(std::uint8_t b) {
    PutU8(&bytes_, b);
    return *this;
  }
  Stream& Long(std::uint32_t v) {
    PutU32Le(&bytes_, v);
    return *this;
  }
  Stream& Set(std::uint64_t v) {
    PutU64Le(&bytes_, v);
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Every code of the table, for reading any keyword.
inline const CodeSet& AnyCode() {
  static const CodeSet set = [] {
    CodeSet s;
    for (const Keyword& k : KeywordTable()) s.Add(k.code);
    return s;
  }();
  return set;
}

class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() : services_(env_), input_(services_) { input_.set_include_path(dir_.path() + "/"); }

  // Writes `text` as the source `name` and reads its first statement line,
  // as the root block's closing NextLine does.
  void Start(std::string_view text, const std::string& name = "main.cfg") {
    dir_.Write(name, text);
    ASSERT_TRUE(input_.PushFileReader(dir_.Path(name)));
    input_.NextLine();
  }

  // The keyword at the line position, "" when there is none.
  std::string Keyword() {
    std::uint16_t code = 0;
    if (!input_.ReadKeyword(AnyCode(), &code)) return "";
    return std::string(KeywordOf(code));
  }
  std::string Upper(size_t max = 255) {
    std::string text;
    return input_.ReadUpper(&text, max) ? text : "<none>";
  }
  std::string Rest() {
    std::string text;
    return input_.ReadRest(&text) ? text : "<none>";
  }
  // Reads each statement line as a keyword and the rest of its line, as
  // "KEYWORD@file:line", until the source has ended or reading stops.
  std::vector<std::string> Statements(int limit = 100000) {
    std::vector<std::string> seen;
    while (limit-- > 0 && !input_.configuration_complete() && input_.abort() == InputAbort::kNone &&
           !services_.run_failed()) {
      std::string name(BaseName(input_.file_name()));
      std::string keyword = Keyword();
      if (keyword.empty()) break;
      seen.push_back(keyword + "@" + name + ":" + std::to_string(input_.line_number()));
      Rest();
      input_.NextLine();
    }
    return seen;
  }
  static std::string_view BaseName(std::string_view path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  ScratchDir dir_;
  ConfigEnv env_;
  Services services_;
  ConfigInput input_;
};

}  // namespace pelmar::testing
