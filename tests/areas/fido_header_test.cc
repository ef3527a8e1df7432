// The *.MSG header coding: fields at their offsets, little-endian; text
// fields end with a NUL when written, however long the text, and a
// full-width field without NUL is still read whole.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "areas/fido_header.h"

namespace pelmar {
namespace {

using Bytes = std::array<std::uint8_t, kFidoHeaderSize>;

TEST(FidoHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  FidoHeader h;
  h.from_name = "John";
  h.to_name = "Jane";
  h.subject = "Hi";
  h.date_text = "01 Jan 24  12:00:00";
  h.times_read = 0x0102;
  h.dest_node = 0x0304;
  h.orig_node = 0x0506;
  h.cost = 0x0708;
  h.orig_net = 0x090a;
  h.dest_net = 0x0b0c;
  h.date_written = 0x11223344;
  h.date_arrived = 0x55667788;
  h.reply_to = 0x99aa;
  h.attributes = 0x0181;
  h.next_reply = 0xbbcc;
  Bytes b{};
  EncodeFidoHeader(h, b);
  EXPECT_EQ(b[0], 'J');
  EXPECT_EQ(b[36], 'J');
  EXPECT_EQ(b[39], 'e');
  EXPECT_EQ(b[72], 'H');
  EXPECT_EQ(b[144], '0');
  EXPECT_EQ(b[163], 0);
  EXPECT_EQ(b[164], 0x02);
  EXPECT_EQ(b[165], 0x01);
  EXPECT_EQ(b[166], 0x04);
  EXPECT_EQ(b[168], 0x06);
  EXPECT_EQ(b[170], 0x08);
  EXPECT_EQ(b[172], 0x0a);
  EXPECT_EQ(b[174], 0x0c);
  EXPECT_EQ(b[176], 0x44);
  EXPECT_EQ(b[179], 0x11);
  EXPECT_EQ(b[180], 0x88);
  EXPECT_EQ(b[184], 0xaa);
  EXPECT_EQ(b[186], 0x81);
  EXPECT_EQ(b[187], 0x01);
  EXPECT_EQ(b[188], 0xcc);
  EXPECT_EQ(b[189], 0xbb);

  FidoHeader back = DecodeFidoHeader(b);
  EXPECT_EQ(back.from_name, "John");
  EXPECT_EQ(back.to_name, "Jane");
  EXPECT_EQ(back.subject, "Hi");
  EXPECT_EQ(back.date_text, "01 Jan 24  12:00:00");
  EXPECT_EQ(back.times_read, h.times_read);
  EXPECT_EQ(back.dest_node, h.dest_node);
  EXPECT_EQ(back.orig_node, h.orig_node);
  EXPECT_EQ(back.cost, h.cost);
  EXPECT_EQ(back.orig_net, h.orig_net);
  EXPECT_EQ(back.dest_net, h.dest_net);
  EXPECT_EQ(back.date_written, h.date_written);
  EXPECT_EQ(back.date_arrived, h.date_arrived);
  EXPECT_EQ(back.reply_to, h.reply_to);
  EXPECT_EQ(back.attributes, h.attributes);
  EXPECT_EQ(back.next_reply, h.next_reply);
}

// FTS-0001: 35, 35, 71 and 19 characters and a NUL. A longer text is cut
// rather than run into the next field.
TEST(FidoHeader, TextsAreWrittenWithTheirTerminator) {
  FidoHeader h;
  h.from_name = std::string(40, 'f');
  h.to_name = std::string(36, 't');
  h.subject = std::string(80, 's');
  h.date_text = std::string(25, 'd');
  Bytes b{};
  b.fill(0xee);
  EncodeFidoHeader(h, b);
  EXPECT_EQ(b[34], 'f');
  EXPECT_EQ(b[35], 0);
  EXPECT_EQ(b[70], 't');
  EXPECT_EQ(b[71], 0);
  EXPECT_EQ(b[142], 's');
  EXPECT_EQ(b[143], 0);
  EXPECT_EQ(b[162], 'd');
  EXPECT_EQ(b[163], 0);
  FidoHeader back = DecodeFidoHeader(b);
  EXPECT_EQ(back.from_name, std::string(35, 'f'));
  EXPECT_EQ(back.to_name, std::string(35, 't'));
  EXPECT_EQ(back.subject, std::string(71, 's'));
  EXPECT_EQ(back.date_text, std::string(19, 'd'));
}

// Old writers fill a 36-byte name without NUL; what follows the first NUL of
// a field (crashmail leaves stack bytes there) is not part of it.
TEST(FidoHeader, ReadingIsTolerant) {
  Bytes b{};
  for (int i = 0; i < 36; ++i) b[i] = 'a';
  b[36] = 'B';
  b[37] = 0;
  b[38] = 'j';
  b[39] = 'u';
  b[40] = 'n';
  b[41] = 'k';
  FidoHeader h = DecodeFidoHeader(b);
  EXPECT_EQ(h.from_name, std::string(36, 'a'));
  EXPECT_EQ(h.to_name, "B");
}

TEST(FidoHeader, ReplyLinksThatDoNotFitAreNoLinks) {
  EXPECT_EQ(ReplyLinkField(0), 0);
  EXPECT_EQ(ReplyLinkField(65535), 65535);
  EXPECT_EQ(ReplyLinkField(65536), 0) << "not 0 by accident: 65536 would cut to 0 anyway";
  EXPECT_EQ(ReplyLinkField(65537), 0) << "cut, it would name message 1";
  EXPECT_EQ(ReplyLinkField(99999999), 0);
}

}  // namespace
}  // namespace pelmar
