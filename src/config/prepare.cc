/*
 * Locates the configuration source, derives the home directory and default paths from where it was
 * found, and pushes the first file reader. The name from the options is tried first, then the same
 * file name beside the executable. Input aborts are translated into exit codes here.
 */
#include "config/prepare.h"

#include <string>

#include "engine/program.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

int PrepareConfiguration(Program& program) {
  Services& services = program.services();
  FileServices& files = services.files();
  std::string name = program.options.configuration_name;
  std::string_view directory = DirectoryPart(name);
  if (!directory.empty()) {
    program.home_directory = std::string(directory);
  } else {
    name = program.home_directory + name;
  }
  // Any file but a directory.
  if (!files.FileExists(name, 0x27)) {
    std::string exe_directory(DirectoryPart(services.env().ExecutablePath()));
    // Only the file part is kept: for conf/a.cfg, a.cfg is looked for in the executable's
    // directory.
    std::string candidate = exe_directory + std::string(FileNamePart(name));
    if (exe_directory.empty() || !files.FileExists(candidate, 0x27)) {
      services.ReportError(500, program.options.configuration_name);
      return 10;
    }
    program.home_directory = exe_directory;
    name = candidate;
  }
  // Must come before the include, template and timestamp paths are set, since they copy this
  // value.
  program.home_directory = WithTrailingSeparator(program.home_directory);
  program.configuration_source = name;
  program.input().set_include_path(program.home_directory);
  program.template_path = program.home_directory;
  program.timestamp_path = program.home_directory;
  services.log().set_configuration_name(name);

  services.console().Line("Compiling Configuration");
  program.compiling = true;
  services.log().set_compiling(true);
  if (!program.input().PushFileReader(name)) return ExitCodeOf(program.input().abort());
  return 0;
}

void DiscardCompiledConfiguration(Program& program) { (void)program; }

int ExitCodeOf(InputAbort abort) {
  switch (abort) {
    case InputAbort::kNone:
      return 0;
    case InputAbort::kReadError:
      return 4;
    case InputAbort::kDamaged:
      return 3;
    case InputAbort::kLocked:
      return 11;
  }
  return 0;
}

}  // namespace pelmar
