// The message record: the one in-memory form of a message, whatever area it
// came from or goes to. Areas fill the header fields from their formats; the
// generic reader (message_io.h) reads the text into the line list and turns
// the kludges it knows into fields and flags, and the generic writer
// regenerates them. Selection, variables and actions read and change it.
//
// Every line keeps its line end: a body line as read ends with the CR (or
// soft return or LF) that ended it; kludge lines the program makes end with
// CR, and LF too when the message has ADDLF. ^A (character 1) begins a kludge.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

class Area;
struct MessageContext;

inline constexpr char kKludgeChar = '\x01';
// The program's identification: the end of its Via lines and the sender of
// the messages it makes; its PID line.
inline constexpr std::string_view kProductName = "Pelmar";
inline constexpr std::string_view kProgramIdentification = "Pelmar 1.3/G5";
inline constexpr std::string_view kOwnPidLine = "\x01PID: PLM 1.3/G5\r";

using LineList = std::list<std::string>;

// Blank for the reader: every character but the last is a blank, tab,
// character 26, CR or LF (high bit ignored for CR and LF).
bool IsBlankLine(std::string_view line);
bool IsKludgeLine(std::string_view line);
// A kludge line whose keyword starts with "VIA" (any case).
bool IsViaLine(std::string_view line);
// True when the line ends with CR, LF or a soft return (141).
bool EndsWithLineEnd(std::string_view line);
// The line without its trailing CR, LF and soft-return characters.
std::string_view WithoutLineEnd(std::string_view line);

class Message {
 public:
  // A new record: addresses 0 but the zones of from and to (the main zone),
  // texts empty, flags {NULL}, no lines.
  explicit Message(MessageContext& context);
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // Back to the state of a new record (the scan clears its record between
  // messages).
  void Clear();

  // A record derived from `source` for forwards, bounces, returns and copies:
  // its addresses, area, own address and cost; its flags without CHANGED and
  // its flags at read. Base and continuation are `source`, so the header texts
  // and the text read through to it; no lines, names, date or MSGID of its own.
  static std::unique_ptr<Message> Derive(Message& source);

  // Moves `source`'s header into this record: addresses field-wise (wildcard
  // fields do not overwrite), the names, date text and subject it has, its
  // lines in front of this record's body (with its header end when it has
  // one), and its flags. The packed dates go with the date text. `source`
  // is left without lines.
  void TakeOverHeader(Message& source);

  // --- Lines ---
  // False (error 1000 "Message_Append_Textline" reported) when memory fails.
  bool AppendLine(std::string_view text);
  // After the n-th line following the header end (from the start when there
  // is none); at the end when the list is shorter.
  void InsertLine(std::string_view text, size_t n);
  // Removes the n-th own line that is not a kludge line, or with n = 0 the
  // first own line matching `pattern` (TextMatch); logs "   Deleteline : "
  // and sets CHANGED. False when nothing was deleted.
  bool DeleteLine(size_t n, std::string_view pattern);
  // Body lines that are neither kludge lines nor blank, over the base chain.
  int LineCount() const;
  // The n-th of those lines (1-based), or null.
  const std::string* LineN(int n) const;
  // The lengths of all lines over the continuation chain.
  std::uint64_t TextSize() const;

  enum class FindMode {
    kText,    // kludge lines are passed over
    kKludge,  // all lines, then the PID, MSGID and REPLY lines
  };
  // The first line over the base chain matching `pattern` (TextMatch, line
  // ends not counted) as a whole or, with `first_word`, on its first word.
  const std::string* FindLine(std::string_view pattern, FindMode mode, bool first_word) const;
  // The first line over the base chain beginning with " * Origin:".
  const std::string* OriginLine() const;

  // The walk over the text: this record's lines, then each continuation's.
  // Null at the end.
  const std::string* FirstTextLine();
  const std::string* NextTextLine();

  // --- Header work ---
  // A new MSGID line for the origin address and the next serial.
  void MakeMsgid();
  // Date text, date written and date arrived from the local clock.
  void SetDateNow();
  // Chooses the own address for the destination zone: the area's SYSTEM list
  // entry, else the main address; builds the own Via head.
  void ChooseOwnAddress();
  // The own Via head of this message, or the program's while no own address
  // is chosen yet.
  const std::string& OwnViaHead() const;
  // CR, or CR LF when ADDLF is set: the end of every line the program makes.
  std::string_view LineEnd() const;

  // Pointnet conversions: to two-dimensional form before writing (TO2D,
  // FROM2D), and back to four dimensions after reading.
  void PointnetToTwoD();
  void PointnetToFourD();

  // --- Inherited getters: this record's value, else its base's ---
  const std::string& ToName() const;
  const std::string& FromName() const;
  const std::string& Subject() const;
  const std::string& DateText() const;
  const std::string& MsgidLine() const;
  const std::string& ReplyLine() const;
  const std::string& PidLine() const;
  // This system's Via line when it is the last Via line, or null.
  const std::string* OwnLastVia() const;

  // --- Flags ---
  bool HasFlag(Flag f) const { return Has(flags, f); }
  void SetFlag(Flag f) { flags |= Bit(f); }
  void ClearFlag(Flag f) { flags &= ~Bit(f); }

  MessageContext& context() const { return *context_; }

  // --- The record's fields ---
  bool kill = false;     // the scan deletes the message after its statements
  Area* area = nullptr;  // where it was read from or belongs; not owned
  bool own_address_known = false;
  FidoAddress own_address;  // valid when own_address_known
  std::string own_domain;   // "" = none
  FidoAddress from;
  std::string from_name;
  FidoAddress to;
  std::string to_name;
  std::string date_text;           // FidoNet date string of the header
  std::uint32_t date_written = 0;  // packed, message form
  std::uint32_t date_arrived = 0;  // packed, message form
  std::uint16_t cost = 0;
  std::string subject;           // file attaches: the file names
  FidoAddress intl_origin;       // second address of INTL
  FidoAddress intl_destination;  // first address of INTL
  FidoAddress msgid_address;
  std::string msgid_line;  // whole kludge lines, ^A and line end included
  std::string reply_line;
  std::string pid_line;
  std::string extra_flags;  // FLAGS words not in the table, each after a blank
  FidoAddress reply_address;
  std::string own_via_head;  // ^A "Via " own address ["@" own domain]
  LineList lines;
  Message* continuation = nullptr;  // its lines are written after these; not owned
  // The last line before the first body line as read; none: the body starts
  // at the first line.
  std::optional<LineList::iterator> header_end;
  // This system's Via line when it is the last Via line.
  std::optional<LineList::iterator> own_last_via;
  FlagSet flags = Bit(Flag::kNull);
  FlagSet flags_at_read = 0;  // the flags when reading finished
  // The addresses when reading finished (before the pointnet conversion to
  // four dimensions, in the form a format's header holds them).
  FidoAddress from_at_read;
  FidoAddress to_at_read;
  // The eight bytes of a *.MSG header where the dates lie, when they held
  // zones and points instead (FTS-0001's other use of them, as tossers write
  // them): written back as they were while the addresses are those read.
  std::optional<std::array<std::uint8_t, 8>> header_zone_points;
  std::uint16_t times_read = 0;
  std::uint32_t reply_to = 0;
  std::uint32_t next_reply = 0;
  Message* base = nullptr;  // derived from; empty header texts read through; not owned
  FidoAddress route_to;     // where it is routed or packed to (ROUTETO)

 private:
  // Drops links into `lines` that point at `it` before it is erased.
  void ForgetLine(LineList::iterator it);

  MessageContext* context_;
  const Message* cursor_message_ = nullptr;
  LineList::const_iterator cursor_line_;
};

}  // namespace pelmar
