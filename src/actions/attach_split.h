// The attach split of FATTACH and CHECKPATH: a subject is collected entry by
// entry, and when the next entry would make it longer than the limit (70
// for FATTACH, 71 for CHECKPATH; a *.MSG subject holds 71 characters), what
// was collected so far is sent off as a new attach message, and collecting
// starts again with the entry. An entry longer than the limit is collected
// alone. What is collected last stays with the message in hand.
//
// A message sent off is derived from the one in hand: its addresses and
// flags, FILE and KILLSENT added, a new MSGID, no text. The statement's body
// runs on it and, unless the body failed or killed it, it is written into
// the area of the message in hand as a new message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmar {

class Command;
class Message;

class AttachSplit {
 public:
  // `creating` is logged ('|') for each message sent off, `written` with the
  // subject ('/') once it is written.
  AttachSplit(Command& statement, Message& message, size_t limit, std::string_view creating,
              std::string_view written);

  // Adds an entry; false when a message sent off failed (the body failed,
  // or it could not be written: reported).
  bool Add(std::string_view entry);
  // What was collected since the last message sent off.
  const std::string& subject() const { return subject_; }
  // Whether some message was sent off.
  bool split() const { return split_; }

 private:
  bool SendOff();

  Command& statement_;
  Message& message_;
  size_t limit_;
  std::string creating_;
  std::string written_;
  std::string subject_;
  bool split_ = false;
};

}  // namespace pelmar
