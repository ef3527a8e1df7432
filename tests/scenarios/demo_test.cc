// The bundled demo node runs as `make demo` shows it: two plain runs and a
// SEND run, each ending normally, with the routing rules doing their work
// and the bad mail bounced.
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
  t.MakeDir("outbound");
  t.MakeDir("printed");
  t.SetLogFile("demo.log");
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{},
                           std::vector<std::string>{"SEND NETMAIL"}}) {
    ProcessResult r = t.RunBinary(args);
    ASSERT_EQ(r.exit_code, 0) << r.console();
  }
  EXPECT_TRUE(t.Names("bad").empty());
  EXPECT_EQ(t.ReadMsgs("outbound").size(), 3u);
  EXPECT_EQ(t.ReadMsgs("netmail").size(), 2u);
  EXPECT_EQ(t.Names("printed").size(), 4u);
  EXPECT_EQ(t.LogLinesWithLevel('!').size(), 0u);
  // The mail for the user who moved went out to her new address.
  EXPECT_EQ(t.LogLinesWithLevel('/'),
            std::vector<std::string>{
                "   Changed dest :Peter Lind (2:240/12.3) To Maria Costa (1:105/47)"});
  bool readdressed = false;
  for (const auto& [number, m] : t.ReadMsgs("outbound"))
    readdressed =
        readdressed || (m.header.to_name == "Maria Costa" && m.to() == FtnAddr::Of("1:105/47") &&
                        m.text.Kludge("INTL") == "1:105/47 2:240/12");
  EXPECT_TRUE(readdressed) << t.Dump("outbound");
  // The message for a node that does not exist went back to its sender.
  EXPECT_EQ(t.LogLinesWithLevel('^'), std::vector<std::string>{"   Bounced "});
  bool bounced = false;
  for (const auto& [number, m] : t.ReadMsgs("outbound"))
    bounced = bounced || (m.header.to_name == "Anna Berg" && m.to() == FtnAddr::Of("2:240/5") &&
                          m.header.from_name == "Pelmar 1.3/G5" && !m.text.body.empty() &&
                          m.text.body[1].starts_with(" This Message was bounced at 2:240/12"));
  EXPECT_TRUE(bounced) << t.Dump("outbound");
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
  EXPECT_NE(r.out.find("(BOUNCE for the mail the tosser could not place)\n"
                       "  Pelmar 1.3/G5 -> Anna Berg: Meeting\n"),
            std::string::npos)
      << r.out;
  // It ends with a dry run of the send block: explained, reported, and
  // nothing changed.
  EXPECT_NE(r.out.find("    list MOVED (to): no entry matched -> false\n"), std::string::npos);
  EXPECT_NE(r.out.find("  |   created  2.msg  #2  From Peter Lind (2:240/12.3) To Maria Costa "
                       "(1:105/47)  Subject \"Hello from Germany\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  Nothing on disk changed: every name, size, time and mode as before.\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace pelmar::testing
