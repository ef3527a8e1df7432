/*
 * Starts child programs for tests and records how they ended. Spawn forks and execs for two users:
 * RunProcess, which reads the child's pipes in one polling loop until the child has ended, and
 * ChildProcess, which leaves the child in the background with its output going to a file. Both
 * notice the end through Exited, which does not reap, and only then call ReapWithGroup, so the
 * group is killed while its id still belongs to the child. The environment helpers build the
 * NAME=value list that Spawn hands to execve.
 */
#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

extern char** environ;

namespace pelmar::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Directories usually pass X_OK as well, so the regular-file test keeps a directory with the
// program's name from being taken for it.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The -1 makes a second call harmless and is also how RunProcess's loop knows that a stream is
// finished.
void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Forks and execs the program in a new process group with the given standard
// output and error; the child's exec failure comes back through a close-on-exec
// pipe, so a missing program is an error here, not exit code 127 later.
pid_t Spawn(const ProcessOptions& o, int out_fd, int err_fd, std::string* error) {
  std::string program = FindProgram(o.program);
  if (program.empty()) {
    *error = "program not found: " + o.program;
    return -1;
  }
  // Everything the child needs is made before the fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv;
  // The pointers borrow from `o`, which outlives the exec. The child sees the name as it was given
  // in argv[0], while execve gets the path that was found.
  argv.push_back(const_cast<char*>(o.program.c_str()));
  for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : o.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + strerror(errno);
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int failed = 0;
    // The copies dup2 makes lack the close-on-exec flag, so 0, 1 and 2 survive the exec while the
    // descriptors they came from are closed by it.
    if (in < 0 || dup2(in, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) failed = errno;
    if (failed == 0 && !o.cwd.empty() && chdir(o.cwd.c_str()) != 0) failed = errno;
    if (failed == 0) {
      execve(program.c_str(), argv.data(), envp.data());
      failed = errno;
    }
    ssize_t ignored = write(report[1], &failed, sizeof failed);
    (void)ignored;
    // _exit, not exit: the child must not run the test's exit handlers or flush copies of its
    // buffered output.
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists whoever runs first
  // The parent's write end has to go before the read below; while it is open, a successful exec
  // would never show as end of file.
  close(report[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // A whole int means the child failed before or at the exec; zero bytes mean the exec closed the
  // pipe. The failed child is reaped here because the caller gets no id to wait for.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    waitpid(pid, nullptr, 0);
    *error = "cannot run " + program + ": " + strerror(child_errno);
    return -1;
  }
  return pid;
}

// Does one read per call and leaves the rest for the next poll. End of file or a real error closes
// the descriptor, while EINTR and EAGAIN leave it open for another try.
void ReadInto(int* fd, std::string* out) {
  char buffer[65536];
  ssize_t n = read(*fd, buffer, sizeof buffer);
  if (n > 0) {
    out->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    CloseFd(fd);
  }
}

// True once the child has ended; it stays a zombie, so its id (and the id of
// its process group) cannot be taken by another process yet.
bool Exited(pid_t pid) {
  siginfo_t info;
  // With WNOHANG, waitid also returns 0 when the child has not ended; the zero set here tells that
  // case from a real end.
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Kills what is left of the child's process group (programs it started and
// left behind), then reaps the child.
void ReapWithGroup(pid_t pid, int* status) {
  kill(-pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Sets one of the two fields and leaves the other at its default: a child ended by SIGKILL gives
// signal 9 and exit code -1.
void Record(int status, ProcessResult* r) {
  if (WIFEXITED(status)) {
    r->exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r->signal = WTERMSIG(status);
  }
}

}  // namespace

std::string ProcessResult::console() const {
  std::ostringstream s;
  if (!started) {
    s << "[not started: " << start_error << "]\n";
  } else {
    s << "[exit code " << exit_code;
    if (signal != 0) s << ", signal " << signal;
    if (timed_out) s << ", timed out";
    s << "]\n";
  }
  s << "[stdout]\n" << out << "\n[stderr]\n" << err << "\n";
  return s.str();
}

ProcessResult RunProcess(const ProcessOptions& o) {
  ProcessResult r;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    r.start_error = std::string("pipe: ") + strerror(errno);
    return r;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    r.start_error = std::string("pipe: ") + strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  // Taken before the fork, so the timeout, the kill delay and the elapsed time all include
  // starting the program.
  Clock::time_point start = Clock::now();
  pid_t pid = Spawn(o, out_pipe[1], err_pipe[1], &r.start_error);
  // The parent's write ends must be closed, or the pipes would not reach end of file after the
  // child is gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  int out_fd = out_pipe[0];
  int err_fd = err_pipe[0];
  if (pid < 0) {
    CloseFd(&out_fd);
    CloseFd(&err_fd);
    return r;
  }
  r.started = true;
  Clock::time_point deadline = start + o.timeout;
  std::optional<Clock::time_point> kill_at;
  if (o.kill_after) kill_at = start + *o.kill_after;
  bool reaped = false;
  std::optional<Clock::time_point> drain_until;  // after the exit, for grandchildren
  // Sends at most one signal unless `killed` is cleared again. SIGKILL goes to the whole group,
  // any other signal to the child alone; the rest of the group then falls to ReapWithGroup.
  auto kill_group = [&](int signo) {
    if (!r.killed) kill(signo == SIGKILL ? -pid : pid, signo);
    r.killed = true;
  };
  while (true) {
    if (!reaped && Exited(pid)) {
      r.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      int status = 0;
      ReapWithGroup(pid, &status);
      reaped = true;
      Record(status, &r);
      // Output still in the pipes is read after the exit. The limit matters when a program that
      // moved to another process group holds a write end.
      drain_until = Clock::now() + std::chrono::seconds(2);
    }
    // All three are needed: a child can close both streams and run on, or exit with output still
    // unread.
    if (out_fd < 0 && err_fd < 0 && reaped) break;
    Clock::time_point now = Clock::now();
    if (reaped && now >= *drain_until) break;  // something of its own keeps the pipes open
    if (!reaped) {
      if (now >= deadline) {
        r.timed_out = true;
        // Cleared so that SIGKILL goes out even after an earlier kill_signal that the child
        // survived.
        r.killed = false;
        kill_group(SIGKILL);
      } else if (kill_at && now >= *kill_at) {
        kill_group(o.kill_signal);
      } else if (o.kill_when && o.kill_when()) {
        kill_group(o.kill_signal);
      }
    }
    // Sleep until output arrives or the next thing to check is due.
    Clock::duration wait = std::chrono::milliseconds(5);
    // The 5 ms bound how late an exit is noticed. A kill_at 2 ms away shortens the wait to 2 ms,
    // and the zero keeps a moment already past from giving a negative wait.
    if (!reaped && !r.killed) {
      if (o.kill_when) wait = std::chrono::microseconds(100);
      if (kill_at) wait = std::min(wait, std::max(Clock::duration::zero(), *kill_at - now));
    }
    pollfd fds[2];
    nfds_t count = 0;
    // Finished streams are left out; with none left, ppoll serves as a plain sleep.
    for (int fd : {out_fd, err_fd}) {
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // ppoll takes nanoseconds; poll's whole milliseconds could not express the 100 microsecond
    // wait.
    int ready = ppoll(count > 0 ? fds : nullptr, count, &ts, nullptr);
    if (ready > 0) {
      for (nfds_t i = 0; i < count; ++i) {
        // A hangup sets revents too, so a stream that ended without data still reaches ReadInto,
        // which closes it.
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == out_fd)
          ReadInto(&out_fd, &r.out);
        else if (fds[i].fd == err_fd)
          ReadInto(&err_fd, &r.err);
      }
    }
  }
  CloseFd(&out_fd);
  CloseFd(&err_fd);
  return r;
}

std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> env;
  const char* path = getenv("PATH");
  env.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
  env.push_back("LANG=C");
  env.push_back("TZ=UTC0");
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view v(*e);
    // The first three match any variable that begins so; the last, with its "=", matches one exact
    // name.
    for (std::string_view prefix : {"ASAN_", "UBSAN_", "LSAN_", "LLVM_PROFILE_FILE="}) {
      if (v.substr(0, prefix.size()) == prefix) env.emplace_back(v);
    }
  }
  return env;
}

// The "=" is part of the match, so removing PATH leaves PATHEXT alone. Repeated entries all go.
void UnsetEnv(std::vector<std::string>* env, const std::string& name) {
  std::string prefix = name + "=";
  std::erase_if(*env,
                [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
}

void SetEnv(std::vector<std::string>* env, const std::string& name, const std::string& value) {
  UnsetEnv(env, name);
  env->push_back(name + "=" + value);
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutable(name) ? name : "";
  const char* path = getenv("PATH");
  std::string dirs =
      std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/local/sbin:/usr/sbin:/sbin";
  std::istringstream parts(dirs);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    // Empty entries, which a shell takes as the working directory, are not searched.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return "";
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const ProcessOptions& o, const std::string& output_path,
                         std::string* error) {
  // One object holds one child, so starting again first ends the earlier one.
  Stop();
  std::string target = output_path.empty() ? "/dev/null" : output_path;
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + target + ": " + strerror(errno);
    return false;
  }
  pid_ = Spawn(o, fd, fd, error);
  close(fd);
  return pid_ > 0;
}

// Does not reap: a child that ended by itself stays a zombie until Stop.
bool ChildProcess::Running() { return pid_ > 0 && !Exited(pid_); }

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  kill(-pid_, SIGTERM);
  Clock::time_point until = Clock::now() + grace;
  while (!Exited(pid_) && Clock::now() < until) usleep(2000);
  // Whatever is left of its group (a daemon's session children, or the daemon
  // itself when it ignored SIGTERM) is killed before the id is given up.
  int status = 0;
  ReapWithGroup(pid_, &status);
  // Makes a second Stop, such as the destructor's, return at once instead of signalling an id that
  // may be in use again.
  pid_ = -1;
  return status;
}

int EndedProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<int>(child);
}

}  // namespace pelmar::testing
