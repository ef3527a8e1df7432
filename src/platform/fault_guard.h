// Runs the program's main work so that a fatal fault signal (a bad memory
// access, an arithmetic or illegal-instruction trap, a stack overflow) comes
// back as a result instead of killing the process, so the end-of-run
// handlers can still report it and write the run statistics.
#pragma once

#include <functional>
#include <string>

namespace pelmar {

struct FaultGuardResult {
  int signal = 0;           // 0 when the body returned normally
  std::string description;  // the signal's name
};

FaultGuardResult RunGuarded(const std::function<void()>& body);

}  // namespace pelmar
