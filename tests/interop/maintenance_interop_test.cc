// Outbound maintenance against binkd and a real archiver on loopback nodes:
// - the packets pelmar wrote, packed by PACKPKT with zip and attached
//   through a file list, are sent by binkd and unpack on the other side into
//   the same packets; binkd truncates the archive as the "#" line asks;
// - hold mail waits until CHANGEFLAVOUR makes it crash mail, which binkd
//   sends on its own next call;
// - the .bsy binkd holds during a session survives CLEANOUTBOUND BSY, while
//   a stale flag beside it goes;
// - a file attach written here, its name resolved by CHECKPATH in Binkley
//   mode, is routed into the outbound and sent by binkd, which deletes the
//   file as its "^" asks (the example of docs/attaches.md).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fido_msg.h"
#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/in_process.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"

namespace pelmar::testing {
namespace {

// Maps names to whole contents, so comparing two results compares both the set of files and every
// byte. A file that can't be read counts as empty.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListNames(dir))
    files[name] = ReadFile(dir + "/" + name).value_or("");
  return files;
}

// Two pelmar runs share the same areas: the first writes the packet, the second packs and attaches
// it. binkd then carries the archive from node 1 to node 2, where the unpacked files are compared
// with the packet from the first run.
TEST(MaintenanceInterop, PackedWithZipSentByBinkdUnpacksIntoTheSamePackets) {
  PELMAR_REQUIRE_PEER("binkd");
  PELMAR_REQUIRE_PEER("zip");
  PELMAR_REQUIRE_PEER("unzip");
  Tree t;
  BinkdPair pair(t.Path("binkd"));
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  t.MakeDir("netmail");
  t.MakeDir("outpkt");
  // The third message is for point 7 of 2:999/2. The HUB routing below covers 2:999/2.*, so all
  // three must end in one packet.
  for (int i = 1; i <= 3; ++i)
    t.WriteMsg("netmail/" + std::to_string(i) + ".msg",
               Netmail()
                   .From("2:999/1")
                   .To(i == 3 ? "2:999/2.7" : "2:999/2")
                   .Subject("Packed " + std::to_string(i))
                   .AddAttributes(attr::kLocal)
                   .Line("Text of message " + std::to_string(i)));
  // Shared by both configs, so that the second run finds the packet area and outbound of the
  // first.
  const std::string head =
      "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nFIDOAREA netmail NETMAIL\n"
      "PKTAREA outpkt OUTPKT\nBINKAREA " +
      pair.outbound(1) + " OUTB\n";
  t.Write("pelmar.cfg", head +
                            "DATA ROUTING HUB\n2:999/2 2:999/2.*\n#END# DATA\n"
                            "SCAN NETMAIL\nSETROUTING HUB\nMOVE OUTPKT\n#END# SCAN\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // The contents must be read now: the packer of the next run removes the packets it has packed.
  const std::map<std::string, std::string> written = FilesIn(t.Path("outpkt"));
  ASSERT_EQ(written.size(), 1u) << t.Read("pelmar.log");
  EXPECT_EQ(ReadPackets(t.Path("outpkt"), "*.pkt")[0].messages.size(), 3u);

  // With -m zip deletes each packed file, and with -j it stores names without directories, so that
  // unzip puts the packets straight into the target directory where FilesIn looks for them.
  t.Write("pelmar.cfg", head + "PACKER ZIP " + FindProgram("zip") +
                            " -9 -j -q -m\nDATA ADDRESSPACKER PACKERS\n2:999/2 ZIP\n#END# DATA\n"
                            "PACKPKT OUTPKT OUTB PACKERS\n");
  r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console() << t.Read("pelmar.log");
  std::vector<std::string> left = ListNames(t.Path("outpkt"));
  ASSERT_EQ(left.size(), 2u) << t.Read("pelmar.log");  // the archive and the packer's directory
  // The name of the packer's directory starts with a dot and sorts before the digits of the
  // archive, which the next check confirms.
  const std::string archive = left[1];
  EXPECT_EQ(left[0], ".plmpack") << t.Read("pelmar.log");
  EXPECT_TRUE(archive.starts_with("83da1a80.")) << archive;  // 2:999/1 and 2:999/2
  // The list is named after the destination, 03e7 for net 999 and 0002 for node 2. It gives the
  // full path, since the archive stays in the packet area and is not copied to the outbound.
  EXPECT_EQ(ReadFile(pair.outbound(1) + "/03e70002.flo"),
            "#" + t.Path("outpkt") + "/" + archive + "\r\n")
      << t.Read("pelmar.log");

  pair.Poll();
  ASSERT_TRUE(pair.SessionOk()) << pair.Log(1);
  ASSERT_TRUE(ReadFile(pair.inbound(2) + "/" + archive)) << pair.Log(2);
  ProcessOptions unzip;
  unzip.program = FindProgram("unzip");
  unzip.args = {"-q", "-o", pair.inbound(2) + "/" + archive, "-d", t.Path("unpacked")};
  ProcessResult u = RunProcess(unzip);
  ASSERT_EQ(u.exit_code, 0) << u.console();
  // Names and bytes must both match, so the archive has to hold the one packet and nothing else.
  EXPECT_EQ(FilesIn(t.Path("unpacked")), written);
  // An empty string is not the same as no file: the archive must still exist with length 0, while
  // the list checked next must be gone.
  EXPECT_EQ(ReadFile(t.Path("outpkt") + "/" + archive), "");  // truncated once sent
  EXPECT_FALSE(ReadFile(pair.outbound(1) + "/03e70002.flo"));
}

TEST(MaintenanceInterop, ChangeFlavourToCrashMakesBinkdCall) {
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  BinkdPair pair(t.Path("binkd"));
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  const std::string outb = pair.outbound(1);
  // The extension .hut marks a packet on hold for node 2 of net 999.
  ASSERT_TRUE(WriteFile(outb + "/03e70002.hut",
                        Packet()
                            .From("2:999/1")
                            .To("2:999/2")
                            .Add(Netmail().From("2:999/1").To("2:999/2").Subject("on hold"))
                            .Bytes()));
  pair.Call();
  EXPECT_FALSE(pair.SessionOk()) << pair.Log(1);  // hold mail waits for the node's call
  // Fatal, because the flavour change below needs the packet to be still there.
  ASSERT_TRUE(ReadFile(outb + "/03e70002.hut"));

  t.Write("pelmar.cfg", "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nBINKAREA " + outb +
                            " OUTB\nDATA ADDRESSATTR NOW\n2:999/2 CRASH !HOLD\n#END# DATA\n"
                            "CHANGEFLAVOUR OUTB NOW\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  // The full listing is compared: the packet must have been renamed to .cut with no .hut left
  // beside it.
  EXPECT_EQ(ListNames(outb), std::vector<std::string>{"03e70002.cut"}) << t.Read("pelmar.log");
  // The same call that moved nothing before must now lead to a session, with only the flavour
  // changed.
  pair.Call();
  EXPECT_TRUE(pair.SessionOk()) << pair.Log(1);
  std::vector<PacketDump> arrived = ReadPackets(pair.inbound(2), "*.pkt");
  ASSERT_EQ(arrived.size(), 1u) << pair.Log(2);
  EXPECT_EQ(arrived[0].messages[0].subject, "on hold");
}

TEST(MaintenanceInterop, BinkdsBusyFlagSurvivesCleanOutbound) {
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  t.SetDryRunCheck(false);  // binkd's session changes the tree during the runs
  BinkdPair pair(t.Path("binkd"));
  // Slows the transfer so that the session outlasts the pelmar run. The message holds 2400 lines
  // of 99 characters, about 240,000 bytes with line ends, which takes roughly six seconds at this
  // rate; the wait below uses 2.2 of them.
  pair.AddConfigLine(1, "limit-rate all 40k *");
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  const std::string outb = pair.outbound(1);
  Netmail big = Netmail().From("2:999/1").To("2:999/2").Subject("slow");
  for (int i = 0; i < 2400; ++i) big.Line(std::string(99, 's'));
  ASSERT_TRUE(
      WriteFile(outb + "/03e70002.out", Packet().From("2:999/1").To("2:999/2").Add(big).Bytes()));
  // A flag of a program that ended long ago, beside it.
  ASSERT_TRUE(WriteFile(outb + "/03e70009.bsy", "999999999\n"));
  t.Write("pelmar.cfg", "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nBINKAREA " + outb +
                            " OUTB\nCLEANOUTBOUND OUTB 1 BSY\n");

  ProcessResult poll;
  // The poll lasts as long as the session, so it runs in a thread while pelmar is started from
  // here.
  std::thread session([&] { poll = pair.Poll(); });
  const std::string bsy = outb + "/03e70002.bsy";
  // Waits for the flag to appear, as pelmar must not look before binkd has set it. The limit keeps
  // the test from hanging when no session comes about.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ReadFile(bsy) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::optional<std::string> binkd_flag = ReadFile(bsy);
  // Older than the statement's age by the time pelmar looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  ProcessResult r = t.RunBinary({});
  // Read before the join, because binkd takes its flag away when the session ends.
  const std::optional<std::string> after = ReadFile(bsy);
  // All fatal checks come after this line: an early return would destroy a thread that is still
  // joinable, which ends the whole program.
  session.join();
  // Without this check the comparison below would also pass if the flag had never been there, as
  // two empty optionals are equal.
  ASSERT_TRUE(binkd_flag) << pair.Log(1);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(after, binkd_flag) << t.Read("pelmar.log");
  EXPECT_FALSE(ReadFile(outb + "/03e70009.bsy"));
  EXPECT_TRUE(Contains(t.Read("pelmar.log"), "  DEL : " + outb + "/03e70009.bsy"));
  EXPECT_FALSE(Contains(t.Read("pelmar.log"), "03e70002.bsy"));
  EXPECT_TRUE(pair.SessionOk()) << pair.Log(1);
}

// Two attaches go the same way and differ only in the "^" before the name, so the fate of the two
// source files shows what the mark does.
TEST(MaintenanceInterop, FileAttachResolvedByCheckPathSentByBinkd) {
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  BinkdPair pair(t.Path("binkd"));
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  t.MakeDir("netmail");
  t.Write("files/report.zip", "the report");
  t.Write("files/keep.txt", "kept");
  // The subject has only a bare file name after the mark; the directory must come from CHECKPATH.
  t.WriteMsg("netmail/1.msg", Netmail()
                                  .From("2:999/1")
                                  .To("2:999/2")
                                  .Subject("^report.zip")
                                  .AddAttributes(attr::kLocal | attr::kFile));
  t.WriteMsg("netmail/2.msg", Netmail()
                                  .From("2:999/1")
                                  .To("2:999/2")
                                  .Subject("keep.txt")
                                  .AddAttributes(attr::kLocal | attr::kFile));
  // CHECKPATH has to come before the move, so that the full path is in the subject when the
  // message is turned into a line of the file list.
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nBINKLEY YES\n"
          "FIDOAREA netmail NETMAIL\nBINKAREA " +
              pair.outbound(1) + " OUTB\nDATA PATH FILES\n" + t.Path("files") +
              "\n#END# DATA\n"
              "SCAN NETMAIL\nCHECKPATH FILES\n#END# CHECKPATH\nMOVE OUTB\n#END# SCAN\n"
              "DOBINKOUTBOUND OUTB\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console() << t.Read("pelmar.log");
  const std::string log = t.Read("pelmar.log");
  EXPECT_TRUE(Contains(log, "   New : ^" + t.Path("files") + "/report.zip")) << log;
  std::optional<std::string> flo = ReadFile(pair.outbound(1) + "/03e70002.flo");
  ASSERT_TRUE(flo) << log;
  // The mark must stay in front of the completed path, for binkd reads it from there.
  EXPECT_TRUE(Contains(*flo, "^" + t.Path("files") + "/report.zip\r\n")) << *flo;
  EXPECT_TRUE(Contains(*flo, t.Path("files") + "/keep.txt\r\n")) << *flo;

  pair.Poll();
  ASSERT_TRUE(pair.SessionOk()) << pair.Log(1);
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/report.zip"), "the report") << pair.Log(2);
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/keep.txt"), "kept");
  EXPECT_FALSE(ReadFile(t.Path("files/report.zip")));  // "^": deleted once sent
  EXPECT_EQ(ReadFile(t.Path("files/keep.txt")), "kept");
}

}  // namespace
}  // namespace pelmar::testing
