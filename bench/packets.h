// The packets the packet benchmarks read: netmails of about 600 bytes from
// 2:999/1 to 2:999/2, every one the same size (numbers of fixed width, so a
// cut at the front of a packet always takes one whole message), made with
// the program's own packet coding.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "areas/fido_header.h"
#include "areas/packet/packet_format.h"

namespace pelmar::bench {

// This system's Via line for MAINADDRESS 2:999/2: a message carrying it last
// is not written back by a scan.
inline constexpr std::string_view kOurVia = "\x01Via 2:999/2 @20240101.120000.UTC Pelmar 1.3/G5\r";

// The text of netmail `n`: INTL, MSGID, six lines, and optionally kOurVia.
inline std::string NetmailText(int n, bool with_our_via) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(n));
  std::string text = "\x01INTL 2:999/2 2:999/1\r\x01MSGID: 2:999/1 " + std::string(id) + "\r";
  for (int line = 0; line < 6; ++line)
    text += "This is line " + std::to_string(line) + " of a message of moderate length.\r";
  if (with_our_via) text += kOurVia;
  return text;
}

// Netmail `n` packed: type word through the NUL of its text.
inline std::string PackedNetmail(int n, bool with_our_via) {
  char subject[32];
  std::snprintf(subject, sizeof subject, "Message %08d", n);
  PackedMessage m;
  m.orig_node = 1;
  m.dest_node = 2;
  m.orig_net = 999;
  m.dest_net = 999;
  m.attributes = 1;
  m.date_text = "01 Jan 24  12:00:00";
  m.to_name = "Jane Roe";
  m.from_name = "John Doe";
  m.subject = subject;
  return EncodePackedHead(m) + NetmailText(n, with_our_via) + std::string(1, '\0');
}

// A 2+ packet of the netmails `first` to `first` + `count` - 1.
inline std::string PacketOf(int first, int count, bool with_our_via) {
  std::array<std::uint8_t, kPacketHeaderSize> h{};
  EncodePacketHeader(OwnPacketHeader({2, 999, 1, 0}, {2, 999, 2, 0}, "", {}), h);
  std::string p(h.begin(), h.end());
  for (int n = first; n < first + count; ++n) p += PackedNetmail(n, with_our_via);
  p.append(2, '\0');
  return p;
}

// Netmail `n` as a *.MSG file from 2:999/1 to 2:999/`dest_node`, with
// `attributes` (LOCAL|PVT by default), its INTL naming that node.
inline std::string NetmailMsgFile(int n, std::uint16_t dest_node,
                                  std::uint16_t attributes = 0x0101) {
  FidoHeader h;
  h.from_name = "John Doe";
  h.to_name = "Jane Roe";
  h.subject = "Message " + std::to_string(n);
  h.date_text = "01 Jan 24  12:00:00";
  h.orig_node = 1;
  h.orig_net = 999;
  h.dest_node = dest_node;
  h.dest_net = 999;
  h.attributes = attributes;
  std::array<std::uint8_t, kFidoHeaderSize> b{};
  EncodeFidoHeader(h, b);
  std::string text = NetmailText(n, false);
  text.replace(text.find("2:999/2"), 7, "2:999/" + std::to_string(dest_node));
  return std::string(b.begin(), b.end()) + text + std::string(1, '\0');
}

}  // namespace pelmar::bench
