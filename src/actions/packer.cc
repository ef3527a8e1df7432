/*
 * Reads a PACKER statement, taking one word as its name and keeping the rest of the line unsplit
 * as the command; without a name it reports an error and yields null.
 */
#include "actions/packer.h"

#include "config/keywords.h"
#include "config/reader.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {

bool Packer::Build() {
  if (!ReadName()) {
    program().services().ReportError(kDataNameMissing, KeywordOf(code()));
    return false;
  }
  program().input().ReadRest(&command_);
  program().input().NextLine();
  return true;
}

std::unique_ptr<Command> NewPacker(Program& program, std::uint16_t code, Command* previous) {
  auto packer = std::make_unique<Packer>(program, code, previous);
  if (!packer->Build()) return nullptr;
  return packer;
}

}  // namespace pelmar
