// The common interface of the message-base formats behind MKAREA (JAM,
// Squish, Hudson and Ezycom), in the order of the formats' operation table: the base as a
// whole, the fields of a message being made, writing it, the fields of the
// message read, moving through the base, deleting. Operations that can fail
// answer a code (0 = success; the operating system's codes, or the kBase...
// codes below) that the area reports as error 377; the format logs the
// damage it meets itself, naming the file and the offset.
//
// Attributes cross the interface as the message record's flag set (codes 1
// to 30: the attribute word and the FLAGS words), so a netmail's flavour and
// state reach the format whole; each format maps what it can store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "message/address.h"
#include "message/attributes.h"
#include "message/date_time.h"

namespace pelmar {

class Services;

// Codes of the formats besides the operating system's.
inline constexpr int kBaseLocked = 5;             // the base lock could not be had
inline constexpr int kBaseNoIndexFile = 100;      // Squish: the .sqi cannot be opened
inline constexpr int kBaseOpenWhileCreate = 176;  // Squish: creating a base that is open
inline constexpr int kBaseSeekFailed = 300;       // positioning in a base file failed
inline constexpr int kBaseNoIndex = 999;          // no index held for writing or deleting
inline constexpr int kBaseBadHeader = 1001;       // Squish: header length of 357 or more
inline constexpr int kBaseDamaged = 1002;         // structure damaged (logged with file and offset)
inline constexpr int kBaseNoInfo = 1;             // Hudson: the MSGINFO.BBS record cannot be read
inline constexpr int kBaseTextBlocksFull = 99;    // Hudson: no text block numbers left
inline constexpr int kBaseNumbersUsedUp = 1003;   // Hudson: message numbers end at 65534
inline constexpr int kBaseTextTooLong = 1004;     // the text does not fit a message of the format
inline constexpr int kBaseNewerLayout = 1005;     // Ezycom: a base of a later layout (1.10 on)
inline constexpr int kBaseInconsistent = 5000;    // Hudson: the files do not fit together

// The message kinds the area sets before writing.
enum class BaseMessageKind : std::uint8_t { kLocal = 0, kEchomail = 1, kNetmail = 2 };

// The flags the interface carries: attribute word bits and FLAGS words.
inline constexpr FlagSet kBaseAttributeFlags = ((FlagSet{1} << 31) - 1) & ~FlagSet{1};

class MessageBase {
 public:
  virtual ~MessageBase() = default;

  // --- The base ---
  virtual void SetBaseName(std::string_view name) = 0;
  virtual int OpenBase() = 0;
  virtual int CloseBase() = 0;
  virtual int CreateBase() = 0;
  virtual bool BaseExists() = 0;

  // --- The message being made (after StartNewMessage) ---
  virtual void SetDestination(const FidoAddress& address) = 0;
  virtual void SetOrigin(const FidoAddress& address) = 0;
  virtual void SetSenderName(std::string_view name) = 0;
  virtual void SetRecipientName(std::string_view name) = 0;
  virtual void SetSubject(std::string_view subject) = 0;
  virtual void SetCost(std::uint16_t cost) = 0;
  virtual void SetReplyTo(std::uint32_t number) = 0;
  virtual void SetNextReply(std::uint32_t number) = 0;
  // The date and time the message was written, local wall-clock time.
  virtual void SetDateWritten(const DateRecord& date) = 0;
  // The writer's offset from UTC in minutes east, for formats that record the
  // zone of their times (JAM's TZUTC subfield, when the message carries no
  // TZUTC kludge of its own).
  virtual void SetWriterUtcOffset(std::int32_t minutes) { (void)minutes; }
  // Flag codes 1..30; others are ignored.
  virtual void SetAttributes(FlagSet flags) = 0;
  // The format's own attribute bits that no flag stands for (kept when a
  // message is rewritten: bits other programs set must not vanish).
  virtual void SetExtraAttributes(std::uint32_t bits) = 0;
  // Body text as it is, line ends included.
  virtual void AppendText(std::string_view text) = 0;
  // One whole control line (^A kludge, or an echomail SEEN-BY line), its line
  // end included or not; a format without a place for it appends it to the
  // text.
  virtual void AppendKludge(std::string_view line) = 0;
  virtual int WriteNewMessage() = 0;

  // --- The text of the message read (after StartText) ---
  virtual bool EndOfText() = 0;
  // The next line, at most `limit` characters with the line end (CR, LF or
  // soft return) that ended it; a longer line comes in pieces of `limit`
  // characters without one. The kludges the format keeps apart come as ^A
  // lines where they belong: before the text, and Via, SEEN-BY and PATH
  // lines after it.
  virtual std::string ReadTextLine(size_t limit) = 0;
  // The last line read was a piece (did not end at a line end).
  virtual bool LastLineWrapped() = 0;

  // --- The header read (after ReadCurrentHeader) ---
  virtual std::string SenderName() = 0;
  virtual std::string RecipientName() = 0;
  virtual std::string Subject() = 0;
  virtual std::uint16_t Cost() = 0;
  virtual DateRecord DateWritten() = 0;
  virtual std::uint32_t ReplyTo() = 0;
  virtual std::uint32_t NextReply() = 0;
  // The number of the current message; -1 when there is none.
  virtual std::int64_t CurrentNumber() = 0;
  virtual FidoAddress Origin() = 0;
  virtual FidoAddress Destination() = 0;
  virtual FlagSet Attributes() = 0;
  virtual std::uint32_t ExtraAttributes() = 0;
  virtual bool IsDeleted() = 0;

  // --- Moving through the base ---
  virtual std::uint32_t Position() = 0;
  virtual void GoToPosition(std::uint32_t position) = 0;
  // False when the header could not be read (damage, logged; or gone).
  virtual bool ReadCurrentHeader() = 0;
  virtual void StartText() = 0;
  virtual void StartNewMessage() = 0;
  virtual void GoToFirst(std::uint32_t number) = 0;
  virtual void GoToNext() = 0;
  virtual bool HasCurrent() = 0;
  virtual std::uint32_t HighestNumber() = 0;
  virtual void SetMessageKind(BaseMessageKind kind) = 0;
  virtual int DeleteCurrent() = 0;
  // The number the last WriteNewMessage gave its message.
  virtual std::uint32_t WrittenNumber() = 0;
  // The files a write changes (to be made durable before what the new
  // message replaces is removed).
  virtual std::vector<std::string> FileNames() const = 0;
};

// The format of a type letter: 'S' Squish, 'J' JAM, 'H' Hudson, 'E' Ezycom;
// null for any other.
std::unique_ptr<MessageBase> NewMessageBase(char type, Services& services);

}  // namespace pelmar
