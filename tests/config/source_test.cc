// Reading source files: statement lines, comments, end lines, unexpected
// data, includes and the end of the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/config/config_fixture.h"

namespace pelmar::testing {
namespace {

using Lines = std::vector<std::string>;

// Writes source texts to a scratch directory and checks what the reader makes of them. Start
// leaves the input at the first statement or end line; a test then takes the keyword and the
// parameters and calls NextLine, which reports words left over and moves on through directives,
// comments and included files. Failure and abort states stay set, so a test that needs another run
// after an error or after the end builds its own input, mostly with its own environment and
// services.
class Source : public ConfigTest {};

TEST_F(Source, CommentsBlankLinesAndDirectiveOnlyLinesYieldNoStatement) {
  Start(
      "; a comment line\n"
      "\n"
      "   \t\n"
      ";; also a comment\n"
      "  ;;indented too\n"
      "$CHECKTIME other.txt\n"
      "SCAN x ; remark\n"
      "LOGSTRING one;;two ;; three ; gone\n"
      "scan lower\n");
  EXPECT_EQ(Keyword(), "SCAN");
  // Blank lines count: the line number is the line as an editor shows it.
  EXPECT_EQ(input_.line_number(), 7);
  EXPECT_EQ(Upper(), "X");
  input_.NextLine();  // nothing left on the line: no error
  EXPECT_FALSE(services_.run_failed());
  EXPECT_EQ(Keyword(), "LOGSTRING");
  EXPECT_EQ(Rest(), "one;two ; three ");
  input_.NextLine();
  EXPECT_EQ(Keyword(), "SCAN");
  EXPECT_EQ(Upper(), "LOWER");
  input_.NextLine();
  EXPECT_TRUE(input_.configuration_complete());
  EXPECT_FALSE(services_.run_failed());
}

TEST_F(Source, ADirectiveMayPrecedeAStatementOnItsLine) {
  Start("$checktime a.txt $CHECKTIME b.txt KILL\n");
  // Each directive takes one word as its name, so the next word is read as the keyword.
  EXPECT_EQ(Keyword(), "KILL");
  EXPECT_EQ(input_.line_number(), 1);
}

TEST_F(Source, EndAndElseLines) {
  Start(
      "#END#\n"
      "#end# block\n"
      "#ELSE# select\n"
      "#ORIG# SELECT\n"
      "#END# SCAN\n"
      "#ENDX# BLOCK\n");
  // "#END#" alone does not close anything, and blocks every parameter read.
  EXPECT_TRUE(input_.end_seen());
  EXPECT_FALSE(input_.else_seen());
  EXPECT_EQ(Keyword(), "");
  EXPECT_EQ(Rest(), "<none>");
  // Starts as true so that the failing call is seen to clear it.
  bool else_flag = true;
  EXPECT_FALSE(input_.ExpectEnd(5, &else_flag));
  EXPECT_FALSE(else_flag);
  input_.NextLine();

  // The codes here are 5 for BLOCK and 13 for SELECT; case does not matter in the end line.
  ASSERT_TRUE(input_.ExpectEnd(5, &else_flag));
  EXPECT_FALSE(else_flag);
  input_.NextLine();
  ASSERT_TRUE(input_.ExpectEnd(13, &else_flag));
  EXPECT_TRUE(else_flag);
  input_.NextLine();
  ASSERT_TRUE(input_.ExpectEnd(13, &else_flag));
  // "#ORIG#" sets the flag just as "#ELSE#" does.
  EXPECT_TRUE(else_flag);
  input_.NextLine();
  // Another statement's keyword is consumed but does not close.
  EXPECT_FALSE(input_.ExpectEnd(5, &else_flag));
  input_.NextLine();
  EXPECT_FALSE(services_.run_failed());
  // Any other word beginning with "#" is a statement line (an unknown keyword).
  EXPECT_FALSE(input_.end_seen());
  EXPECT_EQ(input_.line_number(), 6);
  bool unused = false;
  EXPECT_FALSE(input_.ExpectEnd(5, &unused));
  EXPECT_EQ(Keyword(), "");
  // The failed keyword read did not consume the word, so it can still be read as text.
  EXPECT_EQ(Upper(), "#ENDX#");
}

TEST_F(Source, WordsLeftOnALineAreUnexpectedData) {
  Start("LOGSTRING " + std::string(100, 'w') + " more\n");
  EXPECT_EQ(Keyword(), "LOGSTRING");
  std::string text;
  // The read takes 79 of the 100 letters, which leaves 21 and the word "more" for the message.
  ASSERT_TRUE(input_.ReadText(&text, 79));
  input_.NextLine();
  EXPECT_TRUE(services_.run_failed());
  EXPECT_NE(
      env_.console.find("Unexptected Data : \"" + std::string(21, 'w') + " more\" at end of line"),
      std::string::npos)
      << env_.console;
  // The line stays where it was: the reading stops there.
  EXPECT_EQ(input_.line_number(), 1);
  EXPECT_FALSE(input_.configuration_complete());

  // At most 200 characters of the rest are shown.
  ConfigEnv env;
  Services services(env);
  ConfigInput input(services);
  dir_.Write("long.cfg", "KILL " + std::string(240, 'z') + "\n");
  ASSERT_TRUE(input.PushFileReader(dir_.Path("long.cfg")));
  input.NextLine();
  std::uint16_t code = 0;
  ASSERT_TRUE(input.ReadKeyword(AnyCode(), &code));
  input.NextLine();
  // The quotes on both sides pin the cut: exactly 200 of the 240 letters are shown.
  EXPECT_NE(env.console.find("\"" + std::string(200, 'z') + "\" at end of line"),
            std::string::npos);
}

TEST_F(Source, LineInput) {
  // No final line break; a 300-character line is 254 and 46.
  Start("KILL\r\nLOGSTRING " + std::string(290, 'a') + "\r\n\nMOVE");
  EXPECT_EQ(Keyword(), "KILL");
  input_.NextLine();
  EXPECT_EQ(Keyword(), "LOGSTRING");
  // "LOGSTRING " takes 10 of the 254 characters, which leaves 244 letters; the other 46 come as
  // the next line.
  EXPECT_EQ(Rest(), std::string(244, 'a'));
  input_.NextLine();
  EXPECT_EQ(input_.line_number(), 3);
  EXPECT_EQ(input_.current_line(), std::string(46, 'a'));
  EXPECT_EQ(Rest(), std::string(46, 'a'));
  input_.NextLine();
  EXPECT_EQ(Keyword(), "MOVE");
  EXPECT_EQ(input_.line_number(), 5);  // after an empty line
  input_.NextLine();
  EXPECT_TRUE(input_.configuration_complete());
}

TEST_F(Source, EndOfTheConfiguration) {
  BytesRecorder recorder;
  input_.set_recorder(&recorder);
  Start("KILL\n");
  EXPECT_TRUE(input_.file_reader_current());
  EXPECT_EQ(Keyword(), "KILL");
  input_.NextLine();
  EXPECT_TRUE(input_.configuration_complete());
  EXPECT_FALSE(input_.file_reader_current());
  // At the end a reader that is not a file takes over, and it answers with this name.
  EXPECT_EQ(input_.file_name(), "Dummy");
  EXPECT_EQ(recorder.ends, 1);
  EXPECT_EQ(input_.abort(), InputAbort::kNone);
  // From now on nothing is read.
  std::uint16_t code = 0;
  EXPECT_FALSE(input_.ReadKeyword(AnyCode(), &code));
  input_.NextLine();
  // A further NextLine must not close the compiled files a second time.
  EXPECT_EQ(recorder.ends, 1);

  // The compiled files cannot be closed: exit code 4.
  ConfigInput input(services_);
  BytesRecorder failing;
  // The source is read to its end without trouble; just the recorder's closing fails, and that
  // alone must set the abort state.
  failing.fail_end = true;
  input.set_recorder(&failing);
  ASSERT_TRUE(input.PushFileReader(dir_.Path("main.cfg")));
  input.NextLine();
  ASSERT_TRUE(input.ReadKeyword(AnyCode(), &code));
  input.NextLine();
  EXPECT_EQ(input.abort(), InputAbort::kReadError);
}

TEST_F(Source, ASourceThatCannotBeOpenedEndsTheRun) {
  EXPECT_FALSE(input_.PushFileReader(dir_.Path("missing.cfg")));
  EXPECT_EQ(input_.abort(), InputAbort::kReadError);
  EXPECT_NE(env_.console.find("File not Found : "), std::string::npos) << env_.console;
  EXPECT_NE(env_.console.find("Error During Initialization : Reading Configuration"),
            std::string::npos)
      << env_.console;
  EXPECT_FALSE(input_.file_reader_current());
  // With no source open, the calls must still return, and reading must give nothing.
  input_.NextLine();
  std::string text;
  EXPECT_FALSE(input_.ReadRest(&text));
}

TEST_F(Source, IncludesNestAndResumeWhereTheyLeftOff) {
  dir_.Write("inc/a.cfg", "$INCLUDE b.cfg\nBOUNCE\n");
  dir_.Write("inc/b.cfg", "FORWARD\n");
  // Set before Start, because Start already opens includes that stand ahead of the first
  // statement. The main source lies in cfg/, so the bare names below are found through this path
  // and not beside the file that includes them.
  input_.set_include_path(dir_.Path("inc/"));
  Start("KILL\n$include A.cfg\nMOVE\n$INCLUDE b.cfg\n", "cfg/main.cfg");
  EXPECT_EQ(Statements(), (Lines{"KILL@main.cfg:1", "FORWARD@b.cfg:1", "BOUNCE@a.cfg:2",
                                 "MOVE@main.cfg:3", "FORWARD@b.cfg:1"}));
  EXPECT_TRUE(input_.configuration_complete());
  EXPECT_FALSE(services_.run_failed()) << env_.console;
  EXPECT_EQ(input_.file_name(), "Dummy");
}

TEST_F(Source, IncludedNamesWithADirectoryAreTakenAsGiven) {
  dir_.Write("elsewhere/x.cfg", "EXEC x\n");
  Start("$INCLUDE " + dir_.Path("elsewhere/x.cfg") + "\nKILL\n");
  EXPECT_EQ(Statements(), (Lines{"EXEC@x.cfg:1", "KILL@main.cfg:2"}));
}

TEST_F(Source, IncludeResumesAtTheSavedOffsetBeyondTheReadBuffer) {
  // The source is far longer than one read buffer, so the position to come
  // back to lies inside buffered data.
  std::string source;
  Lines expected;
  for (int i = 1; i <= 3000; ++i) {
    // True for 500, 1500 and 2500, so there are three includes, with long stretches of buffered
    // lines between them. If reading resumed at the end of the buffer instead of after the
    // directive, the lines in between would be missing from the result.
    if (i % 1000 == 500) {
      source += "$INCLUDE part.cfg\n";
      expected.push_back("FORWARD@part.cfg:1");
      expected.push_back("BOUNCE@part.cfg:3");
    } else {
      source += "LOGSTRING line " + std::to_string(i) + "\n";
      expected.push_back("LOGSTRING@main.cfg:" + std::to_string(i));
    }
  }
  dir_.Write("part.cfg", "FORWARD\r\n\r\nBOUNCE");
  Start(source);
  EXPECT_EQ(Statements(), expected);
  EXPECT_TRUE(input_.configuration_complete());
}

TEST_F(Source, ManyEmptyIncludesInARow) {
  dir_.Write("empty.cfg", "");
  std::string source;
  // Each file ends before the next is opened, so the depth stays at one and the limit on nesting
  // must not apply. The number is large enough to show a reader that goes one call deeper for each
  // include.
  for (int i = 0; i < 20000; ++i) source += "$INCLUDE empty.cfg\n";
  Start(source + "KILL\n");
  EXPECT_EQ(Statements(), (Lines{"KILL@main.cfg:20001"}));
}

TEST_F(Source, IncludeErrors) {
  // A missing name is reported and reading goes on.
  Start("$INCLUDE\n$CHECKTIME\nKILL\n$INCLUDE part.cfg extra\n");
  EXPECT_NE(env_.console.find("Include Filename missing "), std::string::npos);
  EXPECT_NE(env_.console.find("CheckTime Filename missing "), std::string::npos);
  EXPECT_EQ(Keyword(), "KILL");
  // Writing it this late is enough: the file is opened when NextLine reaches the last line.
  dir_.Write("part.cfg", "MOVE\n");
  input_.NextLine();
  // Words after the included name are unexpected data.
  EXPECT_NE(env_.console.find("Unexptected Data : \"extra\" at end of line"), std::string::npos)
      << env_.console;
}

TEST_F(Source, AnIncludedFileThatCannotBeOpenedEndsTheRun) {
  Start("KILL\n$INCLUDE nothere.cfg\nMOVE\n");
  EXPECT_EQ(Keyword(), "KILL");
  input_.NextLine();
  EXPECT_EQ(input_.abort(), InputAbort::kReadError);
  // The message carries the upper-cased name, though the directive was written in lower case.
  EXPECT_NE(env_.console.find("NOTHERE.CFG"), std::string::npos) << env_.console;
  // Reading does not go on with MOVE: the missing include ends it.
  EXPECT_EQ(Keyword(), "");
  EXPECT_FALSE(input_.configuration_complete());
}

TEST_F(Source, IncludeCyclesAreRefusedNamingFileAndLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
    int statements;  // read before the cycle
    // Each "%" stands for the scratch directory, which is known at run time only.
    const char* message;
  };
  // In the second case MAIN.CFG must be recognized as main.cfg despite its case, and the line
  // reported is 3 because the empty line counts.
  const Case kCases[] = {
      {"itself",
       {{"main.cfg", "KILL\n$INCLUDE main.cfg\nMOVE\n"}},
       1,
       "Config Error in or before : %/main.cfg(2) : $INCLUDE %/main.cfg is already being read"},
      {"through another",
       {{"main.cfg", "KILL\n$INCLUDE a.cfg\n"}, {"a.cfg", "MOVE\r\n\r\n$INCLUDE MAIN.CFG\n"}},
       2,
       "Config Error in or before : %/a.cfg(3) : $INCLUDE %/main.cfg is already being read"},
  };
  for (const Case& c : kCases) {
    ConfigEnv env;
    Services services(env);
    ConfigInput input(services);
    input.set_include_path(dir_.path() + "/");
    for (const auto& [name, text] : c.files) dir_.Write(name, text);
    ASSERT_TRUE(input.PushFileReader(dir_.Path("main.cfg")));
    int statements = 0;
    // The bound of 10 ends the loop even if a cycle is not noticed; the count below then fails.
    for (input.NextLine(); !services.run_failed() && statements < 10; input.NextLine()) {
      std::uint16_t code = 0;
      if (!input.ReadKeyword(AnyCode(), &code)) break;
      ++statements;
    }
    EXPECT_EQ(statements, c.statements) << c.name;
    std::string message = c.message;
    // Each call replaces the first "%" still there, so two calls fill in both paths.
    message.replace(message.find('%'), 1, dir_.path());
    message.replace(message.find('%'), 1, dir_.path());
    EXPECT_NE(env.console.find(message), std::string::npos) << c.name << "\n" << env.console;
    EXPECT_TRUE(services.run_failed());
    EXPECT_FALSE(input.configuration_complete());
    EXPECT_TRUE(input.file_reader_current());  // the end-of-run check names this line
  }
}

TEST_F(Source, IncludeDepthIsLimited) {
  // A chain of distinct names deeper than any real configuration.
  for (int i = 0; i < 80; ++i)
    dir_.Write("d" + std::to_string(i) + ".cfg", "$INCLUDE d" + std::to_string(i + 1) + ".cfg\n");
  Start("$INCLUDE d0.cfg\n");
  EXPECT_TRUE(services_.run_failed());
  EXPECT_NE(env_.console.find("nested deeper than 64 files"), std::string::npos) << env_.console;
  EXPECT_FALSE(input_.configuration_complete());

  // A cycle through a name spelt another way is found one round later.
  ConfigEnv env;
  Services services(env);
  ConfigInput input(services);
  input.set_include_path(dir_.path() + "/");
  // The first include differs in spelling from the open file and is read; the second is the same
  // as the first, and there the cycle is found.
  dir_.Write("self.cfg", "$INCLUDE " + dir_.path() + "/./SELF.CFG\n");
  ASSERT_TRUE(input.PushFileReader(dir_.Path("self.cfg")));
  input.NextLine();
  EXPECT_NE(env.console.find("/./self.cfg is already being read (include cycle)"),
            std::string::npos)
      << env.console;
}

TEST_F(Source, GarbageNeverBreaksTheReader) {
  // Binary bytes, very long lines, a 0 in mid-file and a file cut short.
  std::string garbage;
  // A fixed seed gives the same bytes in each run, so a failure can be repeated. The product wraps
  // at 32 bits, and bits 16 to 23 are taken because the lowest bits of such a generator repeat
  // after a few steps.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 16));
  }
  const std::string kSources[] = {
      garbage,
      std::string(10000, 'K') + "\n" + std::string(10000, ' ') + "KILL\n",
      "KILL\n#END" + std::string(1, '\0') + "MOVE\n",
      "$INCLUDE",
      "#",
      "$",
      std::string(3000, ';'),
      "LOGSTRING %" + std::string(250, 'P'),
  };
  int n = 0;
  for (const std::string& text : kSources) {
    ConfigEnv env;
    Services services(env);
    ConfigInput input(services);
    input.set_include_path(dir_.path() + "/");
    std::string name = "g" + std::to_string(n++) + ".cfg";
    dir_.Write(name, text);
    ASSERT_TRUE(input.PushFileReader(dir_.Path(name)));
    int lines = 0;
    // A reader that stops moving forward is caught by the line bound, not by a hanging test.
    for (input.NextLine(); !input.configuration_complete() && lines < 100000; ++lines) {
      // An error stops the building (an end line with more words, for one).
      if (input.abort() != InputAbort::kNone || services.run_failed()) break;
      std::uint16_t code = 0;
      bool flag = false;
      input.ReadKeyword(AnyCode(), &code);
      input.ExpectEnd(5, &flag);
      std::string rest;
      // Empties a statement line, so that NextLine finds no unexpected data there and the loop
      // gets further into the text.
      input.ReadRest(&rest);
      EXPECT_LE(rest.size(), 255u);
      EXPECT_LE(input.current_line().size(), 254u);
      input.NextLine();
    }
    EXPECT_LT(lines, 100000) << name;
  }
}

}  // namespace
}  // namespace pelmar::testing
