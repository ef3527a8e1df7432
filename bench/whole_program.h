// What the whole-program benchmarks share: scratch directories, running a
// program to its end as its own process (the time and the peak memory it
// took), the runs of pelmar and crashmail on a directory, and the timing
// rule (one run an iteration, the least disturbed of five).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace pelmar::bench {

inline std::string ScratchDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelmar-bench-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) abort();
  return templ;
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    abort();
  close(fd);
}

struct ChildRun {
  double seconds = 0;
  double maxrss_mb = 0;
  int status = -1;
};

// Runs `argv` in `cwd` to its end, with the environment and `extra_env`,
// its standard streams on /dev/null.
inline ChildRun RunToEnd(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> strings;
  for (char** e = environ; *e != nullptr; ++e) strings.emplace_back(*e);
  strings.insert(strings.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, args;
  for (std::string& e : strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    struct rusage usage {};
    wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.maxrss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

#ifdef PELMAR_BINARY
// pelmar on `dir` with `body` after its LOGFILE and MAINADDRESS lines.
inline ChildRun RunPelmarOn(const std::string& dir, const std::string& main_address,
                            const std::string& body) {
  WriteAll(dir + "/pelmar.cfg",
           "LOGFILE " + dir + "/pelmar.log\nMAINADDRESS " + main_address + "\n" + body);
  std::filesystem::remove(dir + "/pelmar.log");
  return RunToEnd({PELMAR_BINARY, "/F"}, dir, {"PELMAR=" + dir, "TZ=UTC0"});
}
#endif

// crashmail's settings for a scratch directory of its own: `aka` is its
// address, `routing` NOROUTE (toss everything) or a ROUTE line.
inline std::string CrashmailPrefs(const std::string& dir, const std::string& aka,
                                  const std::string& routing) {
  return "SYSOP \"Bench\"\nLOGFILE \"" + dir + "/crashmail.log\"\nLOGLEVEL 1\nDUPEFILE \"" + dir +
         "/dupes\" 1000\nDUPEMODE IGNORE\nDEFAULTZONE 2\nINBOUND \"" + dir +
         "/inbound\"\nOUTBOUND \"" + dir + "/outbound\"\nTEMPDIR \"" + dir +
         "/tmp\"\nCREATEPKTDIR \"" + dir + "/tmp\"\nPACKETDIR \"" + dir +
         "/outbound\"\nSTATSFILE \"" + dir + "/stats\"\nAKA " + aka + "\n" + routing +
         "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + dir + "/netmail\"\nAREA \"BAD\" " + aka +
         " JAM \"" + dir + "/jam/bad\"\n";
}

// crashmail's directories under `dir`, emptied, and its settings file there
// (CrashmailPrefs); answers the file's name.
inline std::string PrepareCrashmail(const std::string& dir, const std::string& aka,
                                    const std::string& routing) {
  namespace fs = std::filesystem;
  for (const char* d : {"inbound", "outbound", "tmp", "netmail", "jam"}) {
    fs::remove_all(dir + "/" + d);
    fs::create_directories(dir + "/" + d);
  }
  fs::remove(dir + "/dupes");
  const std::string prefs = dir + "/crashmail.prefs";
  WriteAll(prefs, CrashmailPrefs(dir, aka, routing));
  return prefs;
}

inline void Report(benchmark::State& state, const ChildRun& run, int messages) {
  if (run.status != 0) state.SkipWithError("the program failed");
  state.SetIterationTime(run.seconds);
  state.counters["maxrss_MB"] = run.maxrss_mb;
  state.counters["us_per_msg"] = run.seconds * 1e6 / messages;
}

// Each run one iteration, five repetitions; the minimum is the figure least
// disturbed by the rest of the machine.
inline void Timed(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Iterations(1)->Repetitions(5)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace pelmar::bench
