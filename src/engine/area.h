// The message areas as the rule engine sees them: the operations every kind
// of area offers (a directory of *.MSG files, packets, a Binkley outbound, a
// text file, a message base), in their fixed order, the fields they share and
// the parameters every area statement reads after its own: the area name and
// an optional SYSTEM list. The kinds live in src/areas/; the scan loop, the
// AREA block parameter and the actions use them only through this interface.
// Each operation answers false (or does nothing) unless a kind offers it.
//
// A scan: BeginScan; FirstMessage; then per message GetCurrentNumber,
// ReadMessage, KillMessage or Rewrite, NextMessage; MoreMessages at the end of
// the walk; EndScan. Writing: WriteNew for a new message, Rewrite for the
// current message of the area it was read from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/block.h"
#include "engine/command.h"
#include "message/message_io.h"

namespace pelmar {

class Message;
class Program;

// Which messages a walk looks at, by the time their file came (in
// nanoseconds since 1970, as each kind of area tells it: a file written in
// place by its modification time, a received file by the later of
// modification and change time): those after `after` and, when `up_to` is
// not 0, not after `up_to`. The default is every message.
struct ScanWindow {
  std::int64_t after = 0;
  std::int64_t up_to = 0;
  bool all() const { return after == 0 && up_to == 0; }
  bool Contains(std::int64_t changed) const {
    return changed > after && (up_to == 0 || changed <= up_to);
  }
};

// One message a file of an area holds, as a dry run's report names it.
struct MessageSummary {
  std::int32_t number = 0;  // its number in the area (0: none)
  std::string from;         // "name (address)"
  std::string to;
  std::string subject;
};

class Area : public Command, public MessageSource, public MessageSink {
 public:
  Area(Program& program, std::uint16_t code, Command* previous);
  Area* AsArea() override { return this; }

  // Prepares a scan; false when the area cannot be scanned (a text area) or
  // is being scanned already (kinds that keep a busy mark).
  virtual bool BeginScan();
  // Undoes BeginScan.
  virtual void EndScan();
  // Finds the messages in `window` and makes the first current; false when
  // none.
  virtual bool FirstMessage(const ScanWindow& window);
  // Looks again for new messages, keeping the current one; true when some
  // lie after it (the scan's walk then goes on with NextMessage).
  virtual bool MoreMessages(const ScanWindow& window);
  // Makes the next message in `window` current; false at the end.
  virtual bool NextMessage(const ScanWindow& window);
  // Opens the current message for reading (MessageSource).
  bool OpenMessage(Message& message) override;
  // Deletes the current message from the area.
  virtual bool KillMessage();
  bool CloseMessage() override;
  // Opens or creates the place the next message is written to (MessageSink).
  bool BeginWrite() override;
  // Finishes a new message ("created in") or the rewrite of the current one
  // ("updated in").
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;
  bool ReadHeader(Message& message) override;
  // The next text line, at most 254 characters with its line end.
  bool ReadLine(std::string* line) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  // The generic reading of the current message into a cleared record, and
  // the generic writing into a place BeginWrite opened (message_io.h).
  virtual bool ReadMessage(Message& message, bool with_text);
  virtual bool WriteMessage(Message& message);
  // A new message, and the current message written back; both with the
  // pointnet conversions around them, the record unchanged afterwards.
  // `role` says whether the new copy is to take an original's place.
  virtual bool WriteNew(Message& message, CopyRole role);
  virtual bool Rewrite(Message& message);
  // Renumbers the messages from 1 (*.MSG areas only).
  virtual bool Renumber();
  // The number of the current message: a *.MSG file number, a position in a
  // packet, a record number in a base.
  virtual std::int32_t GetCurrentNumber();
  virtual void SetCurrentNumber(std::int32_t number);
  virtual void IncrementCurrentNumber();
  // The area's SYSTEM list (a data list answering LookupSystem), or null:
  // the main address serves.
  virtual Command* GetSystemList();
  virtual void SetSystemList(Command* list);

  // The two services of particular kinds. *.MSG areas: determine the number
  // the next new message gets (before the first write). Packet and outbound
  // areas: their directory, and the packet type or flavour extension a
  // message is written with.
  virtual bool FindNextFree();
  virtual std::string DirectoryPath();
  virtual std::string MessageExtension(const Message& message);

  // The path or base name the statement gave.
  const std::string& location() const { return location_; }
  // The directory whose lock keeps other runs out while this run changes
  // the area (area_locks.h); "" for a kind that needs none.
  virtual std::string LockPath() const { return {}; }
  // The messages the bytes of the area's file `name` hold (as a run left
  // it, or as it is on disk): one for a *.MSG file, every message of a
  // packet; none for any other file, and by default.
  virtual std::vector<MessageSummary> Summarize(std::string_view name,
                                                std::string_view bytes) const;
  // Where a dry run's report looks for the area's files: by default its
  // location (a directory, a file, or a base name whose files begin with it
  // and a "."). A name without a trailing separator also holds what lies
  // below a directory of that name.
  virtual std::string ReportPlace() const { return location_; }
  // Whether this run can remove the current message (the one read last)
  // from the area, asked before anything is copied for a statement that
  // takes it away; false reported (with the file's name).
  virtual bool CanRemoveCurrent() { return true; }

 protected:
  // The location every area statement reads first: one word, letters kept,
  // at most 255 characters. A missing word is error 341 with the keyword. A
  // directory gets the separator appended and must exist (made with /P;
  // CheckPath reports a missing one, and 341 follows).
  bool ReadLocation(bool directory);
  // The area name (a missing one is error 342: nothing could name the area)
  // and the optional SYSTEM list, with warning 2000 when none is given (only
  // while the source itself is read) or the list is unknown. Notes the first
  // area of the configuration as the program's default area. A kind whose
  // statement has further words gives `is_option`: a word after the name
  // that names no SYSTEM list and is one of them is handed back in *option
  // (the area then has no system list, as when none is written) instead of
  // being taken for a list that does not exist.
  bool ReadNameAndSystemList(const std::function<bool(const std::string&)>& is_option = {},
                             std::string* option = nullptr);

  std::int32_t current_number_ = 0;
  std::string location_;

 private:
  Command* system_list_ = nullptr;
};

// The area an area statement is, or null (an AREA parameter is no area: it
// names one, see AreaRef).
Area* AsArea(Command* object);

// What a statement holds of the area it names: an area statement, or an AREA
// parameter of a block, which stands for the area bound to it while the
// block runs (by CALL or the command line; a parameter bound to another
// block's parameter leads on to that one's area). Resolved each time the
// statement runs, so the statement acts on the bound area itself.
class AreaRef {
 public:
  AreaRef() = default;
  explicit AreaRef(Command* named) : named_(named) {}
  // The area meant now; null when a parameter has no area bound.
  Area* get() const;
  // The name the statement wrote (the parameter's own name for a parameter).
  const std::string& name() const;
  explicit operator bool() const { return named_ != nullptr; }

 private:
  Command* named_ = nullptr;
};

// The area a statement names in its next word (ReadUpper): error 342 with the
// statement's keyword when there is none, 343 with the name when no area
// among `allowed` of that name was written before the statement. False when
// reported.
bool ReadAreaReference(Command& statement, const CodeSet& allowed, AreaRef* area);

// AREA in a BLOCK: a name for the area bound to it while the block runs.
// Statements that name it hold an AreaRef, which resolves to the bound area.
class AreaParameter : public Command, public Parameter {
 public:
  using Command::Command;
  Command& object() override { return *this; }
  bool Build() { return ReadName(); }
};

std::unique_ptr<Command> NewAreaParameter(Program& program, Command* previous,
                                          Parameter** parameter);

}  // namespace pelmar
