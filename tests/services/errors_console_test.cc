// The error table, the error reporter and the console's separator and
// status line.
#include <gtest/gtest.h>

#include <string>

#include "services/services.h"
#include "tests/services/services_fixture.h"

namespace pelmar::testing {
namespace {

// Whole strings are compared, trailing blank included, because the reporter puts its detail
// straight behind this text: code 999 gives "Unknown Error : 999 " and, with "detail", the line
// "Unknown Error : 999 detail". Codes without an entry, 0 and the gap at 14 among them, carry
// their own number in the text.
TEST(ErrorText, TableAndUnknownCodes) {
  struct Case {
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {1, "Invalid Function Number : "},
      {2, "File not Found : "},
      {17, "Cannot_Rename_Across Drives : "},  // the table's spelling is kept
      {32, "Sharing violation : "},
      {132, "Error in SEEK "},
      {327, "Message Header hort - Deleting "},
      {367, "No Temporary Filename available : "},
      {601, "MCB Error  : "},  // two blanks
      {2004, "Warning No Nodelist : "},
      {999, "Unknown Error : 999 "},
      {0, "Unknown Error : 0 "},
      {14, "Unknown Error : 14 "},  // a gap in the table
  };
  for (const Case& c : kCases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// ShowError only displays: it must work with no log open, and unlike ReportError it leaves the
// run's failure flag alone.
TEST_F(ServicesTest, ShowErrorBeforeAnyLogWritesTheConsoleOnly) {
  services().ShowError(999, "detail");
  EXPECT_EQ(console(), "\nUnknown Error : 999 detail\n");
  EXPECT_FALSE(services().run_failed());
}

// The console form has a line break before the text, the log form has the level, the time and two
// blanks instead.
TEST_F(ServicesTest, ReportErrorSetsTheFlagAndLogsWithLevelBang) {
  ASSERT_TRUE(log().OpenLog(P("run.log"), BeginText(), "", false));
  services().ReportError(2, "/fido/netmail/1.msg");
  EXPECT_TRUE(services().run_failed());
  EXPECT_EQ(console(), "\nFile not Found : /fido/netmail/1.msg\n");
  EXPECT_EQ(env_.stderr_text(), console());  // errors are for standard error only
  EXPECT_EQ(env_.stdout_text(), "");
  log().CloseLog();
  EXPECT_EQ(dir_.Read("run.log"), "! 14:05:09  File not Found : /fido/netmail/1.msg\n");
}

// Both forms are 79 characters wide. In UTF-8 each character takes three bytes, so the expected
// line is 237 bytes plus the line break.
TEST_F(ServicesTest, SeparatorLineFollowsTheLocale) {
  services().console().SeparatorLine();
  std::string utf8;
  for (int i = 0; i < 79; ++i) utf8 += "\xE2\x95\x90";
  EXPECT_EQ(console(), utf8 + "\n");

  env_.ClearConsole();
  env_.CaptureConsole(false, /*utf8=*/false);
  services().console().SeparatorLine();
  EXPECT_EQ(console(), std::string(79, '=') + "\n");
}

TEST_F(ServicesTest, StatusLineIsAPlainLineWithoutATerminal) {
  services().console().ShowStatus(" 1 Waiting for locked file x", 2000);
  EXPECT_EQ(console(), " 1 Waiting for locked file x\n");
  EXPECT_EQ(env_.slept_ms(), 2000u);
}

// What a scan shows of three messages, the second of which is moved, with
// the dots of a compile and a warning, on a terminal or not and quiet or not.
TEST(Console, ProgressIsForATerminalAndQuietModeKeepsOnlyErrors) {
  // Each counter on a terminal is eight characters wide, so eight backspaces put the next number
  // over the last one.
  const std::string back(8, '\b');
  // " Moving" is seven characters: step back over it, blank it, and step back again so that the
  // cursor stands right behind the number.
  const std::string moving_erased =
      std::string(7, '\b') + std::string(7, ' ') + std::string(7, '\b');
  struct Case {
    bool terminal;
    bool quiet;
    std::string out;
  };
  const Case kCases[] = {
      {true, false,
       "Scanning A :\n" + back + "       1" + back + "       2 Moving" + moving_erased + back +
           "       3."},
      // One line for the message something was done to, nothing for the others.
      {false, false, "Scanning A :\n\n       2 Moving"},
      {true, true, ""},
      {false, true, ""},
  };
  for (const Case& c : kCases) {
    FaultEnv env(PosixEnv());
    env.CaptureConsole(c.terminal, false);
    Services services(env);
    Console& console = services.console();
    console.set_quiet(c.quiet);
    console.Line("Scanning A :");
    console.Counter("       1");
    console.Counter("       2");
    console.ShowProgress(" Moving");
    console.EraseProgress();
    console.Counter("       3");
    console.DropCounter();
    console.Tick(".");
    // The expected standard error text is the same for the four rows, so neither quiet mode nor a
    // missing terminal may swallow or alter an error.
    services.ShowError(kWarnBlockNotFound, "X");
    EXPECT_EQ(env.stdout_text(), c.out) << c.terminal << c.quiet;
    EXPECT_EQ(env.stderr_text(), "\nCommandline Parameter not found in Config : X\n");
  }
}

// Quiet mode drops the status text but not the pause, since a retry without it would run through
// its tries at once.
TEST(Console, QuietModeStillWaitsForALockedFile) {
  FaultEnv env(PosixEnv());
  env.CaptureConsole(true, false);
  env.set_skip_sleep(true);
  Console console(env);
  console.set_quiet(true);
  console.ShowStatus("Waiting", 500);
  EXPECT_EQ(env.console_text(), "");
  EXPECT_EQ(env.slept_ms(), 500u);
}

class TerminalTest : public ServicesTest {
 protected:
  TerminalTest() : ServicesTest(/*terminal=*/true) {}
};

// The text is drawn at row 1, column 10 and, after a single sleep, erased from there to the end of
// the line. Saving and restoring the cursor around both steps keeps the scan's own output where it
// was.
TEST_F(TerminalTest, StatusLineUsesTheAnsiSequencesAndWaitsBetween) {
  services().console().ShowStatus("Hello", 1999);
  EXPECT_EQ(console(),
            "\x1B[s\x1B[1;10H\x1B[41;33;5;1mHello\x1B[u"
            "\x1B[s\x1B[0m\x1B[1;10H\x1B[K\x1B[u");
  EXPECT_EQ(env_.sleeps(), 1);
  EXPECT_EQ(env_.slept_ms(), 1999u);
}

}  // namespace
}  // namespace pelmar::testing
