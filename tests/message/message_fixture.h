// A message context on a standing clock, with main address 2:240/12, a
// reporter that keeps what it is told, and helpers to read a text into a
// record and write it back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "message/memory_message.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "tests/message/clock_env.h"

namespace pelmar::testing {

// A kludge line: character 1, then the text (never "\x01" "F..." by accident).
inline std::string K(std::string_view text) { return "\x01" + std::string(text); }

class RecordingReporter : public MessageReporter {
 public:
  void ReportError(int code, std::string_view detail) override {
    errors.emplace_back(code, std::string(detail));
  }
  void WriteLog(std::string_view text, char level) override {
    log.push_back(std::string(1, level) + std::string(text));
  }
  std::vector<std::pair<int, std::string>> errors;
  std::vector<std::string> log;
};

// SYSTEM lists by zone, the same for every area.
class FixedSystemList : public SystemListLookup {
 public:
  bool EntryForZone(const Area*, std::uint16_t zone, OwnAddress* entry) const override {
    auto it = entries.find(zone);
    if (it == entries.end()) return false;
    *entry = it->second;
    return true;
  }
  std::map<std::uint16_t, OwnAddress> entries;
};

class MessageTest : public ::testing::Test {
 protected:
  MessageTest() : context_(env_) {
    context_.reporter = &reporter_;
    context_.SetMainAddress({2, 240, 12, 0}, "", 0);
    context_.time_zone.offset = -3600;  // the clock's 09:05:07 is 08:05:07 UTC
    context_.time_zone.label = "UTC";
  }

  // The text this system's Via line ends a message with on this clock.
  static std::string OwnVia(std::string_view head = "\x01Via 2:240/12") {
    return std::string(head) + " @20240305.080507.42.UTC Pelmar 1.3/G5\r";
  }

  static MemoryHeader Netmail() {
    MemoryHeader h;
    h.from = {0, 240, 5, 0};
    h.to = {0, 999, 1000, 0};
    h.from_name = "John Doe";
    h.to_name = "Jane Roe";
    h.subject = "Hello";
    h.date_text = "05 Mar 24  09:00:00";
    return h;
  }

  std::unique_ptr<Message> Read(const std::string& text, bool with_text = true,
                                MemoryHeader header = Netmail()) {
    auto m = std::make_unique<Message>(context_);
    MemoryMessage source(std::move(header), text);
    EXPECT_TRUE(ReadMessageFrom(source, nullptr, *m, with_text)) << text;
    return m;
  }

  std::string Write(Message& m) {
    MemoryMessage sink;
    EXPECT_TRUE(sink.BeginWrite());
    EXPECT_TRUE(WriteMessageTo(sink, m));
    last_header_ = sink.written_header();
    return sink.written_text();
  }

  // Every line of the record joined.
  static std::string Lines(const Message& m) {
    std::string all;
    for (const auto& line : m.lines) all += line;
    return all;
  }

  ClockEnv env_;
  MessageContext context_;
  RecordingReporter reporter_;
  MemoryHeader last_header_;
};

}  // namespace pelmar::testing
