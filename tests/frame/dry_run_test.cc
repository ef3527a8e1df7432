// --dry-run and --explain in-process: the explanation of a message a list
// missed and of a moved one, the report and what a real run then does, the
// log's two places, programs not started, another run's lock met but not
// taken, a configuration error that deletes nothing, and the memory a dry
// run holds (the changes, not the area).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dry_run_check.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The JSON line of --explain=json about message `number` of `area`.
std::string ExplainedMessage(const std::string& out, const std::string& area, int number) {
  for (const std::string& line : Lines(out))
    if (JsonField(line, "explain") == "message" && JsonField(line, "area") == area &&
        JsonField(line, "number") == std::to_string(number))
      return line;
  return "";
}

class DryRun : public ::testing::Test {
 protected:
  // Line 8 on: SCAN, SELECTTO (9), LOGSTRING (10), #ELSE#, MOVE (12).
  void Configure() {
    t_.Config(t_.FidoArea("netmail", "NETMAIL") + t_.FidoArea("outbound", "OUTBOUND") +
              "DATA ADDRESS OURS\n2:240/12.*\n#END# DATA\n"
              "SCAN NETMAIL\n"
              "SELECTTO OURS\n"
              "LOGSTRING kept\n"
              "#ELSE# SELECTTO\n"
              "MOVE OUTBOUND\n"
              "#END# SELECTTO\n"
              "#END# SCAN\n");
    t_.WriteMsg("netmail/1.msg", Netmail().From("2:240/12.1").To("2:240/12.3").Subject("stays"));
    t_.WriteMsg("netmail/2.msg",
                Netmail().From("2:240/12.1").To("1:105/2").ToName("Fred").Subject("goes"));
    t_.WriteMsg("outbound/4.msg", Netmail().Subject("waiting"));
  }

  MailTree t_;
};

TEST_F(DryRun, ExplainsTheListThatMissedAndWhereTheMessageWent) {
  Configure();
  const std::string before = t_.Dump();
  ProcessResult r = t_.Run({"--dry-run", "--explain"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(t_.Dump(), before);
  EXPECT_FALSE(t_.Exists("pelmar.log"));
  EXPECT_FALSE(t_.Exists("pelmar.ctx"));

  EXPECT_TRUE(
      Contains(r.out,
               "NETMAIL #2: From John Doe (2:240/12.1) To Fred (1:105/2), Subject \"goes\"\n"
               "  line 9 SELECTTO -> false\n"
               "    list OURS (to): no entry matched -> false\n"
               "    line 12 MOVE\n"
               "      written to area OUTBOUND as number 5\n"
               "      kill mark set\n"
               "  -> killed\n"));
  EXPECT_TRUE(Contains(r.out,
                       "  line 9 SELECTTO -> true\n"
                       "    list OURS (to): entry 1 (a=2:240/12.65535) matched -> true\n"
                       "    line 10 LOGSTRING\n"
                       "  -> rewritten\n"));  // with this system's Via line
  // The report: by area, one line per message file.
  EXPECT_TRUE(Contains(r.out, "NETMAIL (" + t_.Path("netmail") +
                                  "/)\n"
                                  "  changed  1.msg  #1  From John Doe (2:240/12.1) To Jane Roe "
                                  "(2:240/12.3)  Subject \"stays\"  (231 -> 283 bytes; content)\n"
                                  "  deleted  2.msg  #2  From John Doe (2:240/12.1) To Fred "
                                  "(1:105/2)  Subject \"goes\"  (222 bytes)\n"));
  EXPECT_TRUE(Contains(r.out, "OUTBOUND (" + t_.Path("outbound") +
                                  "/)\n  created  5.msg  #5  From "
                                  "John Doe (2:240/12.1) To Fred (1:105/2)  Subject \"goes\""));
  EXPECT_TRUE(Contains(r.out, "In all: 3 created, 1 changed, 1 deleted, 0 renamed; exit code 0"));

  // As JSON lines, standard output holds nothing else.
  r = t_.Run({"--dry-run", "--explain=json"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  for (const std::string& line : Lines(r.out))
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
  const std::string moved = ExplainedMessage(r.out, "NETMAIL", 2);
  EXPECT_TRUE(Contains(moved,
                       "{\"line\":9,\"depth\":0,\"statement\":\"SELECTTO\",\"asked\":[{\"list\":"
                       "\"OURS\",\"side\":\"to\",\"entry\":null,\"negated\":false,\"value\":false}"
                       "],\"value\":false}"));
  EXPECT_TRUE(Contains(moved,
                       "{\"line\":12,\"depth\":1,\"statement\":\"MOVE\",\"did\":[\"written "
                       "to area OUTBOUND as number 5\",\"kill mark set\"]}"));
  EXPECT_EQ(JsonField(moved, "outcome"), "killed");
  EXPECT_EQ(t_.Dump(), before);

  // The real run does what the dry run said.
  r = t_.Run();
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(t_.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(t_.Names("outbound"), (std::vector<std::string>{"4.msg", "5.msg"}));
  EXPECT_EQ(t_.ReadMsg("outbound/5.msg")->header.subject, "goes");
}

TEST_F(DryRun, ExplainAloneExplainsARealRun) {
  Configure();
  ProcessResult r = t_.Run({"--explain"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(Contains(r.out, "      written to area OUTBOUND as number 5\n"));
  EXPECT_EQ(r.out.find("Dry run"), std::string::npos);
  EXPECT_TRUE(t_.Exists("outbound/5.msg"));
  EXPECT_FALSE(t_.Exists("netmail/2.msg"));
}

TEST_F(DryRun, TheLogGoesToTheFileAskedOrToTheConsole) {
  Configure();
  ScratchDir elsewhere;
  ProcessResult r = t_.Run({"--dry-run=" + elsewhere.Path("dry.log")});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_FALSE(t_.Exists("pelmar.log"));
  const std::string log = elsewhere.Read("dry.log");
  EXPECT_TRUE(Contains(log, "Pelmar 1.3/G5-Linux"));
  EXPECT_TRUE(Contains(log, "@ 12:00:00  Scanning NETMAIL\n"));
  EXPECT_TRUE(Contains(log, "& 12:00:00     Moved to area OUTBOUND\n"));
  EXPECT_EQ(r.out.find("Moved to area"), std::string::npos);
  EXPECT_TRUE(Contains(r.out, "The log was not written: " + t_.Path("pelmar.log")));

  r = t_.Run({"--dry-run"});
  EXPECT_TRUE(Contains(r.out, "\n& 12:00:00     Moved to area OUTBOUND\n"));
  EXPECT_FALSE(t_.Exists("pelmar.log"));

  // A file that cannot be made: said, and the log goes to the console.
  r = t_.Run({"--dry-run=" + elsewhere.Path("missing/dry.log")});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(Contains(r.err, "The dry run's log cannot be written to "));
  EXPECT_TRUE(Contains(r.out, "Moved to area OUTBOUND"));
}

TEST_F(DryRun, StartsNoProgramAndSaysTheReportMayDiffer) {
  t_.Write("bin/prog", "#!/bin/sh\ntouch \"$1\"\n");
  ASSERT_EQ(chmod(t_.Path("bin/prog").c_str(), 0755), 0);
  t_.Config(t_.FidoArea("netmail", "NETMAIL") + "SCAN NETMAIL\nEXEC " + t_.Path("bin/prog") + " " +
            t_.Path("made") + "\n#END# SCAN\n");
  t_.WriteMsg("netmail/1.msg", Netmail().Subject("one"));
  ProcessResult r = t_.Run({"--dry-run", "--explain"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_FALSE(t_.Exists("made"));
  EXPECT_TRUE(t_.env.spawned().empty());
  const std::string command = t_.Path("bin/prog") + " " + t_.Path("made");
  EXPECT_TRUE(Contains(r.out, "would start " + command + " (not started: errorlevel 0 assumed)"));
  EXPECT_TRUE(Contains(r.out, "Programs not started (errorlevel 0 assumed):\n  " + command));
  EXPECT_TRUE(Contains(r.out, "a real run may find otherwise"));
  r = t_.Run({"--dry-run", "--explain=json"});
  bool summarized = false;
  for (const std::string& line : Lines(r.out)) {
    if (JsonField(line, "dry_run") != "summary") continue;
    summarized = true;
    EXPECT_EQ(JsonField(line, "depends"), "true");
  }
  EXPECT_TRUE(summarized) << r.out;
}

// A packet is one line naming every message in it; its name comes from the
// clock, which the report says.
TEST_F(DryRun, APacketNamesEveryMessageInIt) {
  t_.MakeDir("outpkt");
  t_.Config(t_.FidoArea("netmail", "NETMAIL") + "PKTAREA " + t_.Path("outpkt") +
            " OUTPKT\nSCAN NETMAIL\nMOVE OUTPKT\n#END# SCAN\n");
  t_.WriteMsg("netmail/1.msg", Netmail().To("1:105/2").ToName("Fred").Subject("first"));
  t_.WriteMsg("netmail/2.msg", Netmail().To("1:105/2").ToName("Fred").Subject("second"));
  ProcessResult r = t_.Run({"--dry-run"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(t_.Names("outpkt").empty());
  EXPECT_TRUE(Contains(r.out,
                       ".pkt  #1  From John Doe (2:999/1) To Fred (1:105/2)  Subject "
                       "\"first\"  #2  From John Doe (2:999/1) To Fred (1:105/2)  Subject "
                       "\"second\"  ("));
  EXPECT_TRUE(Contains(r.out, "bytes; name from the clock)\n"));
  EXPECT_TRUE(Contains(r.out, "Depends on the clock: the names of new packets"));
  EXPECT_TRUE(Contains(r.out, "A real run gives the files marked so other names."));
  EXPECT_FALSE(Contains(r.out, "a real run may find otherwise"));
}

// Another run holds the area: the dry run leaves it as a real run would,
// names the lock, and takes none itself.
TEST_F(DryRun, AnAreaAnotherRunHoldsIsLeftAndNamed) {
  Configure();
  const int other_run = open(t_.Path("netmail").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other_run, 0);
  ASSERT_EQ(flock(other_run, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = t_.Run({"--dry-run"});
  close(other_run);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_TRUE(Contains(r.out, "Area in use by another run, left for the next one : NETMAIL"));
  EXPECT_TRUE(Contains(
      r.out, "Locks another program held (tested, never taken):\n  " + t_.Path("netmail")));
  EXPECT_TRUE(Contains(r.out, "In all: 2 created, 0 changed, 0 deleted"));  // the compiled files
}

// A configuration error deletes the compiled configuration in a real run;
// a dry run says so, ends with the same exit code, and deletes nothing.
TEST_F(DryRun, AConfigurationErrorDeletesNothing) {
  Configure();
  ASSERT_EQ(t_.Run({"/D"}).exit_code, 0);
  const std::string ctx = t_.Read("pelmar.ctx");
  t_.Write("pelmar.cfg", t_.Read("pelmar.cfg") + "FIDOARAE x Y\n");
  const std::string before = t_.Dump();
  ProcessResult r = t_.Run({"--dry-run"});
  EXPECT_EQ(r.exit_code, 2) << r.console();
  EXPECT_TRUE(Contains(r.err, "Error in Config - Compiled Config Deleted"));
  EXPECT_EQ(t_.Dump(), before);
  EXPECT_EQ(t_.Read("pelmar.ctx"), ctx);
  EXPECT_TRUE(Contains(r.out, "  deleted  " + t_.Path("pelmar.ctx")));
  EXPECT_EQ(t_.Run().exit_code, 2);
  EXPECT_FALSE(t_.Exists("pelmar.ctx"));
}

// What a dry run holds grows with what it changes, not with the area: an
// area it only reads costs nothing, and of moved messages only the new
// copies are held (the originals are noted as removed, never copied).
TEST_F(DryRun, HoldsTheChangesNotTheArea) {
  const std::string areas = t_.FidoArea("netmail", "NETMAIL") + t_.FidoArea("outbound", "OUTBOUND");
  for (int n = 1; n <= 400; ++n)
    t_.WriteMsg("netmail/" + std::to_string(n) + ".msg",
                Netmail().To(n <= 10 ? "1:105/2" : "2:240/5").Subject(std::string(900, 'x')));
  // A first real run gives every message this system's Via line: later
  // scans leave them as they are.
  t_.Config(areas + "SCAN NETMAIL\n#END# SCAN\n");
  ASSERT_EQ(t_.Run().exit_code, 0);
  auto summary = [&](const ProcessResult& r) {
    for (const std::string& line : Lines(r.out))
      if (JsonField(line, "dry_run") == "summary") return line;
    return std::string();
  };
  ProcessResult r = t_.Run({"--dry-run", "--explain=json"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  const std::string read_only = summary(r);
  EXPECT_EQ(JsonField(read_only, "entries"), "0") << r.out;
  EXPECT_EQ(JsonField(read_only, "bytes_held"), "0");

  t_.Config(areas +
            "DATA ADDRESS AWAY\n1:*/*.*\n#END# DATA\n"
            "SCAN NETMAIL\nSELECTTO AWAY\nMOVE OUTBOUND\n#END# SELECTTO\n#END# SCAN\n");
  ASSERT_EQ(t_.Run({"/D"}).exit_code, 0);  // compiled, nothing moved
  r = t_.Run({"--dry-run", "--explain=json"});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  long long created_bytes = 0;
  for (const std::string& line : Lines(r.out))
    if (JsonField(line, "change") == "created")
      created_bytes += std::stoll(JsonField(line, "size_after"));
  const std::string moved = summary(r);
  EXPECT_EQ(JsonField(moved, "created"), "10");
  EXPECT_EQ(JsonField(moved, "deleted"), "10");
  EXPECT_EQ(JsonField(moved, "entries"), "20");
  EXPECT_EQ(std::stoll(JsonField(moved, "bytes_held")), created_bytes);
}

}  // namespace
}  // namespace pelmar::testing
