// MKAREA against other JAM software: what pelmar writes into a JAM base is
// read right by jamnntpd (over NNTP on loopback) and by the npm JAM reader;
// a base crashmail tossed into is read by pelmar and moved to *.MSG with
// every field equal; pelmar and jamnntpd working on one base at once lose
// nothing. (Squish has no peer: the unit tests use the test-side decoder.)
//
// jamnntpd's own faults on 64-bit machines that these tests meet: it reads
// the .jdx as 16-byte records (it is served a copy with padded records to
// read), and the headers it writes when posting carry a wrong message number
// and a subfield length that runs into the next header.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixture_tree.h"
#include "tests/support/in_process.h"
#include "tests/support/jam.h"
#include "tests/support/packet.h"
#include "tests/support/peers.h"

namespace pelmar::testing {
namespace {

std::string Config(const std::string& areas) {
  return "LOGFILE pelmar.log\nMAINADDRESS 2:240/12\n" + areas;
}

Netmail Mail(int n) {
  return Netmail()
      .From("2:240/12.3")
      .To("2:999/2")
      .FromName("Pelle Sender")
      .ToName("Ronja Recipient")
      .Subject("Subject " + std::to_string(n))
      .Date("05 Mar 24  08:30:44")
      .MsgId("2:240/12.3 0000000" + std::to_string(n))
      .Kludge("PID: Tester 1")
      .Kludge("TZUTC: 0100")
      .Line("Hello number " + std::to_string(n))
      .Line("A line of some length: " + std::string(120, 'x'))
      .Line("Last line");
}

// Writes `count` netmails into the JAM base bases/netmail with a real run.
void WriteBase(Tree& t, int count) {
  t.MakeDir("netmail");
  t.MakeDir("bases");
  for (int n = 1; n <= count; ++n) t.WriteMsg("netmail/" + std::to_string(n) + ".msg", Mail(n));
  t.Write("pelmar.cfg", Config("FIDOAREA netmail NETMAIL\nMKAREA J " + t.Path("bases/netmail") +
                               " NETJAM\nSCAN NETMAIL\nMOVE NETJAM\n#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console();
  ASSERT_TRUE(ListNames(t.Path("netmail")).empty());
}

// "<n> <field> <JSON>" lines of the npm reader's dump, by message and field.
std::map<int, std::multimap<std::string, std::string>> ParseDump(const std::string& dump) {
  std::map<int, std::multimap<std::string, std::string>> all;
  for (const std::string& line : SplitLines(dump)) {
    size_t a = line.find(' ');
    size_t b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    int n = std::atoi(line.substr(0, a).c_str());
    if (n > 0) all[n].emplace(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  return all;
}

std::string One(const std::multimap<std::string, std::string>& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? "(none)" : it->second;
}

TEST(MsgbaseInterop, TheNpmJamReaderReadsWhatPelmarWrote) {
  Tree t;
  WriteBase(t, 3);
  std::string why;
  const std::string modules = NpmJamModules(t.Path("npm"), &why);
  if (modules.empty()) {
    if (InCi()) FAIL() << why;
    GTEST_SKIP() << why << ": interop test skipped";
  }
  ProcessOptions o;
  o.program = FindProgram("node");
  o.args = {std::string(PELMAR_SOURCE_DIR) + "/tests/interop/jam_dump.js", t.Path("bases/netmail")};
  o.env = BaseEnvironment();
  SetEnv(&o.env, "NODE_PATH", modules);
  ProcessResult r = RunProcess(o);
  ASSERT_EQ(r.exit_code, 0) << r.console();
  ASSERT_TRUE(Contains(r.out, "size 3")) << r.out;
  auto all = ParseDump(r.out);
  for (int n = 1; n <= 3; ++n) {
    const auto& m = all[n];
    EXPECT_EQ(One(m, "number"), std::to_string(n));
    EXPECT_EQ(One(m, "from"), "\"Pelle Sender\"");
    EXPECT_EQ(One(m, "to"), "\"Ronja Recipient\"");
    EXPECT_EQ(One(m, "subj"), "\"Subject " + std::to_string(n) + "\"");
    EXPECT_EQ(One(m, "origAddr"), "\"2:240/12.3\"");
    EXPECT_EQ(One(m, "toAddr"), "\"2:999/2\"");
    EXPECT_EQ(One(m, "msgid"), "\"2:240/12.3 0000000" + std::to_string(n) + "\"");
    EXPECT_EQ(One(m, "pid"), "\"Tester 1\"");
    EXPECT_EQ(One(m, "timezone"), "\"0100\"");
    // The writer's wall-clock time, as written in the message.
    EXPECT_EQ(One(m, "time"), "[2024,3,5,8,30,44,0]");
    EXPECT_TRUE(One(m, "kludge").starts_with("\"Via 2:240/12 @")) << One(m, "kludge");
    EXPECT_EQ(One(m, "text"), "\"Hello number " + std::to_string(n) + "\\nA line of some length: " +
                                  std::string(120, 'x') + "\\nLast line\\n\"");
  }
}

TEST(MsgbaseInterop, JamnntpdServesWhatPelmarWrote) {
  PELMAR_REQUIRE_PEER("jamnntpd");
  Tree t;
  WriteBase(t, 3);
  ASSERT_TRUE(CopyJamForJamnntpd(t.Path("bases/netmail"), t.Path("bases/padded")));
  Jamnntpd server(t.Path("nntp"));
  std::string error;
  ASSERT_TRUE(server.Start({{"NETJAM", t.Path("bases/padded")}}, &error)) << error;
  NntpClient c;
  ASSERT_TRUE(c.Connect(server.port(), &error)) << error;
  EXPECT_TRUE(c.Command("GROUP NETJAM").starts_with("211 3 1 3 NETJAM")) << server.Log();
  for (int n = 1; n <= 3; ++n) {
    std::vector<std::string> lines;
    ASSERT_TRUE(c.Command("ARTICLE " + std::to_string(n), &lines).starts_with("220"))
        << server.Log();
    std::map<std::string, std::string> head;
    size_t i = 0;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
      size_t colon = lines[i].find(": ");
      if (colon != std::string::npos) head[lines[i].substr(0, colon)] = lines[i].substr(colon + 2);
    }
    std::vector<std::string> body(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
    EXPECT_TRUE(head["From"].starts_with("Pelle Sender <3@12.240.2>")) << head["From"];
    EXPECT_EQ(head["X-Comment-To"], "Ronja Recipient");
    EXPECT_EQ(head["Subject"], "Subject " + std::to_string(n));
    EXPECT_EQ(head["Date"], "Tue, 5 Mar 2024 08:30:44 +0100");
    EXPECT_EQ(head["X-JAM-MSGID"], "2:240/12.3 0000000" + std::to_string(n));
    EXPECT_EQ(head["X-JAM-PID"], "Tester 1");
    EXPECT_EQ(head["X-JAM-From"], "Pelle Sender <2:240/12.3>");
    EXPECT_EQ(head["X-JAM-To"], "Ronja Recipient <2:999/2>");
    EXPECT_TRUE(head["X-JAM-Attributes"].find("Private") != std::string::npos)
        << head["X-JAM-Attributes"];
    // jamnntpd wraps lines longer than 79 characters at a blank; the words
    // come through.
    std::string text;
    for (const std::string& line : body) text += line + " ";
    EXPECT_TRUE(Contains(text, "Hello number " + std::to_string(n)));
    EXPECT_TRUE(Contains(text, std::string(120, 'x')));
    EXPECT_TRUE(Contains(text, "Last line"));
  }
}

// crashmail tosses netmail into a JAM base; pelmar moves it to *.MSG: names,
// subject, addresses, date (to the minute) and text as crashwrite packed
// them. (crashmail itself drops INTL, FMPT and TOPT and may change MSGID and
// PID, so those are not compared.)
TEST(MsgbaseInterop, WhatCrashmailTossedIntoJamMovesToMsg) {
  PELMAR_REQUIRE_PEER("crashwrite");
  PELMAR_REQUIRE_PEER("crashmail");
  Tree t;
  t.MakeDir("out");
  CrashmailSetup setup;
  setup.jam_netmail = true;
  Crashmail cm(t.Path("cm"), setup);
  Crashwrite cw(t.Path("cw"));
  std::vector<CrashwriteMessage> sent(3);
  sent[0].from_name = "Point Sysop";
  sent[0].from_addr = "2:999/1.3";
  sent[0].to_name = "Test Sysop";
  sent[0].to_addr = "2:999/2";
  sent[0].subject = "From the point";
  sent[0].text = "Hello there\nSecond line\n";
  sent[1].from_addr = "1:105/42";
  sent[1].to_addr = "2:999/2.7";
  sent[1].subject = "From another zone to a point";
  sent[1].text = "Across zones\n" + std::string(300, 'w') + "\nend\n";
  sent[2].subject = "Third";
  sent[2].text =
      "\x01"
      "CHRS: LATIN-1 2\nH\xe9llo\n";
  std::vector<std::string> packets;
  std::vector<PackedMessage> packed;
  for (const CrashwriteMessage& m : sent) {
    std::string error;
    std::optional<std::string> p = cw.Make(m, &error);
    ASSERT_TRUE(p) << error;
    PacketDump d = DecodePacket(*p);
    ASSERT_EQ(d.messages.size(), 1u);
    packed.push_back(d.messages[0]);
    packets.push_back(*p);
  }
  ASSERT_TRUE(WriteFile(cm.inbound() + "/0000abcd.pkt", JoinPackets(packets)));
  cm.Toss();
  ASSERT_TRUE(cm.LogErrors().empty()) << cm.Log();
  JamDump tossed = ReadJam(cm.jam() + "/netmail");
  ASSERT_EQ(tossed.Live().size(), 3u) << cm.Log();

  t.Write("pelmar.cfg", Config("FIDOAREA out OUT\nMKAREA J " + cm.jam() +
                               "/netmail NETJAM\nSCAN NETJAM\nMOVE OUT\n#END# SCAN\n"));
  ProcessResult r = t.RunBinary({});
  ASSERT_EQ(r.exit_code, 0) << r.console() << t.Read("pelmar.log");
  ASSERT_EQ(ListNames(t.Path("out")), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
  JamDump after = ReadJam(cm.jam() + "/netmail");
  EXPECT_TRUE(after.Live().empty());
  for (size_t i = 0; i < sent.size(); ++i) {
    std::optional<MsgFile> m = t.ReadMsg("out/" + std::to_string(i + 1) + ".msg");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.from_name, sent[i].from_name);
    EXPECT_EQ(m->header.to_name, sent[i].to_name);
    EXPECT_EQ(m->header.subject, sent[i].subject);
    EXPECT_EQ(m->from(), FtnAddr::Of(sent[i].from_addr)) << Describe(*m);
    EXPECT_EQ(m->to(), FtnAddr::Of(sent[i].to_addr)) << Describe(*m);
    // "05 Mar 24  08:30:44": the same to the minute.
    EXPECT_EQ(m->header.date_text.substr(0, 16), packed[i].date_text.substr(0, 16));
    EXPECT_EQ(m->text.body, packed[i].text.body) << Describe(*m);
  }
}

// jamnntpd posts into the base while pelmar runs again and again, writing
// into it and scanning it: every message of either is in the base at the
// end, each index record leading to a whole header and text.
TEST(MsgbaseInterop, PelmarAndJamnntpdShareABase) {
  PELMAR_REQUIRE_PEER("jamnntpd");
  Tree t;
  t.SetDryRunCheck(false);  // the newsreader posts into the base during the runs
  WriteBase(t, 1);
  t.MakeDir("copies");
  Jamnntpd server(t.Path("nntp"));
  std::string error;
  ASSERT_TRUE(server.Start({{"NETJAM", t.Path("bases/netmail")}}, &error)) << error;
  t.Write("pelmar.cfg", Config("FIDOAREA netmail NETMAIL\nFIDOAREA copies COPIES\nMKAREA J " +
                               t.Path("bases/netmail") +
                               " NETJAM\nSCAN NETMAIL\nMOVE NETJAM\n#END# SCAN\n"
                               "SCAN NETJAM\nCOPYAREA COPIES\n#END# COPYAREA\n#END# SCAN\n"));
  constexpr int kRuns = 12;
  constexpr int kPerRun = 5;
  constexpr int kPosts = 40;
  std::atomic<int> posted{0};
  std::string post_failures;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      // A newsreader tries a refused post again (jamnntpd refuses one when
      // it cannot have the base's lock at once).
      for (int attempt = 0; attempt < 20; ++attempt) {
        NntpClient c;
        std::string why;
        if (!c.Connect(server.port(), &why)) {
          post_failures += why + "\n";
          continue;
        }
        std::string answer = c.Post(
            "From: Poster Person <poster@example.org>\nNewsgroups: NETJAM\nSubject: Posted " +
            std::to_string(i) + "\nX-Comment-To: Sysop\n\nPosted body " + std::to_string(i) + "\n");
        if (answer.starts_with("240")) {
          ++posted;
          break;
        }
        post_failures += answer + "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  });
  int written = 1;
  for (int run = 0; run < kRuns; ++run) {
    for (int k = 0; k < kPerRun; ++k) {
      ++written;
      t.WriteMsg("netmail/" + std::to_string(written) + ".msg", Mail(written));
    }
    ProcessResult r = t.RunBinary({});
    ASSERT_EQ(r.exit_code, 0) << r.console() << t.Read("pelmar.log");
  }
  poster.join();
  EXPECT_EQ(posted.load(), kPosts) << post_failures << server.Log();
  server.Stop();

  JamDump d = ReadJam(t.Path("bases/netmail"));
  std::map<std::string, int> subjects;
  for (const JamMsg* m : d.Live()) ++subjects[m->Subfield(kSfSubject).value_or("")];
  for (int n = 1; n <= written; ++n)
    EXPECT_EQ(subjects["Subject " + std::to_string(n)], 1) << "pelmar's message " << n;
  for (int i = 0; i < kPosts; ++i)
    EXPECT_EQ(subjects["Posted " + std::to_string(i)], 1) << "posted message " << i;
  // The only problems are jamnntpd's own: the message numbers it writes.
  for (const std::string& p : d.problems)
    EXPECT_TRUE(Contains(p, "header number differs") || Contains(p, "subfield")) << p;
  for (const JamMsg* m : d.Live()) {
    if (m->Subfield(kSfSubject).value_or("").starts_with("Subject ")) {
      EXPECT_EQ(m->header_number, m->number) << "pelmar numbers its headers right";
    }
  }
  // pelmar reads jamnntpd's headers as far as they are whole, and says so.
  for (const LogEntry& e : t.Log()) {
    if (Contains(e.text, "Message base damaged")) {
      EXPECT_TRUE(Contains(e.text, "subfield")) << e.text;
    }
  }
}

}  // namespace
}  // namespace pelmar::testing
