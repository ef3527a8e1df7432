// The rewriting statements on one message record: each configuration line
// is built as the factory builds a statement and run on the message, and
// the log lines it writes are read back (texts and level characters, not
// line ends). The clock and the main address are those of EngineTest.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/data_list.h"
#include "services/log.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {

class RewritingTest : public EngineTest {
 protected:
  RewritingTest() {
    tree_.SetLogFile("test.log");
    services_.log().OpenLog(tree_.Path("test.log"), "Test", "", false);
    message_.from = {2, 240, 5, 0};
    message_.to = {2, 240, 12, 0};
    message_.route_to = message_.to;
    message_.from_name = "Anna Berg";
    message_.to_name = "Karl Weiss";
    message_.subject = "Hello";
    message_.flags = Bit(Flag::kPrivate);
  }

  // Builds the statement of `line` after those before it; false when it
  // could not be built.
  bool Build(std::string_view line) { return Define(line) != nullptr; }
  // Builds the statement and runs it on the message; its answer.
  bool Run(std::string_view line) {
    Command* statement = Define(line);
    if (statement == nullptr) {
      ADD_FAILURE() << "not built: " << line << "\n" << env_.console_text();
      return false;
    }
    return statement->Execute(message_);
  }

  // The log lines written since the last look, as "L text" (level, blank,
  // text).
  std::vector<std::string> Logged() {
    std::vector<std::string> lines;
    std::vector<LogEntry> entries = tree_.Log();
    for (size_t i = seen_; i < entries.size(); ++i)
      lines.push_back(std::string(1, entries[i].level) + " " + entries[i].text);
    seen_ = entries.size();
    return lines;
  }

  bool Changed() const { return message_.HasFlag(Flag::kChanged); }
  void AddLines(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) message_.lines.push_back(l + "\r");
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const std::string& l : message_.lines)
      lines.push_back(l.substr(0, l.find_last_not_of("\r\n") + 1));
    return lines;
  }

  FixtureTree tree_;
  size_t seen_ = 0;
};

}  // namespace pelmar::testing
