// The program's entry: one run from start-up to the exit code, on any Env, so
// that tests can run the whole program in-process.
#pragma once

#include <string>
#include <vector>

namespace pelmar {

class Env;
class StatementConstructors;

// `arguments` are the command-line arguments without the program name.
// Returns the exit code.
int RunPelmar(Env& env, const std::vector<std::string>& arguments);
// The same with another statement table: for tests that add test-only
// statements to the program's own (frame/statement_table.h).
int RunPelmar(Env& env, const std::vector<std::string>& arguments,
              const StatementConstructors& statements);

}  // namespace pelmar
