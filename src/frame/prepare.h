// Preparing the configuration: finding the source, setting the home
// directory and the paths, deciding between replaying the compiled
// configuration (when the .CTI says the program and every watched file are
// unchanged) and compiling the source, and making the first reader current.
// At the end of a run that could not read its configuration to the end, the
// compiled configuration is discarded.
#pragma once

#include "config/reader.h"

namespace pelmar {

class Program;

// Answers 0, or the exit code that ends the run: 3 (the .CTI cannot be read,
// the compiled files cannot be created, the .CTX is damaged), 4 (the source
// cannot be opened), 10 (no source found), 11 (the compiled files are held
// by another run).
int PrepareConfiguration(Program& program);

// Closes and deletes the compiled configuration files of this run's
// configuration (those it writes, or those it replays).
void DiscardCompiledConfiguration(Program& program);

// The exit code an aborted configuration input asks for (0 when none).
int ExitCodeOf(InputAbort abort);

}  // namespace pelmar
