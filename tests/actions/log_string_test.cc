// LOGSTRING and WRITESTRING run in-process: the expanded text in the log and
// in the file, and the user variables that VARIABLE and SETVARIABLE keep.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/in_process.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;

std::string Head(const InProcess& p) {
  return "LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12 fidonet\n";
}

TEST(LogString, LogsThreeBlanksAndTheExpandedText) {
  InProcess p;
  // GREETING holds references of its own, so logging it needs a nested expansion; the doubled
  // percent sign comes out as one. %LINECOUNT% is 0 here, as no message is being processed.
  p.Config(Head(p) +
           "VARIABLE GREETING Hello from %SYSTEM%@%TODOMAIN%\n"
           "LOGSTRING %GREETING%, %PROGRAM% says 100%%\n"
           "LOGSTRING\n"
           "BLOCK\n"
           "  LOGSTRING %UPPER[in a block]% %LINECOUNT%\n"
           "#END# BLOCK\n");
  auto r = p.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  std::string log = p.Log();
  EXPECT_TRUE(Contains(log, "   Hello from 2:240/12@fidonet, Pelmar 1.3/G5 says 100%\n"));
  EXPECT_TRUE(Contains(log, "   IN A BLOCK 0\n"));
  // Level M, and nothing for a LOGSTRING without text.
  size_t at = log.find("   Hello from");
  ASSERT_NE(at, std::string::npos);
  // The level is the first character of a log line. If the match were on the log's first line,
  // rfind would give npos, and adding 1 wraps to index 0, still the line start.
  EXPECT_EQ(log[log.rfind('\n', at) + 1], 'M');
  int lines = 0;
  // Two level M lines are the greeting and the block's text; a line for the bare LOGSTRING would
  // make three.
  for (size_t i = log.find("\nM "); i != std::string::npos; i = log.find("\nM ", i + 1)) ++lines;
  EXPECT_EQ(lines, 2) << log;
}

TEST(WriteString, AppendsLinesWithCrLfKeepingTheFileNameAsWritten) {
  InProcess p;
  p.tree.Write("Notes.Txt", "no line end");
  // The old text has no line end, so one is put in before the new line. Without text WRITESTRING
  // writes an empty line, and SUBSTR takes first and last positions counted from 1: 2 to 4 of
  // ABCDEF is BCD.
  p.Config(Head(p) + "WRITESTRING " + p.tree.Path("Notes.Txt") + " first %EVAL[6,*,7]%\n" +
           "WRITESTRING " + p.tree.Path("New.Txt") + "\n" + "WRITESTRING " +
           p.tree.Path("New.Txt") + " %SUBSTR[ABCDEF,2,4]%\n");
  auto r = p.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(p.tree.Read("Notes.Txt"), "no line end\r\nfirst 42\r\n");
  EXPECT_EQ(p.tree.Read("New.Txt"), "\r\nBCD\r\n");
  // The file now ends in CR LF, so the second run adds its line and no extra line end.
  r = p.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(p.tree.Read("Notes.Txt"), "no line end\r\nfirst 42\r\nfirst 42\r\n");
}

TEST(WriteString, AFileThatCannotBeWrittenIsReported) {
  InProcess p;
  p.Config(Head(p) + "WRITESTRING " + p.tree.Path("missing/dir/out.txt") + " text\n");
  auto r = p.Run({});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.console, p.tree.Path("missing/dir/out.txt")));
}

// COUNT goes 1, 1+1=2, then 2*10=20 in the second block, so values outlive the block that set
// them. TEXT starts empty, becomes [] and is emptied again by a SETVARIABLE without text.
TEST(Variables, SetVariableStoresTheExpansionForLaterStatements) {
  InProcess p;
  p.Config(Head(p) +
           "VARIABLE COUNT 1\n"
           "VARIABLE TEXT\n"
           "BLOCK\n"
           "  SETVARIABLE COUNT %EVAL[%COUNT%,+,1]%\n"
           "  SETVARIABLE TEXT [%TEXT%]\n"
           "  LOGSTRING count %COUNT% text %TEXT%\n"
           "  SETVARIABLE TEXT\n"
           "  LOGSTRING empty [%TEXT%]\n"
           "#END# BLOCK\n"
           "BLOCK AGAIN\n"
           "  SETVARIABLE COUNT %EVAL[%COUNT%,*,10]%\n"
           "  LOGSTRING again %COUNT%\n"
           "#END# BLOCK\n");
  auto r = p.Run({"AGAIN"});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  std::string log = p.Log();
  EXPECT_TRUE(Contains(log, "   count 2 text []\n"));
  EXPECT_TRUE(Contains(log, "   empty []\n"));
  EXPECT_TRUE(Contains(log, "   again 20\n"));
}

// Order counts: LATER is refused although a VARIABLE line further down defines it.
TEST(Variables, SetVariableNeedsAVariableDefinedBefore) {
  struct {
    const char* statement;
    const char* console;
  } cases[] = {
      {"SETVARIABLE\n", "DataName Missing on Statement :  Data Reference"},
      {"SETVARIABLE LATER x\nVARIABLE LATER\n", "Data Not Defined : LATER"},
      {"SETVARIABLE NONE x\n", "Data Not Defined : NONE"},
      {"VARIABLE\n", "DataName Missing on Statement :  Data Reference"},
  };
  for (const auto& c : cases) {
    InProcess p;
    p.Config(Head(p) + c.statement);
    auto r = p.Run({});
    EXPECT_NE(r.exit_code, 0) << c.statement;
    EXPECT_TRUE(Contains(r.console, c.console)) << c.statement;
  }
}

// Each pass over GROW adds one x and leaves a new reference, so 20 passes give 20 x and a literal
// %GROW%; SELF only yields itself. The run still succeeds.
TEST(Variables, ASelfReferencingVariableStopsAtTheDepthLimit) {
  InProcess p;
  p.Config(Head(p) + "VARIABLE SELF %SELF%\nVARIABLE GROW x%GROW%\nLOGSTRING %SELF% %GROW%\n");
  auto r = p.Run({});
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_TRUE(Contains(p.Log(), "   %SELF% " + std::string(20, 'x') + "%GROW%\n"));
}

}  // namespace
}  // namespace pelmar
