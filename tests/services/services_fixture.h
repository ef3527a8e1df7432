// A scratch directory, a FaultEnv over the real file system with a captured
// console and a fixed clock (3 January 2023, 14:05:09 local time), and the
// run's Services over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {

// The local moment every fixture's clock shows.
inline LocalTime FixedMoment() {
  LocalTime t;
  t.year = 2023;
  t.month = 1;
  t.day = 3;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  return t;
}

// How often `part` occurs in `text`.
inline int Occurrences(std::string_view text, std::string_view part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ServicesTest : public ::testing::Test {
 protected:
  explicit ServicesTest(bool terminal = false) : env_(PosixEnv()) {
    env_.CaptureConsole(terminal, /*utf8=*/true);
    env_.SetClock(PosixEnv().FromLocal(FixedMoment()));
    services_ = std::make_unique<Services>(env_);
  }

  Services& services() { return *services_; }
  FileServices& files() { return services_->files(); }
  Log& log() { return services_->log(); }
  const std::string& console() const { return env_.console_text(); }
  std::string P(std::string_view relative) const { return dir_.Path(relative); }

  ScratchDir dir_;
  FaultEnv env_;
  std::unique_ptr<Services> services_;
};

}  // namespace pelmar::testing
