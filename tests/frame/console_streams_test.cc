// A run as a program of this platform: the GNU options beside the DOS ones,
// errors on standard error and nothing else there, quiet runs, the reasons
// and places the reports give, and block invocations that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/in_process.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;

// A node whose netmail area is empty: a cron run with nothing to do.
std::string IdleNode(const InProcess& p) {
  // The first block has no name and is what a run without arguments executes. SEND takes one area
  // as its parameter FROM, so "SEND NETMAIL" scans NETMAIL. The caller must create the netmail
  // directory itself.
  return "LOGFILE " + p.tree.Path("pelmar.log") +
         "\nMAINADDRESS 2:240/12\n"
         "DATA SYSTEM AKAS\n2:240/12 fidonet 1 2 3 4 5 6\n#END# DATA\n"
         "FIDOAREA " +
         p.tree.Path("netmail") +
         " NETMAIL AKAS\n"
         "BLOCK\nSCAN NETMAIL\nKILL\n#END# SCAN\n#END# BLOCK\n"
         "BLOCK SEND AREA FROM\nSCAN FROM\nKILL\n#END# SCAN\n#END# BLOCK\n";
}

// The search respects case, which is why both "Not Found" and "not Found" are listed. The whole
// output is printed on failure, to show where the stray text stands.
void NoErrorText(const std::string& out) {
  for (const char* text : {"Error", "Not Found", "not Found", "Unknown", "Reason", "Looked"})
    EXPECT_EQ(out.find(text), std::string::npos) << text << " on standard output:\n" << out;
}

TEST(ConsoleStreams, HelpAndVersion) {
  InProcess p;
  // This text is no valid configuration, so the empty standard error below also shows that help
  // and version are answered without parsing it.
  p.Config("not read\n");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    bool separator;  // the DOS help comes inside the run's frame
  };
  // The GNU option succeeds with 0, while the DOS forms show the same options and end with 1.
  const Case kCases[] = {
      {{"--help"}, 0, false},
      {{"/?"}, 1, true},
      {{"-H"}, 1, true},
      {{"--quiet", "--help"}, 0, false},  // asked for, it is shown whatever the mode
  };
  for (const Case& c : kCases) {
    auto r = p.Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_TRUE(Contains(r.out, " --config FILE ")) << c.args[0];
    EXPECT_TRUE(Contains(r.out, " /X                      Disable config timestamp checking"));
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.out.find("===="), c.separator ? r.out.find("====") : std::string::npos);
    EXPECT_EQ(r.out.find("Pelmar running for"), std::string::npos);
  }
  auto r = p.Run({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.starts_with("Pelmar 1.3/G5-Linux (build ")) << r.out;
  // The first newline is also the last character, so there is exactly one line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(p.env.calls(EnvOp::kOpen), 0) << "no file is touched";
  EXPECT_FALSE(p.tree.Exists("pelmar.log"));
}

TEST(ConsoleStreams, OptionsNotUnderstoodSayWhyOnStandardError) {
  InProcess p;
  p.Config("not read\n");
  // An unknown short option, an unknown long one, and a known one whose value is missing. All end
  // with 1, with the help on standard output and the reason on standard error.
  for (const char* option : {"-q", "--frobnicate", "--config"}) {
    auto r = p.Run({option});
    EXPECT_EQ(r.exit_code, 1) << option;
    EXPECT_TRUE(Contains(r.out, " PELMAR [/Options]..[-Options] [Block-Names ..]"));
    EXPECT_NE(r.err, "") << option;
    // The capitals come from the usage line, so finding them here would mean that the help had
    // gone to the wrong stream.
    EXPECT_EQ(r.err.find("PELMAR"), std::string::npos) << "the help is on standard output";
  }
  EXPECT_TRUE(Contains(p.Run({"-q"}).err, "quiet mode is --quiet"));
}

TEST(ConsoleStreams, ConfigOptionFindsTheFile) {
  InProcess p;
  p.tree.Write("conf/x.cfg", IdleNode(p));
  p.tree.Write("netmail/.keep", "");
  // The value may follow as its own argument, after "=", or directly after /C. The last form asks
  // for X.CFG and must find x.cfg, since names are matched without regard to case.
  for (const auto& args : {std::vector<std::string>{"--config", p.tree.Path("conf/x.cfg")},
                           std::vector<std::string>{"--config=" + p.tree.Path("conf/x.cfg")},
                           std::vector<std::string>{"/C" + p.tree.Path("conf/X.CFG")}}) {
    auto r = p.Run(args);
    EXPECT_EQ(r.exit_code, 0) << args[0] << "\n" << r.console;
  }
  // The name as found on disk, not as asked for.
  EXPECT_TRUE(Contains(p.Log(), "Configuration : " + p.tree.Path("conf/x.cfg") + "\n"));
}

TEST(ConsoleStreams, AQuietRunWithNothingToDoPrintsNothing) {
  InProcess p;
  p.Config(IdleNode(p));
  // Gives the area a directory to scan, with no message in it.
  p.tree.Write("netmail/.keep", "");
  for (int run = 0; run < 2; ++run) {  // compiling, then replaying
    auto r = p.Run({"--quiet"});
    EXPECT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(r.console, "") << "run " << run;
  }
  // The log is written as ever.
  EXPECT_TRUE(Contains(p.Log(), "Scanning NETMAIL"));
  // The runtime line shows that the log is kept although the console stays silent.
  EXPECT_TRUE(Contains(p.Log(), "Runtime : "));
  // Without --quiet the same run informs on standard output only.
  auto r = p.Run({});
  // Shows that there was something to suppress: the quiet runs were silent because of the option,
  // not because the scan has nothing to say.
  EXPECT_TRUE(Contains(r.out, "Scanning NETMAIL : Nothing to Do"));
  EXPECT_EQ(r.err, "");
}

TEST(ConsoleStreams, ErrorsGoToStandardErrorOnly) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> args;
    int exit_code;
    const char* error;
  };
  // The first two fail inside the configuration and end with 2. The third names a source that does
  // not exist and ends with 10, although a pelmar.cfg is there: a name that was asked for is not
  // replaced by the default.
  const Case kCases[] = {
      {"unknown keyword", "FIDOARAE x y\n", {}, 2, "Reason : FIDOARAE is not a keyword"},
      {"a failing path", "FIDOAREA /nonexistent/netmail NETMAIL\n", {}, 2, "Path not Found : "},
      {"no source", "", {"/Cnothere.cfg"}, 10, "No Configuration Found : nothere.cfg"},
  };
  for (const Case& c : kCases) {
    // A fresh tree for each case, so that no compiled configuration or log of an earlier one can
    // affect the result.
    InProcess p;
    p.Config("LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n" + c.body);
    auto r = p.Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.console;
    EXPECT_TRUE(Contains(r.err, c.error)) << c.name;
    NoErrorText(r.out);
  }
}

TEST(ConsoleStreams, NoConfigurationNamesThePlacesSearched) {
  InProcess p;
  // No configuration was written, so the report has to list where it looked: the tree's directory
  // and beside the program.
  auto r = p.Run({"/Cmissing.cfg"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_TRUE(Contains(r.err, "No Configuration Found : missing.cfg\n"));
  EXPECT_TRUE(Contains(r.err, "Looked for " + p.tree.Path("missing.cfg")));
  EXPECT_TRUE(Contains(r.err, "beside the program"));
  // An empty name ends with the same code but gets a reason of its own.
  r = p.Run({"/C"});
  EXPECT_EQ(r.exit_code, 10);
  EXPECT_TRUE(Contains(r.err, "No file name was given"));
}

// The line after the configuration error report says what is wrong.
TEST(ConsoleStreams, ConfigurationErrorsSayWhy) {
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case kCases[] = {
      {"FIDOARAE x y\n", "FIDOARAE is not a keyword (did you mean FIDOAREA?)"},
      {"MOVE NETMAIL\n", "MOVE is not allowed at the top level: it stands inside a BLOCK"},
      {"ADDRESS OURS\n", "ADDRESS is a kind of data list, not a statement"},
      {"#END# SCAN\n", "#END# SCAN closes nothing"},
      {"BLOCK\nLOGFILE x.log\n#END# BLOCK\n",
       "LOGFILE is not allowed inside BLOCK: it stands at the top level; a statement or "
       "\"#END# BLOCK\" is expected for BLOCK begun at %/pelmar.cfg(3)"},
      {"BLOCK X\n#ELSE# BLOCK\n#END# BLOCK\n", "BLOCK has no #ELSE# part"},
      {"BLOCK\nANDGROUP G\nKILL\n#END# ANDGROUP\n#END# BLOCK\n",
       "KILL is not allowed inside ANDGROUP; a statement or \"#END# ANDGROUP\" is expected"},
      {"BLOCK X\n#END# SCAN\n", "#END# SCAN does not close BLOCK X begun at %/pelmar.cfg(3)"},
      {"BLOCK X\nKILL\n",
       "the source ended before \"#END# BLOCK\" closed BLOCK X begun at %/pelmar.cfg(3)"},
      {"DATA ADDRESS OURS\nnot an address\n#END# DATA\n", "\"not an address\" is no valid entry"},
  };
  for (const Case& c : kCases) {
    InProcess p;
    p.Config("LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\n" + c.body);
    auto r = p.Run({});
    EXPECT_EQ(r.exit_code, 2) << c.body << r.console;
    std::string reason = c.reason;
    // Replaces the first "%" alone, which is enough because no reason above holds more than one.
    if (size_t at = reason.find('%'); at != std::string::npos) reason.replace(at, 1, p.tree.path());
    // The newline in front requires the reason to begin a line of its own on standard error.
    EXPECT_TRUE(Contains(r.err, "\nReason : " + reason)) << c.body;
    EXPECT_TRUE(Contains(p.Log(), "Reason : " + reason)) << c.body;
  }
}

TEST(ConsoleStreams, InvocationsThatDoNotFitAreTheCommandLinesFault) {
  InProcess p;
  p.Config(IdleNode(p));
  p.tree.Write("netmail/.keep", "");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // SEND exists and takes one area. The first row gives it an area that is not defined, the second
  // gives none. In the third the quotation marks are part of the arguments and join three words
  // into one invocation, which then has one value too many.
  const Case kCases[] = {
      {{"SEND NETMIAL"}, "Data Not Defined : NETMIAL on Commandline for Block SEND"},
      {{"SEND"}, "Error mismatching parameters : SEND on Commandline"},
      {{"\"SEND", "NETMAIL", "MORE\""}, "Error mismatching parameters : SEND on Commandline"},
  };
  for (const Case& c : kCases) {
    auto r = p.Run(c.args);
    // 64 is the usual Unix code for wrong usage, kept apart from the 2 of a faulty configuration.
    EXPECT_EQ(r.exit_code, 64) << c.args[0] << "\n" << r.console;
    EXPECT_TRUE(Contains(r.err, c.error));
    // The fault must not be reported as an unknown block or as a configuration error, and no block
    // may have started.
    EXPECT_EQ(r.console.find("Commandline Parameter not found"), std::string::npos);
    EXPECT_EQ(r.console.find("Config Error"), std::string::npos);
    EXPECT_EQ(p.Log().find("Executing Block"), std::string::npos);
    // The configuration is sound: its compiled files stay and replay.
    ASSERT_NE(p.tree.Read("pelmar.cti"), "") << c.args[0];
    EXPECT_TRUE(Contains(p.Run({}).out, "Reading Compiled Configuration"));
  }
  // A name no block has stays a warning.
  auto r = p.Run({"NOSUCHBLOCK"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "Commandline Parameter not found in Config : NOSUCHBLOCK"));
  // And the right invocation runs.
  r = p.Run({"SEND NETMAIL"});
  EXPECT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(p.Log(), "Executing Block : SEND"));
}

}  // namespace
}  // namespace pelmar
