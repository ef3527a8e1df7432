// The compiled configuration across runs of the whole program, in-process:
// when a run replays and when it compiles, what a damaged, unwritable or
// locked compiled configuration does to a run and to the run after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "config/compiled_format.h"
#include "frame/run.h"
#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "tests/support/in_process.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;
using testing::RunResult;

// A run prints one of these two texts depending on the way it takes, and the tests tell a replay
// from a compile by them.
constexpr const char* kReading = "Reading Compiled Configuration";
constexpr const char* kCompiling = "Compiling Configuration";

// Runs the program repeatedly over one directory tree, so that what a run leaves behind decides
// how the next one starts. Run keeps the part of the log its run added in last_log_, and Behaviour
// reduces that part to text that can be compared between runs. Behaviour therefore describes the
// latest Run only and has to be saved before the next.
class CompiledRuns : public ::testing::Test {
 protected:
  CompiledRuns() {
    p_.env.set_skip_sleep(true);
    // The program file is in the tree, so a test can change its time to play a new build without
    // touching the real executable.
    p_.env.SetExecutablePath(p_.tree.Path("bin/pelmar"));
    p_.tree.Write("bin/pelmar", "the program");
    p_.tree.Write("inc.cfg", "SHARING Y\n");
    // The include and the $CHECKTIME file are both watched besides the source itself. The text
    // ends with a line end, so a test can append further statements to it.
    p_.Config("LOGFILE " + p_.tree.Path("pelmar.log") +
              "\n"
              "MAINADDRESS 2:240/12\n"
              "$INCLUDE inc.cfg\n"
              "$CHECKTIME watched.txt\n"
              "BLOCK ROUTE\n"
              "#END# BLOCK\n"
              "BINKLEY YES\n");
    p_.tree.Write("watched.txt", "x");
  }

  // The log grows from run to run, so its length is noted first and only the rest is kept: from
  // 400 bytes before to 650 after, the last 250 belong to this run. The min covers a log that is
  // shorter afterwards, since substr throws when its start lies past the end.
  RunResult Run(const std::vector<std::string>& arguments = {"ROUTE"}) {
    size_t log_before = p_.Log().size();
    RunResult r = p_.Run(arguments);
    last_log_ = p_.Log().substr(std::min(log_before, p_.Log().size()));
    return r;
  }

  // What a run did, from its log: the lines without time and memory figures.
  std::string Behaviour() const {
    std::istringstream lines(last_log_);
    std::string line;
    std::string out;
    while (std::getline(lines, line)) {
      // The text of a log line starts at column 11, so a shorter line has none. Runtime lines
      // differ from run to run and would spoil the comparison.
      if (line.size() < 12 || line.find("Runtime") != std::string::npos) continue;
      size_t from = 11;
      // These two lines have figures in front of a fixed text, so they are cut at that text and
      // not at the usual column.
      for (const char* after_figures : {"Logfile opened", "Configuration Read"}) {
        size_t at = line.find(after_figures);
        if (at != std::string::npos) from = at;
      }
      // The mark in the first column is kept, so a line logged at another level counts as
      // different behaviour.
      out += line.substr(0, 1) + " " + line.substr(from) + "\n";
    }
    return out;
  }

  // A new modification time, as an editor (or a new build) leaves it.
  void Touch(const std::string& relative) {
    // The counter gives every call another time, so touching the same file twice is a change both
    // times. The times lie in the past, which means a compile is expected for a different time and
    // not only for a later one.
    ASSERT_TRUE(PosixEnv().SetModTime(p_.tree.Path(relative), 1'000'000'000 + ++touches_).ok());
  }

  bool HasCompiledFiles() const {
    return p_.tree.Exists("pelmar.ctx") && p_.tree.Exists("pelmar.cti");
  }
  // Not the opposite of HasCompiledFiles: with just one of the two files left, both are false. A
  // test that expects a clean removal has to ask this one.
  bool HasNeither() const { return !p_.tree.Exists("pelmar.ctx") && !p_.tree.Exists("pelmar.cti"); }

  InProcess p_;
  std::string last_log_;
  int touches_ = 0;
};

TEST_F(CompiledRuns, FirstRunCompilesTheNextReplaysAndBehavesTheSame) {
  RunResult first = Run();
  ASSERT_EQ(first.exit_code, 0) << first.console;
  EXPECT_TRUE(Contains(first.console, kCompiling));
  EXPECT_TRUE(Contains(last_log_, "Logfile opened  - Compiling"));
  EXPECT_TRUE(HasCompiledFiles());
  // Saved now, because the second run below replaces the log part that Behaviour reads.
  std::string compiled = Behaviour();
  EXPECT_TRUE(Contains(compiled, "Executing Block : ROUTE"));
  EXPECT_TRUE(Contains(compiled, "Binkley mode enabled"));

  // The index lists the source, the include and the $CHECKTIME file, in the
  // order they were met, under the program's stamp.
  std::string cti = p_.tree.Read("pelmar.cti");
  // Records have a fixed size, so the file size alone proves that exactly three files are listed
  // and nothing trails behind them.
  ASSERT_EQ(cti.size(), kCtiHeaderSize + 3 * kWatchedRecordSize);
  // A length byte of 6 and then the six characters of the version. The literal is split because a
  // hex escape takes in every hex digit that follows: \x061 would be read as one character.
  EXPECT_EQ(cti.substr(0, 7),
            "\x06"
            "1.3/G5");
  // A record starts with the length of its name, followed by the name. The length goes through an
  // unsigned type because char may be signed, and a length above 127 would otherwise turn into a
  // huge count.
  auto name_at = [&](size_t record) {
    size_t at = kCtiHeaderSize + record * kWatchedRecordSize;
    return cti.substr(at + 1, static_cast<std::uint8_t>(cti[at]));
  };
  // Named as they are on disk, whatever letter case the configuration wrote.
  EXPECT_EQ(name_at(0), p_.tree.Path("pelmar.cfg"));
  EXPECT_EQ(name_at(1), p_.tree.Path("inc.cfg"));
  EXPECT_EQ(name_at(2), p_.tree.Path("WATCHED.TXT"));

  RunResult second = Run();
  ASSERT_EQ(second.exit_code, 0) << second.console;
  EXPECT_TRUE(Contains(second.console, kReading));
  EXPECT_FALSE(Contains(second.console, kCompiling));
  std::string replayed = Behaviour();
  // The replayed run may differ from the compiling one only in this one remark on the line that
  // opens the log. With it removed, all the rest must be equal, line for line.
  std::string expected = compiled;
  expected.erase(expected.find(" - Compiling"), std::string(" - Compiling").size());
  EXPECT_EQ(replayed, expected);
}

// One row of the table below: what happens between a fresh compile and the run under test, the
// arguments of that run without the block name, and whether it has to compile.
struct Change {
  const char* what;
  std::function<void()> apply;
  std::vector<std::string> arguments;
  bool compiles;
};

TEST_F(CompiledRuns, WhatMakesARunCompile) {
  InProcess& p = p_;
  // These helpers only return a function. The change itself happens when the loop calls apply,
  // after the fresh compile; made while the table is built, it would be compiled in and go
  // unnoticed.
  auto touch = [this](const char* relative) { return [this, relative] { Touch(relative); }; };
  auto remove = [&p](const char* relative) {
    return [&p, relative] { ASSERT_TRUE(PosixEnv().Remove(p.tree.Path(relative)).ok()); };
  };
  // Overwrites the first seven bytes, the length byte and the version, unless version is null, and
  // then cuts the index to at most keep bytes. Passing npos keeps it whole.
  auto patch_index = [&p](size_t keep, const char* version) {
    return [&p, keep, version] {
      std::string cti = p.tree.Read("pelmar.cti");
      if (version != nullptr) cti.replace(0, 7, version, 7);
      p.tree.Write("pelmar.cti", cti.substr(0, std::min(keep, cti.size())));
    };
  };
  auto nothing = [] {};
  const size_t whole = std::string::npos;
  // The rows come in pairs to show how far /X reaches: it ignores the times of the source, the
  // include and the $CHECKTIME file. A new program build, another version text or a damaged index
  // compiles even with /X.
  const Change kChanges[] = {
      {"nothing changed", nothing, {}, false},
      {"nothing changed, lower-case /x", nothing, {"/x"}, false},
      {"/F", nothing, {"/F"}, true},
      {"lower-case /f", nothing, {"/f"}, true},
      {"source touched", touch("pelmar.cfg"), {}, true},
      {"source touched, /X", touch("pelmar.cfg"), {"/X"}, false},
      {"include touched", touch("inc.cfg"), {}, true},
      {"include touched, /X", touch("inc.cfg"), {"/X"}, false},
      {"$CHECKTIME file touched", touch("watched.txt"), {}, true},
      {"$CHECKTIME file touched, /X", touch("watched.txt"), {"/X"}, false},
      {"$CHECKTIME file removed", remove("watched.txt"), {}, true},
      {"new build of the program", touch("bin/pelmar"), {}, true},
      {"new build of the program, /X", touch("bin/pelmar"), {"/X"}, true},
      {"other version text",
       patch_index(whole,
                   "\x06"
                   "1.3/G4"),
       {},
       true},
      {"other version text, /X",
       patch_index(whole,
                   "\x06"
                   "1.3/G4"),
       {"/X"},
       true},
      {"version text of another length",
       patch_index(whole,
                   "\x05"
                   "1.3/G5"),
       {"/X"},
       true},
      {"index cut inside a record", patch_index(kCtiHeaderSize + 100, nullptr), {"/X"}, true},
      {"index cut inside its header", patch_index(9, nullptr), {}, true},
      {".CTX missing", remove("pelmar.ctx"), {}, true},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    // Forces a new pair of compiled files for each row, so that a time changed or a file removed
    // by an earlier row has no effect on this one.
    ASSERT_EQ(Run({"/F"}).exit_code, 0);
    c.apply();
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("ROUTE");
    RunResult r = Run(arguments);
    ASSERT_EQ(r.exit_code, 0) << r.console;
    // Both texts are checked, so a run that printed both, or neither, would fail.
    EXPECT_EQ(Contains(r.console, kCompiling), c.compiles);
    EXPECT_EQ(Contains(r.console, kReading), !c.compiles);
    EXPECT_TRUE(Contains(Behaviour(), "Executing Block : ROUTE"));
    // What was compiled is current for the next run.
    if (c.compiles) {
      EXPECT_TRUE(Contains(Run().console, kReading));
    }
  }
}

// The index is intact, so the run decides to replay and finds the damage only while reading the
// stream. It does not switch to compiling: it ends with 3 before any block is executed and deletes
// both files, which is what makes the next run compile.
TEST_F(CompiledRuns, StreamCutShortIsDeletedAndTheRunAfterCompiles) {
  ASSERT_EQ(Run().exit_code, 0);
  std::string ctx = p_.tree.Read("pelmar.ctx");
  p_.tree.Write("pelmar.ctx", ctx.substr(0, ctx.size() / 2));
  RunResult r = Run();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(Contains(r.console, kReading));
  EXPECT_TRUE(Contains(r.console, "Error in CTX deleted " + p_.tree.Path("pelmar.ctx")));
  EXPECT_TRUE(Contains(r.console, "Error in Compiled Config - Deleted"));
  EXPECT_FALSE(Contains(Behaviour(), "Executing Block"));
  EXPECT_TRUE(HasNeither());

  r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, kCompiling));
  EXPECT_TRUE(Contains(Behaviour(), "Executing Block : ROUTE"));
}

TEST_F(CompiledRuns, UnreadableIndexIsDeletedAndTheRunAfterCompiles) {
  // A failing close counts like a failing read: even though the bytes arrived, the index is not
  // used.
  for (EnvOp op : {EnvOp::kRead, EnvOp::kClose}) {
    SCOPED_TRACE(static_cast<int>(op));
    // In the first round this run compiles, in the second it replays what the round before left.
    // Either way both files are there for the fault to matter.
    ASSERT_EQ(Run().exit_code, 0);
    p_.env.FailPath(op, p_.tree.Path("pelmar.cti"), 30);
    RunResult r = Run();
    // Faults stay set until cleared, and the next run must be able to read the index again.
    p_.env.ClearFaults();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_TRUE(Contains(r.console, "Read fault : " + p_.tree.Path("pelmar.cti")));
    EXPECT_TRUE(Contains(r.console, "Error in Compiled Config - Deleted"));
    EXPECT_TRUE(HasNeither());
    r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(Contains(r.console, kCompiling));
  }
}

TEST_F(CompiledRuns, ConfigurationErrorKeepsNoCompiledFiles) {
  struct Case {
    const char* what;
    const char* tail;  // after the fixture's source
    const char* console;
    int exit_code;
  };
  const Case kCases[] = {
      {"a left-over word", "BINKLEY YES NO\n", "Unexptected Data : \"NO\" at end of line", 2},
      {"a block never closed", "BLOCK OPEN\n", "#End# Statement expected for : BLOCK OPEN", 2},
      // Reported by the reader after the last statement: the source is read
      // to its end, but the error would not be in the stream.
      {"$INCLUDE without a name at the end", "$INCLUDE\n", "Include Filename missing ", 6},
  };
  // Each case appends its line to this saved text, so the errors do not pile up from case to case.
  std::string source = p_.tree.Read("pelmar.cfg");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    p_.Config(source + c.tail);
    // The second run shows that the error is found again. Had a compiled pair been kept, that run
    // would replay and the mistake in the source would go unreported.
    for (int run = 0; run < 2; ++run) {
      RunResult r = Run();
      EXPECT_EQ(r.exit_code, c.exit_code) << r.console;
      EXPECT_TRUE(Contains(r.console, kCompiling));
      EXPECT_TRUE(Contains(r.console, c.console));
      // The reader error ends with 6 and is not checked for this message, but its compiled files
      // have to be gone just the same.
      if (c.exit_code == 2) {
        EXPECT_TRUE(Contains(r.console, "Error in Config - Compiled Config Deleted"));
      }
      EXPECT_TRUE(HasNeither());
    }
  }
  p_.Config(source);
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_TRUE(Contains(Run().console, kReading));
}

// The stream has to hold %HOME% as written and not its value at compile time. The second run has
// another HOME, still replays, and logs to the new directory, so a changed variable alone is no
// reason to compile.
TEST_F(CompiledRuns, EnvironmentIsExpandedAgainOnAReplayedRun) {
  // Writing a file into each directory makes the directory exist, so that the log can be created
  // there.
  p_.tree.Write("a/keep", "");
  p_.tree.Write("b/keep", "");
  p_.Config("LOGFILE %HOME%/pelmar.log\nMAINADDRESS 2:240/12\n");
  p_.env.SetVariable("HOME", p_.tree.Path("a"));
  ASSERT_EQ(Run().exit_code, 0);
  p_.env.SetVariable("HOME", p_.tree.Path("b"));
  RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, kReading));
  EXPECT_TRUE(Contains(p_.tree.Read("a/pelmar.log"), "Logfile opened  - Compiling"));
  std::string b = p_.tree.Read("b/pelmar.log");
  EXPECT_TRUE(Contains(b, "Configuration Read"));
  EXPECT_FALSE(Contains(b, "Compiling"));
}

// A run that cannot write its compiled files ends with exit code 4 and leaves
// neither; the next run compiles.
TEST_F(CompiledRuns, FailedWritesLeaveNothing) {
  struct Case {
    const char* what;
    EnvOp op;
    const char* file;
    int code;
    const char* report;
    int exit_code;
  };
  const Case kCases[] = {
      {"disk full on the stream", EnvOp::kWrite, "pelmar.ctx", 18, "Insufficient Disk Space : ", 4},
      {"disk full on the index", EnvOp::kWrite, "pelmar.cti", 18, "Insufficient Disk Space : ", 4},
      {"stream cannot be made durable", EnvOp::kSync, "pelmar.ctx", 29, "Write fault : ", 4},
      {"stream fails to close", EnvOp::kClose, "pelmar.ctx", 29, "Write fault : ", 4},
      {"index fails to close", EnvOp::kClose, "pelmar.cti", 29, "Write fault : ", 4},
      // The emptied index is made durable before anything else is written.
      {"index cannot be made durable", EnvOp::kSync, "pelmar.cti", 29, "Write fault : ", 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    p_.env.FailPath(c.op, p_.tree.Path(c.file), c.code);
    // Every round ends with a successful compile, so without /F the next one would replay and
    // never reach the failing call.
    RunResult r = Run({"/F", "ROUTE"});
    p_.env.ClearFaults();
    EXPECT_EQ(r.exit_code, c.exit_code) << r.console;
    EXPECT_TRUE(Contains(r.console, std::string(c.report) + p_.tree.Path(c.file)));
    // The configuration itself has no error, yet the block must not run once its compiled form
    // could not be stored.
    EXPECT_FALSE(Contains(Behaviour(), "Executing Block"));
    EXPECT_TRUE(HasNeither());
    r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(Contains(r.console, kCompiling));
  }
}

// Whichever write, sync or close of a compiling run fails, the run after it
// behaves as the configuration says: it never replays anything else.
TEST_F(CompiledRuns, NoFailedCompileChangesTheNextRun) {
  // The behaviour of an undisturbed run, against which each run after a fault is measured.
  ASSERT_EQ(Run().exit_code, 0);
  const std::string reference = Behaviour();
  for (EnvOp op : {EnvOp::kWrite, EnvOp::kSync, EnvOp::kClose}) {
    // Fails the first call, then the second, and so on. If a compile makes three such calls, n = 4
    // meets none: no fault is injected, and the loop ends after that round has been compared too.
    // The number of calls need not be known here.
    for (int n = 1;; ++n) {
      SCOPED_TRACE("op " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(n));
      p_.env.FailNth(op, n, 18);
      int before = p_.env.faults_injected();
      // The result is not checked, since the rule concerns only the run that follows. How a
      // failing run ends depends on which call was hit.
      Run({"/F", "ROUTE"});
      bool injected = p_.env.faults_injected() != before;
      p_.env.ClearFaults();
      RunResult r = Run();
      ASSERT_EQ(r.exit_code, 0) << r.console;
      std::string behaviour = Behaviour();
      // The run after the fault may compile or replay; both are right. The remark, 12 characters
      // with its blanks and dash, is therefore taken out of both texts before they are compared.
      size_t compiling = behaviour.find(" - Compiling");
      if (compiling != std::string::npos) behaviour.erase(compiling, 12);
      std::string expected = reference;
      expected.erase(expected.find(" - Compiling"), 12);
      EXPECT_EQ(behaviour, expected);
      if (!injected) break;
    }
  }
}

// The index has already been emptied when the include turns out not to open, and it stays behind
// like that. With no version text in it, it cannot pass for a current one, so the next run
// compiles.
TEST_F(CompiledRuns, UnopenableIncludeLeavesAnIndexThatMakesTheNextRunCompile) {
  p_.env.FailPath(EnvOp::kOpen, p_.tree.Path("inc.cfg"), 5);
  RunResult r = Run();
  p_.env.ClearFaults();
  EXPECT_EQ(r.exit_code, 4) << r.console;
  EXPECT_TRUE(Contains(r.console, "Error During Initialization : Reading Configuration"));
  EXPECT_EQ(p_.tree.Read("pelmar.cti"), "");
  r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, kCompiling));
}

// Holds a file with a share lock, as another run of the program does.
class Held {
 public:
  // The open file carries the lock, so it lasts until the object goes out of scope. EXPECT is used
  // because the ASSERT macros return from the function, which a constructor does not allow.
  Held(const std::string& path, ShareLock lock) {
    EXPECT_TRUE(
        PosixEnv().Open(path, {Access::kRead, lock, Disposition::kOpenExisting}, &file_).ok());
  }

 private:
  std::unique_ptr<File> file_;
};

TEST_F(CompiledRuns, LockedFilesEndTheRunWithElevenSharedOnesReplay) {
  ASSERT_EQ(Run().exit_code, 0);
  {
    // With the index locked, the run ends before it announces a replay. With the stream locked,
    // further down, the index has been accepted and the replay announced by the time the lock is
    // met. Both end with 11.
    Held cti(p_.tree.Path("pelmar.cti"), ShareLock::kExclusive);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_TRUE(
        Contains(r.console, "Sharing violation : 32  Opening " + p_.tree.Path("pelmar.cti")));
    EXPECT_TRUE(Contains(r.console, "Configuration Locked by another task, Pelmar aborted"));
    EXPECT_FALSE(Contains(r.console, kReading));
  }
  {
    Held ctx(p_.tree.Path("pelmar.ctx"), ShareLock::kExclusive);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_TRUE(Contains(r.console, kReading));
    EXPECT_TRUE(Contains(r.console, "Configuration Locked by another task, Pelmar aborted"));
  }
  EXPECT_TRUE(HasCompiledFiles());  // a locked run deletes nothing
  {
    // Shared locks are compatible with each other, so several runs can replay the same files at
    // once.
    Held cti(p_.tree.Path("pelmar.cti"), ShareLock::kShared);
    Held ctx(p_.tree.Path("pelmar.ctx"), ShareLock::kShared);
    RunResult r = Run();
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(Contains(r.console, kReading));
  }
}

// Starts another run of the program when the compiling run opens its
// include, that is while it holds both compiled files.
class RunWhileCompiling : public EnvWrapper {
 public:
  // Calls go on to target, while the other run works through the environment of its own InProcess
  // and so does not pass through this hook.
  RunWhileCompiling(Env& target, InProcess& other) : EnvWrapper(target), other_(other) {}
  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    // The other run is started and finished inside this call, before the include is opened, so the
    // order is fixed without threads or waiting. The result doubles as the mark that it has
    // happened; opening the include again starts nothing.
    if (!other_result_.has_value() && AsciiToLower(path).ends_with("/inc.cfg"))
      other_result_ = other_.Run({"ROUTE"});
    return EnvWrapper::Open(path, options, file);
  }
  std::optional<RunResult> other_result_;

 private:
  InProcess& other_;
};

TEST(CompiledConcurrency, ARunWhileAnotherCompilesEndsWithEleven) {
  InProcess other;  // its tree is not used: it runs on the compiling run's tree
  InProcess first;
  other.env.set_skip_sleep(true);
  // Both environments name the same tree, which makes the two runs compete for the same compiled
  // files.
  other.env.SetVariable("PELMAR", first.tree.path());
  first.tree.Write("inc.cfg", "BINKLEY YES\n");
  first.Config("MAINADDRESS 2:240/12\n$INCLUDE inc.cfg\nBLOCK ROUTE\n#END# BLOCK\n");
  // The first run compiles; the other starts in the middle of it.
  RunWhileCompiling hooked(PosixEnv(), other);
  // The program calls env, which passes on to the hook, which passes on to the real system.
  // RunPelmar is called directly below because first.Run would use an environment without the
  // hook.
  FaultEnv env(hooked);
  env.CaptureConsole();
  env.SetVariable("PELMAR", first.tree.path());
  env.SetVariable("TZ", "UTC0");
  int code = RunPelmar(env, {"ROUTE"});
  EXPECT_EQ(code, 0) << env.console_text();
  EXPECT_TRUE(Contains(env.console_text(), kCompiling));
  // Stops the test if the hook never fired; otherwise the lines below would read a result that is
  // not there.
  ASSERT_TRUE(hooked.other_result_.has_value());
  EXPECT_EQ(hooked.other_result_->exit_code, 11) << hooked.other_result_->console;
  EXPECT_TRUE(Contains(hooked.other_result_->console,
                       "Configuration Locked by another task, Pelmar aborted"));
  // What the first run compiled replays.
  first.env.set_skip_sleep(true);
  // A replay here also shows that the run that was turned away left the files of the compiling run
  // intact.
  RunResult r = first.Run({"ROUTE"});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, kReading));
}

// A debug run stores its compiled files like any other, and a second one replays them.
TEST_F(CompiledRuns, DebugRunCompilesToo) {
  RunResult r = Run({"/D"});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(r.console, kCompiling));
  EXPECT_TRUE(Contains(Run({"/D"}).console, kReading));
}

// The name of a compiled file is that of the source with another extension, so these sources would
// collide with their own stream or index. Such a run works but leaves nothing to replay: the
// second run compiles again, and the source stays as written, with an upper-case extension too.
TEST_F(CompiledRuns, SourceNamedLikeItsCompiledFileIsNeverOverwritten) {
  const std::string source = "MAINADDRESS 2:240/12\nBLOCK ROUTE\n#END# BLOCK\n";
  for (const char* name : {"routing.ctx", "ROUTING.CTI"}) {
    SCOPED_TRACE(name);
    p_.tree.Write(name, source);
    for (int run = 0; run < 2; ++run) {
      RunResult r = Run({std::string("/C") + name, "ROUTE"});
      EXPECT_EQ(r.exit_code, 0) << r.console;
      EXPECT_TRUE(Contains(r.console, kCompiling));
      EXPECT_EQ(p_.tree.Read(name), source);
    }
  }
}

}  // namespace
}  // namespace pelmar
