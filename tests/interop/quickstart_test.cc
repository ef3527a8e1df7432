// The quick start of docs/quickstart.md works as written: its files
// (examples/quickstart), with the node's directories moved into a scratch
// tree, toss a packet from the uplink with crashmail, let pelmar keep a copy
// of the netmail for the sysop and drop the bot net's, and route the netmail
// written here into binkd's outbound for the uplink, with its Via line in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace pelmar::testing {
namespace {

// The text with every occurrence of `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(QuickStart, CrashmailPelmarCrashmailAfterASession) {
  PELMAR_REQUIRE_PEER("crashmail");
  PELMAR_REQUIRE_PEER("zip");
  PELMAR_REQUIRE_PEER("unzip");
  if (FindProgram("flock").empty()) GTEST_SKIP() << "flock (util-linux) is not installed";
  ScratchDir w;
  const std::string spool = w.Path("spool");
  auto moved = [&](const std::string& file) {
    std::string text =
        ReadFile(std::string(PELMAR_SOURCE_DIR) + "/examples/quickstart/" + file).value_or("");
    EXPECT_FALSE(text.empty()) << file;
    text = Replaced(text, "/var/spool/ftn", spool);
    text = Replaced(text, "/var/log/binkd", w.Path("log"));
    return Replaced(text, "/etc/fido", w.Path("etc"));
  };
  for (const char* dir : {"inb", "outb", "outpkt", "netmail", "bad", "tmp", "printed", "pelmar"})
    std::filesystem::create_directories(spool + "/" + dir);
  std::filesystem::create_directories(w.Path("log"));
  ASSERT_TRUE(WriteFile(w.Path("etc/pelmar.cfg"), moved("pelmar.cfg")));
  ASSERT_TRUE(WriteFile(w.Path("etc/crashmail.prefs"), moved("crashmail.prefs")));
  ASSERT_TRUE(WriteFile(w.Path("after-session"), moved("after-session")));

  // From the uplink: one netmail for the sysop, one from the bot net.
  ASSERT_TRUE(WriteFile(spool + "/inb/00000001.pkt", Packet()
                                                         .From("2:240/1")
                                                         .To("2:240/12")
                                                         .Add(Netmail()
                                                                  .From("2:240/5")
                                                                  .To("2:240/12")
                                                                  .FromName("Anna Berg")
                                                                  .ToName("Karl Weiss")
                                                                  .Subject("Hello")
                                                                  .Line("Hello Karl"))
                                                         .Add(Netmail()
                                                                  .From("9:1/1")
                                                                  .To("2:240/12")
                                                                  .FromName("Spam Bot")
                                                                  .ToName("Karl Weiss")
                                                                  .Subject("Cheap")
                                                                  .Line("Buy now"))
                                                         .Bytes()));
  // Written here by the sysop's editor, to go out.
  ASSERT_TRUE(WriteFile(spool + "/netmail/100.msg", Netmail()
                                                        .From("2:240/12")
                                                        .To("2:240/5")
                                                        .FromName("Karl Weiss")
                                                        .ToName("Anna Berg")
                                                        .Subject("Poll")
                                                        .AddAttributes(attr::kLocal)
                                                        .Line("Poll me at nine")
                                                        .MsgBytes()));

  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {w.Path("after-session")};
  o.cwd = w.path();
  o.env = BaseEnvironment();
  const std::string pelmar_dir = std::filesystem::path(PELMAR_BINARY).parent_path();
  std::string path =
      pelmar_dir + ":" + std::filesystem::path(FindProgram("crashmail")).parent_path().string();
  for (const std::string& entry : o.env)
    if (entry.starts_with("PATH=")) path += ":" + entry.substr(5);
  SetEnv(&o.env, "PATH", path);
  ProcessResult r = RunProcess(o);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(r.err, "") << "a quiet pass has nothing to say";

  const std::string log = ReadFile(w.Path("log/pelmar.log")).value_or("");
  EXPECT_NE(log.find("PLMK    For Karl Weiss: \"Hello\" from Anna Berg (2:240/5)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("PLMK    Dropped: \"Cheap\" from Spam Bot (9:1/1)"), std::string::npos) << log;
  EXPECT_NE(log.find("PLMK    Leaving: \"Poll\" for Anna Berg (2:240/5)"), std::string::npos)
      << log;
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_NE(ReadFile(spool + "/printed/1.txt").value_or("").find("Hello Karl"), std::string::npos);

  // pelmar routed the netmail for 2:240/5 to the uplink 2:240/1, packed it
  // with zip and attached the archive in binkd's outbound; its work
  // directory is empty again, no busy flag is left.
  std::vector<std::string> packed;
  for (const std::string& name : ListNames(spool + "/outpkt"))
    if (name != ".plmpack") packed.push_back(name);
  ASSERT_EQ(packed.size(), 1u) << log;
  // Named as the page says: the CRC-32 of 2:240/12 and 2:240/1, the day.
  EXPECT_TRUE(packed[0].starts_with("e8060611.")) << packed[0];
  const std::string archive = spool + "/outpkt/" + packed[0];
  EXPECT_EQ(ListNames(spool + "/outb"), std::vector<std::string>{"00f00001.flo"}) << log;
  EXPECT_EQ(ReadFile(spool + "/outb/00f00001.flo"), "#" + archive + "\r\n");
  EXPECT_TRUE(ListNames(spool + "/outb.plm").empty());
  EXPECT_NE(log.find("PLMK Creating Attach : " + packed[0] + " for 2:240/1"), std::string::npos)
      << log;
  ProcessOptions unzip;
  unzip.program = FindProgram("unzip");
  unzip.args = {"-q", archive, "-d", w.Path("unpacked")};
  ProcessResult u = RunProcess(unzip);
  ASSERT_EQ(u.exit_code, 0) << u.console();
  std::vector<PacketDump> out = ReadPackets(w.Path("unpacked"), "*.pkt");
  ASSERT_EQ(out.size(), 1u) << log;
  EXPECT_EQ(out[0].header.destination(), FtnAddr::Of("2:240/1"));
  ASSERT_EQ(out[0].messages.size(), 1u) << Describe(out[0]);
  const PackedMessage& m = out[0].messages[0];
  EXPECT_EQ(m.subject, "Poll");
  ASSERT_FALSE(m.text.via.empty());
  EXPECT_TRUE(m.text.via[0].ends_with("Pelmar 1.3/G5")) << m.text.via[0];
}

}  // namespace
}  // namespace pelmar::testing
