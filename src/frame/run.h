// The program's entry: one run from start-up to the exit code, on any Env, so
// that tests can run the whole program in-process.
#pragma once

#include <string>
#include <vector>

namespace pelmar {

class Env;

// `arguments` are the command-line arguments without the program name.
// Returns the exit code.
int RunPelmar(Env& env, const std::vector<std::string>& arguments);

}  // namespace pelmar
