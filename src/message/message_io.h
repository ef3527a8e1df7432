// The generic reading and writing of a message through an area. An area
// supplies the primitives of its format (open, header, lines, close; begin
// write, header, lines, end write); these functions read the text into the
// record with every kludge it knows, and write the header, the regenerated
// kludges, the stored lines and this system's Via line back.
#pragma once

#include <string>
#include <string_view>

namespace pelmar {

class Area;
class Message;

// The longest line an area hands over, its line end included; longer lines
// come as several pieces.
inline constexpr size_t kMaxLineLength = 254;

// The next line of a stored text from *position (the primitive of an area's
// ReadLine): up to and including its line end (CR, LF or the soft return
// 0x8d), at most kMaxLineLength characters. False at the end of the text.
bool TakeStoredLine(std::string_view text, size_t* position, std::string* line);

// The reading side of an area, for the message that is current in it.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  virtual bool OpenMessage(Message& message) = 0;
  // Fills the header fields of the record from the format.
  virtual bool ReadHeader(Message& message) = 0;
  // The next text line (at most kMaxLineLength characters, its line end
  // included); false at the end of the text.
  virtual bool ReadLine(std::string* line) = 0;
  // False when closing failed.
  virtual bool CloseMessage() = 0;
};

// What a new copy of a message is for: a copy beside the original, or the
// copy that takes the original's place (MOVE), after which the original is
// removed, so it has to be safe on disk before that happens.
enum class CopyRole { kAdditional, kReplacesOriginal };

// The writing side of an area.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Opens or creates the place the next message is written to.
  virtual bool BeginWrite() = 0;
  virtual bool WriteHeader(Message& message) = 0;
  virtual bool WriteLine(std::string_view line) = 0;
  // Finishes a new message ("created in") or the rewrite of the current one
  // ("updated in").
  virtual bool EndWriteNew(Message& message, CopyRole role) = 0;
  virtual bool EndWriteUpdate(Message& message) = 0;
};

// Reads the current message of `source` into `message` (which the caller has
// cleared): header, then line by line with the kludge handlers; without
// text, only the lines before the body (and one empty line for it). False
// when the message could not be opened or read, when memory is short (error
// 1000, the message is skipped), or when closing failed.
bool ReadMessageFrom(MessageSource& source, Area* area, Message& message, bool with_text);

// Writes the message into a sink that has begun writing: header, kludges,
// lines, own Via line. False when a write failed.
bool WriteMessageTo(MessageSink& sink, Message& message);

// The whole write of a new message (reply links written as 0) and the
// rewrite of the current one: pointnet conversion, begin write, the message,
// end write. The record is unchanged afterwards.
bool WriteNewMessage(MessageSink& sink, Message& message, CopyRole role);
bool RewriteMessage(MessageSink& sink, Message& message);

}  // namespace pelmar
