#include "engine/external_program.h"

#include "engine/program.h"
#include "services/programs.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The one place where pending durable work is flushed before another program
// can see the files: the writers' durability barrier (new copies made
// durable, the deletions queued behind them done) is called here. Until the
// writers queue work, they sync what must be durable as they write, and
// nothing is pending.
void FlushDurableWorkBeforeProgram(Program& /*program*/) {}

}  // namespace

int RunProgram(Program& program, const MarkedText& command) {
  FlushDurableWorkBeforeProgram(program);
  return RunProgram(program.services(), command, &program.errorlevel);
}

}  // namespace pelmar
