// A nodelist entry's life: its file list, when its index is current, the
// compile with its console and failure texts, the failure modes, and the
// lookups RegionOf, HubOf, EntryLine and IsListed on a small list whose
// every answer is known.
#include "nodelist/nodelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/nodelist/nodelist_fixture.h"
#include "tests/support/nodelist_text.h"

namespace pelmar::testing {
namespace {

class SmallNodelist : public NodelistTest {
 protected:
  void SetUp() override { WriteFile("NODELIST.123", kSmallNodelist); }
};

TEST_F(SmallNodelist, RegionsAsListed) {
  auto n = Prepare(Definition({"NODELIST.123"}));
  ASSERT_TRUE(n->usable()) << Console();
  struct Case {
    std::uint16_t zone, net;
    int region;  // -1: none
  };
  const Case cases[] = {
      {2, 999, 2},  // before any Region line of the zone: the zone
      {2, 24, 24},  // the region's own net
      {2, 240, 24}, {2, 241, 24}, {2, 2, 2}, {3, 240, 3}, {2, 500, -1}, {4, 240, -1},
  };
  for (const Case& c : cases) {
    std::uint16_t region = 0;
    bool known = n->RegionOf(c.zone, c.net, &region);
    EXPECT_EQ(known ? region : -1, c.region) << c.zone << ":" << c.net;
  }
}

TEST_F(SmallNodelist, HubsAsListed) {
  auto n = Prepare(Definition({"NODELIST.123"}));
  struct Case {
    std::uint16_t zone, net, node;
    int hub;
  };
  const Case cases[] =
      {
          {2, 240, 12, 0},     // before the net's first Hub line
          {2, 240, 0, 0},      // the host itself
          {2, 240, 100, 100},  // a hub serves itself
          {2, 240, 101, 100}, {2, 240, 102, 100}, {2, 240, 201, 200},
          {2, 240, 1, -1},  // "Point,1" is no node
          {2, 240, 13, -1},   {2, 241, 1, 0},     {3, 240, 12, 0},
          {2, 2, 1, 0},       {2, 7, 1, -1},
      };
  for (const Case& c : cases) {
    std::uint16_t hub = 99;
    bool known = n->HubOf(c.zone, c.net, c.node, &hub);
    EXPECT_EQ(known ? hub : -1, c.hub) << c.zone << ":" << c.net << "/" << c.node;
  }
}

TEST_F(SmallNodelist, EntryLines) {
  auto n = Prepare(Definition({"NODELIST.123"}));
  std::string line;
  ASSERT_TRUE(n->EntryLine(2, 240, 0, &line));
  EXPECT_EQ(line, "Host,240,Net_240,Here,NC240,-Unpublished-,300,CM");
  ASSERT_TRUE(n->EntryLine(2, 2, 0, &line));
  EXPECT_EQ(line, "Zone,2,Europe,Here,Zone_Sysop,-Unpublished-,300,CM");
  ASSERT_TRUE(n->EntryLine(2, 24, 0, &line));
  EXPECT_EQ(line, "Region,24,Germany,Here,RC24,-Unpublished-,300,CM");
  ASSERT_TRUE(n->EntryLine(2, 240, 102, &line));
  EXPECT_EQ(line, "Pvt,102,Private,Here,Someone,-Unpublished-,300,CM");
  ASSERT_TRUE(n->EntryLine(3, 240, 12, &line));
  EXPECT_EQ(line, ",12,Far_Node,Here,Someone,-Unpublished-,300,CM");
  EXPECT_FALSE(n->EntryLine(2, 240, 1, &line));
  EXPECT_FALSE(n->EntryLine(2, 240, 13, &line));
  EXPECT_FALSE(n->EntryLine(5, 240, 12, &line));
  EXPECT_EQ(n->FileNames(), (std::vector<std::string>{"NODELIST.123"}));
}

// A point is listed by a plain nodelist when its boss node is; a
// four-dimensional one needs the Point line under that node, unless the
// caller takes the boss as enough.
TEST_F(SmallNodelist, ListedAddresses) {
  auto plain = Prepare(Definition({"NODELIST.123"}));
  NodelistDefinition d4 = Definition({"NODELIST.123"});
  d4.index_code = "NL4";
  d4.four_dimensional = true;
  auto four = Prepare(d4);
  ASSERT_TRUE(four->usable()) << Console();
  struct Case {
    FidoAddress a;
    bool plain, four, four_boss_suffices;
  };
  const Case cases[] = {
      {{2, 240, 12, 0}, true, true, true},
      {{2, 240, 0, 0}, true, true, true},  // the host's own line
      {{2, 240, 13, 0}, false, false, false},
      {{2, 240, 102, 1}, true, true, true},
      {{2, 240, 102, 2}, true, false, true},
      {{2, 240, 12, 5}, true, false, true},
      {{2, 240, 200, 1}, true, false, true},   // Point,1 belongs to 102, not to the next node
      {{0, 240, 12, 0}, false, false, false},  // zone 0 is never listed
      {{3, 240, 12, 0}, true, true, true},
      {{3, 240, 101, 0}, false, false, false},
      {{2, 24, 3, 0}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.zone) + ":" + std::to_string(c.a.net) + "/" +
                 std::to_string(c.a.node) + "." + std::to_string(c.a.point));
    EXPECT_EQ(plain->IsListed(c.a, false), c.plain);
    EXPECT_EQ(four->IsListed(c.a, false), c.four);
    EXPECT_EQ(four->IsListed(c.a, true), c.four_boss_suffices);
  }
}

TEST_F(SmallNodelist, CompileShowsItsProgressAndWritesTheIndex) {
  FaultEnv terminal(PosixEnv());
  terminal.CaptureConsole(true, true);  // on a terminal the net counter is shown too
  Services services(terminal);
  Nodelist nodelist(services, Definition({"NODELIST.123"}));
  ASSERT_TRUE(nodelist.Prepare(false));
  const std::string dir = Dir();
  EXPECT_EQ(terminal.console_text(), "\nCompiling Nodelist : " + dir + "NODELIST.123\n" +
                                         "\n    Zone : 2\n"
                                         "\r       Net  : 999       "
                                         "\r    Region  : 24       \n"
                                         "\r       Net  : 240       "
                                         "\r       Net  : 241       "
                                         "\n    Zone : 3\n"
                                         "\r       Net  : 240       ");
  EXPECT_EQ(nodelist.index().sections.size(), 7u);
  EXPECT_EQ(nodelist.index().sections[1].offset, std::string(kSmallNodelist).find("Host,999"));
  // Not on a terminal (cron, a mailer's batch), nets are not counted.
  ClearConsole();
  Prepare(Definition({"NODELIST.123"}), true);
  EXPECT_EQ(Console(), "\nCompiling Nodelist : " + dir + "NODELIST.123\n" +
                           "\n    Zone : 2\n\r    Region  : 24       \n\n    Zone : 3\n");
  EXPECT_TRUE(tree_.Exists("nodeidx.nl1"));
  EXPECT_TRUE(tree_.Exists("nodeinc.nl1"));
}

TEST_F(NodelistTest, NewestNumberedFileAndNeverTheBackup) {
  WriteFile("NODELIST.123", "Zone,2,Old\r\nHost,240,x\r\n,1,x\r\n", 1700000000);
  WriteFile("NODELIST.130", "Zone,2,New\r\nHost,240,x\r\n,2,x\r\n", 1700100000);
  WriteFile("NODELIST.BAK", "Zone,2,Bak\r\nHost,240,x\r\n,3,x\r\n", 1700200000);
  WriteFile("NODELIST.400", "Zone,2,Big\r\nHost,240,x\r\n,4,x\r\n", 1700050000);
  auto day = Prepare(Definition({"NODELIST.#"}));
  EXPECT_EQ(day->FileNames(), (std::vector<std::string>{"NODELIST.130"}));
  // ".*" takes any number: 400 is a number, but 130 is newer still.
  WriteFile("NODELIST.400", "Zone,2,Big\r\nHost,240,x\r\n,4,x\r\n", 1700150000);
  NodelistDefinition any = Definition({"NODELIST.*"});
  any.index_code = "NL2";
  EXPECT_EQ(Prepare(any)->FileNames(), (std::vector<std::string>{"NODELIST.400"}));
  day = Prepare(Definition({"NODELIST.#"}));
  EXPECT_EQ(day->FileNames(), (std::vector<std::string>{"NODELIST.130"})) << "366 is the last day";
  EXPECT_FALSE(day->IsListed({2, 240, 3, 0}, false));
  EXPECT_TRUE(day->IsListed({2, 240, 2, 0}, false));
}

TEST_F(NodelistTest, MissingFilesDisableWithTheirTexts) {
  const std::string dir = Dir();
  auto n = Prepare(Definition({"NODELIST.#"}));
  EXPECT_TRUE(n->disabled());
  EXPECT_NE(Console().find("File not Found : " + dir + "NODELIST.#"), std::string::npos);
  EXPECT_NE(Console().find("Warning Error Initializing Nodelist : " + dir + "NODELIST.#"),
            std::string::npos);
  EXPECT_NE(Console().find("Warning Error Initializing Nodelist : Nodelist ignored"),
            std::string::npos);
  EXPECT_FALSE(services_.run_failed());
  ClearConsole();
  n = Prepare(Definition({"FIXED.TXT"}, FailureMode::kDisable));
  EXPECT_TRUE(n->disabled());
  EXPECT_NE(Console().find("Warning Error Initializing Nodelist : " + dir + "FIXED.TXT"),
            std::string::npos);
  EXPECT_NE(Console().find("Nodelist disabled"), std::string::npos);
  ClearConsole();
  n = Prepare(Definition({"sub/NODELIST.123"}));
  EXPECT_NE(Console().find("Error in FileName : sub/NODELIST.123"), std::string::npos);
  EXPECT_TRUE(n->disabled());
}

TEST_F(SmallNodelist, RecompiledOnlyWhenAFileChanged) {
  auto n = Prepare(Definition({"NODELIST.123"}));
  ASSERT_TRUE(Compiled());
  ClearConsole();
  n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_FALSE(Compiled()) << "unchanged";
  EXPECT_TRUE(n->usable());
  // Changed: rebuilt and used in the same run.
  WriteFile("NODELIST.123", std::string(";B Another head\r\n") + kSmallNodelist, 1700000000);
  n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_TRUE(Compiled()) << "same date, other size";
  EXPECT_TRUE(n->usable());
  ClearConsole();
  ASSERT_TRUE(env_.SetModTime(tree_.Path("NODELIST.123"), 1700000100).ok());
  n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_TRUE(Compiled()) << "touched";
  ClearConsole();
  // /N rebuilds what may be rebuilt, and leaves a current index of an entry
  // that may not be rebuilt in use.
  n = Prepare(Definition({"NODELIST.123"}), true);
  EXPECT_TRUE(Compiled());
  ClearConsole();
  n = Prepare(Definition({"NODELIST.123"}, FailureMode::kAbort, false), true);
  EXPECT_FALSE(Compiled());
  EXPECT_TRUE(n->usable());
  EXPECT_FALSE(services_.run_failed());
}

TEST_F(SmallNodelist, StaleIndexWithoutFailureModeAborts) {
  Prepare(Definition({"NODELIST.123"}));
  ASSERT_TRUE(env_.SetModTime(tree_.Path("NODELIST.123"), 1700000100).ok());
  ClearConsole();
  auto n = Prepare(Definition({"NODELIST.123"}, FailureMode::kAbort, false));
  EXPECT_FALSE(Compiled());
  EXPECT_TRUE(n->disabled());
  EXPECT_NE(Console().find("Warning Error Initializing Nodelist : Aborting"), std::string::npos);
  EXPECT_TRUE(services_.run_failed());
}

// An entry naming no files takes them from NODEINC. A changed file leaves
// it out for the run, but the rebuild records the present dates, so the next
// run takes it again.
TEST_F(SmallNodelist, FileListFromTheIndexFiles) {
  Prepare(Definition({"NODELIST.123"}));
  ClearConsole();
  auto n = Prepare(Definition({}));
  EXPECT_TRUE(n->usable()) << Console();
  EXPECT_FALSE(Compiled());
  EXPECT_EQ(n->FileNames(), (std::vector<std::string>{"NODELIST.123"}));
  ASSERT_TRUE(env_.SetModTime(tree_.Path("NODELIST.123"), 1700000100).ok());
  n = Prepare(Definition({}));
  EXPECT_TRUE(n->disabled());
  EXPECT_TRUE(Compiled());
  EXPECT_NE(Console().find("Warning Error Initializing Nodelist : Nodeidx out of date"),
            std::string::npos);
  EXPECT_NE(Console().find("Nodelist ignored"), std::string::npos);
  ClearConsole();
  n = Prepare(Definition({}));
  EXPECT_TRUE(n->usable()) << Console();
  EXPECT_FALSE(Compiled());
  std::uint16_t hub = 0;
  EXPECT_TRUE(n->HubOf(2, 240, 101, &hub));
}

TEST_F(SmallNodelist, EmptyIndexDisablesWithZeroLength) {
  Prepare(Definition({"NODELIST.123"}));
  tree_.Write("nodeidx.nl1", "");
  ClearConsole();
  auto n = Prepare(Definition({}, FailureMode::kDisable));
  EXPECT_TRUE(n->disabled());
  EXPECT_NE(
      Console().find("Warning Error Initializing Nodelist : " + Dir() + "nodeidx.nl1 0 Length"),
      std::string::npos)
      << Console();
  // With its files named, an empty index is not current and is rebuilt.
  ClearConsole();
  n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_TRUE(Compiled());
  EXPECT_TRUE(n->usable());
}

// Index files of the older form (no mark) or damaged ones are rebuilt.
TEST_F(SmallNodelist, OlderOrDamagedIndexIsRebuilt) {
  Prepare(Definition({"NODELIST.123"}));
  const std::string good = tree_.Read("nodeidx.nl1");
  for (std::string bytes : {good.substr(10), good.substr(0, good.size() - 4),
                            good.substr(0, 10) + std::string(10, '\x09')}) {
    tree_.Write("nodeidx.nl1", bytes);
    ClearConsole();
    auto n = Prepare(Definition({"NODELIST.123"}));
    EXPECT_TRUE(Compiled());
    EXPECT_TRUE(n->usable());
    EXPECT_EQ(tree_.Read("nodeidx.nl1"), good);
  }
  // Without a compile allowed, the damage is told and the nodelist left out.
  tree_.Write("nodeidx.nl1", good.substr(0, 10) + std::string(10, '\x09'));
  ClearConsole();
  auto n = Prepare(Definition({}, FailureMode::kAbort, false));
  EXPECT_TRUE(n->disabled());
  EXPECT_NE(Console().find("nodeidx.nl1 damaged"), std::string::npos) << Console();
}

// A file without Zone line: its nets lie in the entry's default zone.
TEST_F(NodelistTest, DefaultZoneForFilesWithoutZoneLine) {
  WriteFile("NODELIST.123", kSmallNodelist);
  WriteFile("net5020.txt", "Host,5020,Moscow\r\n,1042,Some_BBS\r\n");
  NodelistDefinition d = Definition({"NODELIST.123", "net5020.txt"});
  d.default_zone = 2;
  auto n = Prepare(d);
  ASSERT_TRUE(n->usable()) << Console();
  std::uint16_t region = 0;
  ASSERT_TRUE(n->RegionOf(2, 5020, &region));
  EXPECT_EQ(region, 2) << "the file starts in the default zone, not in zone 3";
  EXPECT_TRUE(n->IsListed({2, 5020, 1042, 0}, false));
  EXPECT_FALSE(n->IsListed({3, 5020, 1042, 0}, false));
}

// Compile failures: the partial index files are deleted and the nodelist
// left out; the next run tries again.
TEST_F(SmallNodelist, FailedCompileDeletesTheIndexFiles) {
  Prepare(Definition({"NODELIST.123"}));
  ASSERT_TRUE(env_.SetModTime(tree_.Path("NODELIST.123"), 1700000100).ok());
  env_.FailPath(EnvOp::kRead, tree_.Path("NODELIST.123"), kErrReadFault);
  ClearConsole();
  auto n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_TRUE(n->disabled());
  EXPECT_FALSE(tree_.Exists("nodeidx.nl1"));
  EXPECT_FALSE(tree_.Exists("nodeinc.nl1"));
  EXPECT_NE(Console().find("Read fault : " + Dir() + "NODELIST.123"), std::string::npos);
  env_.ClearFaults();
  n = Prepare(Definition({"NODELIST.123"}));
  EXPECT_TRUE(n->usable());
}

// Boss-form pointlists: the points under "Boss,z:n/f" are listed points of
// that node for four-dimensional entries.
TEST_F(SmallNodelist, BossPointlist) {
  WriteFile("POINTS24.123", BossPointlist({{{2, 240, 12, 0}, {1, 7}}, {{2, 241, 1, 0}, {3}}}));
  NodelistDefinition d = Definition({"NODELIST.123", "POINTS24.123"});
  d.four_dimensional = true;
  auto n = Prepare(d);
  ASSERT_TRUE(n->usable()) << Console();
  EXPECT_EQ(n->index().bosses.size(), 2u);
  EXPECT_TRUE(n->IsListed({2, 240, 12, 7}, false));
  EXPECT_TRUE(n->IsListed({2, 240, 12, 1}, false));
  EXPECT_FALSE(n->IsListed({2, 240, 12, 3}, false)) << "3 is a point of another boss";
  EXPECT_TRUE(n->IsListed({2, 241, 1, 3}, false));
  EXPECT_FALSE(n->IsListed({2, 241, 1, 1}, false));
  EXPECT_TRUE(n->IsListed({2, 240, 102, 1}, false)) << "Point lines still count";
  // The pointlist's point lines are no nodes of net 240.
  std::uint16_t hub = 0;
  EXPECT_FALSE(n->HubOf(2, 240, 7, &hub));
}

// A nodelist file replaced after its index was read: the stale offsets find
// other lines, which are not taken for the net's.
TEST_F(SmallNodelist, FileChangedUnderTheIndexAnswersNothing) {
  auto n = Prepare(Definition({"NODELIST.123"}));
  tree_.Write("NODELIST.123", std::string(200, ';') + kSmallNodelist);
  std::string line;
  EXPECT_FALSE(n->EntryLine(2, 240, 12, &line));
  tree_.Write("NODELIST.123", "");
  EXPECT_FALSE(n->IsListed({2, 240, 12, 0}, false));
  std::remove(tree_.Path("NODELIST.123").c_str());
  std::uint16_t hub = 0;
  EXPECT_FALSE(n->HubOf(2, 240, 101, &hub));
  EXPECT_FALSE(services_.run_failed()) << "a missing file only gives no answer";
}

}  // namespace
}  // namespace pelmar::testing
