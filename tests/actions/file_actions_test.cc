// The file statements run in-process on a scratch tree: what COPYFILE,
// MOVEFILE, APPENDFILE, KILLFILE and TOUCH do to the files, their log lines
// and the errorlevel they leave, and what becomes of names made from a
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/os_result.h"
#include "tests/support/fault_env.h"
#include "tests/support/fixture_tree.h"

namespace pelmar::testing {
namespace {

class FileStatements : public ::testing::Test {
 protected:
  FileStatements() : env_(PosixEnv()) {
    env_.SetVariable("TREE", t_.root());
    // Whatever goes wrong, nothing outside the tree is ever opened for
    // deletion or removed: these would fail rather than harm the machine.
    for (const char* path : {"/etc/passwd", "/etc"}) {
      env_.FailPath(EnvOp::kRemove, path, kErrAccessDenied);
      env_.FailPath(EnvOp::kOpen, path, kErrAccessDenied);
    }
  }

  // Runs the statements after the log and main address; the lines they log
  // (levels @ C ! M *), "level" + %ERRORLEVEL% lines included, without the
  // run's own (begin, configuration, warnings, errors of the run).
  std::vector<std::string> Run(const std::string& statements) {
    t_.Write("pelmar.cfg", "LOGFILE %TREE%/pelmar.log\nMAINADDRESS 2:240/12\n" + statements);
    t_.Remove("pelmar.log");
    result_ = t_.RunInProcess(env_, {"/F"});
    std::vector<std::string> lines;
    for (const LogEntry& e : t_.Log()) {
      if (std::string("@C!M*").find(e.level) == std::string::npos) continue;
      bool own = false;
      for (const char* head : {"Max :", "Configuration :", "Warning", "Error During Run"})
        own = own || e.text.rfind(head, 0) == 0;
      if (!own) lines.push_back(std::string(1, e.level) + " " + e.text);
    }
    return lines;
  }
  std::string P(const std::string& relative) { return t_.root() + "/" + relative; }

  Tree t_;
  FaultEnv env_;
  ProcessResult result_;
};

TEST_F(FileStatements, CopyFileWordsPatternsAndErrorlevels) {
  t_.Write("in/A.TXT", "a");
  t_.Write("in/B.TXT", "bb");
  t_.Write("in/C.DOC", "c");
  t_.MakeDir("out");
  t_.MakeDir("bak");
  std::vector<std::string> log =
      Run("COPYFILE %TREE%/in/*.TXT %TREE%/out\\\n"
          "LOGSTRING level %ERRORLEVEL%\n"
          "COPYFILE %TREE%/in/*.TXT %TREE%/bak/*.BAK\n"
          "COPYFILE %TREE%/in/A.TXT %TREE%/new\n"
          "COPYFILE %TREE%/in/A.TXT\n"
          "LOGSTRING level %ERRORLEVEL%\n"
          "COPYFILE a b c\n"
          "LOGSTRING level %ERRORLEVEL%\n"
          "COPYFILE %TREE%/in/*.XYZ %TREE%/out\n"
          "LOGSTRING level %ERRORLEVEL%\n");
  ASSERT_EQ(result_.exit_code, 0) << result_.console();
  std::string in = P("in/"), out = P("out/"), bak = P("bak/");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "@ Filing parameters : " + in + "*.TXT " + P("out\\"),
                     "C Copying file : " + in + "A.TXT -> " + out + "A.TXT",
                     "C Copying file : " + in + "B.TXT -> " + out + "B.TXT",
                     "M    level 0",
                     "@ Filing parameters : " + in + "*.TXT " + bak + "*.BAK",
                     "C Copying file : " + in + "A.TXT -> " + bak + "A.BAK",
                     "C Copying file : " + in + "B.TXT -> " + bak + "B.BAK",
                     "@ Filing parameters : " + in + "A.TXT " + P("new"),
                     "C Copying file : " + in + "A.TXT -> " + P("new"),
                     "@ Filing parameters : " + in + "A.TXT",
                     "! Parameter Missing in Filefunction : " + in + "A.TXT",
                     "M    level 3",
                     "@ Filing parameters : a b c",
                     "C Too much parameters Filefunction : a b c",
                     "M    level 3",
                     "@ Filing parameters : " + in + "*.XYZ " + P("out"),
                     "C No File found : " + in + "*.XYZ",
                     "M    level 2",
                 }));
  EXPECT_EQ(t_.Names("out"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(t_.Read("bak/B.BAK"), "bb");
  EXPECT_EQ(t_.Read("new"), "a");
}

// One copy that fails leaves errorlevel 1; the others are made.
TEST_F(FileStatements, OneFailedCopyOfThree) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) t_.Write(std::string("in/") + name, name);
  t_.MakeDir("out/B.TXT");  // a directory where the copy should go
  std::vector<std::string> log =
      Run("COPYFILE %TREE%/in/*.TXT %TREE%/out\nLOGSTRING level %ERRORLEVEL%\n");
  EXPECT_EQ(log.back(), "M    level 1");
  EXPECT_EQ(t_.Read("out/A.TXT"), "A.TXT");
  EXPECT_EQ(t_.Read("out/C.TXT"), "C.TXT");
  EXPECT_NE(result_.console().find(P("out/B.TXT")), std::string::npos) << result_.console();
}

// A directory as the source stands for all its files, hidden ones included,
// but not its directories.
TEST_F(FileStatements, MoveFileMovesEveryFileOfADirectory) {
  t_.Write("in/1.msg", "one");
  t_.Write("in/.hidden", "h");
  t_.MakeDir("in/sub");
  t_.MakeDir("out");
  std::vector<std::string> log =
      Run("MOVEFILE %TREE%/in/ %TREE%/out/\nLOGSTRING level %ERRORLEVEL%\n");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "@ Filing parameters : " + P("in/") + " " + P("out/"),
                     "C Moving file : " + P("in/.hidden") + " => " + P("out/.hidden"),
                     "C Moving file : " + P("in/1.msg") + " => " + P("out/1.msg"),
                     "M    level 0",
                 }));
  EXPECT_EQ(t_.Names("in"), std::vector<std::string>{"sub"});
  EXPECT_EQ(t_.Read("out/1.msg"), "one");
}

TEST_F(FileStatements, AppendFileAppendsWithoutALogLineOfItsOwn) {
  t_.Write("today.log", "new\n");
  t_.Write("all.log", "old\n");
  std::vector<std::string> log =
      Run("APPENDFILE %TREE%/today.log %TREE%/all.log\n"
          "APPENDFILE %TREE%/today.log %TREE%/fresh.log\n"
          "LOGSTRING level %ERRORLEVEL%\n");
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log.back(), "M    level 0");
  EXPECT_EQ(t_.Read("all.log"), "old\nnew\n");
  EXPECT_EQ(t_.Read("fresh.log"), "new\n");
  EXPECT_EQ(t_.Read("today.log"), "new\n");
}

// Plain files only: never a hidden file or a directory; a name that matches
// nothing is passed over quietly.
TEST_F(FileStatements, KillFileDeletesPlainFilesOfEachName) {
  t_.Write("in/a.tmp", "");
  t_.Write("in/B.TMP", "");
  t_.Write("in/.c.tmp", "");
  t_.Write("in/keep.txt", "");
  t_.MakeDir("in/d.tmp");
  std::vector<std::string> log =
      Run("KILLFILE %TREE%/none/*.tmp %TREE%/in/*.tmp\nLOGSTRING level %ERRORLEVEL%\n");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "@ File killing parameters : " + P("none/*.tmp") + " " + P("in/*.tmp"),
                     "C Killing file : " + P("in/B.TMP"),
                     "C Killing file : " + P("in/a.tmp"),
                     "M    level 0",
                 }));
  EXPECT_EQ(t_.Names("in"), (std::vector<std::string>{".c.tmp", "d.tmp", "keep.txt"}));
}

TEST_F(FileStatements, TouchMakesAMissingFileAndDatesAnExistingOne) {
  t_.Write("flags/old.flg", "x");
  t_.SetTime("flags/old.flg", 946684800);  // 2000
  std::vector<std::string> log = Run("TOUCH %TREE%/flags/new.flg\nTOUCH %TREE%/flags/OLD.FLG\n");
  EXPECT_EQ(log, (std::vector<std::string>{"@ Touching " + P("flags/new.flg"),
                                           "@ Touching " + P("flags/OLD.FLG")}));
  EXPECT_TRUE(t_.Exists("flags/new.flg"));
  EXPECT_EQ(t_.Read("flags/old.flg"), "x");
  FileInfo info;
  ASSERT_TRUE(PosixEnv().Stat(P("flags/old.flg"), &info).ok());
  EXPECT_GT(info.mtime, 946684800 + 86400);
}

// Names made with a message's text are literal and stay inside the
// directories the configuration names: here the INBOUND path list, the
// netmail area and the statement's own directory part.
TEST_F(FileStatements, NamesFromAMessageStayInsideConfiguredDirectories) {
  const std::vector<std::string> subjects = {
      "*",
      "a /etc/passwd",
      "../../etc/passwd",
      P("outside/victim"),
      P("inbound/*"),
      P("inbound/ok.tmp"),
      P("netmail/../inbound/too.tmp"),
      "../outside/victim",
      "sub/x.flg",
  };
  for (size_t i = 0; i < subjects.size(); ++i)
    t_.WriteMsg("netmail/" + std::to_string(i + 1) + ".msg", Netmail().Subject(subjects[i]));
  for (const char* name : {"inbound/ok.tmp", "inbound/too.tmp", "inbound/keep", "outside/victim",
                           "flags/sub/x.flg", "flags/outside/victim"})
    t_.Write(name, "x");
  std::vector<std::string> log =
      Run("FIDOAREA %TREE%/netmail NETMAIL\n"
          "DATA PATH INBOUND\n%TREE%/inbound\n#END# DATA\n"
          "BLOCK\n"
          "  SCAN NETMAIL\n"
          "    KILLFILE %SUBJECT%\n"
          "    KILLFILE %TREE%/flags/%SUBJECT%\n"
          "    LOGSTRING level %ERRORLEVEL%\n"
          "  #END# SCAN\n"
          "#END# BLOCK\n");
  ASSERT_EQ(result_.exit_code, 0) << result_.console();
  std::vector<std::string> refused, killed;
  const std::string kRefused = "! File name from a message refused : ";
  const std::string kKilling = "C Killing file : ";
  for (const std::string& line : log) {
    if (line.rfind(kRefused, 0) == 0) refused.push_back(line.substr(kRefused.size()));
    if (line.rfind(kKilling, 0) == 0) killed.push_back(line.substr(kKilling.size()));
  }
  EXPECT_EQ(killed, (std::vector<std::string>{P("inbound/ok.tmp"), P("flags/sub/x.flg")}));
  // A relative name lies in the current directory, which no statement names.
  EXPECT_EQ(refused, (std::vector<std::string>{
                         "*",
                         "a",
                         "/etc/passwd",
                         "/etc/passwd",
                         "../../etc/passwd",
                         P("flags/../../etc/passwd"),
                         P("outside/victim"),
                         P("netmail/../inbound/too.tmp"),  // a ".." of the mail, wherever it leads
                         P("flags/") + P("netmail/../inbound/too.tmp"),
                         "../outside/victim",
                         P("flags/../outside/victim"),
                         "sub/x.flg",
                     }));
  EXPECT_TRUE(t_.Exists("inbound/keep"));  // the mail's "*" is no wildcard
  EXPECT_TRUE(t_.Exists("inbound/too.tmp"));
  EXPECT_TRUE(t_.Exists("outside/victim"));
  EXPECT_TRUE(t_.Exists("flags/outside/victim"));
  EXPECT_FALSE(t_.Exists("inbound/ok.tmp"));
  EXPECT_FALSE(t_.Exists("flags/sub/x.flg"));
  EXPECT_EQ(env_.faults_injected(), 0);  // nothing outside was even tried
}

// The source and the destination of a transfer, and a TOUCH name, under the
// same rule; the configuration's own names and wildcards are not limited.
TEST_F(FileStatements, TransfersAndTouchWithNamesFromAMessage) {
  t_.WriteMsg("netmail/1.msg",
              Netmail().Subject(P("outside/secret")).ToName("node1").FromName("copy.txt"));
  t_.WriteMsg("netmail/2.msg",
              Netmail().Subject(P("inbound/report.txt")).ToName("../../x").FromName("../stolen"));
  t_.WriteMsg("netmail/3.msg", Netmail().Subject("../escape").ToName("a b").FromName("two words"));
  t_.Write("outside/secret", "s");
  t_.Write("inbound/report.txt", "r");
  t_.MakeDir("archive");
  t_.MakeDir("flags");
  std::vector<std::string> log =
      Run("FIDOAREA %TREE%/netmail NETMAIL\n"
          "DATA FILEAREAS FILES\n%TREE%/inbound REPORTS\n#END# DATA\n"
          "BLOCK\n"
          "  SCAN NETMAIL\n"
          "    COPYFILE %SUBJECT% %TREE%/archive\n"
          "    LOGSTRING level %ERRORLEVEL%\n"
          "    COPYFILE %TREE%/inbound/report.txt %TREE%/archive/%FROMNAME%\n"
          "    TOUCH %TREE%/flags/%TONAME%.flg\n"
          "  #END# SCAN\n"
          "#END# BLOCK\n");
  ASSERT_EQ(result_.exit_code, 0) << result_.console();
  std::vector<std::string> wanted = {
      "! File name from a message refused : " + P("outside/secret"),
      "M    level 1",
      "C Copying file : " + P("inbound/report.txt") + " -> " + P("archive/copy.txt"),
      "@ Touching " + P("flags/node1.flg"),
      "C Copying file : " + P("inbound/report.txt") + " -> " + P("archive/report.txt"),
      "M    level 0",
      "! File name from a message refused : " + P("archive/../stolen"),
      "! File name from a message refused : " + P("flags/../../x.flg"),
      "! File name from a message refused : ../escape",
      "M    level 1",
      "C Too much parameters Filefunction : " + P("inbound/report.txt") + " " +
          P("archive/two words"),
      "@ Touching " + P("flags/a b.flg"),
  };
  std::vector<std::string> seen;
  for (const std::string& line : log)
    if (line[0] != '@' || line.rfind("@ Touching", 0) == 0) seen.push_back(line);
  EXPECT_EQ(seen, wanted);
  EXPECT_EQ(t_.Names("archive"), (std::vector<std::string>{"copy.txt", "report.txt"}));
  EXPECT_EQ(t_.Names("flags"), (std::vector<std::string>{"a b.flg", "node1.flg"}));
  EXPECT_FALSE(t_.Exists("stolen"));
}

}  // namespace
}  // namespace pelmar::testing
