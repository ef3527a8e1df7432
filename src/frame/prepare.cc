/*
 * Finds the configuration source, sets the directories that follow from its place, and gives the
 * input its first reader. That reader either replays the compiled files, when their index is
 * current, or reads the source while a recorder is attached to keep the result. The compiled
 * configuration object is made before that choice, so DiscardCompiledConfiguration can work on it
 * in both cases. A result other than 0 ends the preparation early and is the run's exit code.
 */
#include "frame/prepare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "config/compiled_config.h"
#include "engine/program.h"
#include "frame/compiled_location.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

namespace {

// Any file but a directory.
constexpr std::uint8_t kAnyFile = 0x27;

// True when the source itself has the name of one of its compiled files
// (a source called "pelmar.ctx"): writing or deleting them would destroy it.
bool SourceIsCompiledName(std::string_view source, const CompiledNames& names) {
  // Only the file names are compared, without directories and letter case, so the answer is also
  // true when the compiled files lie elsewhere.
  std::string_view own = FileNamePart(source);
  return EqualsIgnoreCase(own, FileNamePart(names.ctx)) ||
         EqualsIgnoreCase(own, FileNamePart(names.cti));
}

// The lines after "No Configuration Found": where the source was looked for.
void ExplainNotFound(Services& services, std::string_view asked, std::string_view first,
                     std::string_view second) {
  Console& console = services.console();
  if (asked.empty()) {
    console.ErrorLine(
        "  No file name was given: it follows /C without a blank (/Cpelmar.cfg), or --config FILE");
    return;
  }
  console.ErrorLine("  Looked for " + std::string(first) + " (in any letter case)");
  // The second place is named only when it differs from the first, as it does not when the home
  // directory is the program's own.
  if (!second.empty() && second != first)
    console.ErrorLine("  and for " + std::string(second) + " (beside the program)");
  console.ErrorLine("  Name the source with --config FILE or set PELMAR to its directory");
}

}  // namespace

int PrepareConfiguration(Program& program) {
  Services& services = program.services();
  FileServices& files = services.files();
  ConfigInput& input = program.input();
  // The compiled configuration belongs to this build of the program.
  const std::uint32_t program_time = files.FileStamp(services.env().ExecutablePath());

  std::string name = program.options.configuration_name;
  std::string_view directory = DirectoryPart(name);
  // A name with a directory makes that directory the home. A bare name is looked for in the
  // present home, which is joined as it stands and so must be empty or end in a separator.
  if (!directory.empty()) {
    program.paths.home = std::string(directory);
  } else {
    name = program.paths.home + name;
  }
  if (!files.FileExists(name, kAnyFile)) {
    std::string exe_directory(DirectoryPart(services.env().ExecutablePath()));
    // Only the file name is carried over: /etc/ftn/pelmar.cfg with the program in /opt/pelmar/ is
    // looked for as /opt/pelmar/pelmar.cfg. If it is found there, home moves along with it.
    std::string candidate = exe_directory + std::string(FileNamePart(name));
    if (exe_directory.empty() || !files.FileExists(candidate, kAnyFile)) {
      services.ReportError(kNoConfiguration, program.options.configuration_name);
      ExplainNotFound(services, program.options.configuration_name, name,
                      exe_directory.empty() ? std::string() : candidate);
      return 10;
    }
    program.paths.home = exe_directory;
    name = candidate;
  }
  // From here on the source is named as it is on disk (pelmar.cfg, not the
  // Pelmar.cfg asked for), in the log and in every report.
  name = services.env().ResolvePath(name);
  // Done before the include, template and timestamp paths are taken from home, so that they start
  // with the separator too.
  program.paths.home = WithTrailingSeparator(program.paths.home);
  program.configuration.source = name;
  input.set_include_path(program.paths.home);
  program.paths.templates = program.paths.home;
  program.paths.timestamps = program.paths.home;
  services.log().set_configuration_name(name);

  CompiledLocation location = LocateCompiled(services, name);
  const CompiledNames& names = location.names;
  // When false, the source is compiled on each run and nothing is recorded.
  const bool keep_compiled =
      location.place != CompiledPlace::kNone && !SourceIsCompiledName(name, names);
  if (keep_compiled)
    program.configuration.compiled = std::make_unique<CompiledConfiguration>(services, names);
  // Compiling is the fallback: only a current index together with an existing .CTX turns it off.
  // An outdated index leaves it on, while a locked or unreadable one ends the run before any
  // compiled file is made anew.
  bool compile = true;
  if (keep_compiled && !program.options.force_compile && files.FileExists(names.cti, kAnyFile)) {
    switch (CheckCompiledIndex(services, names.cti, program_time,
                               !program.options.no_timestamp_check)) {
      case IndexCheck::kCurrent:
        compile = !files.FileExists(names.ctx, kAnyFile);
        break;
      case IndexCheck::kOutdated:
        break;
      case IndexCheck::kLocked:
        return 11;
      case IndexCheck::kReadError:
        return 3;
    }
  }

  if (!compile) {
    services.console().Line("Reading Compiled Configuration");
    if (!PushCompiledReader(input, names.ctx)) return ExitCodeOf(input.abort());
    return 0;
  }

  services.console().Line("Compiling Configuration");
  if (keep_compiled) {
    // The program's stamp goes in here and is what CheckCompiledIndex is given on a later run, so
    // a changed program leads to a new compilation.
    Recorder* recorder = program.configuration.compiled->StartCompiling(program_time);
    if (recorder == nullptr) return 3;
    if (location.place == CompiledPlace::kCache) (void)MakeCompiledFilesPrivate(services, names);
    // Attached before the source's reader is pushed, so that recording can start with the first
    // line.
    input.set_recorder(recorder);
  }
  program.configuration.compiling = true;
  services.log().set_compiling(true);
  if (!input.PushFileReader(name)) return ExitCodeOf(input.abort());
  return 0;
}

void DiscardCompiledConfiguration(Program& program) {
  // The pointer is null when no compiled files are kept or the source was not found; there is
  // nothing to discard then.
  if (program.configuration.compiled) program.configuration.compiled->Discard();
}

// Damaged and locked input give 3 and 11, the codes PrepareConfiguration itself returns for an
// unreadable and a locked index.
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
