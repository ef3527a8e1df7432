// The Binkley outbound against binkd and crashmail on loopback nodes:
// - the whole path of a node: crashmail tosses an inbound packet into
//   netmail, pelmar routes it into the outbound (direct, via a hub, crash),
//   binkd sends it to the other node in one session, whose crashmail tosses
//   every message once with its header, kludges and text, pelmar's Via added;
// - an outbound pelmar built (bundles of two flavours, a file list with "^"
//   and "#" lines, a request list, a point's and another zone's mail) goes in
//   one session;
// - a .bsy binkd holds in a session makes pelmar leave the node, and one
//   pelmar holds makes binkd refuse a session for that node.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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

// The messages of every packet in `dir`.
std::vector<PackedMessage> PacketMessages(const std::string& dir, std::string_view pattern) {
  std::vector<PackedMessage> all;
  for (const PacketDump& p : ReadPackets(dir, pattern)) {
    EXPECT_TRUE(p.ok()) << Describe(p);
    for (const PackedMessage& m : p.messages) all.push_back(m);
  }
  return all;
}

std::map<std::string, MsgFile> TossedBySubject(const Crashmail& cm) {
  std::map<std::string, MsgFile> by_subject;
  for (const std::string& name : ListNames(cm.netmail())) {
    if (name == "1.msg") continue;  // crashmail's high-water mark
    std::optional<MsgFile> m = DecodeMsg(ReadFile(cm.netmail() + "/" + name).value_or(""));
    if (!m) continue;
    EXPECT_EQ(by_subject.count(m->header.subject), 0u) << m->header.subject << " twice";
    by_subject[m->header.subject] = *m;
  }
  return by_subject;
}

bool HasOurVia(const MsgFile& m) {
  for (const std::string& via : m.text.via)
    if (via.starts_with("2:999/1 @") && via.ends_with("Pelmar 1.3/G5")) return true;
  return false;
}

TEST(OutboundInterop, FromTheTosserThroughBinkdToTheOtherNodesTosser) {
  PELMAR_REQUIRE_PEER("crashmail");
  PELMAR_REQUIRE_PEER("crashwrite");
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  BinkdPair pair(t.Path("binkd"));
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  CrashmailSetup here;
  here.aka = "2:999/1";
  Crashmail cm1(t.Path("cm1"), here);
  Crashmail cm2(t.Path("cm2"));  // 2:999/2, NOROUTE: imports every netmail

  // From a remote node 2:999/5 and its point, through this node 2:999/1.
  struct Mail {
    std::string subject, from, to;
  };
  const std::vector<Mail> mails = {
      {"Direct to the hub", "2:999/5", "2:999/2"},
      {"Via the hub", "2:999/5", "2:999/3"},
      {"Crash via the hub", "2:999/5", "2:999/4"},
      {"To the hub's point", "2:999/5.1", "2:999/2.7"},
  };
  Crashwrite cw(t.Path("cw"));
  std::vector<std::string> packets;
  for (size_t i = 0; i < mails.size(); ++i) {
    CrashwriteMessage m;
    m.subject = mails[i].subject;
    m.from_addr = mails[i].from;
    m.to_addr = mails[i].to;
    m.from_name = "Remote Sender";
    m.to_name = "Hub Sysop";
    m.no_msgid = true;
    m.text = "\x01MSGID: " + mails[i].from + " 0000100" + std::to_string(i) + "\nFirst line of " +
             mails[i].subject + "\n\nThird line\n";
    m.pkt_from = "2:999/5";
    m.pkt_to = "2:999/1";
    std::optional<std::string> p = cw.Make(m, &error);
    ASSERT_TRUE(p) << error;
    packets.push_back(*p);
  }
  ASSERT_TRUE(WriteFile(cm1.inbound() + "/0000abcd.pkt", JoinPackets(packets)));
  cm1.Toss();
  ASSERT_TRUE(cm1.LogErrors().empty()) << cm1.Log();

  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\n"
          "FIDOAREA " +
              cm1.netmail() +
              " NETMAIL\n"
              "BINKAREA " +
              pair.outbound(1) +
              " OUTB\n"
              "DATA ROUTING ROUTES\n"
              "CRASH 2:999/2 2:999/4\n"
              "2:999/2 2:999/2.* 2:999/3\n"
              "#END# DATA\n"
              "SCAN NETMAIL\nSETROUTING ROUTES\nSETFLAVOUR ROUTES\nMOVE OUTB\n#END# SCAN\n"
              "DOBINKOUTBOUND OUTB\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  EXPECT_EQ(ListNames(pair.outbound(1)), (std::vector<std::string>{"03e70002.cut", "03e70002.out"}))
      << t.Read("pelmar.log");
  EXPECT_EQ(PacketMessages(pair.outbound(1), "*.cut").size(), 1u);
  EXPECT_EQ(PacketMessages(pair.outbound(1), "*.out").size(), 3u);

  ProcessResult poll = pair.Poll();
  ASSERT_TRUE(pair.SessionOk()) << pair.Log(1) << "\n" << pair.Log(2);
  EXPECT_TRUE(ListNames(pair.outbound(1)).empty()) << pair.Log(1);
  for (const std::string& name : ListNames(pair.inbound(2)))
    ASSERT_TRUE(
        WriteFile(cm2.inbound() + "/" + name, ReadFile(pair.inbound(2) + "/" + name).value_or("")));
  cm2.Toss();
  ASSERT_TRUE(cm2.LogErrors().empty()) << cm2.Log();

  std::map<std::string, MsgFile> got = TossedBySubject(cm2);
  ASSERT_EQ(got.size(), mails.size()) << cm2.Log();
  for (size_t i = 0; i < mails.size(); ++i) {
    SCOPED_TRACE(mails[i].subject);
    ASSERT_EQ(got.count(mails[i].subject), 1u);
    const MsgFile& m = got[mails[i].subject];
    EXPECT_EQ(m.header.from_name, "Remote Sender");
    EXPECT_EQ(m.header.to_name, "Hub Sysop");
    EXPECT_EQ(m.from(), FtnAddr::Of(mails[i].from)) << Describe(m);
    EXPECT_EQ(m.to(), FtnAddr::Of(mails[i].to)) << Describe(m);
    EXPECT_EQ(m.text.Kludge("INTL"),
              FtnAddr::Of(mails[i].to).Text3D() + " " + FtnAddr::Of(mails[i].from).Text3D());
    EXPECT_EQ(m.text.Kludge("MSGID"), mails[i].from + " 0000100" + std::to_string(i));
    EXPECT_EQ(m.text.body,
              (std::vector<std::string>{"First line of " + mails[i].subject, "", "Third line"}));
    EXPECT_TRUE(HasOurVia(m)) << Describe(m);
  }
  EXPECT_EQ(got["To the hub's point"].text.Kludge("TOPT"), "7");
  EXPECT_EQ(got["To the hub's point"].text.Kludge("FMPT"), "1");
}

// What pelmar puts into the outbound, binkd sends in one session: normal
// and crash bundles, a file list with a "^" file (deleted after sending) and
// a "#" file (truncated), a request list, mail for the node's point and for
// its address in another zone.
TEST(OutboundInterop, BinkdSendsAnOutboundPelmarBuiltInOneSession) {
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  BinkdPair pair(t.Path("binkd"));
  pair.AddAddress(2, "2:999/2.5");
  pair.AddAddress(2, "1:100/2");
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  t.MakeDir("netmail");
  t.Write("files/gone.txt", "sent and deleted\n");
  t.Write("files/emptied.txt", "sent and truncated\n");
  auto local = [](std::string_view subject, std::string_view to) {
    return Netmail()
        .From("2:999/1")
        .To(to)
        .Subject(subject)
        .AddAttributes(attr::kLocal)
        .Line("About " + std::string(subject));
  };
  t.WriteMsg("netmail/1.msg", local("Normal", "2:999/2"));
  t.WriteMsg("netmail/2.msg", local("Crash", "2:999/2").AddAttributes(attr::kCrash));
  t.WriteMsg("netmail/3.msg", local("To the point", "2:999/2.5"));
  t.WriteMsg("netmail/4.msg", local("Other zone", "1:100/2"));
  t.WriteMsg(
      "netmail/5.msg",
      local(t.Path("files/gone.txt"), "2:999/2").AddAttributes(attr::kFile).Kludge("FLAGS KFS"));
  t.WriteMsg(
      "netmail/6.msg",
      local(t.Path("files/emptied.txt"), "2:999/2").AddAttributes(attr::kFile).Kludge("FLAGS TFS"));
  t.WriteMsg("netmail/7.msg", local("FILES.LST", "2:999/2").AddAttributes(attr::kFileRequest));
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nFIDOAREA netmail NETMAIL\n"
          "BINKAREA " +
              pair.outbound(1) +
              " OUTB\n"
              "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n");
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  const std::string outb = pair.outbound(1);
  EXPECT_EQ(ListNames(outb),
            (std::vector<std::string>{"03e70002.cut", "03e70002.flo", "03e70002.out",
                                      "03e70002.pnt", "03e70002.req"}))
      << t.Read("pelmar.log");
  EXPECT_EQ(ReadFile(outb + "/03e70002.flo"),
            "^" + t.Path("files/gone.txt") + "\r\n#" + t.Path("files/emptied.txt") + "\r\n");
  EXPECT_TRUE(ReadFile(outb + "/03e70002.pnt/00000005.out"));
  EXPECT_TRUE(ReadFile(outb + ".001/00640002.out"));

  pair.Poll();
  ASSERT_TRUE(pair.SessionOk()) << pair.Log(1) << "\n" << pair.Log(2);
  std::vector<std::string> subjects;
  for (const PackedMessage& m : PacketMessages(pair.inbound(2), "*.pkt"))
    subjects.push_back(m.subject);
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Crash", "FILES.LST", "Normal", "Other zone",
                                                "To the point", "emptied.txt", "gone.txt"}))
      << pair.Log(1);
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/gone.txt"), "sent and deleted\n");
  EXPECT_EQ(ReadFile(pair.inbound(2) + "/emptied.txt"), "sent and truncated\n");
  EXPECT_FALSE(t.Exists("files/gone.txt"));
  EXPECT_EQ(t.Read("files/emptied.txt"), "");
  std::string requests;
  for (const std::string& name : ListNames(pair.inbound(2)))
    if (name.ends_with(".req")) requests += ReadFile(pair.inbound(2) + "/" + name).value_or("");
  EXPECT_EQ(requests, "FILES.LST\r\n") << pair.Log(1);
  // Everything went: only the empty point and zone directories are left.
  for (const std::string& dir : {outb, outb + "/03e70002.pnt", outb + ".001"})
    for (const std::string& name : ListNames(dir))
      EXPECT_TRUE(name == "03e70002.pnt") << dir << "/" << name << "\n" << pair.Log(1);
}

// Both directions of the busy flags, with real sessions: binkd calls with a
// file sent slowly, and while its session holds the node's .bsy pelmar leaves
// the node (reading its bundle and merging into it); a pelmar run that holds
// the caller's node (a scan of its mail that waits for a program) makes the
// answering binkd refuse the session.
TEST(OutboundInterop, BusyFlagsKeepBinkdAndPelmarApart) {
  PELMAR_REQUIRE_PEER("binkd");
  Tree t;
  t.SetDryRunCheck(false);  // binkd's session changes the tree during the runs
  BinkdPair pair(t.Path("binkd"));
  pair.AddConfigLine(1, "limit-rate all 40k *");
  std::string error;
  ASSERT_TRUE(pair.Start(&error)) << error;
  const std::string outb1 = pair.outbound(1);
  // A bundle that takes binkd seconds to send: it is there, open, while
  // pelmar runs.
  Netmail big = Netmail().From("2:999/1").To("2:999/2").Subject("queued");
  for (int i = 0; i < 1600; ++i) big.Line(std::string(99, 'b'));
  ASSERT_TRUE(
      WriteFile(outb1 + "/03e70002.out", Packet().From("2:999/1").To("2:999/2").Add(big).Bytes()));
  t.MakeDir("netmail");
  t.WriteMsg("netmail/1.msg",
             Netmail().From("2:999/1").To("2:999/2").Subject("new").AddAttributes(attr::kLocal));
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/1\nFIDOAREA netmail NETMAIL\n"
          "BINKAREA " +
              outb1 +
              " OUTB\n"
              "SCAN NETMAIL\nMOVE OUTB\n#END# SCAN\nDOBINKOUTBOUND OUTB\n"
              "SCAN OUTB\nLOGSTRING SEEN %SUBJECT%\n#END# SCAN\n");

  ProcessResult poll;
  std::thread session([&] { poll = pair.Poll(); });
  // Until binkd's session holds the node.
  const std::string bsy = outb1 + "/03e70002.bsy";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ReadFile(bsy) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::optional<std::string> binkd_flag = ReadFile(bsy);
  ASSERT_TRUE(binkd_flag) << pair.Log(1);
  ProcessResult r = t.RunBinary({});
  const bool still_held = ReadFile(bsy) == binkd_flag;
  session.join();
  ASSERT_EQ(r.exit_code, 0) << r.console();
  ASSERT_TRUE(still_held) << "the session ended before pelmar did; make the file bigger";
  const std::string log = t.Read("pelmar.log");
  EXPECT_TRUE(Contains(log, "Session with 2:999/2 in progress. Making outbound skipped"));
  EXPECT_TRUE(Contains(log, "Session with 2:999/2 in progress, " + outb1 + "/03e70002.out left"));
  EXPECT_EQ(log.find("SEEN"), std::string::npos);
  EXPECT_TRUE(pair.SessionOk()) << pair.Log(1);
  EXPECT_FALSE(ReadFile(bsy));  // binkd's own, removed by binkd
  // The new mail waited in the work directory; now it goes.
  ASSERT_EQ(t.RunBinary({}).exit_code, 0);
  EXPECT_EQ(PacketMessages(outb1, "*.out").size(), 1u) << t.Read("pelmar.log");

  // The other way: pelmar holds node 2's outbound's flag for 2:999/1 (it
  // reads the bundle for 2:999/1 there and waits for a program) while node 1
  // calls node 2.
  const std::string outb2 = pair.outbound(2);
  ASSERT_TRUE(WriteFile(outb2 + "/03e70001.out",
                        Packet()
                            .From("2:999/2")
                            .To("2:999/1")
                            .Add(Netmail().From("2:999/2").To("2:999/1").Subject("answer").Via(
                                "2:999/2 @20240601.120000.UTC Pelmar 1.3/G5"))
                            .Bytes()));
  t.Write("pelmar.cfg",
          "LOGFILE pelmar.log\nMAINADDRESS 2:999/2\n"
          "BINKAREA " +
              outb2 +
              " OUTB2\n"
              "SCAN OUTB2\nEXEC " +
              FindProgram("sleep") + " 4\n#END# SCAN\n");
  ProcessResult held;
  std::thread holder([&] { held = t.RunBinary({}); });
  const std::string ours = outb2 + "/03e70001.bsy";
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ReadFile(ours) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::optional<std::string> flag = ReadFile(ours);
  const size_t before1 = pair.Log(1).size();
  const size_t before2 = pair.Log(2).size();
  ProcessResult refused = pair.Poll();
  const bool held_throughout = ReadFile(ours) == flag;
  holder.join();
  ASSERT_TRUE(flag) << t.Read("pelmar.log");
  EXPECT_TRUE(flag->ends_with(" Pelmar\n")) << *flag;
  ASSERT_TRUE(held_throughout) << "pelmar ended before the call; sleep longer";
  EXPECT_EQ(held.exit_code, 0) << held.console();
  const std::string call = pair.Log(1).substr(before1) + pair.Log(2).substr(before2);
  EXPECT_TRUE(Contains(call, "busy"));
  EXPECT_FALSE(Contains(call, ", OK,")) << call;
  EXPECT_FALSE(ReadFile(ours));                    // pelmar's own flag went with its run
  EXPECT_TRUE(ReadFile(outb2 + "/03e70001.out"));  // not sent: the session was refused
}

}  // namespace
}  // namespace pelmar::testing
