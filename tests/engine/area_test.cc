// The area interface's defaults and the AREA parameter's forwarding, on
// bare objects: a kind offers only what it implements, and a parameter is
// the area bound to it in everything, its SYSTEM list included.
#include "engine/area.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/factory.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "services/services.h"

namespace pelmar {
namespace {

struct Bare {
  Bare() : env(PosixEnv()), services(env), input(services), program(services, input, statements) {
    env.CaptureConsole();
  }
  FaultEnv env;
  Services services;
  ConfigInput input;
  StatementConstructors statements;
  Program program;
};

// Counts what reaches it, and answers with what it was given.
class RecordingArea : public Area {
 public:
  using Area::Area;
  bool BeginScan() override {
    ++begins;
    return true;
  }
  bool FirstMessage(std::uint32_t threshold) override {
    last_threshold = threshold;
    return true;
  }
  bool Renumber() override { return true; }
  int begins = 0;
  std::uint32_t last_threshold = 0;
};

TEST(Area, DefaultsAnswerFalse) {
  Bare b;
  Area area(b.program, kCodeFidoArea, nullptr);
  Message m(b.program.messages());
  EXPECT_FALSE(area.BeginScan());
  EXPECT_FALSE(area.FirstMessage(0));
  EXPECT_FALSE(area.NextMessage(0));
  EXPECT_FALSE(area.MoreMessages(0));
  EXPECT_FALSE(area.OpenMessage(m));
  EXPECT_FALSE(area.KillMessage());
  EXPECT_FALSE(area.BeginWrite());
  EXPECT_FALSE(area.WriteNew(m));
  EXPECT_FALSE(area.Rewrite(m));
  EXPECT_FALSE(area.ReadMessage(m, true));
  EXPECT_FALSE(area.Renumber());
  EXPECT_FALSE(area.FindNextFree());
  EXPECT_EQ(area.DirectoryPath(), "");
  EXPECT_EQ(area.GetSystemList(), nullptr);
  area.SetCurrentNumber(41);
  area.IncrementCurrentNumber();
  EXPECT_EQ(area.GetCurrentNumber(), 42);
}

TEST(AreaParameter, ForwardsToTheBoundAreaAndTakesItsSystemList) {
  Bare b;
  RecordingArea area(b.program, kCodeFidoArea, nullptr);
  Command own_addresses(b.program, kCodeSystem, nullptr);
  area.SetSystemList(&own_addresses);
  area.SetCurrentNumber(7);
  AreaParameter parameter(b.program, kCodeArea, nullptr);

  // Unbound it is no area at all.
  EXPECT_FALSE(parameter.BeginScan());
  EXPECT_EQ(parameter.GetSystemList(), nullptr);

  parameter.SetBound(&area);
  EXPECT_TRUE(parameter.BeginScan());
  EXPECT_TRUE(parameter.FirstMessage(1234));
  EXPECT_TRUE(parameter.Renumber());
  EXPECT_EQ(area.begins, 1);
  EXPECT_EQ(area.last_threshold, 1234u);
  EXPECT_EQ(parameter.GetCurrentNumber(), 7);
  parameter.IncrementCurrentNumber();
  EXPECT_EQ(area.GetCurrentNumber(), 8);
  EXPECT_EQ(parameter.GetSystemList(), &own_addresses);

  Command other(b.program, kCodeSystem, nullptr);
  parameter.SetSystemList(&other);
  EXPECT_EQ(area.GetSystemList(), &other);
  EXPECT_EQ(AsArea(&parameter), &parameter);
  EXPECT_EQ(AsArea(&own_addresses), nullptr);
}

}  // namespace
}  // namespace pelmar
