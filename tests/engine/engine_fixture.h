// A Program for rule-engine unit tests: the clock stands at Tuesday
// 2024-03-05 09:05:07.42 local (08:05:07 UTC), the console is captured, the
// main address is 2:240/12 in domain "fidonet", and one message record is at
// hand. Statements are built from configuration lines through a string
// reader, each after the one before, as the factory would build a list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"
#include "tests/message/clock_env.h"
#include "tests/support/fault_env.h"

namespace pelmar::testing {

class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : env_(clock_),
        services_(env_),
        input_(services_),
        program_(services_, input_, AllStatements()),
        message_(program_.messages()) {
    env_.CaptureConsole(false, false);
    program_.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
    program_.messages().time_zone.offset = -3600;
    program_.messages().time_zone.label = "UTC";
    message_.Clear();
  }

  // The statement of one configuration line, built after the last one and
  // made the statement being executed; null when it failed.
  Command* Define(std::string_view line) {
    input_.PushStringReader(line);
    std::uint16_t code = 0;
    if (!input_.ReadKeyword(NestedCodes(), &code)) {
      ADD_FAILURE() << "no statement: " << line;
      return nullptr;
    }
    std::unique_ptr<Command> object;
    if (!BuildStatement(program_, code, last_, &object)) return nullptr;
    last_ = object.get();
    statements_.push_back(std::move(object));
    program_.current_statement = last_;
    return last_;
  }

  std::string Expand(std::string_view text) { return ExpandText(program_, &message_, text); }

  ClockEnv clock_;
  FaultEnv env_;
  Services services_;
  ConfigInput input_;
  Program program_;
  Message message_;
  std::vector<std::unique_ptr<Command>> statements_;
  Command* last_ = nullptr;
};

}  // namespace pelmar::testing
