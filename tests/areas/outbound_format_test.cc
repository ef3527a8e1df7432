// The outbound's naming rule, flavour letters, names read back, the lines of
// file and request lists, and the intermediate lists' address record: pure
// functions, pinned by tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/outbound/flow_file.h"
#include "areas/outbound/intermediate.h"
#include "areas/outbound/outbound_names.h"
#include "areas/outbound/outbound_walk.h"
#include "message/attributes.h"

namespace pelmar {
namespace {

// With main zone 2 and the base /out, the rule's digits (net 999 = 0x3e7,
// node 1234 = 0x4d2), all in lower case.
TEST(OutboundNames, NamingExamples) {
  struct Case {
    FidoAddress address;
    std::uint16_t main_zone;
    const char* stem;
  };
  // Net and node take four hex digits each. A zone other than the main one adds its number in at
  // least three hex digits: 10 gives .00a, 4096 gives .1000. A point gets its own eight-digit name
  // in a directory named after its node. Main zone 0 equals no zone used here, so even zone 2
  // carries its suffix.
  const Case cases[] = {
      {{2, 999, 1234, 0}, 2, "/out/03e704d2"},
      {{1, 999, 1234, 0}, 2, "/out.001/03e704d2"},
      {{2, 999, 1234, 5}, 2, "/out/03e704d2.pnt/00000005"},
      {{2, 999, 1234, 0}, 0, "/out.002/03e704d2"},  // NOMAINZONE
      {{10, 1, 2, 0}, 2, "/out.00a/00010002"},
      {{4096, 1, 2, 0}, 2, "/out.1000/00010002"},  // a fourth digit, no clash with zone 0
      {{2, 65535, 65535, 65535}, 2, "/out/ffffffff.pnt/0000ffff"},
  };
  for (const Case& c : cases) {
    OutboundTree tree{"/out", c.main_zone};
    EXPECT_EQ(OutboundStemText(tree, c.address), c.stem) << FormatAddress(c.address);
  }
}

TEST(OutboundNames, FlavourLettersAndExtensions) {
  struct Case {
    FlagSet flavour;
    char letter;
    const char* packet;
    const char* list;
    const char* bundle;
    const char* flow;
  };
  const FlagSet hold = Bit(Flag::kHold), crash = Bit(Flag::kCrash), dir = Bit(Flag::kDir),
                imm = Bit(Flag::kImm);
  const Case cases[] = {
      {0, 0, "oip", "fif", "out", "flo"},
      {Bit(Flag::kNormal), 0, "oip", "fif", "out", "flo"},
      {hold | crash, 'H', "hip", "hif", "hut", "hlo"},
      {crash | dir, 'C', "cip", "cif", "cut", "clo"},
      {imm | crash | dir, 'I', "iip", "iif", "iut", "ilo"},
      {dir, 'D', "dip", "dif", "dut", "dlo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FlavourLetter(c.flavour), c.letter);
    // PacketLetter and ListLetter differ only in the default they supply, so passing one where the
    // other is meant goes wrong for mail without a flavour.
    EXPECT_EQ(IntermediatePacketExtension(PacketLetter(c.flavour)), c.packet);
    EXPECT_EQ(IntermediateListExtension(ListLetter(c.flavour), false), c.list);
    EXPECT_EQ(BundleExtension(PacketLetter(c.flavour)), c.bundle);
    EXPECT_EQ(FlowExtension(PacketLetter(c.flavour)), c.flow);
    // Back from the extension: 'o' must give a flavour without a letter, or normal mail would gain
    // one on the way.
    EXPECT_EQ(FlavourLetter(FlavourOfLetter(c.packet[0])), c.letter);
  }
  EXPECT_EQ(IntermediateListExtension('c', true), "cir");
  // A request list without a flavour still begins with "f", even when the caller passes the
  // packets' 'o'.
  EXPECT_EQ(IntermediateListExtension('o', true), "fir");
}

TEST(OutboundNames, NamesReadBack) {
  struct Case {
    const char* name;
    OutboundKind kind;
    bool in_points;
    bool ok;
    FidoAddress address;
    char letter;
  };
  // In a point directory the file name holds only the point; zone, net and node are taken from
  // this address.
  const FidoAddress boss{2, 999, 2, 0};
  // 03e7 is net 999 and 0002 is node 2. Case does not matter in the name, and the letter comes
  // back in upper case. The default letter depends on the kind: "o" is valid for bundles and "f"
  // for flow lists, not the other way round. A name must fit as a whole, so a further ".bad" rules
  // it out.
  const Case cases[] = {
      {"03e70002.cut", OutboundKind::kBundle, false, true, {2, 999, 2, 0}, 'C'},
      {"03E70002.OUT", OutboundKind::kBundle, false, true, {2, 999, 2, 0}, 'O'},
      {"03e70002.fut", OutboundKind::kBundle, false, false, {}, 0},  // no bundle letter
      {"03e70002.flo", OutboundKind::kFlowList, false, true, {2, 999, 2, 0}, 'F'},
      {"03e70002.olo", OutboundKind::kFlowList, false, false, {}, 0},
      {"03e70002.flo", OutboundKind::kBundle, false, false, {}, 0},
      {"3e70002.out", OutboundKind::kBundle, false, false, {}, 0},   // seven digits
      {"03e7000g.out", OutboundKind::kBundle, false, false, {}, 0},  // no hex digit
      {"00000005.hut", OutboundKind::kBundle, true, true, {2, 999, 2, 5}, 'H'},
      {"00010005.out", OutboundKind::kBundle, true, false, {}, 0},  // no "0000" in front
      {"03e70002.out.bad", OutboundKind::kBundle, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    FidoAddress a;
    char letter = 0;
    const bool ok =
        DecodeOutboundName(c.name, c.kind, 2, c.in_points ? &boss : nullptr, &a, &letter);
    EXPECT_EQ(ok, c.ok) << c.name;
    // Address and letter mean something only after a successful decode; a wrong result has already
    // been reported above.
    if (ok && c.ok) {
      EXPECT_EQ(a, c.address) << c.name;
      EXPECT_EQ(letter, c.letter) << c.name;
    }
  }
}

TEST(FlowFile, LinesAndTheirDirectives) {
  struct Case {
    const char* line;
    bool entry;
    FlowAction action;
    const char* path;
  };
  // Outer blanks are removed before the first character is looked at. A directive with no path
  // behind it, such as a lone "^", is no entry.
  const Case cases[] = {
      {"/files/a.zip", true, FlowAction::kSend, "/files/a.zip"},
      {"^/files/a.zip", true, FlowAction::kDelete, "/files/a.zip"},
      {"-/files/a.zip", true, FlowAction::kDelete, "/files/a.zip"},  // FTS-5005's other "^"
      {"#/files/a.zip", true, FlowAction::kTruncate, "/files/a.zip"},
      {"@/files/a.zip", true, FlowAction::kSend, "/files/a.zip"},  // send and keep
      {"  ^/files/a.zip  ", true, FlowAction::kDelete, "/files/a.zip"},
      {"~/files/a.zip", false, FlowAction::kSend, ""},  // sent already
      {"!/files/a.zip", false, FlowAction::kSend, ""},
      {";a comment", false, FlowAction::kSend, ""},
      {"", false, FlowAction::kSend, ""},
      {"^", false, FlowAction::kSend, ""},
  };
  for (const Case& c : cases) {
    std::optional<FlowEntry> e = ParseFlowLine(c.line);
    ASSERT_EQ(e.has_value(), c.entry) << c.line;
    // Lines that are rightly no entry end here, before e is read.
    if (!e) continue;
    EXPECT_EQ(e->action, c.action) << c.line;
    EXPECT_EQ(e->path, c.path) << c.line;
  }
  // Written with "^", "#" or nothing.
  EXPECT_EQ(FlowLineText({FlowAction::kDelete, "/a"}), "^/a");
  EXPECT_EQ(FlowLineText({FlowAction::kTruncate, "/a"}), "#/a");
  EXPECT_EQ(FlowLineText({FlowAction::kSend, "/a"}), "/a");
  // A plain name that starts like a directive keeps its meaning with "@".
  for (const char* name : {"#a", "^a", "~a", "@a", ";a"}) {
    // Without the "@" in front, "#a" would read back as an order to truncate "a", and ";a" would
    // vanish as a comment.
    std::optional<FlowEntry> back = ParseFlowLine(FlowLineText({FlowAction::kSend, name}));
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(back->action, FlowAction::kSend) << name;
    EXPECT_EQ(back->path, name);
  }
}

TEST(FlowFile, SplitKeepsEveryByteAndRemovesOnlyWholeLines) {
  // The lines start at offsets 0, 5, 8 and 10, and the text is 13 bytes long.
  const std::string bytes = "^/a\r\n/b\n\r\n#/c";  // CR LF, LF, an empty line, no final end
  std::vector<ListLine> lines = SplitListLines(bytes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "^/a");
  EXPECT_EQ(lines[1].text, "/b");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].text, "#/c");
  // The last line has no line end, so its range must stop exactly at the end of the text: 10 + 3 =
  // 13.
  EXPECT_EQ(lines[3].offset + lines[3].size, bytes.size());
  EXPECT_EQ(WithoutLines(bytes, {lines[1]}), "^/a\r\n\r\n#/c");
  // Ranges may come in any order and more than once; the first line is still removed just one
  // time.
  EXPECT_EQ(WithoutLines(bytes, {lines[3], lines[0], lines[0]}), "/b\n\r\n");
  // A range that is no longer that line (the file changed) stays.
  ListLine stale = lines[1];
  // The offset still fits but the text does not, so the line found there must not be deleted.
  stale.text = "/x";
  EXPECT_EQ(WithoutLines(bytes, {stale}), bytes);
  EXPECT_FALSE(HoldsNoFlowEntry(bytes));
  // Lines already sent, comments and empty lines do not count as entries.
  EXPECT_TRUE(HoldsNoFlowEntry("~/a\r\n;x\r\n\r\n"));
}

TEST(FlowFile, RequestLines) {
  // The CR goes, but the "!" stays part of the password, so that RequestLineText can put the line
  // together again unchanged.
  std::optional<RequestEntry> r = ParseRequestLine("FILES.LST !secret\r");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "FILES.LST");
  EXPECT_EQ(r->password, "!secret");
  EXPECT_EQ(RequestLineText(*r), "FILES.LST !secret");
  // Eight stars stand for a password of six letters, so the log shows neither the word nor its
  // length.
  EXPECT_EQ(RequestLineForLog(*r), "FILES.LST !********");
  // A second word without "!" is not taken as a password, yet the line remains a valid request.
  r = ParseRequestLine("ALLFILES.ZIP other");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->password, "");
  EXPECT_FALSE(ParseRequestLine("   "));
  EXPECT_TRUE(HoldsNoRequest("\r\n  \r\n"));
}

// zone, net, node, point as 16-bit little-endian words.
TEST(Intermediate, AddressRecordBytes) {
  const std::string b = EncodeAddressRecord({2, 999, 1234, 5});
  ASSERT_EQ(b.size(), kAddressRecordSize);
  // 999 is 0x03e7, stored as e7 03, and 1234 is 0x04d2, stored as d2 04. The explicit length keeps
  // the zero bytes inside the literal.
  EXPECT_EQ(b, std::string("\x02\x00\xe7\x03\xd2\x04\x05\x00", 8));
  // Bytes behind the record are ignored, so it can be read from the front of a longer text; one
  // byte too few is refused.
  EXPECT_EQ(DecodeAddressRecord(b + "rest"), (FidoAddress{2, 999, 1234, 5}));
  EXPECT_FALSE(DecodeAddressRecord(b.substr(0, 7)));
}

}  // namespace
}  // namespace pelmar
