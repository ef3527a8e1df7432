// PACKPKT in-process with packer scripts standing in for an archiver: the
// archive named by the CRC of the two addresses and the day, added to on the
// same day, attached in a Binkley outbound's file lists or as attach
// messages of a *.MSG area; packets attached as they are without a packer;
// the empty files of other days; and every way a packer can fail leaving
// the packet where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/os_result.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/mail_tree.h"
#include "tests/support/packet.h"

namespace pelmar::testing {
namespace {

// An archiver of sorts: the packet's bytes appended to the archive, the
// packet removed, as packers with a move option do.
constexpr std::string_view kMovingPacker = "#!/bin/sh\nset -e\ncat \"$2\" >> \"$1\"\nrm \"$2\"\n";
constexpr std::string_view kFailingPacker = "#!/bin/sh\nexit 3\n";
constexpr std::string_view kCopyingPacker = "#!/bin/sh\ncat \"$2\" >> \"$1\"\n";

const char* const kDays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

// The archive name for mail from 2:240/12 to `to`: CRC-32 of the two
// address records.
std::string ArchiveStem(std::uint16_t to_node) {
  const std::uint16_t words[8] = {2, 240, 12, 0, 2, 240, to_node, 0};
  unsigned char record[16];
  for (int i = 0; i < 8; ++i) {
    record[2 * i] = static_cast<unsigned char>(words[i] & 0xff);
    record[2 * i + 1] = static_cast<unsigned char>(words[i] >> 8);
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08lx", crc32(0, record, 16));
  return hex;
}

class PackPktTest : public ::testing::Test {
 protected:
  PackPktTest() {
    t.MakeDir("outb");
    t.MakeDir("netmail");
    // The clock an hour after the files are made, so that nothing counts as
    // just written; the day code is this clock's weekday.
    now_ = std::time(nullptr) + 3600;
    t.env.SetClock(now_);
    std::time_t clock = now_;
    std::tm tm{};
    gmtime_r(&clock, &tm);
    today_ = kDays[tm.tm_wday];
    yesterday_ = kDays[(tm.tm_wday + 6) % 7];
    Packer("bin/pack", kMovingPacker);
  }
  void Packer(const std::string& name, std::string_view script) {
    t.Write(name, script);
    chmod(t.Path(name).c_str(), 0755);
  }
  void Packet(const std::string& name, std::string_view to, const std::string& subject) {
    t.WritePacket("pkt/" + name, pelmar::testing::Packet()
                                     .From("2:240/12")
                                     .To(to)
                                     .Add(Netmail().From("2:240/12").To(to).Subject(subject)));
  }
  // PKTAREA PKT, BINKAREA OUTB, FIDOAREA ATTACH, the packers, then `body`.
  ProcessResult Run(const std::string& body, int exit_code = 0) {
    t.MakeDir("pkt");
    t.Config("PKTAREA " + t.Path("pkt") + " PKT\nBINKAREA " + t.Path("outb") + " OUTB\n" +
             t.FidoArea("attach", "ATTACH") + "PACKER PACK " + t.Path("bin/pack") +
             "\nPACKER FAIL " + t.Path("bin/fail") + "\nPACKER COPY " + t.Path("bin/copy") +
             "\nDATA ADDRESSPACKER PACKERS\n2:240/56 PACK\n2:240/57 FAIL\n2:240/58 COPY\n"
             "2:240/60 PACK CRASH\n#END# DATA\n" +
             body);
    ProcessResult r = t.Run();
    EXPECT_EQ(r.exit_code, exit_code) << r.out << r.err << Log();
    return r;
  }
  std::string Log() const { return t.Read("pelmar.log"); }
  std::string Pkt(const std::string& name) const { return t.Path("pkt") + "/" + name; }
  std::string Outb(const std::string& name) const { return t.Path("outb") + "/" + name; }

  MailTree t;
  std::int64_t now_ = 0;
  std::string today_;
  std::string yesterday_;
};

// Two packets for a node with a packer become one archive, named by the CRC
// of the addresses and the day code + "0", attached with "#" (truncated once
// sent); a packet for a node without a packer is attached as it is with "^".
// The next run on the same day adds to the same archive: the file list's
// line names it.
TEST_F(PackPktTest, OutboundArchiveNamedByCrcAndAddedToOnTheSameDay) {
  Packet("00000001.pkt", "2:240/56", "one");
  Packet("00000002.pkt", "2:240/56", "two");
  Packet("00000003.pkt", "2:240/59", "raw");
  const std::string one = t.Read("pkt/00000001.pkt"), two = t.Read("pkt/00000002.pkt");
  Run("PACKPKT PKT OUTB PACKERS\n");
  const std::string archive = ArchiveStem(0x38) + "." + today_ + "0";
  EXPECT_EQ(t.Names("pkt"), (std::vector<std::string>{".plmpack", "00000003.pkt", archive}))
      << Log();
  EXPECT_EQ(t.Read("pkt/" + archive), one + two);  // in the order of their names
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "#" + Pkt(archive) + "\r\n");
  EXPECT_EQ(t.Read("outb/00f0003b.flo"), "^" + Pkt("00000003.pkt") + "\r\n");
  EXPECT_TRUE(Contains(Log(), "Creating Attach : " + archive + " for 2:240/56"));
  EXPECT_TRUE(Contains(
      Log(), " Mail : " + Pkt("00000002.pkt") + " moved to " + Pkt(archive) + " for 2:240/56"));
  EXPECT_TRUE(
      Contains(Log(), " Calling : " + t.Path("bin/pack") + " " + Pkt(archive) + " 00000001.pkt"));
  EXPECT_FALSE(t.Exists("outb/00f00038.bsy"));

  Packet("00000004.pkt", "2:240/56", "four");
  const std::string four = t.Read("pkt/00000004.pkt");
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Read("pkt/" + archive), one + two + four) << Log();
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "#" + Pkt(archive) + "\r\n");
  EXPECT_FALSE(t.Exists("pkt/00000004.pkt"));
  // Sent and truncated by the mailer: the next archive takes the next name.
  t.Write("pkt/" + archive, "");
  t.Remove("outb/00f00038.flo");
  Packet("00000005.pkt", "2:240/56", "five");
  t.env.SetClock(now_ + 3600);
  Run("PACKPKT PKT OUTB PACKERS\n");
  const std::string next = ArchiveStem(0x38) + "." + today_ + "1";
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "#" + Pkt(next) + "\r\n") << Log();
  EXPECT_TRUE(t.Exists("pkt/" + archive));  // today's empty archive stays
}

// All ten names of the day taken (by archives not yet sent): the next
// value's name.
TEST_F(PackPktTest, AllTenNamesTakenMovesToTheNextValue) {
  const std::string stem = ArchiveStem(0x38);
  for (char last = '0'; last <= '9'; ++last) t.Write("pkt/" + stem + "." + today_ + last, "x");
  Packet("00000001.pkt", "2:240/56", "eleventh");
  Run("PACKPKT PKT OUTB PACKERS\n");
  char next[9];
  std::snprintf(next, sizeof next, "%08lx", std::stoul(stem, nullptr, 16) + 1);
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "#" + Pkt(std::string(next) + "." + today_ + "0") + "\r\n")
      << Log();
}

// Yesterday's empty archives go, today's stay; an empty file list, a file
// changed in the last minutes, and files that are not empty stay too.
TEST_F(PackPktTest, EmptyFilesOfOtherDays) {
  t.Write("pkt/aaaaaaaa." + yesterday_ + "0", "");
  t.Write("pkt/aaaaaaaa." + today_ + "0", "");
  t.Write("pkt/bbbbbbbb." + yesterday_ + "1", "not sent yet");
  t.Write("pkt/00000001.flo", "");
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Names("pkt"), (std::vector<std::string>{"00000001.flo", "aaaaaaaa." + today_ + "0",
                                                      "bbbbbbbb." + yesterday_ + "1"}))
      << Log();
  EXPECT_TRUE(Contains(Log(), "  DEL : " + Pkt("aaaaaaaa." + yesterday_ + "0")));
  t.Write("pkt/cccccccc." + yesterday_ + "0", "");
  t.env.SetClock(std::time(nullptr) + 60);  // made a minute ago
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_TRUE(t.Exists("pkt/cccccccc." + yesterday_ + "0"));
}

// A packer that fails, and one that leaves the packet (it did not move it
// into the archive): the packet stays for the next run, no attach is made.
TEST_F(PackPktTest, PackerFailuresLeaveThePacket) {
  Packer("bin/fail", kFailingPacker);
  Packer("bin/copy", kCopyingPacker);
  Packet("00000001.pkt", "2:240/57", "fails");
  Packet("00000002.pkt", "2:240/58", "copied");
  const std::string failing = t.Read("pkt/00000001.pkt");
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Read("pkt/00000001.pkt"), failing);
  EXPECT_TRUE(t.Exists("pkt/00000002.pkt"));
  EXPECT_TRUE(t.Names("pkt/.plmpack").empty());
  EXPECT_FALSE(t.Exists("outb/00f00039.flo"));
  EXPECT_FALSE(t.Exists("outb/00f0003a.flo"));
  const std::string failed = ArchiveStem(0x39) + "." + today_ + "0";
  EXPECT_TRUE(Contains(Log(), "Error packing  " + Pkt("00000001.pkt") + " to " + Pkt(failed)));
  EXPECT_TRUE(Contains(Log(), "Errorlevel : 3"));
  const std::string copied = ArchiveStem(0x3a) + "." + today_ + "0";
  EXPECT_TRUE(
      Contains(Log(), " Error moving mail : " + Pkt("00000002.pkt") + " to " + Pkt(copied)));
}

// The packet goes only once the archive holding it is on disk: when the
// archive cannot be made durable the packet stays and nothing is attached;
// the next run packs it again, into a fresh archive (the one that failed is
// never named in a file list, so nothing is sent twice).
TEST_F(PackPktTest, PacketStaysUntilTheArchiveIsDurable) {
  Packet("00000001.pkt", "2:240/56", "one");
  const std::string one = t.Read("pkt/00000001.pkt");
  const std::string archive = ArchiveStem(0x38) + "." + today_ + "0";
  t.env.FailPath(EnvOp::kSync, Pkt(archive), kErrWriteFault);
  Run("PACKPKT PKT OUTB PACKERS\n", 6);
  EXPECT_EQ(t.Read("pkt/00000001.pkt"), one) << Log();
  EXPECT_FALSE(t.Exists("outb/00f00038.flo"));
  t.env.ClearFaults();
  Run("PACKPKT PKT OUTB PACKERS\n");
  const std::string next = ArchiveStem(0x38) + "." + today_ + "1";
  EXPECT_FALSE(t.Exists("pkt/00000001.pkt")) << Log();
  EXPECT_EQ(t.Read("pkt/" + next), one);
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "#" + Pkt(next) + "\r\n");
}

// A file list that cannot be opened: the line waits in an intermediate list
// of the packet directory, which the next run adds to the file list (and the
// attached packet is not attached a second time). When not even that can be
// written, error 29 says mail may be lost.
TEST_F(PackPktTest, FileListThatCannotBeOpened) {
  Packet("00000001.pkt", "2:240/59", "raw");
  t.Write("outb/00f0003b.flo", "/files/earlier.zip\r\n");
  t.env.FailPath(EnvOp::kOpen, Outb("00f0003b.flo"), kErrSharingViolation);
  Run("PACKPKT PKT OUTB PACKERS\n", 6);
  EXPECT_EQ(t.Read("outb/00f0003b.flo"), "/files/earlier.zip\r\n");
  std::vector<std::string> waiting;
  for (const std::string& name : t.Names("pkt"))
    if (name.ends_with(".fif")) waiting.push_back(name);
  ASSERT_EQ(waiting.size(), 1u) << Log();
  t.env.ClearFaults();
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Read("outb/00f0003b.flo"), "/files/earlier.zip\r\n^" + Pkt("00000001.pkt") + "\r\n")
      << Log();
  EXPECT_FALSE(t.Exists("pkt/" + waiting[0]));
  EXPECT_TRUE(t.Exists("pkt/00000001.pkt"));

  Packet("00000002.pkt", "2:240/61", "lost?");
  t.Write("outb/00f0003d.flo", "");
  t.env.FailPath(EnvOp::kOpen, Outb("00f0003d.flo"), kErrSharingViolation);
  t.env.FailInDirectory(EnvOp::kRename, t.Path("pkt"), kErrWriteFault);
  ProcessResult r = Run("PACKPKT PKT OUTB PACKERS\n", 6);
  EXPECT_TRUE(Contains(r.err, " Creating Attach - Mail may be lost")) << r.err;
  // The packet stays, and no half-written list is left beside it.
  EXPECT_EQ(t.Names("pkt"), (std::vector<std::string>{"00000001.pkt", "00000002.pkt"}));
}

// A file-list line naming a file of the packet directory that is gone is
// taken out of the list; the other lines stay.
TEST_F(PackPktTest, LineForAGoneArchiveIsRemoved) {
  t.Write("outb/00f00038.flo", "#" + Pkt("gone.mo0") + "\r\n/files/keep.zip\r\n");
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "/files/keep.zip\r\n") << Log();
  EXPECT_TRUE(Contains(Log(), "Attach for non existant Bundle " + Pkt("gone.mo0") + " deleted"));
  EXPECT_TRUE(Contains(Log(), " Dest : 2:240/56  FLO : " + Outb("00f00038.flo")));
}

// A node in a session (binkd's .bsy) is left: its packets stay, nothing is
// attached; with INSESSIONSKIP the same.
TEST_F(PackPktTest, BusyNodeKeepsItsPackets) {
  Packet("00000001.pkt", "2:240/56", "busy");
  t.Write("outb/00f00038.bsy", "4711\n");
  t.Write("outb/00f00038.flo", "");
  Run("PACKPKT PKT OUTB PACKERS\nPACKPKT INSESSIONSKIP PKT OUTB PACKERS\n");
  EXPECT_TRUE(t.Exists("pkt/00000001.pkt"));
  EXPECT_EQ(t.Read("outb/00f00038.flo"), "");
  EXPECT_TRUE(Contains(Log(), " SESSION with 2:240/56 will be skipped"));
  EXPECT_EQ(t.Read("outb/00f00038.bsy"), "4711\n");
}

// A packer entry's attributes go to the attach: CRASH makes the line a
// crash file list's (binkd calls at once).
TEST_F(PackPktTest, PackerAttributesChooseTheFileList) {
  Packet("00000001.pkt", "2:240/60", "crash");
  Run("PACKPKT PKT OUTB PACKERS\n");
  EXPECT_EQ(t.Read("outb/00f0003c.clo"), "#" + Pkt(ArchiveStem(0x3c) + "." + today_ + "0") + "\r\n")
      << Log();
}

// Packet routing: the packet for a point goes to its boss by the ROUTING
// list.
TEST_F(PackPktTest, RoutingListChoosesTheDestination) {
  Packet("00000001.pkt", "2:240/59.3", "for the point");
  Run("DATA ROUTING BOSS\n2:240/59 2:240/59.*\n#END# DATA\nPACKPKT PKT OUTB PACKERS BOSS\n");
  EXPECT_EQ(t.Read("outb/00f0003b.flo"), "^" + Pkt("00000001.pkt") + "\r\n") << Log();
}

// Attach messages in a *.MSG area: from PelmarMail to Sysop, the archive as
// subject; the next run adds to the archive such a message names, and
// deletes a message whose archive is gone.
TEST_F(PackPktTest, FidoAreaAttachMessages) {
  Packet("00000001.pkt", "2:240/56", "one");
  const std::string one = t.Read("pkt/00000001.pkt");
  Run("PACKPKT PKT ATTACH PACKERS\n");
  const std::string archive = ArchiveStem(0x38) + "." + today_ + "0";
  auto mail = t.ReadMsgs("attach");
  ASSERT_EQ(mail.size(), 1u) << Log();
  const MsgFile& m = mail.begin()->second;
  EXPECT_EQ(m.header.from_name, "PelmarMail");
  EXPECT_EQ(m.header.to_name, "Sysop");
  EXPECT_EQ(m.header.subject, Pkt(archive));
  EXPECT_EQ(m.header.attributes & (attr::kFile | attr::kKillSent | attr::kLocal | attr::kPrivate),
            attr::kFile | attr::kKillSent | attr::kLocal | attr::kPrivate);
  EXPECT_EQ(m.to(), FtnAddr::Of("2:240/56"));

  Packet("00000002.pkt", "2:240/56", "two");
  const std::string two = t.Read("pkt/00000002.pkt");
  t.WriteMsg("attach/9.msg", Netmail()
                                 .From("2:240/12")
                                 .To("2:240/57")
                                 .FromName("PelmarMail")
                                 .Subject(Pkt("gone.mo0"))
                                 .Attributes(attr::kFile | attr::kLocal));
  Run("PACKPKT PKT ATTACH PACKERS\n");
  EXPECT_EQ(t.Read("pkt/" + archive), one + two) << Log();
  EXPECT_EQ(t.ReadMsgs("attach").size(), 1u);
  EXPECT_TRUE(Contains(Log(), "Attach for non existant Bundle deleted : " + Pkt("gone.mo0")));
}

// Attach messages with a busy-flag list: a node in a session is not added
// to; its packets get an attach of their own, or with INSESSIONSKIP wait.
TEST_F(PackPktTest, FidoAreaBusyNodeGetsANewAttachOrWaits) {
  Packet("00000001.pkt", "2:240/56", "one");
  const std::string flags =
      "DATA BINKSEMAPHOR BUSY\n" + t.Path("flags") + " " + t.Path("outb") + "\n#END# DATA\n";
  t.MakeDir("flags");
  Run(flags + "PACKPKT BUSY PKT ATTACH PACKERS\n");
  const std::string first = ArchiveStem(0x38) + "." + today_ + "0";
  ASSERT_TRUE(t.Exists("pkt/" + first)) << Log();
  const std::string packed = t.Read("pkt/" + first);
  t.Write("outb/00f00038.bsy", std::to_string(getpid()) + "\n");  // binkd in a session

  Packet("00000002.pkt", "2:240/56", "two");
  Run(flags + "PACKPKT INSESSIONSKIP BUSY PKT ATTACH PACKERS\n");
  EXPECT_TRUE(Contains(Log(), " SESSION with 2:240/56 will be skipped")) << Log();
  EXPECT_TRUE(t.Exists("pkt/00000002.pkt"));
  EXPECT_EQ(t.ReadMsgs("attach").size(), 1u);

  Run(flags + "PACKPKT BUSY PKT ATTACH PACKERS\n");
  EXPECT_TRUE(Contains(Log(), " SESSION with 2:240/56 will create new attach")) << Log();
  const std::string second = ArchiveStem(0x38) + "." + today_ + "1";
  EXPECT_TRUE(t.Exists("pkt/" + second));
  EXPECT_EQ(t.Read("pkt/" + first), packed);
  EXPECT_FALSE(t.Exists("pkt/00000002.pkt"));
  EXPECT_EQ(t.ReadMsgs("attach").size(), 2u);
  EXPECT_EQ(t.Read("outb/00f00038.bsy"), std::to_string(getpid()) + "\n");
}

TEST_F(PackPktTest, ConfigurationErrors) {
  struct Case {
    std::string line;
    std::string report;
  };
  for (const Case& c : std::vector<Case>{
           {"PACKPKT NOWHERE OUTB", "Pktarea Not Defined : NOWHERE"},
           {"PACKPKT OUTB OUTB", "Pktarea Not Defined : OUTB"},
           {"PACKPKT PKT NOWHERE", "NOWHERE"},
           {"PACKPKT PKT OUTB UNKNOWN", "UNKNOWN"},
           {"PACKPKT", "AreaName Missing on Statement : PACKPKT"},
       }) {
    SCOPED_TRACE(c.line);
    ProcessResult r = Run(c.line + "\n", 2);
    EXPECT_TRUE(Contains(r.err, c.report)) << r.err;
  }
}

}  // namespace
}  // namespace pelmar::testing
