// The binkd node pair of the test kit: a bundle and a file list in node 1's
// outbound reach node 2's inbound in one session on loopback, and neither
// node leaves a process or a busy flag behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

TEST(BinkdPair, SendsABundleAndAFileListInOneSession) {
  PELMAR_REQUIRE_PEER("binkd");
  ScratchDir w;
  BinkdPair pair(w.path());
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  pid_t answering =
      static_cast<pid_t>(std::stol(ReadFile(pair.node_dir(2) + "/binkd.pid").value_or("0")));

  std::string bundle = Packet()
                           .From("2:999/1")
                           .To("2:999/2")
                           .Add(Netmail().From("2:999/1").To("2:999/2").Line("Over binkp"))
                           .Bytes();
  ASSERT_TRUE(WriteFile(pair.outbound(1) + "/03e70002.out", bundle));
  std::string attached = w.Path("report.txt");
  ASSERT_TRUE(WriteFile(attached, "attached file\n"));
  ASSERT_TRUE(WriteFile(pair.outbound(1) + "/03e70002.flo", "^" + attached + "\n"));

  ProcessResult r = pair.Poll();
  EXPECT_EQ(r.exit_code, 0) << r.console();
  ASSERT_TRUE(pair.SessionOk()) << pair.Log(1) << "\n" << pair.Log(2);

  // The bundle arrives as <random>.pkt with the bytes sent; the ^ file is
  // sent and deleted; node 1's outbound is left empty, busy flags included.
  std::vector<PacketDump> got = ReadPackets(pair.inbound(2), "*.pkt");
  ASSERT_EQ(got.size(), 1u) << pair.Log(2);
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/" + got[0].name), bundle);
  ASSERT_EQ(got[0].messages.size(), 1u);
  EXPECT_EQ(got[0].messages[0].text.body, std::vector<std::string>{"Over binkp"});
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/report.txt"), "attached file\n");
  EXPECT_FALSE(ReadFile(attached));
  EXPECT_TRUE(ListNames(pair.outbound(1)).empty());

  pair.Stop();
  EXPECT_TRUE(answering > 0 && kill(answering, 0) != 0) << "node 2 still runs";
  EXPECT_TRUE(ListNames(pair.outbound(2)).empty());  // its .bsy for node 1 is gone
}

// A session that cannot happen (node 2 not started) still ends, with the log
// saying so; SessionOk is the check that tells.
TEST(BinkdPair, PollWithoutTheOtherNodeFailsVisibly) {
  PELMAR_REQUIRE_PEER("binkd");
  ScratchDir w;
  BinkdPair pair(w.path());
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  pair.Stop();
  std::string bundle = Packet().Add(Netmail()).Bytes();
  ASSERT_TRUE(WriteFile(pair.outbound(1) + "/03e70002.out", bundle));
  ProcessResult r = pair.Poll(std::chrono::milliseconds(20000));
  EXPECT_FALSE(r.timed_out) << r.console();
  EXPECT_EQ(r.exit_code, 0);  // binkd -p does not tell
  EXPECT_FALSE(pair.SessionOk());
  EXPECT_NE(pair.Log(1).find("Connection refused"), std::string::npos) << pair.Log(1);
  // The bundle waits for the next call; the empty poll file of -P stays too.
  EXPECT_EQ(ReadFile(pair.outbound(1) + "/03e70002.out"), bundle);
  EXPECT_EQ(ListNames(pair.outbound(1)),
            (std::vector<std::string>{"03e70002.dlo", "03e70002.out"}));
}

}  // namespace
}  // namespace pelmar::testing
