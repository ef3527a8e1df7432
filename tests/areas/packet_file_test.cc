// Packet files on a real directory: the reader's walk and messages against
// the test-side decoder, new packets under counter names, appends, cuts and
// merges, and what each leaves when any write, sync, close or rename fails:
// always a whole packet, the old contents or the new, never a garbled one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_reader.h"
#include "areas/packet/packet_writer.h"
#include "base/coding.h"
#include "tests/services/services_fixture.h"
#include "tests/support/files.h"
#include "tests/support/in_process.h"
#include "tests/support/packet.h"

namespace pelmar::testing {
namespace {

FtnAddr Ftn(const FidoAddress& a) { return FtnAddr{a.zone, a.net, a.node, a.point}; }

Netmail Mail(int n, size_t text_size = 0) {
  Netmail m = Netmail().From("2:240/12").To("2:240/56").Subject("mail " + std::to_string(n));
  m.Line("Body of mail " + std::to_string(n));
  if (text_size > 0) m.Line(std::string(text_size, 'x'));
  return m;
}

std::string PacketOf(const std::vector<int>& numbers, size_t text_size = 0) {
  Packet p;
  for (int n : numbers) p.Add(Mail(n, text_size));
  return p.Bytes();
}

// The subjects of a packet's messages, or "damaged: ..." when it is not whole.
std::vector<std::string> Subjects(const std::string& bytes) {
  PacketDump d = DecodePacket(bytes);
  if (!d.ok()) return {"damaged: " + d.error};
  std::vector<std::string> s;
  for (const PackedMessage& m : d.messages) s.push_back(m.subject);
  return s;
}

std::vector<std::string> Mails(const std::vector<int>& numbers) {
  std::vector<std::string> s;
  for (int n : numbers) s.push_back("mail " + std::to_string(n));
  return s;
}

class PacketFileTest : public ServicesTest {
 protected:
  PacketFileTest() { EXPECT_TRUE(log().OpenLog(logs_.Path("pelmar.log"), BeginText(), "", false)); }
  std::vector<std::string> Files() const { return ListNames(dir_.path()); }
  bool NoTemporaryFile() const {
    for (const std::string& n : Files())
      if (n.rfind("plmktmp.", 0) == 0) return false;
    return true;
  }
  std::string LogText() const { return logs_.Read("pelmar.log"); }

  ScratchDir logs_;  // apart from the packets
};

// A packet large enough for the walk's read-ahead to move on many times,
// with one text longer than the read block: the ranges and the messages are
// those the test-side decoder finds.
TEST_F(PacketFileTest, WalkAndReadAgreeWithAnotherDecoder) {
  Packet p = Packet().From("2:240/12.5").To("2:240/56");
  for (int n = 0; n < 300; ++n) p.Add(Mail(n, n == 150 ? 200000 : static_cast<size_t>(n * 7)));
  const std::string bytes = p.Bytes();
  dir_.Write("a.pkt", bytes);
  PacketDump d = DecodePacket(bytes);
  ASSERT_TRUE(d.ok());

  PacketReader reader(services());
  ASSERT_EQ(reader.OpenEntry(P("a.pkt")), FileServices::Entry::kOpened);
  PacketLayout l;
  ASSERT_TRUE(reader.Walk(&l));
  ASSERT_TRUE(l.whole()) << DamageReason(l);
  EXPECT_EQ(l.size, bytes.size());
  EXPECT_EQ(l.end_mark, bytes.size() - 2);
  EXPECT_EQ(Ftn(PacketOrigin(l.header, 1)), FtnAddr::Of("2:240/12.5"));
  ASSERT_EQ(l.messages.size(), d.messages.size());
  for (size_t i = 0; i < l.messages.size(); ++i) {
    EXPECT_EQ(l.messages[i].offset, d.messages[i].offset) << i;
    EXPECT_EQ(l.messages[i].size, d.messages[i].size) << i;
  }
  // Read in any order.
  for (size_t i : {size_t{299}, size_t{0}, size_t{150}, size_t{1}}) {
    pelmar::PackedMessage m;
    ASSERT_TRUE(reader.Read(l.messages[i], &m)) << i;
    EXPECT_EQ(m.subject, d.messages[i].subject);
    EXPECT_EQ(m.to_name, d.messages[i].to_name);
    EXPECT_EQ(m.orig_net, 240);
    EXPECT_EQ(m.dest_node, 56);
    EXPECT_EQ(m.text, d.messages[i].text.raw);
  }
  // A range that no longer holds its message is refused.
  pelmar::PackedMessage m;
  EXPECT_FALSE(reader.Read({l.messages[0].offset + 1, l.messages[0].size}, &m));
  EXPECT_TRUE(reader.Close());
  EXPECT_EQ(console(), "");
}

TEST_F(PacketFileTest, NewPacketsGetLowerCaseCounterNames) {
  // Another program's packet in upper case holds the first number.
  dir_.Write("0000ABCD.PKT", "theirs");
  std::uint32_t counter = 0xabcd;
  const pelmar::PacketHeader h = OwnPacketHeader({2, 240, 12, 0}, {2, 240, 56, 0}, "", {});
  std::string first, second;
  ASSERT_TRUE(CreatePacket(services(), dir_.path(), "PKT", h, &counter, &first));
  ASSERT_TRUE(CreatePacket(services(), dir_.path(), "Cut", h, &counter, &second));
  EXPECT_EQ(first, "0000abce.pkt");
  EXPECT_EQ(second, "0000abcf.cut");
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.PKT", "0000abce.pkt", "0000abcf.cut"}));
  EXPECT_EQ(dir_.Read("0000ABCD.PKT"), "theirs");
  const std::string b = dir_.Read(first);
  ASSERT_EQ(b.size(), 60u);
  PacketDump d = DecodePacket(b);
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(d.header.destination(), FtnAddr::Of("2:240/56"));
  EXPECT_EQ(counter, 0xabd0u);  // one raised for every name tried
}

// Whatever fails while a packet is made, nothing appears under a packet name
// that is not a whole packet, and no temporary file is left.
TEST_F(PacketFileTest, CreatingUnderFaults) {
  const pelmar::PacketHeader h = OwnPacketHeader({2, 240, 12, 0}, {2, 240, 56, 0}, "", {});
  for (EnvOp op : {EnvOp::kOpen, EnvOp::kWrite, EnvOp::kClose, EnvOp::kRename}) {
    for (int n = 1;; ++n) {
      ScratchDir dir;
      env_.ClearFaults();
      const int injected_before = env_.faults_injected();
      env_.FailNth(op, n, kErrDiskFull);
      std::uint32_t counter = 1;
      std::string name;
      const bool made = CreatePacket(services(), dir.path(), "pkt", h, &counter, &name);
      const bool injected = env_.faults_injected() != injected_before;
      env_.ClearFaults();
      for (const std::string& f : ListNames(dir.path())) {
        EXPECT_NE(f.rfind("plmktmp", 0), 0u) << "fault " << n;
        EXPECT_TRUE(DecodePacket(dir.Read(f)).ok()) << f << " fault " << n;
      }
      EXPECT_EQ(made, ListNames(dir.path()).size() == 1) << "fault " << n;
      if (!injected) break;
    }
  }
}

TEST_F(PacketFileTest, AppendsJoinAtTheEndMarker) {
  dir_.Write("a.pkt", PacketOf({1}));
  std::uint64_t mark = 0;  // not known: found by a walk
  ASSERT_EQ(AppendToPacket(services(), P("a.pkt"), EncodePackedMessage(Mail(2)), &mark, false),
            AppendResult::kAppended);
  EXPECT_EQ(mark, dir_.Read("a.pkt").size() - 2);
  ASSERT_EQ(AppendToPacket(services(), P("a.pkt"), EncodePackedMessage(Mail(3)), &mark, true),
            AppendResult::kAppended);
  EXPECT_EQ(Subjects(dir_.Read("a.pkt")), Mails({1, 2, 3}));
  EXPECT_EQ(dir_.Read("a.pkt"), PacketOf({1, 2, 3}));

  // A stale marker offset (another program changed the packet) is not
  // trusted: the walk finds the real one.
  mark = 58;
  ASSERT_EQ(AppendToPacket(services(), P("a.pkt"), EncodePackedMessage(Mail(4)), &mark, false),
            AppendResult::kAppended);
  EXPECT_EQ(Subjects(dir_.Read("a.pkt")), Mails({1, 2, 3, 4}));

  // Nothing is written into a packet that is not whole.
  std::string broken = PacketOf({1});
  broken.resize(broken.size() - 2);
  dir_.Write("b.pkt", broken);
  mark = 0;
  EXPECT_EQ(AppendToPacket(services(), P("b.pkt"), EncodePackedMessage(Mail(2)), &mark, false),
            AppendResult::kNotWhole);
  EXPECT_EQ(dir_.Read("b.pkt"), broken);
  EXPECT_TRUE(Contains(LogText(), "Damaged Pkt " + P("b.pkt") + " : no end marker"));
}

// An append stopped at any write leaves the packet whole, with or without
// the new message; the next append puts it right behind the real marker.
TEST_F(PacketFileTest, AppendUnderFaultsNeverGarbles) {
  const std::string mail = EncodePackedMessage(Mail(3, 100000));  // more than one write
  for (EnvOp op : {EnvOp::kWrite, EnvOp::kTruncate, EnvOp::kSync, EnvOp::kClose}) {
    for (int n = 1;; ++n) {
      dir_.Write("a.pkt", PacketOf({1, 2}));
      std::uint64_t mark = dir_.Read("a.pkt").size() - 2;
      const std::uint64_t before = mark;
      env_.ClearFaults();
      const int injected_before = env_.faults_injected();
      env_.FailNth(op, n, kErrDiskFull);
      AppendResult r = AppendToPacket(services(), P("a.pkt"), mail, &mark, true);
      const bool injected = env_.faults_injected() != injected_before;
      env_.ClearFaults();
      std::vector<std::string> s = Subjects(dir_.Read("a.pkt"));
      if (r == AppendResult::kAppended) {
        EXPECT_EQ(s, Mails({1, 2, 3})) << "fault " << n;
      } else {
        EXPECT_EQ(mark, before);
        EXPECT_TRUE(s == Mails({1, 2}) || s == Mails({1, 2, 3})) << s[0] << " fault " << n;
        // The next append finds the marker and drops what was left behind it.
        ASSERT_EQ(
            AppendToPacket(services(), P("a.pkt"), EncodePackedMessage(Mail(4)), &mark, false),
            AppendResult::kAppended);
        s = Subjects(dir_.Read("a.pkt"));
        EXPECT_TRUE(s == Mails({1, 2, 4}) || s == Mails({1, 2, 3, 4})) << "fault " << n;
        EXPECT_TRUE(DecodePacket(dir_.Read("a.pkt")).trailing.empty());
      }
      if (!injected) break;
    }
  }
}

TEST_F(PacketFileTest, CuttingTheMiddleOfThree) {
  const std::string bytes = PacketOf({1, 2, 3});
  dir_.Write("a.pkt", bytes);
  PacketLayout l = WalkPacketBytes(Bytes(bytes));
  ASSERT_EQ(l.messages.size(), 3u);
  ASSERT_TRUE(CutFromPacket(services(), P("a.pkt"), {l.messages[1]}));
  EXPECT_EQ(dir_.Read("a.pkt"), PacketOf({1, 3}));
  EXPECT_EQ(Files(), std::vector<std::string>{"a.pkt"});
}

// Half the messages of a 1,000-message packet cut in one step: one new file,
// one rename, one sync.
TEST_F(PacketFileTest, CutsAreCoalesced) {
  std::vector<int> all, kept;
  for (int n = 0; n < 1000; ++n) {
    all.push_back(n);
    if (n % 2 == 1) kept.push_back(n);
  }
  const std::string bytes = PacketOf(all);
  dir_.Write("a.pkt", bytes);
  PacketLayout l = WalkPacketBytes(Bytes(bytes));
  std::vector<MessageRange> cut;
  for (size_t i = 0; i < l.messages.size(); i += 2) cut.push_back(l.messages[i]);
  const int renames = env_.calls(EnvOp::kRename);
  const int syncs = env_.calls(EnvOp::kSync);
  ASSERT_TRUE(CutFromPacket(services(), P("a.pkt"), cut));
  EXPECT_EQ(env_.calls(EnvOp::kRename) - renames, 1);
  EXPECT_EQ(env_.calls(EnvOp::kSync) - syncs, 1);
  EXPECT_EQ(dir_.Read("a.pkt"), PacketOf(kept));
}

TEST_F(PacketFileTest, CutUnderFaultsLeavesTheOldPacketOrTheNew) {
  const std::string bytes = PacketOf({1, 2, 3, 4}, 40000);
  PacketLayout l = WalkPacketBytes(Bytes(bytes));
  const std::vector<MessageRange> cut = {l.messages[0], l.messages[2]};
  for (EnvOp op :
       {EnvOp::kOpen, EnvOp::kRead, EnvOp::kWrite, EnvOp::kSync, EnvOp::kClose, EnvOp::kRename}) {
    for (int n = 1;; ++n) {
      dir_.Write("a.pkt", bytes);
      const int injected_before = env_.faults_injected();
      env_.FailNth(op, n, kErrDiskFull);
      const bool cut_done = CutFromPacket(services(), P("a.pkt"), cut);
      const bool injected = env_.faults_injected() != injected_before;
      env_.ClearFaults();
      EXPECT_EQ(Subjects(dir_.Read("a.pkt")), cut_done ? Mails({2, 4}) : Mails({1, 2, 3, 4}))
          << "fault " << n;
      if (!cut_done) {
        EXPECT_TRUE(Contains(LogText(), "Error Truncating Pkt " + P("a.pkt")));
      }
      EXPECT_TRUE(NoTemporaryFile()) << "fault " << n;
      if (!injected) break;
    }
  }
}

TEST_F(PacketFileTest, Merging) {
  // Into a packet with messages: behind them; the source goes.
  dir_.Write("out.pkt", PacketOf({1, 2}));
  dir_.Write("in.pkt", Packet().From("2:240/99").Add(Mail(3)).Add(Mail(4)).Bytes());
  ASSERT_TRUE(MergePackets(services(), P("in.pkt"), P("out.pkt"), "2:240/56"));
  EXPECT_EQ(dir_.Read("out.pkt"), PacketOf({1, 2, 3, 4}));  // the destination's header kept
  EXPECT_FALSE(dir_.Exists("in.pkt"));
  EXPECT_TRUE(Contains(LogText(), " 2:240/56 " + P("in.pkt") + " added to " + P("out.pkt")));

  // Into an empty packet, or none: the source with its header.
  const std::string source = Packet().From("2:240/99").Add(Mail(5)).Bytes();
  dir_.Write("empty.pkt", Packet().Bytes());
  dir_.Write("in.pkt", source);
  ASSERT_TRUE(MergePackets(services(), P("in.pkt"), P("empty.pkt"), "2:240/56"));
  EXPECT_EQ(dir_.Read("empty.pkt"), source);
  dir_.Write("in.pkt", source);
  ASSERT_TRUE(MergePackets(services(), P("in.pkt"), P("new.pkt"), "2:240/56"));
  EXPECT_EQ(dir_.Read("new.pkt"), source);
  EXPECT_FALSE(dir_.Exists("in.pkt"));

  // A damaged side: both are left as they are.
  std::string cut_short = PacketOf({6});
  cut_short.resize(cut_short.size() - 5);
  for (bool source_damaged : {true, false}) {
    dir_.Write("in.pkt", source_damaged ? cut_short : source);
    dir_.Write("out.pkt", source_damaged ? PacketOf({1}) : cut_short);
    EXPECT_FALSE(MergePackets(services(), P("in.pkt"), P("out.pkt"), "2:240/56"));
    EXPECT_EQ(dir_.Read("in.pkt"), source_damaged ? cut_short : source);
    EXPECT_EQ(dir_.Read("out.pkt"), source_damaged ? PacketOf({1}) : cut_short);
  }
  EXPECT_TRUE(NoTemporaryFile());
}

// A merge stopped anywhere: the destination is whole, with or without the
// source's messages; the source is gone only when they are in.
TEST_F(PacketFileTest, MergeUnderFaults) {
  const std::string source = PacketOf({3, 4}, 50000);
  for (bool into_empty : {false, true}) {
    const std::string destination = into_empty ? Packet().Bytes() : PacketOf({1, 2});
    const std::vector<std::string> before = into_empty ? Mails({}) : Mails({1, 2});
    const std::vector<std::string> after = into_empty ? Mails({3, 4}) : Mails({1, 2, 3, 4});
    for (EnvOp op : {EnvOp::kOpen, EnvOp::kRead, EnvOp::kWrite, EnvOp::kSync, EnvOp::kClose,
                     EnvOp::kRename, EnvOp::kRemove}) {
      for (int n = 1;; ++n) {
        dir_.Write("in.pkt", source);
        dir_.Write("out.pkt", destination);
        const int injected_before = env_.faults_injected();
        env_.FailNth(op, n, kErrDiskFull);
        const bool merged = MergePackets(services(), P("in.pkt"), P("out.pkt"), "2:240/56");
        const bool injected = env_.faults_injected() != injected_before;
        env_.ClearFaults();
        std::vector<std::string> s = Subjects(dir_.Read("out.pkt"));
        EXPECT_TRUE(s == before || s == after) << s[0] << " fault " << n;
        // The source goes only once its messages are in.
        if (merged || !dir_.Exists("in.pkt")) {
          EXPECT_EQ(s, after) << "fault " << n;
        }
        EXPECT_TRUE(NoTemporaryFile()) << "fault " << n;
        if (!injected) break;
      }
    }
  }
}

TEST_F(PacketFileTest, SettingAside) {
  dir_.Write("a.pkt", "0123456789");
  dir_.Write("a.pkt.bad", "an older one");
  std::string name;
  ASSERT_TRUE(SetAsidePacket(services(), P("a.pkt"), "shorter than its header (10 bytes)", &name));
  EXPECT_EQ(name, P("a.pkt.1.bad"));
  EXPECT_EQ(dir_.Read("a.pkt.1.bad"), "0123456789");
  EXPECT_EQ(dir_.Read("a.pkt.bad"), "an older one");
  EXPECT_TRUE(Contains(LogText(), "Bad Pkt " + P("a.pkt") + " set aside as " + P("a.pkt.1.bad") +
                                      " : shorter than its header (10 bytes)"));
}

TEST_F(PacketFileTest, PacketDestination) {
  dir_.Write("a.pkt", Packet().To("3:340/56.7").Bytes());
  std::string type1 = Packet().Bytes();
  type1[18] = 1;
  dir_.Write("b.pkt", type1);
  dir_.Write("c.pkt", "short");
  FidoAddress a;
  ASSERT_TRUE(ReadPacketDestination(services(), P("a.pkt"), 2, &a));
  EXPECT_EQ(Ftn(a), FtnAddr::Of("3:340/56.7"));
  EXPECT_FALSE(ReadPacketDestination(services(), P("b.pkt"), 2, &a));
  EXPECT_FALSE(ReadPacketDestination(services(), P("c.pkt"), 2, &a));
  EXPECT_TRUE(Contains(LogText(), P("b.pkt") + " no type 2 packet"));
  EXPECT_TRUE(Contains(LogText(), P("c.pkt") + " no type 2 packet"));
}

}  // namespace
}  // namespace pelmar::testing
