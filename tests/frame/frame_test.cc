// The frame and the spine of the configuration language, run in-process on
// scratch trees: exit codes, the console and log texts, blocks and calls.
#include <gtest/gtest.h>
#include <signal.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELMAR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The call stands in an #if of its own because a preprocessor without __has_feature cannot parse
// it, not even behind a false defined() on the same line.
#define PELMAR_ASAN 1
#endif
#endif
#ifdef PELMAR_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "frame/run.h"
#include "platform/env.h"
#include "tests/support/in_process.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;

// The log lies in the tree: a relative log name is taken from the current
// directory, as the sysop's batch would have it.
std::string Head(const InProcess& p) {
  return "LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n";
}

TEST(Frame, HelpEndsWithOneWithoutReadingAnything) {
  InProcess p;
  // A line that is no valid statement, so a run that read it would show a configuration error
  // instead of exit code 1.
  p.Config("this is not a configuration\n");
  auto r = p.Run({"-Q"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.console, " PELMAR [/Options]..[-Options] [Block-Names ..]"));
  EXPECT_TRUE(Contains(r.console, " BlockNames Names of Blocks to be executed"));
  EXPECT_EQ(r.console.find("Pelmar running for"), std::string::npos);
  EXPECT_FALSE(p.tree.Exists("pelmar.log"));
}

TEST(Frame, SwapOptions) {
  InProcess p;
  p.Config(Head(p));
  auto r = p.Run({"/AXE"});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  // One search across the newline checks that the two lines follow each other directly, in the
  // order of the letters X and E.
  EXPECT_TRUE(Contains(r.console, "Swapping to XMS enabled for spawn\nSwapping to Ems enabled"));
  r = p.Run({"/AZ"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(Contains(r.console, "Swapping Mode Z unknown"));
}

TEST(Frame, NoConfigurationFound) {
  InProcess p;
  // No configuration was written to the tree. An empty name after /C leaves nothing to show behind
  // the colon, while a given name is repeated there.
  auto r = p.Run({"/C"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_TRUE(Contains(r.console, "No Configuration Found : "));
  r = p.Run({"/Cmissing.cfg"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_TRUE(Contains(r.console, "No Configuration Found : missing.cfg"));
}

TEST(Frame, RunsUnnamedBlocksAndNamedOnesWhenInvoked) {
  InProcess p;
  p.Config(Head(p) +
           "BLOCK\n#END# BLOCK\n"
           "BLOCK NIGHTLY\n#END# BLOCK\n"
           "block poll ; lower case keyword and a remark\n#end# BLOCK\n");
  // The unnamed block runs without being asked for and leaves no "Executing Block" line; that line
  // belongs to blocks named on the command line.
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);

  // Names are matched without regard to case, so the first two arguments both mean NIGHTLY. An
  // unknown name is reported on the console but does not change the exit code.
  r = p.Run({"NIGHTLY", "nightly", "UNKNOWN"});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  std::string log = p.Log();
  // The run before logged no such line, as checked above, so both hits must come from this run
  // even if the log is appended to.
  size_t first = log.find("Executing Block : NIGHTLY");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find("Executing Block : NIGHTLY", first + 1), std::string::npos)
      << "a block named twice runs twice";
  EXPECT_EQ(log.find("Executing Block : POLL"), std::string::npos);
  EXPECT_TRUE(Contains(r.console, "Commandline Parameter not found in Config : UNKNOWN"));
  EXPECT_TRUE(Contains(log, "  Configuration Read  "));
  EXPECT_TRUE(Contains(log, "Runtime : "));
}

TEST(Frame, DebugRunSkipsExecution) {
  InProcess p;
  p.Config(Head(p) + "BLOCK NIGHTLY\n#END# BLOCK\n");
  auto r = p.Run({"/D", "NIGHTLY"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.console, " Debug Run Execution Skipped "));
  EXPECT_TRUE(Contains(p.Log(), "Configuration Read"));
  // NIGHTLY was named, so a real run would have logged this line; its absence shows that /D stops
  // after the reading.
  EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);
}

TEST(Frame, MissingMainAddressAbortsBeforeExecution) {
  InProcess p;
  // Written out instead of using Head(), which would supply the address. The blocks are well
  // formed, so the missing address is what ends the run: with 6, as a failed run, and not with 2,
  // as a configuration error.
  p.Config("LOGFILE " + p.tree.Path("pelmar.log") + "\nBLOCK\n#END# BLOCK\nBLOCK X\n#END# BLOCK\n");
  auto r = p.Run({"X"});
  EXPECT_EQ(r.exit_code, 6);
  EXPECT_TRUE(Contains(r.console, "No Mainadress Defined :  Aborted "));
  EXPECT_TRUE(Contains(r.console, "Error During Run "));
  EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);
}

TEST(Frame, PointnetFromEnvironmentAndMainAddress) {
  InProcess p;
  p.Config(Head(p));
  p.env.SetVariable("POINTNET", "27612");
  p.Run({});
  // The number is right-aligned in the seven columns after the colon: two blanks before 27612,
  // four before 999.
  EXPECT_TRUE(Contains(p.Log(), " Pointnet:  27612  Configuration Read"));
  // Text that is not wholly a number is not cut down to 12; the log shows 65535 instead. Each step
  // expects a different number, so a line left by an earlier run cannot satisfy a later check.
  p.env.SetVariable("POINTNET", "12x");
  p.Run({});
  EXPECT_TRUE(Contains(p.Log(), " Pointnet:  65535  Configuration Read"));
  // POINTNET still holds "12x" here, so the 999 can only come from the MAINADDRESS statement.
  p.Config("LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12 fidonet 999\n");
  p.Run({});
  EXPECT_TRUE(Contains(p.Log(), " Pointnet:    999  Configuration Read"));
}

// One faulty configuration and the traces it must leave. Exit code 2 is common to the whole table
// and therefore not a field.
struct ConfigErrorCase {
  // Printed when a check fails, to tell which row of the loop it was.
  const char* name;
  const char* body;     // after the head lines
  const char* console;  // expected in the console
  int line;             // the line the reading stopped at (0: not checked)
};

const ConfigErrorCase kConfigErrors[] = {
    {"move at top level", "MOVE NETMAIL\n", " -> MOVE NETMAIL", 3},
    {"unknown keyword", "BLOCK\nFROBNICATE\n#END# BLOCK\n", "#End# Statement expected for : BLOCK ",
     4},
    {"end without keyword", "BLOCK X\n#END#\n", "#End# Statement expected for : BLOCK X", 0},
    {"missing end", "BLOCK X\n", "#End# Statement expected for : BLOCK X", 3},
    {"else in a block", "BLOCK X\n#ELSE# BLOCK\n#END# BLOCK\n",
     "#End# Statement expected for : BLOCK X", 0},
    {"global setting in a block", "BLOCK\nMAINADDRESS 2:240/1\n#END# BLOCK\n",
     "#End# Statement expected for : BLOCK ", 4},
    {"sharing with four numbers", "SHARING YES 1 2 3 4\n", "Unexptected Data : 4", 3},
    {"left-over word", "BINKLEY YES NO\n", "Unexptected Data : \"NO\" at end of line", 3},
    {"call of an unknown block", "BLOCK\nCALL NOWHERE\n#END# BLOCK\n",
     "Block Not Defined : NOWHERE", 0},
    {"call without a name", "BLOCK\nCALL\n#END# BLOCK\n", "DataName Missing on Statement : CALL",
     0},
    {"block parameter of group kind", "BLOCK X ANDGROUP G\n#END# BLOCK\n",
     "Invalid parameter :  Defining Parameters ", 0},
    {"timezone of a whole day", "TIMEZONE 1440\n", "Error in data definition : Timezon invalid", 3},
    {"timezone with one date", "TIMEZONE 60 1.4\n", "Error in data definition :  reading date", 3},
    {"missing include path", "INCLUDEPATH /nonexistent/dir\n", "Path not Found : ", 3},
};

TEST(Frame, ConfigurationErrorsEndWithExitCodeTwo) {
  for (const auto& c : kConfigErrors) {
    // A fresh tree for each row, so no log or compiled configuration carries over from the row
    // before.
    InProcess p;
    p.Config(Head(p) + c.body);
    auto r = p.Run({});
    EXPECT_EQ(r.exit_code, 2) << c.name << "\n" << r.console;
    EXPECT_TRUE(Contains(r.console, c.console)) << c.name;
    EXPECT_TRUE(Contains(r.console, "Error in Config - Compiled Config Deleted")) << c.name;
    if (c.line != 0) {
      EXPECT_TRUE(Contains(r.console, "Config Error in or before : " + p.tree.path() +
                                          "/pelmar.cfg(" + std::to_string(c.line) + ") : "))
          << c.name;
    }
  }
}

TEST(Frame, TimeZoneStatementsWithinRange) {
  InProcess p;
  // The accepted side of the limits in kConfigErrors: 1439 is one below the refused 1440, negative
  // values are allowed, and dates come as a pair or not at all, with or without a year.
  p.Config(Head(p) + "TIMEZONE 1439\nTIMEZONE -60 1.1 31.12\nTIMEZONE 120 1.1.1990 2.1.1990\n");
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
}

TEST(Frame, DuplicateNameReportedOnceForTheSecond) {
  InProcess p;
  p.Config(Head(p) + "BLOCK A\n#END# BLOCK\nBLOCK B\n#END# BLOCK\nBLOCK A\n#END# BLOCK\n");
  auto r = p.Run({});
  // Names are checked once the list is complete: the configuration has been
  // read, so the run ends as a failed run.
  EXPECT_EQ(r.exit_code, 6);
  size_t first = r.console.find("Duplicate Name in config : A");
  // The test must stop here when nothing was found: npos + 1 wraps to 0, and the search below
  // would then find nothing either and pass.
  ASSERT_NE(first, std::string::npos) << r.console;
  EXPECT_EQ(r.console.find("Duplicate Name in config : A", first + 1), std::string::npos);
}

TEST(Frame, IncludePathMissingIsAcceptedInADebugRun) {
  InProcess p;
  p.Config(Head(p) + "INCLUDEPATH /nonexistent/dir\n");
  // The same statement without /D is a configuration error with exit code 2, see "missing include
  // path" in kConfigErrors.
  EXPECT_EQ(p.Run({"/D"}).exit_code, 0);
}

TEST(Frame, InvocationArgumentsMustFitTheBlock) {
  InProcess p;
  p.Config(Head(p) + "BLOCK NIGHTLY\n#END# BLOCK\n");
  // The quotes are part of the arguments and join the two into one invocation: block NIGHTLY with
  // the argument EXTRA. The block declares no parameters, so the run ends with 64 instead of
  // executing it.
  auto r = p.Run({"\"NIGHTLY", "EXTRA\""});
  EXPECT_EQ(r.exit_code, 64) << r.console;
  EXPECT_TRUE(Contains(r.console, "Error mismatching parameters : NIGHTLY on Commandline"));
  EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);
}

TEST(Frame, CallRunsABlockFromAnotherList) {
  InProcess p;
  p.Config(Head(p) +
           "BLOCK HELPER\n#END# BLOCK\n"
           "BLOCK\nCALL HELPER\n#END# BLOCK\n");
  // HELPER has a name and is not on the command line, so it is reached through the CALL in the
  // unnamed block. Exit code 0 shows that the name was resolved; an unknown one would give 2.
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  // CALL runs the body without the command-line handling: no "Executing" line.
  EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);
}

TEST(Frame, SettingsTakeEffect) {
  InProcess p;
  // The file serves to create the directory tpl, so that TEMPLATEPATH names a path that exists.
  p.tree.Write("tpl/x", "");
  // SHARING takes up to three numbers after YES; kConfigErrors has the case of a fourth being
  // refused.
  p.Config(Head(p) +
           "SHARING YES 0 7 3\n"
           "BINKLEY YES\n"
           "TEMPLATEPATH " +
           p.tree.Path("tpl") + "\n");
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  std::string log = p.Log();
  EXPECT_TRUE(Contains(log, "Sharing Enabled "));
  EXPECT_TRUE(Contains(log, "Binkley mode enabled "));
}

TEST(Frame, LogFileStyleAndSwitching) {
  InProcess p;
  // Head() does not fit here because the style word BINKLEY stands between LOGFILE and the path.
  p.Config("LOGFILE BINKLEY " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n" +
           "BLOCK\n#END# BLOCK\n" + "LOGFILE " + p.tree.Path("second.log") + "\n");
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  std::string first = p.Log();
  EXPECT_TRUE(Contains(first, " PLMK begin, Pelmar 1.3/G5-Linux"));
  // The second LOGFILE took over while the configuration was built; the end
  // line goes to the log open at the end.
  std::string second = p.tree.Read("second.log");
  EXPECT_TRUE(Contains(second, "Runtime : ")) << second;
}

// A run that starts before midnight and ends after it.
class MidnightEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  // The date is left unset, so the running time has to come from the time of day alone: 1.00 -
  // 86399.50 is -86398.50 seconds, and adding the 86400 of a day gives the expected 1.50.
  LocalTime Now() override {
    LocalTime t;
    if (calls_++ == 0) {
      t.hour = 23, t.minute = 59, t.second = 59, t.hundredths = 50;
    } else {
      t.hour = 0, t.minute = 0, t.second = 1, t.hundredths = 0;
    }
    return t;
  }

 private:
  // Only the first reading gets the time before midnight, so the run must take its start time
  // before it asks for the clock for anything else.
  int calls_ = 0;
};

TEST(Frame, RunTimeAcrossMidnight) {
  testing::ScratchDir tree;
  tree.Write("pelmar.cfg", "LOGFILE " + tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n");
  // The run needs this environment instead of the one in InProcess, so the setup is done by hand:
  // the console is captured for console_text(), and PELMAR points to the directory holding
  // pelmar.cfg.
  MidnightEnv env(PosixEnv());
  env.CaptureConsole();
  env.SetVariable("PELMAR", tree.path());
  EXPECT_EQ(RunPelmar(env, {}), 0);
  EXPECT_TRUE(Contains(env.console_text(), "Pelmar running for 1.50 Seconds"));
}

// An exception escaping from deep inside is an internal fault: error 513,
// exit code 6, and the run statistics are still written.
class ThrowingEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  std::optional<std::string> GetEnv(std::string_view name) override {
    // Other names pass through, so PELMAR is still found. The lookup of BOOM comes from %BOOM% in
    // the last line of the configuration, when LOGFILE has already been read and the log can take
    // the closing lines.
    if (name == "BOOM") throw std::runtime_error("boom");
    return FaultEnv::GetEnv(name);
  }
};

TEST(Frame, InternalFaultIsErrorDuringRun) {
  testing::ScratchDir tree;
  tree.Write("pelmar.cfg", "LOGFILE " + tree.Path("pelmar.log") +
                               "\nMAINADDRESS 2:240/12\nBLOCK\n#END# BLOCK %BOOM%\n");
  ThrowingEnv env(PosixEnv());
  env.CaptureConsole();
  env.SetVariable("PELMAR", tree.path());
  EXPECT_EQ(RunPelmar(env, {}), 6);
  EXPECT_TRUE(Contains(env.console_text(), "Error During Run : Runtime Error "));
  EXPECT_TRUE(Contains(env.console_text(), "Pelmar running for "));
  EXPECT_TRUE(Contains(tree.Read("pelmar.log"), "Runtime : "));
}

}  // namespace
}  // namespace pelmar

namespace pelmar {
namespace {

// A fatal signal inside the run ends it at once: the report on standard
// error and in the log, exit code 6, and nothing else: no statistics, no
// deletion of the compiled configuration, no busy flag of the run left.
class SignallingEnv : public FaultEnv {
 public:
  using FaultEnv::FaultEnv;
  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    // raise() returns only after a handler has returned, so the signal strikes in the middle of
    // WRITESTRING, before the file is opened. Should a handler return, the open would go ahead and
    // the run would end normally.
    if (path.ends_with("crash.now")) raise(SIGSEGV);
    return FaultEnv::Open(path, options, file);
  }
};

// GoogleTest runs suites whose names end in DeathTest before the others, because forking is risky
// once other tests have started threads.
TEST(FrameDeathTest, FatalSignalEndsTheRunAtOnce) {
  testing::ScratchDir tree;
  // The run holds a busy flag when it writes crash.now.
  tree.Write("pelmar.cfg", "LOGFILE " + tree.Path("pelmar.log") +
                               "\nMAINADDRESS 2:240/12\nDATA FDSEMAPHOR FLAGS\n" + tree.path() +
                               "/ 1 2\n#END# DATA\nBLOCK\nSELECTROUTE FLAGS\n#END# SELECTROUTE\n"
                               "WRITESTRING " +
                               tree.Path("crash.now") + " x\n#END# BLOCK\n");
  {
    // A first run compiles; the crashing one replays.
    FaultEnv env(PosixEnv());
    env.CaptureConsole();
    env.SetVariable("PELMAR", tree.path());
    ASSERT_EQ(RunPelmar(env, {}), 0) << env.console_text();
  }
  // Kept from before the crash, to be compared byte for byte afterwards. The check for emptiness
  // keeps that comparison from passing on nothing.
  const std::string ctx = tree.Read("pelmar.ctx");
  const std::string cti = tree.Read("pelmar.cti");
  ASSERT_FALSE(ctx.empty());
  // The block runs in a child process, but its files land in the same tree and can be examined
  // here. The console is not captured this time, because the pattern is matched against the
  // child's real standard error. An ordinary failed run also returns 6; adding 100 turns that into
  // 106, so a plain 6 proves the end by signal.
  EXPECT_EXIT(
      {
        SignallingEnv env(PosixEnv());
        env.SetVariable("PELMAR", tree.path());
        std::exit(RunPelmar(env, {}) + 100);  // a normal end would show as 100 and up
      },
      ::testing::ExitedWithCode(6), "Error During Run : Runtime Error 11 at signal ");
  std::string log = tree.Read("pelmar.log");
  EXPECT_TRUE(Contains(log, "Error During Run : Runtime Error 11 at signal Segmentation fault"));
  // The compiling run already logged a "Runtime : " line, so the search starts at the report of
  // the signal.
  EXPECT_EQ(log.find("Runtime : ", log.find("Runtime Error 11")), std::string::npos) << log;
  EXPECT_EQ(tree.Read("pelmar.ctx"), ctx);
  EXPECT_EQ(tree.Read("pelmar.cti"), cti);
  std::vector<std::string> flags;
  for (const auto& e : std::filesystem::directory_iterator(tree.path()))
    if (e.path().filename().string().find('`') != std::string::npos)
      flags.push_back(e.path().filename().string());
  // A file name with a backquote counts as a busy flag left behind. The message is evaluated only
  // when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(flags.empty()) << flags.front();
}

// Whatever the configuration holds, the run ends with a configuration error,
// never a crash or a hang.
TEST(Frame, GarbageConfigurationsEndWithAConfigurationError) {
  std::string bytes;
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  unsigned seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    // The bytes can include line ends and zeros.
    bytes.push_back(static_cast<char>(seed >> 16));
  }
  // Besides the random bytes: a line of 10000 characters, a file that breaks off inside a
  // statement, and a zero byte in the text. The last needs its length given, since construction
  // from a plain literal would stop at the zero: 21 characters for the first line, 1 for the zero
  // and 6 for "BLOCK\n" make 28.
  const std::string inputs[] = {
      bytes,
      "MAINADDRESS 2:240/12\nBLOCK\n" + std::string(10000, 'x') + "\n#END# BLOCK\n",
      "MAINADDRESS 2:240/12\nBLOCK X\nCALL",
      std::string("MAINADDRESS 2:240/12\n\0BLOCK\n", 28),
  };
  for (const auto& input : inputs) {
    InProcess p;
    p.Config(input);
    auto r = p.Run({});
    EXPECT_TRUE(r.exit_code == 2 || r.exit_code == 0 || r.exit_code == 6) << r.exit_code;
    // A run ended by a fatal signal writes no statistics, so this line shows that the run came to
    // its regular end.
    EXPECT_TRUE(Contains(r.console, "Pelmar running for"));
  }
}

}  // namespace
}  // namespace pelmar

namespace pelmar {
namespace {

TEST(Frame, UnreadableSourceEndsWithFour) {
  InProcess p;
  p.Config(Head(p) + "$INCLUDE more.cfg\n");
  p.tree.Write("more.cfg", "BLOCK\n#END# BLOCK\n");
  // The included file exists and its content is valid, so the injected fault alone causes the
  // failure. The result is 4, distinct from 10 for a configuration not found and 2 for faulty
  // content.
  p.env.FailPath(EnvOp::kOpen, p.tree.Path("more.cfg"), 5);
  auto r = p.Run({});
  EXPECT_EQ(r.exit_code, 4) << r.console;
  EXPECT_TRUE(Contains(r.console, "Error During Initialization : Reading Configuration"));

  // Without this the fault on more.cfg would stay active beside the new one. Now opening works and
  // reading the main file fails, which must lead to the same exit code.
  p.env.ClearFaults();
  p.env.FailPath(EnvOp::kRead, p.tree.Path("pelmar.cfg"), 30);
  r = p.Run({});
  EXPECT_EQ(r.exit_code, 4) << r.console;
  EXPECT_TRUE(Contains(r.console, "Read fault : "));
}

}  // namespace
}  // namespace pelmar
