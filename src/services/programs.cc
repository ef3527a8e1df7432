#include "services/programs.h"

#include <array>
#include <optional>

#include "base/ascii.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The extensions tried, in this order, for a program named without one
// (after the bare name: programs here have none).
constexpr std::array<std::string_view, 5> kProgramExtensions = {".COM", ".EXE", ".BAT", ".BTM",
                                                                ".CMD"};

// PATH lists its directories separated by colons.
constexpr char kPathListSeparator = ':';

// A generous bound on a time limit (a year); larger values are typing errors.
constexpr long long kLongestTimeLimit = 365LL * 24 * 3600;

// What ends the program word and separates arguments.
bool IsCommandSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 26 || c == '\0';
}

// Batch and command files run through the command interpreter.
bool IsBatchFile(std::string_view path) {
  std::string extension = AsciiToUpper(ExtensionPart(path));
  return extension == ".BAT" || extension == ".BTM" || extension == ".CMD";
}

bool IsCandidate(Env& env, std::string_view path) {
  if (FileNamePart(path).empty()) return false;
  FileInfo info;
  if (!env.Stat(path, &info).ok()) return false;
  if (info.is_directory() || (info.attributes & kAttrArchive) == 0) return false;
  return info.executable || IsBatchFile(path);
}

// The search for the program word P: P itself; with a directory, P and its
// extensions there (but an extension given with a directory is not
// searched for); without a directory, P and then P with each extension,
// each a full search of the current directory and PATH.
std::string FindProgram(Env& env, const std::string& program) {
  if (IsCandidate(env, program)) return program;
  bool directory = !DirectoryPart(program).empty();
  bool extension = !ExtensionPart(program).empty();
  if (directory && extension) return {};
  if (directory) {
    for (std::string_view ext : kProgramExtensions) {
      std::string candidate = program + std::string(ext);
      if (IsCandidate(env, candidate)) return candidate;
    }
    return {};
  }
  if (std::string found = FindOnPath(env, program); !found.empty() || extension) return found;
  for (std::string_view ext : kProgramExtensions) {
    if (std::string found = FindOnPath(env, program + std::string(ext)); !found.empty())
      return found;
  }
  return {};
}

// A warning for the console (standard error) and the log (level '!') that
// is not an error of the run.
void Notice(Services& services, const std::string& text) {
  services.console().ErrorWrite("\n");
  services.console().ErrorLine(text);
  services.WriteLog(text, '!');
}

// The time limit in seconds from the environment; 0 for none.
std::uint32_t TimeLimitSeconds(Services& services) {
  std::optional<std::string> value = services.env().GetEnv(kProgramTimeLimitVariable);
  if (!value) return 0;
  std::string_view text = TrimBlanks(*value);
  if (text.empty()) return 0;
  std::optional<long long> seconds = ParseDecimal(text);
  if (!seconds || *seconds < 0 || *seconds > kLongestTimeLimit) {
    Notice(services, std::string(kProgramTimeLimitVariable) +
                         " is no number of seconds, no time limit : " + std::string(text));
    return 0;
  }
  return static_cast<std::uint32_t>(*seconds);
}

}  // namespace

std::string FindOnPath(Env& env, std::string_view name) {
  if (name.empty()) return {};
  if (IsCandidate(env, name)) return std::string(name);
  std::string path = env.GetEnv("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kPathListSeparator, start);
    if (end == std::string::npos) end = path.size();
    std::string_view directory = std::string_view(path).substr(start, end - start);
    if (!directory.empty()) {
      std::string candidate = JoinPath(directory, name);
      if (IsCandidate(env, candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::vector<std::string> ProgramArguments(const MarkedText& tail) {
  std::vector<std::string> arguments;
  std::string argument;
  bool started = false;  // an argument is open (a pair of quotes opens an empty one)
  bool quoted = false;   // inside double quotes the configuration wrote
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    bool from_message = tail.FromMessage(i);
    if (!from_message && c == '"') {
      quoted = !quoted;
      started = true;
      continue;
    }
    if (c == '\0' && quoted) continue;  // no argument can hold one
    if (!quoted && IsCommandSeparator(c)) {
      if (started) arguments.push_back(std::move(argument));
      argument.clear();
      started = false;
      continue;
    }
    argument.push_back(c);
    started = true;
  }
  if (started) arguments.push_back(std::move(argument));
  return arguments;
}

int RunProgram(Services& services, const MarkedText& command, int* errorlevel,
               std::string_view directory, bool* assumed) {
  if (assumed != nullptr) *assumed = false;
  Env& env = services.env();
  size_t begin = 0;
  while (begin < command.size() && IsCommandSeparator(command[begin])) ++begin;
  size_t end = begin;
  while (end < command.size() && !IsCommandSeparator(command[end])) ++end;
  MarkedText word = command.Sub(begin, end - begin);
  std::string program = AsciiToUpper(word.text());
  if (word.HasMessageText()) {
    // Which program runs is the configuration's choice alone.
    Notice(services, "Program name made from a message refused : " + program);
    return kProgramNotStarted;
  }
  std::string found = FindProgram(env, program);
  if (found.empty()) {
    services.ReportError(kProgramNotFound, program);
    return kProgramNotStarted;
  }
  found = env.ResolvePath(found);

  std::string start = found;
  std::vector<std::string> arguments;
  if (IsBatchFile(found)) {
    std::string prefix = "/C " + found;
    std::optional<std::string> comspec = env.GetEnv("COMSPEC");
    if (!comspec || comspec->empty()) {
      services.ReportError(kComspecNotSet, prefix);
      return kProgramNotStarted;
    }
    if (!IsCandidate(env, *comspec)) {
      services.ReportError(kInterpreterNotFound, *comspec + " " + prefix);
      return kProgramNotStarted;
    }
    start = *comspec;
    arguments = {"/C", found};
  }
  for (std::string& a : ProgramArguments(command.Sub(end))) arguments.push_back(std::move(a));

  SpawnOptions options;
  options.time_limit_seconds = TimeLimitSeconds(services);
  options.directory = std::string(directory);
  SpawnResult result;
  // The program may read or write the log: it finds every line so far.
  services.log().Flush();
  OsResult r = env.Spawn(start, arguments, options, &result);
  if (!r.ok()) {
    services.ReportError(r.code, r.detail.empty() ? start : start + " : " + r.detail);
    return kProgramNotStarted;
  }
  if (result.timed_out) {
    Notice(services, "Time limit of " + Decimal(options.time_limit_seconds) +
                         " seconds reached, program stopped : " + start);
  }
  if (assumed != nullptr) *assumed = result.assumed;
  *errorlevel = result.exit_code;
  if (result.exit_code != 0) {
    services.console().Line("Errorlevel : " +
                            HexUpper(static_cast<std::uint64_t>(result.exit_code)));
    services.console().Line("Terminate : " + HexUpper(static_cast<std::uint64_t>(result.signal)));
  }
  return result.exit_code;
}

}  // namespace pelmar
