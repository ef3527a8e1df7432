// The file attach statements run in-process over a *.MSG area on a scratch
// tree: what FATTACH and CHECKPATH make of a subject (limits, the split at
// 70 and 71 characters, the sender's wildcards), what the copy, move,
// truncate and file-area statements do to the files, and which names of a
// message from elsewhere they refuse.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os_result.h"
#include "tests/support/fault_env.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

constexpr std::uint16_t kAttach = attr::kPrivate | attr::kFile | attr::kLocal;

class AttachStatements : public ::testing::Test {
 protected:
  AttachStatements() : env_(PosixEnv()) {
    env_.SetVariable("TREE", t_.root());
    for (const char* path : {"/etc/passwd", "/etc"}) {
      env_.FailPath(EnvOp::kRemove, path, kErrAccessDenied);
      env_.FailPath(EnvOp::kOpen, path, kErrAccessDenied);
    }
    t_.MakeDir("netmail");
  }

  // Runs `statements` inside a scan of NETMAIL (a FIDOAREA) after `head`;
  // the log lines of the levels the statements use, as "L text".
  std::vector<std::string> Scan(const std::string& head, const std::string& statements) {
    t_.Write("pelmar.cfg", "LOGFILE %TREE%/pelmar.log\nMAINADDRESS 2:240/12\n" + head +
                               "FIDOAREA %TREE%/netmail NETMAIL\nBLOCK\n  SCAN NETMAIL\n" +
                               statements + "  #END# SCAN\n#END# BLOCK\n");
    t_.Remove("pelmar.log");
    result_ = t_.RunInProcess(env_, {"/F"});
    EXPECT_EQ(result_.exit_code, 0) << result_.console();
    std::vector<std::string> lines;
    for (const LogEntry& e : t_.Log())
      if (std::string("&/|!M").find(e.level) != std::string::npos &&
          e.text.rfind("Warning", 0) != 0)
        lines.push_back(std::string(1, e.level) + " " + e.text);
    return lines;
  }
  void Attach(int number, const std::string& subject, std::uint16_t attributes = kAttach) {
    t_.WriteMsg("netmail/" + std::to_string(number) + ".msg",
                Netmail().From("2:240/5").To("2:240/12").Subject(subject).Attributes(attributes));
  }
  std::map<std::uint32_t, MsgFile> Netmails() { return t_.ReadMsgs("netmail"); }
  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const auto& [n, m] : Netmails()) subjects.push_back(m.header.subject);
    return subjects;
  }
  std::string P(const std::string& relative) { return t_.root() + "/" + relative; }
  // A file name that makes P(dir) + name exactly `length` characters long.
  std::string NameOfLength(const std::string& dir, size_t length, char letter) {
    size_t base = P(dir).size() + 4;  // ".ZIP"
    if (length <= base) ADD_FAILURE() << "scratch path too long for the test";
    return std::string(length - base, letter) + ".ZIP";
  }

  Tree t_;
  FaultEnv env_;
  ProcessResult result_;
};

// Five files match, the count stops at two: the message is replaced by one
// naming the two paths; the next run finds nothing left to change.
TEST_F(AttachStatements, FAttachCountTwoOfFiveMatches) {
  for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"})
    t_.Write(std::string("f/") + name, "zip");
  t_.Write("f/NOTE.TXT", "txt");
  Attach(1, "*.ZIP", attr::kPrivate | attr::kLocal);
  const std::string head = "DATA PATH FILES\n%TREE%/f\n#END# DATA\n";
  const std::string body = "    FATTACH 2 FILES\n    #END# FATTACH\n";
  std::vector<std::string> log = Scan(head, body);
  const std::string subject = P("f/A.ZIP") + " " + P("f/B.ZIP");
  EXPECT_EQ(log, (std::vector<std::string>{"/    Fattach changing attach ", "/    Old : *.ZIP",
                                           "/    New : " + subject}))
      << result_.console();
  std::map<std::uint32_t, MsgFile> mail = Netmails();
  ASSERT_EQ(mail.size(), 1u);
  const MsgFile& m = mail.begin()->second;
  EXPECT_EQ(mail.begin()->first, 2u);
  EXPECT_EQ(m.header.subject, subject);
  EXPECT_EQ(m.header.attributes & (attr::kFile | attr::kKillSent), attr::kFile | attr::kKillSent);

  Scan(head, body);
  EXPECT_EQ(Netmails().begin()->first, 2u);
  EXPECT_EQ(Subjects(), std::vector<std::string>{subject});
}

// The size limit: the file that passes it is still taken. An ALIAS stands for
// the files its value names; a word no list knows leaves the message alone.
TEST_F(AttachStatements, FAttachSizeLimitAliasAndNothingFound) {
  t_.Write("f/A.ZIP", std::string(100, 'a'));
  t_.Write("f/B.ZIP", std::string(100, 'b'));
  t_.Write("f/C.ZIP", std::string(100, 'c'));
  t_.Write("n/NODELIST.Z52", "list");
  Attach(1, "*.ZIP");
  Attach(2, "nodelist");
  Attach(3, "UNKNOWN.ZIP");
  Scan(
      "DATA PATH FILES\n%TREE%/f\n#END# DATA\n"
      "DATA ALIAS MAGIC\nNODELIST %TREE%/n/NODELIST.*\n#END# DATA\n",
      "    FATTACH 65535 150 FILES MAGIC\n    #END# FATTACH\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"UNKNOWN.ZIP", P("f/A.ZIP") + " " + P("f/B.ZIP"),
                                                  P("n/NODELIST.Z52")}));
}

// Entries are collected up to 70 characters (FATTACH) or 71 (CHECKPATH);
// what would pass the limit goes into a new attach message on which the
// body runs, the last part stays with the message.
TEST_F(AttachStatements, SplitAtSeventyAndSeventyOne) {
  struct Case {
    std::string statement;
    size_t total;  // of the two paths with the blank between them
    std::vector<size_t> parts;
  };
  for (const Case& c : std::vector<Case>{{"FATTACH FILES", 70, {2}},
                                         {"FATTACH FILES", 71, {1, 1}},
                                         {"CHECKPATH FILES", 71, {2}},
                                         {"CHECKPATH FILES", 72, {1, 1}}}) {
    SCOPED_TRACE(c.statement + " " + std::to_string(c.total));
    for (const std::string& name : t_.Names("netmail")) t_.Remove("netmail/" + name);
    for (const std::string& name : t_.Names("f")) t_.Remove("f/" + name);
    const size_t first = (c.total - 1) / 2, second = c.total - 1 - first;
    std::string a = NameOfLength("f/", first, 'A'), b = NameOfLength("f/", second, 'B');
    t_.Write("f/" + a, "a");
    t_.Write("f/" + b, "b");
    Attach(1, a + " " + b);
    const bool fattach = c.statement[0] == 'F';
    std::vector<std::string> log =
        Scan("DATA PATH FILES\n%TREE%/f\n#END# DATA\n",
             "    " + c.statement + "\n" + "      LOGSTRING body %SUBJECT%\n" + "    #END# " +
                 c.statement.substr(0, c.statement.find(' ')) + "\n");
    std::vector<std::string> subjects = Subjects();
    std::vector<std::string> body;
    for (const std::string& line : log)
      if (line.rfind("M    body ", 0) == 0) body.push_back(line.substr(10));
    const std::string both = P("f/" + a) + " " + P("f/" + b);
    if (c.parts.size() == 1) {
      EXPECT_EQ(subjects, std::vector<std::string>{both});
      EXPECT_EQ(body, (fattach ? std::vector<std::string>{both} : std::vector<std::string>{}));
      continue;
    }
    // The message sent off holds the first path (and ran through the body);
    // the message itself keeps the second.
    const std::string first_path = P("f/" + a), second_path = P("f/" + b);
    EXPECT_EQ(subjects, (fattach ? std::vector<std::string>{first_path, second_path}
                                 : std::vector<std::string>{second_path, first_path}))
        << ::testing::PrintToString(log);
    EXPECT_EQ(body, (fattach ? std::vector<std::string>{first_path, second_path}
                             : std::vector<std::string>{first_path}));
    EXPECT_EQ(log.front(), fattach ? "|    Fattach creating new attach "
                                   : "|    Checkpath creating new attach ");
    // Sent off with FILE and KILLSENT; CHECKPATH's own message keeps its flags.
    for (const auto& [n, m] : Netmails()) {
      if (fattach || n == 2) {
        EXPECT_EQ(m.header.attributes & (attr::kFile | attr::kKillSent),
                  attr::kFile | attr::kKillSent);
      }
    }
  }
}

// The sender's "*" and "?" are never searched for: they become "&" and "#"
// first. A word with a directory that names an existing file stays.
TEST_F(AttachStatements, CheckPathReplacesWildcardsBeforeTheLookup) {
  t_.Write("f/A.ZIP", "a");
  t_.Write("f/X.ZIP", "x");
  t_.Write("g/Y.ZIP", "y");
  Attach(1, "*.ZIP");
  Attach(2, "X.ZIP A?.ZIP " + P("g/Y.ZIP"));
  std::vector<std::string> log =
      Scan("DATA PATH FILES\n%TREE%/f\n#END# DATA\n", "    CHECKPATH FILES\n    #END# CHECKPATH\n");
  EXPECT_EQ(Subjects(),
            (std::vector<std::string>{"*.ZIP", P("f/X.ZIP") + " A#.ZIP " + P("g/Y.ZIP")}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "/    Checkpath Subject changed ",
                     "/    Old : X.ZIP A#.ZIP " + P("g/Y.ZIP"),
                     "/    New : " + P("f/X.ZIP") + " A#.ZIP " + P("g/Y.ZIP"),
                 }));
}

// In Binkley mode a "^" or "#" is taken off for the lookup, sets KFS or TFS,
// and every word gets the message's prefix back.
TEST_F(AttachStatements, CheckPathBinkleyPrefixes) {
  t_.Write("f/A.ZIP", "a");
  t_.Write("f/B.ZIP", "b");
  Attach(1, "^A.ZIP B.ZIP");
  Scan("BINKLEY YES\nDATA PATH FILES\n%TREE%/f\n#END# DATA\n",
       "    CHECKPATH FILES\n    #END# CHECKPATH\n");
  EXPECT_EQ(Subjects(), std::vector<std::string>{"^" + P("f/A.ZIP") + " ^" + P("f/B.ZIP")});
}

// Binkley mode: a "^" word is copied, its source deleted once the copy is
// safe, and the subject names "^" and the copy; "#" truncates the source. A
// taken name is varied in the extension (COPYATTACH) or in the name (the
// TICK forms, which keep the extension).
TEST_F(AttachStatements, CopyAndMoveFormsWithPrefixesAndTakenNames) {
  t_.Write("f/A.ZIP", "aaa");
  t_.Write("f/B.ZIP", "bbb");
  t_.Write("f/C.ZIP", "ccc");
  t_.Write("f/EMPTY.ZIP", "");
  t_.Write("out/C.ZIP", "old");
  t_.Write("tick/C.ZIP", "old");
  Attach(1, "^" + P("f/A.ZIP") + " #" + P("f/B.ZIP"));
  Attach(2, P("f/C.ZIP") + " " + P("f/EMPTY.ZIP"));
  std::vector<std::string> log =
      Scan("BINKLEY YES\nDATA PATH FILES\n%TREE%/f\n#END# DATA\n", "    COPYATTACH %TREE%/out\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"^" + P("out/A.ZIP") + " #" + P("out/B.ZIP"),
                                                  P("out/C.ZI0") + " " + P("out/EMPTY.ZIP")}));
  EXPECT_FALSE(t_.Exists("f/A.ZIP"));
  EXPECT_EQ(t_.Read("f/B.ZIP"), "");
  EXPECT_TRUE(t_.Exists("f/B.ZIP"));
  EXPECT_EQ(t_.Read("f/C.ZIP"), "ccc");
  EXPECT_EQ(t_.Read("out/A.ZIP"), "aaa");
  EXPECT_EQ(t_.Read("out/B.ZIP"), "bbb");
  EXPECT_EQ(t_.Read("out/C.ZI0"), "ccc");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "&    Copy/Move_Attach/Tick : " + P("f/A.ZIP") + " to",
                     "&    " + P("out/A.ZIP"),
                     "&    " + P("f/A.ZIP") + " deleted ",
                     "&    Copy/Move_Attach/Tick : " + P("f/B.ZIP") + " to",
                     "&    " + P("out/B.ZIP"),
                     "&    " + P("f/B.ZIP") + " truncated ",
                     "&    Copy/Move_Attach/Tick : " + P("f/C.ZIP") + " to",
                     "&    " + P("out/C.ZI0"),
                     "&    Copy/Move_Attach/Tick : " + P("f/EMPTY.ZIP") + " not found",
                 }));

  t_.Remove("netmail/1.msg");
  t_.Remove("netmail/2.msg");
  t_.Write("f/C.ZIP", "ccc");
  Attach(1, P("f/C.ZIP"));
  Scan("DATA PATH FILES\n%TREE%/f\n#END# DATA\n", "    MOVETICK %TREE%/tick\n");
  EXPECT_EQ(Subjects(), std::vector<std::string>{P("tick/C0.ZIP")});
  EXPECT_FALSE(t_.Exists("f/C.ZIP"));
  EXPECT_EQ(t_.Read("tick/C0.ZIP"), "ccc");
  EXPECT_EQ(t_.Read("tick/C.ZIP"), "old");
}

// With TFS every named file is cut to 0 bytes and kept; with KFS deleted.
// Without either nothing happens.
TEST_F(AttachStatements, DelTruncAttach) {
  t_.Write("f/A.ZIP", "a");
  t_.Write("f/B.ZIP", "b");
  t_.Write("f/C.ZIP", "c");
  t_.Write("f/D.ZIP", "d");
  t_.WriteMsg(
      "netmail/1.msg",
      Netmail().Subject(P("f/A.ZIP") + " " + P("f/B.ZIP")).Attributes(kAttach).Kludge("FLAGS TFS"));
  t_.WriteMsg("netmail/2.msg",
              Netmail().Subject(P("f/MISSING.ZIP")).Attributes(kAttach).Kludge("FLAGS TFS"));
  t_.WriteMsg("netmail/3.msg",
              Netmail().Subject(P("f/C.ZIP")).Attributes(kAttach).Kludge("FLAGS KFS"));
  Attach(4, P("f/D.ZIP"));
  std::vector<std::string> log =
      Scan("DATA PATH FILES\n%TREE%/f\n#END# DATA\n", "    DELTRUNCATTACH\n");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "&    " + P("f/A.ZIP") + " truncated ",
                     "&    " + P("f/B.ZIP") + " truncated ",
                     "&    DelTruncAttach : " + P("f/MISSING.ZIP") + " not found",
                     "&    " + P("f/C.ZIP") + " deleted ",
                 }));
  EXPECT_TRUE(t_.Exists("f/A.ZIP"));
  EXPECT_EQ(t_.Read("f/A.ZIP"), "");
  EXPECT_EQ(t_.Read("f/B.ZIP"), "");
  EXPECT_FALSE(t_.Exists("f/C.ZIP"));
  EXPECT_EQ(t_.Read("f/D.ZIP"), "d");
}

// A taken name: the extension's last letter becomes 1, then 2 ... 9; when
// all are taken the file stays. Short extensions are padded with "_". The
// description line starts the description in column 14.
TEST_F(AttachStatements, FileMoveExtensionsAndDescription) {
  struct Case {
    std::string file;
    std::vector<std::string> taken;
    std::string stored;  // "" when it stays
  };
  const std::vector<Case> cases = {
      {"NODELIST.Z52", {}, "NODELIST.Z52"},
      {"NODELIST.Z53", {"NODELIST.Z53"}, "NODELIST.Z51"},
      {"NODELIST.Z54", {"NODELIST.Z54", "NODELIST.Z51", "NODELIST.Z52"}, "NODELIST.Z53"},
      {"ALL.ZIP",
       {"ALL.ZIP", "ALL.ZI1", "ALL.ZI2", "ALL.ZI3", "ALL.ZI4", "ALL.ZI5", "ALL.ZI6", "ALL.ZI7",
        "ALL.ZI8", "ALL.ZI9"},
       ""},
      {"TWO.AB", {"TWO.AB"}, "TWO.AB1"},
      {"ONE.A", {"ONE.A"}, "ONE.A_1"},
      {"NONE", {"NONE"}, "NONE.__1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const std::string& name : t_.Names("netmail")) t_.Remove("netmail/" + name);
    t_.Remove("files/files.bbs");
    for (const std::string& name : t_.Names("files")) t_.Remove("files/" + name);
    t_.MakeDir("files");
    for (const std::string& name : c.taken) t_.Write("files/" + name, "old");
    t_.Write("in/" + c.file, "new");
    Attach(1, P("in/" + c.file));
    std::vector<std::string> log =
        Scan("DATA FILEAREAS AREAS\n%TREE%/other OTHER\n%TREE%/files NODE*\n#END# DATA\n",
             "    FILEMOVE AREAS\n    NODELIST\n    Weekly from %FROM%\n    #END# FILEMOVE\n");
    if (c.stored.empty()) {
      EXPECT_EQ(t_.Read("in/" + c.file), "new");
      EXPECT_EQ(log.back(), "&    already exists : " + P("files/ALL.ZI9"));
      EXPECT_FALSE(t_.Exists("files/files.bbs"));
      continue;
    }
    EXPECT_FALSE(t_.Exists("in/" + c.file));
    EXPECT_EQ(t_.Read("files/" + c.stored), "new");
    std::string line = c.stored +
                       std::string(c.stored.size() < 13 ? 13 - c.stored.size() : 1, ' ') +
                       "Weekly from 2:240/5";
    EXPECT_EQ(t_.Read("files/files.bbs"), line + "\r\n");
    EXPECT_EQ(log, (std::vector<std::string>{"&    Moving " + P("in/" + c.file),
                                             "&    To " + P("files/" + c.stored),
                                             "&    Descr.: " + line}));
  }
}

// An area name no entry matches; a description file of the entry's own.
TEST_F(AttachStatements, FileMoveAreaMissingAndOwnDescriptionFile) {
  t_.Write("in/A.ZIP", "a");
  t_.MakeDir("files");
  Attach(1, P("in/A.ZIP"));
  const std::string head = "DATA FILEAREAS AREAS\n%TREE%/files ZIPS DESCRIPT.ION\n#END# DATA\n";
  std::vector<std::string> log =
      Scan(head, "    FILEMOVE AREAS\n    NOWHERE\n    Fresh\n    #END# FILEMOVE\n");
  EXPECT_EQ(log, std::vector<std::string>{"&    Moving " + P("in/A.ZIP") + " -> NOWHERE failed"});
  EXPECT_EQ(t_.Read("in/A.ZIP"), "a");
  Scan(head, "    FILEMOVE AREAS\n    ZIPS\n    Fresh\n    #END# FILEMOVE\n");
  EXPECT_EQ(t_.Read("files/DESCRIPT.ION"), "A.ZIP        Fresh\r\n");
  // Without a description line nothing is described.
  t_.Write("in/B.ZIP", "b");
  Attach(2, P("in/B.ZIP"));
  Scan(head, "    FILEMOVE AREAS\n    ZIPS\n    #END# FILEMOVE\n");
  EXPECT_EQ(t_.Read("files/B.ZIP"), "b");
  EXPECT_EQ(t_.Read("files/DESCRIPT.ION"), "A.ZIP        Fresh\r\n");
}

// The statements' configuration errors: a target directory that does not
// exist (made with /P), lists missing or of another kind.
TEST_F(AttachStatements, ConfigurationErrors) {
  struct Case {
    std::string line;
    std::string report;
  };
  const std::string head = "MAINADDRESS 2:240/12\nDATA ADDRESS NODES\n2:240/*\n#END# DATA\n";
  for (const Case& c : std::vector<Case>{
           {"COPYATTACH %TREE%/nowhere", "Path not Found : "},
           {"MOVETICK %TREE%/nowhere", "Path not Found : "},
           {"FATTACH\n#END# FATTACH", "Data Not Defined : "},
           {"FATTACH NODES\n#END# FATTACH", "NODES"},
           {"CHECKPATH\n#END# CHECKPATH", "Data Not Defined : "},
           {"FILEMOVE\nAREA\n#END# FILEMOVE", "Data Not Defined : "},
       }) {
    SCOPED_TRACE(c.line);
    t_.Write("pelmar.cfg", head + "BLOCK\n" + c.line + "\n#END# BLOCK\n");
    ProcessResult r = t_.RunInProcess(env_, {"/F"});
    EXPECT_EQ(r.exit_code, 2) << r.console();
    EXPECT_TRUE(Contains(r.err, c.report)) << r.err;
  }
  t_.Write("pelmar.cfg", head + "BLOCK\nCOPYATTACH %TREE%/made/here\n#END# BLOCK\n");
  ProcessResult r = t_.RunInProcess(env_, {"/F", "/P"});
  EXPECT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(t_.Exists("made/here"));
}

// A message from elsewhere (no LOCAL) may name only files inside the
// configured directories, and no "..": /etc/passwd and ../x are refused and
// logged by every statement that acts on files, and the file in a
// configured directory is acted on. A LOCAL message may name any file.
TEST_F(AttachStatements, RemoteNamesOutsideTheConfiguredDirectoriesAreRefused) {
  const std::uint16_t remote = attr::kPrivate | attr::kFile;
  const std::string kRefused = "! File name from a message refused : ";
  const std::string head = "DATA FILEAREAS FILES\n%TREE%/f AREA\n#END# DATA\n";
  t_.MakeDir("out");
  struct Case {
    std::string statements;
    std::string flags;     // a FLAGS kludge, or ""
    std::string acted_on;  // what became of f/OK.ZIP
  };
  for (const Case& c : std::vector<Case>{
           {"    COPYATTACH %TREE%/out\n", "", "out/OK.ZIP"},
           {"    DELTRUNCATTACH\n", "FLAGS KFS", ""},
           {"    FILEMOVE FILES\n    AREA\n    #END# FILEMOVE\n", "", "f/OK.ZI1"},
       }) {
    SCOPED_TRACE(c.statements);
    for (const std::string& name : t_.Names("netmail")) t_.Remove("netmail/" + name);
    t_.Write("f/OK.ZIP", "ok");
    t_.Write("x", "x");
    int number = 0;
    for (const std::string& name :
         {std::string("/etc/passwd"), P("f/../x"), std::string("../x"), P("f/OK.ZIP")}) {
      Netmail m = Netmail().Subject(name).Attributes(remote);
      if (!c.flags.empty()) m.Kludge(c.flags);
      t_.WriteMsg("netmail/" + std::to_string(++number) + ".msg", m);
    }
    std::vector<std::string> refused;
    for (const std::string& line : Scan(head, c.statements))
      if (line.rfind(kRefused, 0) == 0) refused.push_back(line.substr(kRefused.size()));
    EXPECT_EQ(refused, (std::vector<std::string>{"/etc/passwd", P("f/../x"), "../x"}));
    EXPECT_EQ(t_.Read("x"), "x");
    if (c.acted_on.empty()) {
      EXPECT_FALSE(t_.Exists("f/OK.ZIP"));
    } else {
      EXPECT_EQ(t_.Read(c.acted_on), "ok");
      t_.Remove(c.acted_on);
    }
  }
  EXPECT_EQ(env_.faults_injected(), 0);  // /etc/passwd was never even opened

  for (const std::string& name : t_.Names("netmail")) t_.Remove("netmail/" + name);
  t_.Write("home/LOCAL.ZIP", "local");
  Attach(1, P("home/LOCAL.ZIP"));
  Scan(head, "    COPYATTACH %TREE%/out\n");
  EXPECT_EQ(t_.Read("out/LOCAL.ZIP"), "local");
}

}  // namespace
}  // namespace pelmar::testing
