// The process side of the POSIX Env: clock, console, programs, environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/posix_env.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

using testing::ScratchDir;

// Runs the test body under a time zone of the old "NAMEnNAME" kind with
// rules, and puts the previous one back.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = getenv("TZ");
    if (old != nullptr) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(PosixClock, LocalTimeBothWays) {
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  PosixEnvironment env;
  LocalTime summer = env.ToLocal(1719835200);  // 2024-07-01 12:00:00 UTC
  EXPECT_EQ(summer.year, 2024);
  EXPECT_EQ(summer.month, 7);
  EXPECT_EQ(summer.day, 1);
  EXPECT_EQ(summer.hour, 14);
  EXPECT_EQ(summer.weekday, 1);
  EXPECT_EQ(summer.utc_offset, 7200);
  EXPECT_EQ(env.FromLocal(summer), 1719835200);
  LocalTime winter = env.ToLocal(1704110400);  // 2024-01-01 12:00:00 UTC
  EXPECT_EQ(winter.hour, 13);
  EXPECT_EQ(winter.utc_offset, 3600);
  EXPECT_EQ(env.FromLocal(winter), 1704110400);
  // Past 2038 in 64 bits.
  EXPECT_EQ(env.ToLocal(4102444800).year, 2100);
  EXPECT_EQ(env.FromLocal(env.ToLocal(4102444800)), 4102444800);

  std::int64_t before = env.UnixNow();
  LocalTime now = env.Now();
  EXPECT_LE(before, env.FromLocal(now));
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
}

TEST(PosixClock, Sleeps) {
  PosixEnvironment env;
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  env.SleepMs(20);
  clock_gettime(CLOCK_MONOTONIC, &b);
  EXPECT_GE((b.tv_sec - a.tv_sec) * 1000 + (b.tv_nsec - a.tv_nsec) / 1000000, 19);
}

TEST(PosixConsole, WritesToStandardOutputInOrder) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(pipe_fds[1], STDOUT_FILENO);
  PosixEnvironment env;
  env.ConsoleWrite("Scanning ");
  env.ConsoleWrite("\b\b1\n");
  env.ConsoleFlush();
  bool terminal = env.ConsoleIsTerminal();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(pipe_fds[1]);
  char buf[64];
  ssize_t n = read(pipe_fds[0], buf, sizeof buf);
  close(pipe_fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "Scanning \b\b1\n");
  EXPECT_FALSE(terminal);
}

TEST(PosixProcess, SpawnsWithoutAShell) {
  ScratchDir dir;
  PosixEnvironment env;
  int code = -1, signal = -1;
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "exit 3"}, &code, &signal).ok());
  EXPECT_EQ(code, 3);
  EXPECT_EQ(signal, 0);
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "kill -9 $$"}, &code, &signal).ok());
  EXPECT_EQ(signal, 9);
  EXPECT_EQ(code, 128 + 9);
  // Arguments arrive as they are: nothing in them is interpreted.
  std::string out = dir.Path("out");
  ASSERT_TRUE(
      env.Spawn("/bin/sh",
                {"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$3\"", "sh", "a b;$(touch x)", "*", out},
                &code, &signal)
          .ok());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dir.Read("out"), "a b;$(touch x)|*");
  EXPECT_FALSE(dir.Exists("x"));
  EXPECT_EQ(env.Spawn(dir.Path("noprog"), {}, &code, &signal).code, kErrFileNotFound);
  EXPECT_EQ(env.Spawn(dir.Path("nodir/noprog"), {}, &code, &signal).code, kErrPathNotFound);
  dir.Write("notexec", "#!/bin/sh\n");
  EXPECT_EQ(env.Spawn(dir.Path("notexec"), {}, &code, &signal).code, kErrAccessDenied);
}

TEST(PosixProcess, Environment) {
  PosixEnvironment env;
  setenv("PELMAR_TEST_VARIABLE", "C:\\FIDO", 1);
  EXPECT_EQ(env.GetEnv("PELMAR_TEST_VARIABLE"), "C:\\FIDO");
  unsetenv("PELMAR_TEST_VARIABLE");
  EXPECT_EQ(env.GetEnv("PELMAR_TEST_VARIABLE"), std::nullopt);
  std::string exe = env.ExecutablePath();
  EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
  FileInfo info;
  ASSERT_TRUE(env.Stat(exe, &info).ok());
  EXPECT_TRUE(info.executable);
  std::string cwd = env.CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.back(), '/');
  MemoryFigures m = env.Memory();
  EXPECT_GT(m.total_free, 0u);
  EXPECT_LE(m.largest_block, 0x7fffffffu);
  EXPECT_EQ(m.largest_block, m.total_free < 0x7fffffffu ? m.total_free : 0x7fffffffu);
  std::uint64_t free_bytes = 0;
  ASSERT_TRUE(env.FreeSpace("C:", &free_bytes).ok());
  EXPECT_GT(free_bytes, 0u);
  EXPECT_EQ(env.FreeSpace("/no/such/dir", &free_bytes).code, kErrPathNotFound);
}

}  // namespace
}  // namespace pelmar
