// The process side of the POSIX Env: clock, console, programs, environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// What `write` puts on the descriptor `fd` while it is a pipe.
template <typename Write>
std::string Captured(int fd, Write write) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  fflush(stdout);
  int saved = dup(fd);
  dup2(pipe_fds[1], fd);
  write();
  dup2(saved, fd);
  close(saved);
  close(pipe_fds[1]);
  char buf[64];
  ssize_t n = read(pipe_fds[0], buf, sizeof buf);
  close(pipe_fds[0]);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

TEST(PosixConsole, WritesToStandardOutputInOrder) {
  PosixEnvironment env;
  bool terminal = true;
  std::string out = Captured(STDOUT_FILENO, [&] {
    env.ConsoleWrite("Scanning ");
    env.ConsoleWrite("\b\b1\n");
    env.ConsoleFlush();
    terminal = env.ConsoleIsTerminal();
  });
  EXPECT_EQ(out, "Scanning \b\b1\n");
  EXPECT_FALSE(terminal);
}

TEST(PosixConsole, ErrorsGoToStandardError) {
  PosixEnvironment env;
  EXPECT_EQ(Captured(STDERR_FILENO, [&] { env.ConsoleWriteError("File not Found : x\n"); }),
            "File not Found : x\n");
}

SpawnOptions Limited(std::uint32_t seconds) {
  SpawnOptions o;
  o.time_limit_seconds = seconds;
  return o;
}

SpawnOptions InDirectory(const std::string& directory) {
  SpawnOptions o;
  o.directory = directory;
  return o;
}

TEST(PosixProcess, SpawnsWithoutAShell) {
  ScratchDir dir;
  PosixEnvironment env;
  SpawnResult r;
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "exit 3"}, {}, &r).ok());
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_FALSE(r.timed_out);
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "kill -9 $$"}, {}, &r).ok());
  EXPECT_EQ(r.signal, 9);
  EXPECT_EQ(r.exit_code, 128 + 9);
  // Arguments arrive as they are: nothing in them is interpreted.
  std::string out = dir.Path("out");
  ASSERT_TRUE(
      env.Spawn("/bin/sh",
                {"-c", "printf '%s|%s' \"$1\" \"$2\" > \"$3\"", "sh", "a b;$(touch x)", "*", out},
                {}, &r)
          .ok());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("out"), "a b;$(touch x)|*");
  EXPECT_FALSE(dir.Exists("x"));
  EXPECT_EQ(env.Spawn(dir.Path("noprog"), {}, {}, &r).code, kErrFileNotFound);
  EXPECT_EQ(env.Spawn(dir.Path("nodir/noprog"), {}, {}, &r).code, kErrPathNotFound);
  dir.Write("notexec", "#!/bin/sh\n");
  EXPECT_EQ(env.Spawn(dir.Path("notexec"), {}, {}, &r).code, kErrAccessDenied);
  // A script with its own #! line runs directly.
  dir.Write("script", "#!/bin/sh\nexit 7\n");
  ASSERT_EQ(::chmod(dir.Path("script").c_str(), 0755), 0);
  ASSERT_TRUE(env.Spawn(dir.Path("SCRIPT"), {}, {}, &r).ok());
  EXPECT_EQ(r.exit_code, 7);
  // In a directory of its own (a packer given a file there by its name),
  // a program named relative to this process's directory still found.
  dir.Write("work/input", "in");
  ASSERT_TRUE(
      env.Spawn("/bin/sh", {"-c", "cat input > output"}, InDirectory(dir.Path("WORK")), &r).ok());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Read("work/output"), "in");
}

// The started program sees descriptors 0, 1 and 2 only, whatever this
// process holds open (with or without close-on-exec). ls lists its own
// descriptors; the one it reads the listing through is its own.
TEST(PosixProcess, StartedProgramInheritsOnlyTheStandardDescriptors) {
  ScratchDir dir;
  PosixEnvironment env;
  dir.Write("held", "x");
  int plain = ::open(dir.Path("held").c_str(), O_RDONLY);  // no close-on-exec
  ASSERT_GE(plain, 3);
  std::unique_ptr<File> file;
  ASSERT_TRUE(env.Open(dir.Path("held"),
                       {Access::kRead, ShareLock::kShared, Disposition::kOpenExisting}, &file)
                  .ok());
  int saved = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  int out = ::open(dir.Path("fds").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ::dup2(out, 1);
  SpawnResult r;
  OsResult spawned = env.Spawn("/bin/ls", {"-l", "/proc/self/fd"}, {}, &r);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(out);
  ::close(plain);
  ASSERT_TRUE(spawned.ok());
  EXPECT_EQ(r.exit_code, 0);
  std::string listing = dir.Read("fds");
  std::vector<std::string> inherited;
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(at, end - at);
    at = end + 1;
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    size_t number = line.rfind(' ', arrow - 1) + 1;
    std::string fd = line.substr(number, arrow - number);
    std::string target = line.substr(arrow + 4);
    bool own_listing = target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                       target.compare(target.size() - 3, 3, "/fd") == 0;
    if (!own_listing) inherited.push_back(fd);
  }
  EXPECT_EQ(inherited, (std::vector<std::string>{"0", "1", "2"})) << listing;
}

// A process that has ended (gone, or a zombie nobody collected yet).
bool Ended(pid_t pid) {
  std::string stat;
  {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return true;
    std::getline(in, stat);
  }
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z' ||
         stat[paren + 2] == 'X';
}

// Past its time limit a program is ended, with what it started; without a
// limit it is waited for.
TEST(PosixProcess, TimeLimitEndsTheProgramAndItsGroup) {
  ScratchDir dir;
  PosixEnvironment env;
  SpawnResult r;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "sleep 30"}, Limited(1), &r).ok());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGTERM);
  // One that ignores SIGTERM (its child inherits that) is killed after the
  // grace time, the child with it.
  std::string pid_file = dir.Path("pid");
  ASSERT_TRUE(env.Spawn("/bin/sh",
                        {"-c", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait", "sh", pid_file},
                        Limited(1), &r)
                  .ok());
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
  pid_t child = static_cast<pid_t>(std::stol(dir.Read("pid")));
  // The killed sleep is left to init; give it a moment.
  for (int i = 0; i < 100 && !Ended(child); ++i) ::usleep(10'000);
  EXPECT_TRUE(Ended(child)) << "the program's child survived";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "sleep 1; exit 4"}, Limited(5), &r).ok());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 4);
  ASSERT_TRUE(env.Spawn("/bin/sh", {"-c", "sleep 1; exit 5"}, {}, &r).ok());
  EXPECT_EQ(r.exit_code, 5);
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
