// The area interface's defaults and the resolution of AREA parameters, on
// bare objects: a kind offers only what it implements, and a reference to a
// parameter is the area bound to it.
#include "engine/area.h"

#include <gtest/gtest.h>

#include <string>

#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/env.h"
#include "services/services.h"
#include "tests/support/fault_env.h"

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
  bool FirstMessage(const ScanWindow& window) override {
    last_after = window.after;
    return true;
  }
  bool Renumber() override { return true; }
  int begins = 0;
  std::int64_t last_after = 0;
};

TEST(Area, DefaultsAnswerFalse) {
  Bare b;
  Area area(b.program, kCodeFidoArea, nullptr);
  Message m(b.program.messages());
  EXPECT_FALSE(area.BeginScan());
  EXPECT_FALSE(area.FirstMessage({}));
  EXPECT_FALSE(area.NextMessage({}));
  EXPECT_FALSE(area.MoreMessages({}));
  EXPECT_FALSE(area.OpenMessage(m));
  EXPECT_FALSE(area.KillMessage());
  EXPECT_FALSE(area.BeginWrite());
  EXPECT_FALSE(area.WriteNew(m, CopyRole::kAdditional));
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

// A reference to an AREA parameter resolves to the area bound to it, through
// parameters bound to parameters (a block calling another with its own
// parameter); unbound it is no area; a loop of bindings ends unresolved.
TEST(AreaRef, ResolvesToTheBoundArea) {
  Bare b;
  RecordingArea area(b.program, kCodeFidoArea, nullptr);
  AreaParameter outer(b.program, kCodeArea, nullptr);
  AreaParameter inner(b.program, kCodeArea, nullptr);
  outer.SetName("WHERE");
  AreaRef to_area(&area), to_outer(&outer), to_inner(&inner);

  EXPECT_EQ(to_area.get(), &area);
  EXPECT_EQ(to_outer.get(), nullptr);
  EXPECT_EQ(to_outer.name(), "WHERE");

  outer.SetBound(&area);
  inner.SetBound(&outer);
  EXPECT_EQ(to_outer.get(), &area);
  EXPECT_EQ(to_inner.get(), &area);
  EXPECT_TRUE(to_inner.get()->BeginScan());
  EXPECT_EQ(area.begins, 1);

  outer.SetBound(&inner);  // a loop: never resolves, never hangs
  EXPECT_EQ(to_inner.get(), nullptr);

  Command own_addresses(b.program, kCodeSystem, nullptr);
  EXPECT_EQ(AsArea(&outer), nullptr);
  EXPECT_EQ(AsArea(&own_addresses), nullptr);
  EXPECT_EQ(AsArea(&area), &area);
  EXPECT_FALSE(AreaRef());
}

}  // namespace
}  // namespace pelmar
