#include "engine/external_program.h"

#include "engine/program.h"
#include "engine/write_barrier.h"
#include "services/programs.h"
#include "services/services.h"

namespace pelmar {

int RunProgram(Program& program, const MarkedText& command, std::string_view directory,
               bool* assumed) {
  // The program may read, pack or send what this run wrote, or work on the
  // originals: the batch is made durable and its removals done first. A
  // batch that cannot be made safe has been reported and keeps both copies;
  // the program runs all the same.
  program.barrier().Commit();
  return RunProgram(program.services(), command, &program.errorlevel, directory, assumed);
}

}  // namespace pelmar
