/*
 * Hands the arguments to the run and returns its result as exit code.
 */
#include <string>
#include <vector>

#include "frame/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  // With argc 0 there is no program name to skip.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return pelmar::RunPelmar(pelmar::PosixEnv(), arguments);
}
