// An Env for message tests: the real system for everything but the clock,
// which stands still at a chosen local time whatever the machine's time
// zone, and the free-memory figure, which a test can lower.
#pragma once

#include <cstdint>

#include "platform/env_wrapper.h"

namespace pelmar::testing {

class ClockEnv : public EnvWrapper {
 public:
  explicit ClockEnv(LocalTime now = Default()) : EnvWrapper(PosixEnv()), now_(now) {}

  // Tuesday 2024-03-05 09:05:07.42 local, an hour east of Greenwich.
  static LocalTime Default() {
    LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 9;
    t.minute = 5;
    t.second = 7;
    t.hundredths = 42;
    t.weekday = 2;
    t.utc_offset = 3600;
    return t;
  }

  void set_now(const LocalTime& now) { now_ = now; }
  void set_unix_now(std::int64_t t) { unix_now_ = t; }
  void set_free_memory(std::uint64_t bytes) { free_memory_ = bytes; }
  int memory_asked() const { return memory_asked_; }

  std::int64_t UnixNow() override { return unix_now_; }
  LocalTime Now() override { return now_; }
  void SleepMs(std::uint32_t) override {}
  MemoryFigures Memory() override {
    ++memory_asked_;
    return {free_memory_, free_memory_};
  }

 private:
  LocalTime now_;
  std::int64_t unix_now_ = 1709625907;  // the same moment: 2024-03-05 08:05:07 UTC
  std::uint64_t free_memory_ = std::uint64_t{1} << 30;
  int memory_asked_ = 0;
};

}  // namespace pelmar::testing
