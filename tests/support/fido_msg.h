// Test-side Fido *.MSG files (FTS-0001 stored messages) and LASTREAD files:
// a builder for the messages a test puts into a fixture, and a decoder for what
// a program left behind. The same builder feeds the packet writer (packet.h).
//
//   t.WriteMsg("NETMAIL/1.MSG", Netmail().From("2:240/12.5").To("2:240/56")
//                                   .Subject("Hello").Line("First line"));
//   std::optional<MsgFile> m = t.ReadMsg("NETMAIL/1.MSG");
//   EXPECT_EQ(m->text.Kludge("INTL"), "2:240/56 2:240/12");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ftn.h"

namespace pelmar::testing {

constexpr std::size_t kMsgHeaderSize = 190;

// The 190-byte header, every field. Bytes 176..183 are read two ways by the
// programs that write them: FTS-0001 puts dest zone, orig zone, dest point and
// orig point there, Opus and later writers the date written and date arrived
// (packed, date word first). Both views are offered over the same bytes.
struct MsgHeader {
  std::string from_name;           // 0, 36 bytes
  std::string to_name;             // 36, 36 bytes
  std::string subject;             // 72, 72 bytes
  std::string date_text;           // 144, 20 bytes
  std::uint16_t times_read = 0;    // 164
  std::uint16_t dest_node = 0;     // 166
  std::uint16_t orig_node = 0;     // 168
  std::uint16_t cost = 0;          // 170
  std::uint16_t orig_net = 0;      // 172
  std::uint16_t dest_net = 0;      // 174
  std::uint32_t date_written = 0;  // 176
  std::uint32_t date_arrived = 0;  // 180
  std::uint16_t reply_to = 0;      // 184
  std::uint16_t attributes = 0;    // 186
  std::uint16_t next_reply = 0;    // 188
  // Decoded only: every text field holds a NUL inside its field, as FTS-0001
  // requires (a full-width name without terminator runs into the next field).
  bool strings_terminated = true;

  std::uint16_t dest_zone() const { return static_cast<std::uint16_t>(date_written); }
  std::uint16_t orig_zone() const { return static_cast<std::uint16_t>(date_written >> 16); }
  std::uint16_t dest_point() const { return static_cast<std::uint16_t>(date_arrived); }
  std::uint16_t orig_point() const { return static_cast<std::uint16_t>(date_arrived >> 16); }
  DosTime written() const { return UnpackMessageForm(date_written); }
  DosTime arrived() const { return UnpackMessageForm(date_arrived); }
};

// The 190 header bytes. Text fields are cut to their field and padded with NUL;
// a text as long as its field is written without terminator.
std::string EncodeMsgHeader(const MsgHeader& h);

// A netmail to write into a fixture, as *.MSG (MsgBytes) or packed into a
// packet (packet.h). Unless NoIntl() is asked for, the text starts with INTL
// (when both zones are known), FMPT and TOPT (for points), then the kludges in
// the order given, the body lines, the Via lines; every line ends with CR.
class Netmail {
 public:
  Netmail();

  Netmail& From(std::string_view address);  // "2:240/12.5"; also sets FMPT
  Netmail& To(std::string_view address);    // also sets TOPT
  Netmail& FromName(std::string_view name);
  Netmail& ToName(std::string_view name);
  Netmail& Subject(std::string_view subject);
  Netmail& Date(std::string_view date_text);  // "01 Jan 24  12:00:00"
  // The date field's 20 bytes exactly (packets whose writers used a shorter
  // date); shorter input is padded with NUL.
  Netmail& RawDate(std::string_view field);
  Netmail& Attributes(std::uint16_t word);  // replaces the word (attr::kPrivate ...)
  Netmail& AddAttributes(std::uint16_t bits);
  Netmail& TimesRead(std::uint16_t n);
  Netmail& Cost(std::uint16_t n);
  Netmail& ReplyTo(std::uint16_t number);
  Netmail& NextReply(std::uint16_t number);
  // Bytes 176..183 as dates (the default is 0 there) ...
  Netmail& Written(const DosTime& t);
  Netmail& Arrived(const DosTime& t);
  // ... or as the FTS-0001 zones and points of the two addresses.
  Netmail& ZonesAndPoints();
  Netmail& NoIntl();                       // no automatic INTL, FMPT, TOPT
  Netmail& MsgId(std::string_view value);  // ^AMSGID: value
  Netmail& Kludge(std::string_view line);  // ^A + line, e.g. "PID: x 1.0"
  Netmail& Line(std::string_view text);    // one body line
  Netmail& Via(std::string_view text);     // ^AVia + " " + text
  Netmail& LineEnd(std::string_view end);  // "\r" unless set ("\r\n" for CR LF)
  // What follows the text in a *.MSG file; "\0" unless set ("" none, "\x1a").
  Netmail& Terminator(std::string_view bytes);
  // The whole text as given, instead of the lines built from the calls above.
  Netmail& RawText(std::string_view bytes);

  const FtnAddr& from() const { return from_; }
  const FtnAddr& to() const { return to_; }
  const std::string& from_name() const { return from_name_; }
  const std::string& to_name() const { return to_name_; }
  const std::string& subject() const { return subject_; }
  std::uint16_t attributes() const { return attributes_; }
  std::uint16_t cost() const { return cost_; }
  // The 20-byte date field: the date text cut to 19 and NUL padded, or RawDate.
  std::string DateField() const;

  // The message text without terminator.
  std::string Text() const;
  // The header the *.MSG file gets.
  MsgHeader Header() const;
  // Header, text and terminator: the whole *.MSG file.
  std::string MsgBytes() const;

 private:
  FtnAddr from_;
  FtnAddr to_;
  std::string from_name_ = "John Doe";
  std::string to_name_ = "Jane Roe";
  std::string subject_ = "Test";
  std::string date_text_ = "01 Jan 24  12:00:00";
  std::optional<std::string> raw_date_;
  std::uint16_t attributes_ = attr::kPrivate;
  std::uint16_t times_read_ = 0;
  std::uint16_t cost_ = 0;
  std::uint16_t reply_to_ = 0;
  std::uint16_t next_reply_ = 0;
  std::uint32_t date_written_ = 0;
  std::uint32_t date_arrived_ = 0;
  bool zones_and_points_ = false;
  bool intl_ = true;
  std::vector<std::string> kludges_;  // without ^A
  std::vector<std::string> body_;
  std::vector<std::string> via_;  // after "Via "
  std::string line_end_ = "\r";
  std::string terminator_ = std::string(1, '\0');
  std::optional<std::string> raw_text_;
};

// A decoded *.MSG file.
struct MsgFile {
  MsgHeader header;
  MessageText text;
  bool terminated = false;  // the text ended at a NUL, not at the end of the file
  std::string after_text;   // bytes after that NUL

  // Addresses as a reader completes them: net and node from the header, the
  // zones from INTL (else 0), the points from FMPT / TOPT (else 0).
  FtnAddr from() const;
  FtnAddr to() const;
};

// nullopt when the file is shorter than the 190-byte header.
std::optional<MsgFile> DecodeMsg(std::string_view bytes);

// One line per field for failure messages: the header, then the text lines.
std::string Describe(const MsgFile& m);

// LASTREAD and LASTREAD.BBS: one unsigned 16-bit message number per reader.
std::string EncodeLastread(const std::vector<std::uint16_t>& entries);
std::vector<std::uint16_t> DecodeLastread(std::string_view bytes);  // an odd last byte is dropped

}  // namespace pelmar::testing
