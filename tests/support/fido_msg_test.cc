// The test-side *.MSG writer and reader, pinned against bytes worked out by
// hand from the FTS-0001 field table: a fault here would make every scenario
// test agree with a wrong program.
#include "tests/support/fido_msg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmar::testing {
namespace {

unsigned Byte(const std::string& b, size_t at) { return static_cast<unsigned char>(b.at(at)); }

Netmail FullNetmail() {
  return Netmail()
      .From("2:240/12.5")
      .To("2:240/56")
      .FromName("John Doe")
      .ToName("Jane Roe")
      .Subject("Hi")
      .Date("01 Jan 24  12:00:00")
      .Attributes(attr::kPrivate | attr::kLocal | attr::kFileUpdateRequest)
      .TimesRead(3)
      .Cost(7)
      .ReplyTo(0x1234)
      .NextReply(0x0102)
      .Written({2024, 1, 2, 3, 4, 6})
      .Arrived({1999, 12, 31, 23, 59, 58})
      .MsgId("2:240/12.5 0badcafe")
      .Kludge("PID: test 1")
      .Line("First line")
      .Line("")
      .Line("Third line")
      .Via("2:240/12 @20240101.120000.UTC test 1");
}

TEST(MsgWriter, HeaderFieldsSitAtTheirOffsets) {
  std::string b = FullNetmail().MsgBytes();
  EXPECT_EQ(b.substr(0, 9), std::string("John Doe\0", 9));  // from name, NUL padded
  EXPECT_EQ(b.substr(36, 9), std::string("Jane Roe\0", 9));
  EXPECT_EQ(b.substr(72, 3), std::string("Hi\0", 3));
  EXPECT_EQ(b.substr(144, 20), std::string("01 Jan 24  12:00:00\0", 20));
  EXPECT_EQ(Byte(b, 164), 3u);  // times read
  EXPECT_EQ(Byte(b, 165), 0u);
  EXPECT_EQ(Byte(b, 166), 56u);   // dest node
  EXPECT_EQ(Byte(b, 168), 12u);   // orig node
  EXPECT_EQ(Byte(b, 170), 7u);    // cost
  EXPECT_EQ(Byte(b, 172), 240u);  // orig net
  EXPECT_EQ(Byte(b, 174), 240u);  // dest net
  // 2 Jan 2024: (44 * 512 + 32 + 2) = 0x5822; 03:04:06: 3 * 2048 + 4 * 32 + 3 = 0x1883.
  EXPECT_EQ(Byte(b, 176), 0x22u);
  EXPECT_EQ(Byte(b, 177), 0x58u);
  EXPECT_EQ(Byte(b, 178), 0x83u);
  EXPECT_EQ(Byte(b, 179), 0x18u);
  // 31 Dec 1999: 19 * 512 + 12 * 32 + 31 = 0x279f; 23:59:58: 0xbf7d.
  EXPECT_EQ(Byte(b, 180), 0x9fu);
  EXPECT_EQ(Byte(b, 181), 0x27u);
  EXPECT_EQ(Byte(b, 182), 0x7du);
  EXPECT_EQ(Byte(b, 183), 0xbfu);
  EXPECT_EQ(Byte(b, 184), 0x34u);  // reply to
  EXPECT_EQ(Byte(b, 185), 0x12u);
  EXPECT_EQ(Byte(b, 186), 0x01u);  // private
  EXPECT_EQ(Byte(b, 187), 0x81u);  // local (bit 8) and update request (bit 15)
  EXPECT_EQ(Byte(b, 188), 0x02u);  // next reply
  EXPECT_EQ(Byte(b, 189), 0x01u);
  EXPECT_EQ(b.substr(190), std::string("\001INTL 2:240/56 2:240/12\r\001FMPT 5\r"
                                       "\001MSGID: 2:240/12.5 0badcafe\r\001PID: test 1\r"
                                       "First line\r\rThird line\r"
                                       "\001Via 2:240/12 @20240101.120000.UTC test 1\r") +
                               std::string(1, '\0'));
}

TEST(MsgWriter, ZonesAndPointsFillTheDateBytes) {
  std::string b = Netmail().From("2:240/12.5").To("3:340/56.7").ZonesAndPoints().MsgBytes();
  // FTS-0001: dest zone, orig zone, dest point, orig point.
  EXPECT_EQ(b.substr(176, 8), std::string("\x03\0\x02\0\x07\0\x05\0", 8));
  std::optional<MsgFile> m = DecodeMsg(b);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.dest_zone(), 3);
  EXPECT_EQ(m->header.orig_zone(), 2);
  EXPECT_EQ(m->header.dest_point(), 7);
  EXPECT_EQ(m->header.orig_point(), 5);
}

TEST(MsgReader, RoundTripGivesEveryField) {
  std::optional<MsgFile> m = DecodeMsg(FullNetmail().MsgBytes());
  ASSERT_TRUE(m);
  const MsgHeader& h = m->header;
  EXPECT_EQ(h.from_name, "John Doe");
  EXPECT_EQ(h.to_name, "Jane Roe");
  EXPECT_EQ(h.subject, "Hi");
  EXPECT_EQ(h.date_text, "01 Jan 24  12:00:00");
  EXPECT_TRUE(h.strings_terminated);
  EXPECT_EQ(h.times_read, 3);
  EXPECT_EQ(h.cost, 7);
  EXPECT_EQ(h.reply_to, 0x1234);
  EXPECT_EQ(h.next_reply, 0x0102);
  EXPECT_EQ(h.attributes, attr::kPrivate | attr::kLocal | attr::kFileUpdateRequest);
  EXPECT_EQ(h.written(), (DosTime{2024, 1, 2, 3, 4, 6}));
  EXPECT_EQ(h.arrived(), (DosTime{1999, 12, 31, 23, 59, 58}));
  EXPECT_EQ(m->from(), FtnAddr::Of("2:240/12.5"));
  EXPECT_EQ(m->to(), FtnAddr::Of("2:240/56"));
  EXPECT_TRUE(m->terminated);
  EXPECT_EQ(m->after_text, "");
  EXPECT_EQ(m->text.kludges,
            (std::vector<std::string>{"INTL 2:240/56 2:240/12", "FMPT 5",
                                      "MSGID: 2:240/12.5 0badcafe", "PID: test 1"}));
  EXPECT_EQ(m->text.body, (std::vector<std::string>{"First line", "", "Third line"}));
  EXPECT_EQ(m->text.via, (std::vector<std::string>{"2:240/12 @20240101.120000.UTC test 1"}));
  EXPECT_EQ(m->text.Kludge("MSGID"), "2:240/12.5 0badcafe");
  EXPECT_EQ(m->text.Kludge("INTL"), "2:240/56 2:240/12");
  EXPECT_EQ(m->text.Kludge("MSG"), std::nullopt);  // a tag is a whole word
  EXPECT_EQ(m->text.CountKludge("FMPT"), 1);
}

// Text fields: short texts get a NUL; a text of the whole field has none (the
// reader takes all of it and notes it); longer texts are cut.
TEST(MsgWriter, TextFieldsAreCutAndTerminatedByTheirSize) {
  struct Case {
    size_t length;
    size_t stored;
    bool terminated;
  };
  for (Case c : {Case{35, 35, true}, Case{36, 36, false}, Case{50, 36, false}}) {
    std::string name(c.length, 'n');
    std::optional<MsgFile> m = DecodeMsg(Netmail().FromName(name).ToName(name).MsgBytes());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.from_name, name.substr(0, c.stored)) << c.length;
    EXPECT_EQ(m->header.to_name, name.substr(0, c.stored)) << c.length;
    EXPECT_EQ(m->header.strings_terminated, c.terminated) << c.length;
  }
  std::optional<MsgFile> m = DecodeMsg(Netmail().Subject(std::string(80, 's')).MsgBytes());
  EXPECT_EQ(m->header.subject, std::string(72, 's'));
  EXPECT_EQ(m->header.to_name, "Jane Roe");  // the subject did not run into the next field
}

TEST(MsgReader, ToleratesOldAndDamagedFiles) {
  // Too short for a header.
  EXPECT_FALSE(DecodeMsg(std::string(189, '\0')));
  // A bare header: no text, no terminator.
  std::optional<MsgFile> bare = DecodeMsg(std::string(190, '\0'));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->terminated);
  EXPECT_TRUE(bare->text.lines.empty());
  // CR LF line ends, text ended by the file's end (no NUL), no INTL.
  std::optional<MsgFile> crlf = DecodeMsg(
      Netmail().NoIntl().Line("one").Line("two").LineEnd("\r\n").Terminator("").MsgBytes());
  ASSERT_TRUE(crlf);
  EXPECT_FALSE(crlf->terminated);
  EXPECT_EQ(crlf->text.body, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(crlf->from().zone, 0);  // no INTL, no zone
  // Bytes after the NUL are kept apart from the text.
  std::optional<MsgFile> junk =
      DecodeMsg(Netmail().Line("x").Terminator(std::string("\0junk", 5)).MsgBytes());
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->after_text, "junk");
  EXPECT_EQ(junk->text.body, std::vector<std::string>{"x"});
  // RawText replaces the built lines; a bare LF stays inside its line.
  std::optional<MsgFile> raw = DecodeMsg(Netmail().RawText("a\nb\rc").MsgBytes());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->text.lines, (std::vector<std::string>{"a\nb", "c"}));
}

TEST(Lastread, SixteenBitEntriesLittleEndian) {
  EXPECT_EQ(EncodeLastread({1, 0x1234, 0xffff}), std::string("\x01\x00\x34\x12\xff\xff", 6));
  EXPECT_EQ(DecodeLastread(std::string("\x01\x00\x34\x12\x07", 5)),
            (std::vector<std::uint16_t>{1, 0x1234}));  // the odd byte is no entry
  EXPECT_TRUE(DecodeLastread("").empty());
}

TEST(FtnAddr, ParsesTheUsualForms) {
  struct Case {
    const char* text;
    std::optional<FtnAddr> want;
  };
  const Case kCases[] = {
      {"2:240/12.5", FtnAddr{2, 240, 12, 5}},
      {"2:240/12", FtnAddr{2, 240, 12, 0}},
      {"240/12", FtnAddr{0, 240, 12, 0}},
      {"2:240/12.5@fidonet", FtnAddr{2, 240, 12, 5}},
      {"65535:65535/65535.65535", FtnAddr{65535, 65535, 65535, 65535}},
      {"2:240", std::nullopt},
      {"2:240/", std::nullopt},
      {"2:240/x", std::nullopt},
      {"2:65536/1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(FtnAddr::Parse(c.text), c.want) << c.text;
  EXPECT_EQ(FtnAddr::Of("2:240/12.5").Text(), "2:240/12.5");
  EXPECT_EQ(FtnAddr::Of("2:240/12").Text(), "2:240/12");
  EXPECT_EQ(FtnAddr::Of("2:240/12.5").Text3D(), "2:240/12");
  EXPECT_THROW(FtnAddr::Of("nonsense"), std::invalid_argument);
}

TEST(DosTime, PacksBothWaysForEveryField) {
  for (DosTime t : {DosTime{1980, 1, 1, 0, 0, 0}, DosTime{2107, 12, 31, 23, 59, 58},
                    DosTime{2024, 2, 29, 12, 30, 44}}) {
    EXPECT_EQ(UnpackMessageForm(PackMessageForm(t)), t) << t.year;
  }
}

}  // namespace
}  // namespace pelmar::testing
