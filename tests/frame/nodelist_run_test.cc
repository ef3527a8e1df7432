// Nodelists in whole runs over a netmail area: the compile when the
// configuration is read (and not again while nothing changed, again after a
// change or with /N), nodelist conditions, the "#" placeholders of address
// patterns resolved through the nodelist, the nodelist variables, the
// failure modes, and ACTIVENODELISTS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/in_process.h"
#include "tests/support/nodelist_text.h"

namespace pelmar {
namespace {

using testing::Contains;
using testing::InProcess;
using testing::kSmallNodelist;
using testing::Netmail;

class NodelistRuns : public ::testing::Test {
 protected:
  NodelistRuns() {
    p.tree.Write("nodelist/NODELIST.123", kSmallNodelist);
    // Each message already carries this system's Via line last, so reading
    // alone does not change it.
    const char* const to[] = {"2:240/12", "2:240/101",   "2:240/13", "2:999/5",
                              "3:240/12", "2:240/201.4", "2:2/1"};
    for (int i = 0; i < 7; ++i)
      p.tree.Write("netmail/" + std::to_string(i + 1) + ".msg",
                   Netmail()
                       .From("2:240/12")
                       .To(to[i])
                       .Subject(to[i])
                       .Via("2:240/12 @20240101.120000.00.UTC Pelmar 1.3/G5")
                       .MsgBytes());
  }
  std::string Nodelists(const std::string& entries) {
    return "DATA NODELIST NL\n" + entries + "\n#END# DATA\n";
  }
  void Config(const std::string& lists, const std::string& rules) {
    p.Config("LOGFILE " + p.tree.Path("pelmar.log") + "\nMAINADDRESS 2:240/12\nFIDOAREA " +
             p.tree.Path("netmail") + " NETMAIL\n" + lists + "BLOCK\nSCAN NETMAIL\n" + rules +
             "#END# SCAN\n#END# BLOCK\n");
  }
  std::string Rule(const std::string& condition, const std::string& tag,
                   const std::string& text = "%SUBJECT%") {
    std::string keyword = condition.substr(0, condition.find(' '));
    return condition + "\nLOGSTRING " + tag + " " + text + "\n#END# " + keyword + "\n";
  }
  testing::RunResult Run(const std::vector<std::string>& arguments = {}) {
    p.tree.Write("pelmar.log", "");
    return p.Run(arguments);
  }
  // The texts logged with `tag`, in order.
  std::vector<std::string> Logged(const std::string& tag) {
    return testing::LoggedWithTag(p.Log(), tag);
  }
  // The log lines (level "#") of compiles of NODELIST.123.
  int Compiles() {
    int n = 0;
    const std::string log = p.Log();
    const std::string text = "  Compiling Nodelist : " + p.tree.Path("nodelist") + "/NODELIST.123";
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      size_t line = log.rfind('\n', at);
      n += log[line == std::string::npos ? 0 : line + 1] == '#';
    }
    return n;
  }

  using Texts = std::vector<std::string>;
  InProcess p;
};

TEST_F(NodelistRuns, ConditionsPlaceholdersAndVariables) {
  Config(Nodelists("NL1 IGNORE " + p.tree.Path("nodelist") + " NODELIST.#") +
             "DATA ADDRESS REGION24\n2:24/#\n#END# DATA\n"
             "DATA ADDRESS HUB100\n2:240/100.#\n#END# DATA\n"
             "DATA ADDRESS OWNNET\n*:#/#.#\n#END# DATA\n",
         Rule("SELECTTO NL", "listed") + Rule("SELECTTO ~NL", "boss") +
             Rule("SELECTTO REGION24", "region") + Rule("SELECTTO HUB100", "hub") +
             Rule("SELECTTO OWNNET", "own") +
             Rule("SELECTTO NL", "line", "%TONODESTR[3]%|%TONODESTR[2,4]%|%NODELIST%"));
  testing::RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console << p.Log();
  EXPECT_EQ(Compiles(), 1);
  EXPECT_EQ(Logged("listed"),
            (Texts{"2:240/12", "2:240/101", "2:999/5", "3:240/12", "2:240/201.4", "2:2/1"}));
  EXPECT_EQ(Logged("boss"), Logged("listed")) << "a plain nodelist lists a point by its boss";
  // The pattern's point is 0 (not written): the point 2:240/201.4 is not selected.
  EXPECT_EQ(Logged("region"), (Texts{"2:240/12", "2:240/101", "2:240/13"}));
  EXPECT_EQ(Logged("hub"), (Texts{"2:240/101"}));
  EXPECT_EQ(Logged("own"), (Texts{"2:2/1"}));
  EXPECT_EQ(
      Logged("line"),
      (Texts{"Before_Hubs|,12,Before_Hubs,|NODELIST.123", "Under_100|,101,Under_100,|NODELIST.123",
             "Early_Node|,5,Early_Node,|NODELIST.123", "Far_Node|,12,Far_Node,|NODELIST.123",
             "Down_Node|,201,Down_Node,|NODELIST.123", "Zone_Node|,1,Zone_Node,|NODELIST.123"}));

  // Nothing changed: not compiled again. Changed: compiled again. /N: always.
  r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(Compiles(), 0);
  EXPECT_EQ(Logged("hub"), (Texts{"2:240/101"}));
  p.tree.Write("nodelist/NODELIST.123", std::string(";A changed\r\n") + kSmallNodelist);
  r = Run();
  EXPECT_EQ(Compiles(), 1);
  r = Run({"/N"});
  EXPECT_EQ(Compiles(), 1);
  r = Run();
  EXPECT_EQ(Compiles(), 0);
}

TEST_F(NodelistRuns, WithoutANodelistThePlaceholdersMatchNothing) {
  Config("DATA ADDRESS REGION24\n2:24/#\n#END# DATA\n",
         Rule("SELECTTO REGION24", "region") +
             Rule("SELECT @ADDRESS *:*/*.*", "text", "%TONODESTR% %NODELIST%"));
  testing::RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(Logged("region"), (Texts{}));
  EXPECT_EQ(Logged("text").front(), "Nodelists unknown Nodelists unknown");
}

// A nodelist that cannot be made ready: DISABLE lets every address pass,
// IGNORE none; ABORT (the default, and the only mode without compiling) fails the
// configuration.
TEST_F(NodelistRuns, FailureModes) {
  Config("DATA NODELIST OPEN\nNL1 DISABLE " + p.tree.Path("nodelist") + " MISSING.#\n#END# DATA\n" +
             "DATA NODELIST SHUT\nNL2 IGNORE " + p.tree.Path("nodelist") +
             " MISSING.#\n#END# DATA\n",
         Rule("SELECTTO OPEN", "open") + Rule("SELECTTO SHUT", "shut") +
             Rule("SELECTTO OPEN", "text", "%TONODESTR%"));
  testing::RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console;
  EXPECT_EQ(Logged("open").size(), 7u);
  EXPECT_EQ(Logged("shut").size(), 0u);
  EXPECT_TRUE(Contains(r.console, "Warning Error Initializing Nodelist : Nodelist disabled"));
  EXPECT_TRUE(Contains(r.console, "Warning Error Initializing Nodelist : Nodelist ignored"));
  EXPECT_EQ(Logged("text").front(), "Nodelists unknown") << "neither is active";

  // Without a failure mode a stale index is never rebuilt.
  Config(Nodelists("NL3 IGNORE " + p.tree.Path("nodelist") + " NODELIST.123"), "");
  ASSERT_EQ(Run().exit_code, 0);
  p.tree.Write("nodelist/NODELIST.123", std::string(";A changed\r\n") + kSmallNodelist);
  Config(Nodelists("NL3 " + p.tree.Path("nodelist") + " NODELIST.123"), Rule("SELECTTO NL", "x"));
  r = Run();
  EXPECT_EQ(r.exit_code, 2) << r.console;
  EXPECT_TRUE(Contains(r.console, "Warning Error Initializing Nodelist : Aborting")) << r.console;
  EXPECT_EQ(Compiles(), 0);
  EXPECT_TRUE(Logged("x").empty());
}

TEST_F(NodelistRuns, ActiveNodelistsChooseWhichListAnswers) {
  p.tree.Write("other/OTHER.LST",
               "Zone,2,Other\r\nHost,240,Other_Net\r\n,12,Other_Twelve\r\n,13,Other_Thirteen\r\n");
  const std::string lists = "DATA NODELIST FIRST\nNL1 IGNORE " + p.tree.Path("nodelist") +
                            " NODELIST.123\n#END# DATA\n" + "DATA NODELIST SECOND\nNL2 IGNORE " +
                            p.tree.Path("other") + " OTHER.LST\n#END# DATA\n";
  const std::string rule = Rule("SELECTTO @ADDRESS 2:240/*.*", "name", "%TONODESTR[3]%");
  Config(lists, rule + "ACTIVENODELISTS SECOND FIRST\n" + rule + "ACTIVENODELISTS FIRST\n" + rule +
                    "ACTIVENODELISTS\n" + rule);
  testing::RunResult r = Run();
  ASSERT_EQ(r.exit_code, 0) << r.console << p.Log();
  // Per message: all lists (in the order read), SECOND FIRST, FIRST, all again.
  const std::string none = " Nodenumber not found in Nodelist ";
  EXPECT_EQ(Logged("name"),
            (Texts{"Before_Hubs", "Other_Twelve", "Before_Hubs", "Before_Hubs", "Under_100",
                   "Under_100", "Under_100", "Under_100", "Other_Thirteen", "Other_Thirteen", none,
                   "Other_Thirteen", "Down_Node", "Down_Node", "Down_Node", "Down_Node"}));

  // Only NODELIST lists can be named.
  Config(lists + "DATA NODELIST4D FOURD\nNL4 IGNORE " + p.tree.Path("nodelist") +
             " NODELIST.123\n#END# DATA\nACTIVENODELISTS FIRST FOURD\n",
         "");
  r = Run();
  EXPECT_EQ(r.exit_code, 2) << r.console;
  EXPECT_TRUE(Contains(r.console, "Data Not Defined : FOURD"));
}

}  // namespace
}  // namespace pelmar
