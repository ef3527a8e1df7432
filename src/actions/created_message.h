// What the statements that make messages share: the progress word on the
// console, the area a statement writes to, and the header work on the
// messages this system makes (the defaults of a new message, the reply to a
// sender, the sender's own address) so that every one of them leaves with a
// sender of this system, its own MSGID serial and a complete INTL line.
//
// A message the system writes to report on another (a bounce, a forward, a
// return notice) never carries file actions: the subject of a file attach
// names files on this system, and a bounced attach would send them (or, with
// KFS, delete them) on another system's word.
#pragma once

#include <string>
#include <string_view>

#include "actions/statement_support.h"
#include "engine/area.h"
#include "message/address.h"

namespace pelmar {

class Command;
class Console;
class DataItem;
class Message;
class Program;

// Shows the action's progress word while it runs and erases it after.
class Progress {
 public:
  Progress(Program& program, std::string_view word);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  Console& console_;
};

// The area a statement names in its first word (342, 343 when building).
class TargetArea {
 public:
  // False when reported.
  bool Read(Command& statement);
  // The area meant now; null (error 1000 with the keyword and the name
  // reported) when the statement names an AREA parameter with nothing bound.
  Area* Get(Command& statement) const;
  const std::string& name() const { return ref_.name(); }
  void Dump(std::string* out) const { *out += " " + ref_.name(); }

 private:
  AreaRef ref_;
};

// A statement of an area and then a list: CREATEGROUP and REMINDER.
class AreaListStatement : public ListStatement {
 public:
  using ListStatement::ListStatement;
  bool Build();
  void DumpParameters(std::string* out) const override;

 protected:
  TargetArea target_;
};

// The recipient's name a list entry gives, or "Sysop" when it gives none.
std::string RecipientName(const DataItem& item);

// The area a new message goes to when a statement writes it beside the one
// in hand (that message's area); null (error 1000 with the keyword
// reported) when the message belongs to none.
Area* AreaOfMessage(Command& statement, const Message& message);

// What became of a message a statement made.
enum class Made { kBodyFailed, kKilled, kWriteFailed, kWritten };

// Runs the statement's body on a message it made and, unless a statement of
// the body failed or killed the message, writes it into `area` as a new
// message in `role` (null: nothing to write into, reported by the caller).
Made RunBodyAndWrite(Command& statement, Message& made, Area* area,
                     CopyRole role = CopyRole::kAdditional);

// The sender this system is toward the message's recipient: the own address
// for the zone of its to address (the SYSTEM list of its area, else the main
// address) becomes its from address and INTL origin.
void SendFromOwnAddress(Message& message);

// The INTL addresses a message written by this system needs: a missing INTL
// destination or origin is its to or from address, and a message whose
// zones differ gets the INTL flag.
void CompleteIntl(Message& message);

// The file actions a report on a message must not carry: FILE, REQUEST,
// UPDATE, TFS, KFS.
void DropFileActions(Message& message);

// Makes a derived message the reply to its sender: the recipient is the
// original sender (2D form and INTL origin with it), the sender this system
// (the own address for the sender's zone) with its name and PID, the date
// now; PRIVATE, LOCAL and INTL set, INTRANSIT cleared. The MSGID is the
// caller's to make, once the sender is final.
void MakeReplyToSender(Message& message);

// The defaults of a message made by CREATEMAIL, CREATEGROUP and REMINDER:
// to and INTL destination the given address (its wildcard fields keep the
// message's; a zone 0 is the main zone), route to the same, the area
// `target`, from and INTL origin the own address for that zone, flags
// exactly PRIVATE, LOCAL and INTL, the program's PID line, a new MSGID, the
// date now and no continuation. The names and the subject are the caller's.
void ApplyCreatedDefaults(Message& message, Area* target, const FidoAddress& address);

// The subject of a created message: the one it reads through to, else
// "Mail created by " and the program's name.
void InheritOrCreatedSubject(Message& message);

}  // namespace pelmar
