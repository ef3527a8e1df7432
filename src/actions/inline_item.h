// The inline item an action reads at run time: its text, as the
// configuration wrote it, is expanded for the message in hand and read as a
// data-list kind keyword followed by one entry (CHANGEFROM, CHANGETO,
// CHANGEATTR; CREATEMAIL's destination).
//
// What the expansion gives is the message's data: it is read without the
// process environment, never expanded again, and only the kinds the action
// asks for are read at all. A text naming any other kind (a FDSEMAPHOR entry
// would clean up a directory, a NODELIST entry compile index files, an EVENT
// touch its time stamp) is treated as one that cannot be read.
//
//   RunTimeItem item(statement, kept_text, message, AddressItemKinds());
//   if (item.unreadable()) log(item.TextForLog());
//   else if (const DataItem* entry = item.entry()) use(entry->Address());
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "config/keywords.h"

namespace pelmar {

class Command;
class DataItem;
class Message;

// The kinds that give an address and/or a name: ADDRESS, ADDRESSNAME, NAME.
const CodeSet& AddressItemKinds();
// The kinds that give attribute sets: ATTRIBUTE, ADDRESSATTR.
const CodeSet& AttributeItemKinds();

class RunTimeItem {
 public:
  // Expands `text` for `message` (variables of the statement's scope) and
  // reads it. An entry that cannot be read has been logged as "Unknown Data "
  // and the text (level '!').
  RunTimeItem(Command& statement, std::string_view text, Message& message, const CodeSet& kinds);
  ~RunTimeItem();
  RunTimeItem(const RunTimeItem&) = delete;
  RunTimeItem& operator=(const RunTimeItem&) = delete;

  // The entry could not be read, or its kind is not among those asked for.
  bool unreadable() const { return list_ == nullptr; }
  // The first entry; null when unreadable or when the text began with no
  // kind keyword (a list without entries).
  const DataItem* entry() const;
  // The expanded text.
  const std::string& text() const { return text_; }
  // The expanded text as the log shows it (a password word masked).
  std::string TextForLog() const;

 private:
  std::string text_;
  std::unique_ptr<Command> list_;
};

}  // namespace pelmar
