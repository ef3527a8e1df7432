#include "actions/attribute_actions.h"

#include <string>

#include "actions/inline_item.h"
#include "actions/list_reference.h"
#include "actions/statement_support.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "message/message.h"

namespace pelmar {
namespace {

// Adds the item's attribute set to `set` and removes its negated set;
// answers whether the negated set holds CHANGED.
bool Apply(const DataItem& item, FlagSet* set) {
  FlagSet clear = item.ClearSet() != nullptr ? *item.ClearSet() : 0;
  if (item.AttributeSet() != nullptr) *set |= *item.AttributeSet();
  *set &= ~clear;
  return Has(clear, Flag::kChanged);
}

// The attribute log line and CHANGED after the flags changed, unless a
// negated set of the change held CHANGED: such a change is not to be
// written back.
void NoteChangedFlags(Program& program, Message& message, FlagSet before, bool keep_unchanged) {
  if (message.flags == before) return;
  program.services().WriteLog("   Changed Attributes : " + FlagNames(message.flags), '/');
  if (!keep_unchanged) message.SetFlag(Flag::kChanged);
}

// Applies the list to `set` as SETATTRIBUTE and SETFLAVOUR do: a list whose
// first item carries an address gives the first item matching the message's
// destination; a list of plain attribute items is applied item by item.
// Answers whether a negated set held CHANGED.
bool ApplyList(const ListReference& list, Message& message, FlagSet* set) {
  DataItem* first = list.list->First();
  if (first == nullptr) return false;
  if (first->Address() != nullptr) {
    DataItem* item = list.Match(Probe::To(message));
    return item != nullptr && Apply(*item, set);
  }
  bool keep_unchanged = false;
  for (DataItem* item = first; item != nullptr; item = item->next())
    keep_unchanged = Apply(*item, set) || keep_unchanged;
  return keep_unchanged;
}

class ChangeAttr : public TextStatement {
 public:
  using TextStatement::TextStatement;

  bool Execute(Message& message) override {
    RunTimeItem item(*this, text(), message, AttributeItemKinds());
    if (item.unreadable()) {
      Log("CHANGEATTRIBUTE Error : " + item.TextForLog() + " not recognized", '@');
      return true;
    }
    if (item.entry() == nullptr) return true;
    FlagSet before = message.flags;
    bool keep_unchanged = Apply(*item.entry(), &message.flags);
    NoteChangedFlags(program(), message, before, keep_unchanged);
    return true;
  }
};

// SETATTRIBUTE and SETFLAVOUR: the list is required for the first, optional
// for the second.
class SetAttribute : public ListStatement {
 public:
  SetAttribute(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous, {kCodeAttribute, kCodeAddressAttr, kCodeRouting},
                      code != kCodeSetFlavour) {}

  bool Execute(Message& message) override {
    if (code() == kCodeSetFlavour) return SetFlavour(message);
    FlagSet before = message.flags;
    bool keep_unchanged = ApplyList(list_, message, &message.flags);
    NoteChangedFlags(program(), message, before, keep_unchanged);
    return true;
  }

 private:
  // The flavour changed by the list, or made a copy of the flags. Nothing
  // that is written back changes, so CHANGED is not added.
  bool SetFlavour(Message& message) {
    FlagSet before = message.flags_at_read;
    if (list_)
      ApplyList(list_, message, &message.flags_at_read);
    else
      message.flags_at_read = message.flags;
    if (message.flags_at_read == before) return true;
    Log("   Changed Flavour to" + FlavourNames(message.flags_at_read), '/');
    return true;
  }
};

// CLEARATTRIBUTE: every stored attribute and FLAGS word off, then PRIVATE
// and LOCAL.
class ClearAttribute : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    for (int code = 1; code <= kLastFlagsWord; ++code) message.flags &= ~CodeBit(code);
    message.SetFlag(Flag::kPrivate);
    message.SetFlag(Flag::kLocal);
    message.SetFlag(Flag::kChanged);
    Log("   Attributes cleared ", '/');
    return true;
  }
};

class SetMessageTime : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    message.SetDateNow();
    message.SetFlag(Flag::kChanged);
    Log("   Changed Messagetime to current time", '/');
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewChangeAttr(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeAttr>(program, code, previous);
}
std::unique_ptr<Command> NewSetAttribute(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetAttribute>(program, code, previous);
}
std::unique_ptr<Command> NewSetFlavour(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetAttribute>(program, code, previous);
}
std::unique_ptr<Command> NewClearAttribute(Program& program, std::uint16_t code,
                                           Command* previous) {
  return MakeStatement<ClearAttribute>(program, code, previous);
}
std::unique_ptr<Command> NewSetMessageTime(Program& program, std::uint16_t code,
                                           Command* previous) {
  return MakeStatement<SetMessageTime>(program, code, previous);
}

}  // namespace pelmar
