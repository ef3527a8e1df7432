// One log file for binkd and pelmar, as the BINKLEY layout is meant for: a
// binkd session, a pelmar run, another session. The file stays one text of
// LF-ended lines, binkd's and pelmar's each whole, in the order written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

TEST(SharedLog, BinkdAndPelmarWriteOneLogInTurn) {
  PELMAR_REQUIRE_PEER("binkd");
  ScratchDir w;
  BinkdPair pair(w.path());
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  const std::string log = pair.node_dir(1) + "/binkd.log";

  ASSERT_TRUE(pair.Poll().started);
  const size_t first_session = ReadFile(log).value_or("").size();
  ASSERT_GT(first_session, 0u);

  ASSERT_TRUE(WriteFile(w.Path("node/pelmar.cfg"),
                        "LOGFILE BINKLEY " + log + "\nMAINADDRESS 2:999/1\nBLOCK\n#END# BLOCK\n"));
  ProcessOptions o;
  o.program = PELMAR_BINARY;
  o.args = {"--quiet"};
  o.cwd = w.Path("node");
  o.env = BaseEnvironment();
  SetEnv(&o.env, "PELMAR", w.Path("node"));
  ProcessResult r = RunProcess(o);
  ASSERT_EQ(r.exit_code, 0) << r.console();

  ASSERT_TRUE(pair.Poll().started);
  pair.Stop();

  const std::string text = ReadFile(log).value_or("");
  EXPECT_EQ(text.find('\r'), std::string::npos) << "a CR in the shared log";
  ASSERT_EQ(text.back(), '\n');
  // binkd: "+ 24 Dec 23:41:00 [1234] text"; pelmar: "+ 24 Dec 23:41:00 PLMK begin, ...".
  const std::regex binkd_line(R"(^. \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d \[\d+\] .*$)");
  const std::regex pelmar_line(R"(^. \d\d [A-Z][a-z]{2} \d\d:\d\d:\d\d PLMK .*$)");
  std::vector<char> order;  // 'b' binkd, 'p' pelmar, one per run of lines
  size_t begin = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty()) continue;  // the empty line before pelmar's begin line
    char who = std::regex_match(line, binkd_line)    ? 'b'
               : std::regex_match(line, pelmar_line) ? 'p'
                                                     : '?';
    EXPECT_NE(who, '?') << "a line of neither: " << line;
    if (order.empty() || order.back() != who) order.push_back(who);
  }
  EXPECT_EQ(order, (std::vector<char>{'b', 'p', 'b'})) << text;
  EXPECT_NE(text.find(" PLMK begin, Pelmar 1.3/G5-Linux\n", first_session), std::string::npos);
  EXPECT_NE(text.find(" PLMK end, Pelmar 1.3/G5-Linux\n", first_session), std::string::npos);
}

}  // namespace
}  // namespace pelmar::testing
