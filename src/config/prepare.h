// Preparing the configuration: finding the source, setting the home
// directory and the paths, and making the first reader current. At the end
// of a run that could not read its configuration to the end, the compiled
// configuration is discarded.
#pragma once

#include "config/reader.h"

namespace pelmar {

class Program;

// Answers 0, or the exit code that ends the run (10: no source found).
int PrepareConfiguration(Program& program);

// Closes and deletes the compiled configuration files of this run's
// configuration.
void DiscardCompiledConfiguration(Program& program);

// The exit code an aborted configuration input asks for (0 when none).
int ExitCodeOf(InputAbort abort);

}  // namespace pelmar
