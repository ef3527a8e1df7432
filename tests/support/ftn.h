// Pieces shared by the test-side writers and readers of the mail formats:
// 4D addresses, little-endian fields, fixed and NUL-terminated text fields, and
// the split of a message text into kludge, body and Via lines. Written apart
// from src/ on purpose, so that a fault shared with the program cannot cancel
// out in a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::testing {

// zone:net/node.point; 0 where a part is left out.
struct FtnAddr {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  // "2:240/12.5", "2:240/12", "240/12" (zone 0); nullopt for anything else.
  static std::optional<FtnAddr> Parse(std::string_view text);
  // Parse that aborts the test program on a typo in a test's own literal.
  static FtnAddr Of(std::string_view text);
  // "2:240/12.5"; the point only when it is not 0.
  std::string Text() const;
  // "2:240/12", without the point (the form INTL lines use).
  std::string Text3D() const;
  bool operator==(const FtnAddr&) const = default;
};

// Attribute word of *.MSG files and packed messages (bit n).
namespace attr {
constexpr std::uint16_t kPrivate = 0x0001;
constexpr std::uint16_t kCrash = 0x0002;
constexpr std::uint16_t kReceived = 0x0004;
constexpr std::uint16_t kSent = 0x0008;
constexpr std::uint16_t kFile = 0x0010;
constexpr std::uint16_t kInTransit = 0x0020;
constexpr std::uint16_t kOrphan = 0x0040;
constexpr std::uint16_t kKillSent = 0x0080;
constexpr std::uint16_t kLocal = 0x0100;
constexpr std::uint16_t kHold = 0x0200;
constexpr std::uint16_t kUnused10 = 0x0400;
constexpr std::uint16_t kFileRequest = 0x0800;
constexpr std::uint16_t kReturnReceiptRequest = 0x1000;
constexpr std::uint16_t kIsReceipt = 0x2000;
constexpr std::uint16_t kAuditRequest = 0x4000;
constexpr std::uint16_t kFileUpdateRequest = 0x8000;
}  // namespace attr

// Little-endian fields of a byte string. Get* read past the end as 0 bytes, so
// a decoder can check the size once instead of at every field.
void Put16(std::string* out, std::uint16_t v);
void Put32(std::string* out, std::uint32_t v);
std::uint16_t Get16(std::string_view b, std::size_t at);
std::uint32_t Get32(std::string_view b, std::size_t at);
void Set16(std::string* b, std::size_t at, std::uint16_t v);

// A fixed-size text field: the text cut to `size` bytes, padded with NUL. A
// text of exactly `size` bytes has no terminator (as old writers did).
void PutFixed(std::string* out, std::string_view text, std::size_t size);
// The field's text up to its first NUL, or the whole field.
std::string GetFixed(std::string_view b, std::size_t at, std::size_t size);

// A Pascal string[max] (the old BBS bases): a length byte, then `max` bytes
// of which the first length are the text.
std::string GetPascal(std::string_view b, std::size_t at, std::size_t max);
void PutPascal(std::string* out, std::string_view text, std::size_t max);

// Zone, net, node and point, 16 bits each.
FtnAddr Get4D(std::string_view b, std::size_t at);
void Put4D(std::string* out, const FtnAddr& a);

// Packed DOS date and time: date word = (year - 1980) * 512 + month * 32 + day,
// time word = hour * 2048 + minute * 32 + second / 2.
struct DosTime {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;  // stored in steps of two
  bool operator==(const DosTime&) const = default;
};
// The 32-bit value as a *.MSG file stores it at 176/180: the date word in the
// low half (the first two bytes), the time word in the high half.
std::uint32_t PackMessageForm(const DosTime& t);
DosTime UnpackMessageForm(std::uint32_t v);

// A message text split into its lines. Lines end at CR; an LF right after a CR
// belongs to that line end. Kludges are kept without their ^A ("INTL 2:240/56
// 2:240/12"), Via lines without "^AVia " ("2:240/12 @20240101.120000.UTC x 1"),
// the forms Netmail::Kludge and Netmail::Via take.
struct MessageText {
  std::string raw;                   // the text as stored, without its terminator
  std::vector<std::string> lines;    // every line, ^A kept, line ends removed
  std::vector<std::string> kludges;  // ^A lines other than Via
  std::vector<std::string> body;     // lines without ^A
  std::vector<std::string> via;      // ^AVia lines

  // The value of the first kludge "TAG: value" or "TAG value"
  // (Kludge("MSGID") -> "2:240/12 12345678"); nullopt when there is none.
  std::optional<std::string> Kludge(std::string_view tag) const;
  // How many kludge lines carry `tag`.
  int CountKludge(std::string_view tag) const;
};
MessageText SplitText(std::string_view raw);

// An address as a reader completes it from a message's own net and node: the
// zone from INTL (its first address for the destination, its second for the
// origin; 0 without INTL), the point from TOPT / FMPT (0 without).
FtnAddr OriginOf(const MessageText& text, std::uint16_t net, std::uint16_t node);
FtnAddr DestinationOf(const MessageText& text, std::uint16_t net, std::uint16_t node);

// Lines of a text file (LF or CR LF ends); a last line without end counts.
std::vector<std::string> SplitLines(std::string_view text);

// Printable form of bytes for failure messages: ^A for 0x01, \r, \0, \xNN.
std::string Printable(std::string_view bytes);

}  // namespace pelmar::testing
