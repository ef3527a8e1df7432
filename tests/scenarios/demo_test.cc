// The bundled demo node runs as `make demo` shows it: two plain runs and a
// SEND run, each ending normally, with the routing rules doing their work
// and the mail that leaves, the bad mail bounced, in a Binkley outbound.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture_tree.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

TEST(Demo, TheBundledNodeRunsAsShown) {
  Tree t;
  std::filesystem::copy(std::string(PELMAR_SOURCE_DIR) + "/examples/demo", t.root(),
                        std::filesystem::copy_options::recursive);
  t.MakeDir("printed");
  t.SetLogFile("demo.log");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{},
                           std::vector<std::string>{"SEND NETMAIL"}}) {
    ProcessResult r = t.RunBinary(args);
    ASSERT_EQ(r.exit_code, 0) << r.console();
  }
  EXPECT_TRUE(t.Names("bad").empty());
  EXPECT_EQ(t.ReadMsgs("netmail").size(), 2u);
  EXPECT_EQ(t.Names("printed").size(), 6u);
  // The outbound a mailer would send: the hub's crash mail, a node's mail
  // with its file attach, a point's mail, another zone's.
  EXPECT_EQ(t.Names("outb"), (std::vector<std::string>{"00f00000.cut", "00f00005.flo",
                                                       "00f00005.out", "00f00038.pnt"}));
  EXPECT_EQ(t.Read("outb/00f00005.flo"), "^" + t.Path("files/segment.txt") + "\r\n");
  EXPECT_EQ(t.ReadPacket("outb/00f00038.pnt/00000007.out").messages.size(), 1u);
  EXPECT_TRUE(t.Names("outb.plm").empty());
  EXPECT_EQ(t.LogLinesWithLevel('!').size(), 0u);
  // The mail for the user who moved went out to her new address.
  EXPECT_EQ(t.LogLinesWithLevel('/'),
            std::vector<std::string>{
                "   Changed dest :Peter Lind (2:240/12.3) To Maria Costa (1:105/47)"});
  std::vector<PacketDump> zone1 = t.ReadPackets("outb.001/*.out");
  ASSERT_EQ(zone1.size(), 1u) << t.Dump();
  EXPECT_EQ(zone1[0].name, "0069002f.out");
  ASSERT_EQ(zone1[0].messages.size(), 1u);
  const PackedMessage& m = zone1[0].messages[0];
  EXPECT_EQ(m.to_name, "Maria Costa");
  EXPECT_EQ(m.to(), FtnAddr::Of("1:105/47"));
  EXPECT_EQ(m.text.Kludge("INTL"), "1:105/47 2:240/12");
  // The message for a node that does not exist went back to its sender,
  // in the bundle of her node beside the file attach's message.
  EXPECT_EQ(t.LogLinesWithLevel('^'), std::vector<std::string>{"   Bounced "});
  bool bounced = false;
  for (const PackedMessage& b : t.ReadPacket("outb/00f00005.out").messages)
    bounced = bounced || (b.to_name == "Anna Berg" && b.to() == FtnAddr::Of("2:240/5") &&
                          b.from_name == "Pelmar 1.3/G5" && b.text.body.size() > 1 &&
                          b.text.body[1].starts_with(" This Message was bounced at 2:240/12"));
  EXPECT_TRUE(bounced) << t.Dump();
}

// tools/demo itself, piped as a newcomer might (| less, > demo.txt): plain
// text without terminal codes, the line that says why every message grew,
// and the dry run it ends with.
TEST(Demo, TheScriptPipedIsPlainTextAndExplainsTheGrowth) {
  ScratchDir scratch;
  ProcessOptions o;
  o.program = "/bin/bash";
  o.args = {std::string(PELMAR_SOURCE_DIR) + "/tools/demo", PELMAR_BINARY};
  o.env = BaseEnvironment();
  SetEnv(&o.env, "DEMO_RUN", scratch.Path("demo-run"));
  ProcessResult r = RunProcess(o);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "terminal codes in piped output";
  EXPECT_NE(r.out.find("\n== After the first run\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Each netmail grew by the line pelmar adds when it writes a message back: "
                       "Via 2:240/12@fidonet @"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" Pelmar 1.3/G5\n"), std::string::npos);
  EXPECT_NE(r.out.find("== The outbound binkd sends from"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("00000007.out"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(BOUNCE for the mail the tosser could not place, waiting to be merged)\n"
                       "  Pelmar 1.3/G5 -> Anna Berg: Meeting\n"),
            std::string::npos)
      << r.out;
  // It ends with a dry run of the send block: explained, reported, and
  // nothing changed.
  EXPECT_NE(r.out.find("    list MOVED (to): no entry matched -> false\n"), std::string::npos);
  EXPECT_NE(r.out.find("  |   created  outb.001/0069002f.out  #1  From Peter Lind (2:240/12.3) To "
                       "Maria Costa (1:105/47)  Subject \"Hello from Germany\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  Nothing on disk changed: every name, size, time and mode as before.\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace pelmar::testing
