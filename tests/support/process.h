// Child processes for tests: run a program to its end with a timeout and
// captured output, optionally killing it (SIGKILL) after a delay or as soon as
// a file appears, as the crash tests need; or start one in the background (a
// peer daemon) and stop it again by its id. Every child gets a process group
// of its own, so a kill also reaches the programs it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmar::testing {

struct ProcessOptions {
  std::string program;                       // a path, or a name looked up in PATH
  std::vector<std::string> args;             // without the program name
  std::string cwd;                           // "" = the test's own working directory
  std::vector<std::string> env;              // the whole environment, "NAME=value"
  std::chrono::milliseconds timeout{60000};  // then SIGKILL, timed_out
  // SIGKILL this long after the start (the crash tests' random moment).
  std::optional<std::chrono::microseconds> kill_after;
  // SIGKILL as soon as this answers true (asked every 100 microseconds), e.g.
  // when a file appears.
  std::function<bool()> kill_when;
  // What the delay or the condition sends: SIGKILL, or e.g. SIGSEGV to see a
  // fault from outside. (A timeout always sends SIGKILL.)
  int kill_signal = 9;
};

struct ProcessResult {
  bool started = false;  // false: the program could not be run (start_error)
  std::string start_error;
  int exit_code = -1;   // the exit status; -1 when a signal ended it
  int signal = 0;       // the signal that ended it, 0 when it exited
  bool killed = false;  // the harness killed it (delay, file or timeout)
  bool timed_out = false;
  std::chrono::microseconds elapsed{0};
  std::string out;  // standard output
  std::string err;  // standard error
  // Both streams and how it ended, for failure messages.
  std::string console() const;
};

// Runs the program to its end. Standard input is /dev/null.
ProcessResult RunProcess(const ProcessOptions& options);

// The environment a test child starts from: PATH of the test, LANG=C, TZ=UTC0,
// and the sanitizer settings (ASAN_OPTIONS ...) so a sanitizer build's child
// reports the same way.
std::vector<std::string> BaseEnvironment();
// `env` with NAME set to value (replacing an earlier NAME).
void SetEnv(std::vector<std::string>* env, const std::string& name, const std::string& value);
void UnsetEnv(std::vector<std::string>* env, const std::string& name);

// The path of an executable: `name` itself when it holds a "/", else the first
// match in PATH, then /usr/local/sbin, /usr/sbin and /sbin (binkd lives in
// /usr/sbin, which a user's PATH often lacks); "" when there is none.
std::string FindProgram(const std::string& name);

// The id of a process that has just ended (a child that exited at once and
// was reaped): no process of that id runs, as a killed run's flag names one.
int EndedProcessId();

// A program running in the background. Output goes to a file.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts it with standard output and error appended to `output_path`
  // ("" = /dev/null); timeout and kill fields of `options` are not used.
  bool Start(const ProcessOptions& options, const std::string& output_path, std::string* error);
  bool Running();
  pid_t pid() const { return pid_; }
  // SIGTERM to its process group, SIGKILL after `grace`, then reaps it.
  // Returns the wait status (or -1 when nothing was running).
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  pid_t pid_ = -1;
};

}  // namespace pelmar::testing
