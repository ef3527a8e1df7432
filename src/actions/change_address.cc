#include "actions/change_address.h"

#include <string>

#include "actions/inline_item.h"
#include "actions/statement_support.h"
#include "config/keywords.h"
#include "engine/data_list.h"
#include "engine/scan.h"
#include "message/message.h"

namespace pelmar {
namespace {

// CHANGEFROM and CHANGETO: the item's address goes into the side's address
// and INTL address, its name becomes the side's name. A change is logged
// with the message's description and makes the scan write the message back.
class ChangeAddress : public TextStatement {
 public:
  using TextStatement::TextStatement;

  bool Execute(Message& message) override {
    RunTimeItem item(*this, text(), message, AddressItemKinds());
    if (item.unreadable()) {
      std::string error = code() == kCodeChangeFrom ? "CHANGEFROM Error : " : "CHANGETO Error : ";
      Log(error + item.TextForLog() + " not recognized", '@');
      return true;
    }
    const DataItem* entry = item.entry();
    if (entry == nullptr) return true;
    bool changed =
        code() == kCodeChangeFrom ? ChangeFrom(message, *entry) : ChangeTo(message, *entry);
    if (changed) {
      Log((code() == kCodeChangeFrom ? "   Changed origin : " : "   Changed dest :") +
              MessageDescription(message),
          '/');
      message.SetFlag(Flag::kChanged);
    }
    return true;
  }

 private:
  // Each answers whether the item changed something. The address parts the
  // item gives as wildcards keep their values (and match anything).
  static bool ChangeFrom(Message& message, const DataItem& entry) {
    bool changed = false;
    if (const FidoAddress* a = entry.Address()) {
      changed = !Match(*a, message.from, false);
      CopyDefinedFields(*a, &message.from);
      CopyDefinedFields(*a, &message.intl_origin);
      message.MakeMsgid();
    }
    return ChangeName(entry, message.FromName(), &message.from_name) || changed;
  }

  // The INTL destination and the route follow the item's address even when
  // it is the address the message had.
  static bool ChangeTo(Message& message, const DataItem& entry) {
    bool changed = false;
    if (const FidoAddress* a = entry.Address()) {
      changed = !Match(*a, message.to, false);
      CopyDefinedFields(*a, &message.to);
      CopyDefinedFields(*a, &message.intl_destination);
      message.route_to = message.to;
    }
    return ChangeName(entry, message.ToName(), &message.to_name) || changed;
  }

  static bool ChangeName(const DataItem& entry, const std::string& current, std::string* field) {
    const std::string* name = entry.Name();
    if (name == nullptr) return false;
    bool changed = *name != current;
    *field = *name;
    return changed;
  }
};

// SETECHOORIGIN: the sender from the MSGID address, or else from the address
// in the origin line's last parentheses.
class SetEchoOrigin : public BareStatement {
 public:
  using BareStatement::BareStatement;

  bool Execute(Message& message) override {
    FidoAddress found;
    bool have = false;
    if (message.msgid_address.zone != 0) {
      found = message.msgid_address;
      have = true;
    } else if (OriginAddress(message, &found)) {
      CopyDefinedFields(found, &message.from);
      message.MakeMsgid();
      have = true;
    }
    if (!have) {
      Log("   EchoOrigin not found ", '/');
      return true;
    }
    CopyDefinedFields(found, &message.from);
    message.SetFlag(Flag::kChanged);
    Log("   Set EchoOrigin : " + FormatAddress(found), '/');
    return true;
  }

 private:
  // The address after the last "(" from the line's eleventh character on
  // (from that character when there is none); it counts only with zone,
  // net and node written.
  static bool OriginAddress(const Message& message, FidoAddress* address) {
    const std::string* line = message.OriginLine();
    constexpr size_t kAfterTag = 10;  // " * Origin:" is ten characters
    if (line == nullptr) return false;
    size_t open = line->rfind('(');
    size_t at = open != std::string::npos && open >= kAfterTag ? open + 1 : kAfterTag;
    if (at >= line->size()) return false;
    int given = 0;
    FidoAddress a;
    if (!ParseAddress(*line, &at, &a, &given)) return false;
    constexpr int kFull = kGaveZone | kGaveNet | kGaveNode;
    if ((given & kFull) != kFull) return false;
    *address = a;
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewChangeFrom(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeAddress>(program, code, previous);
}
std::unique_ptr<Command> NewChangeTo(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeAddress>(program, code, previous);
}
std::unique_ptr<Command> NewSetEchoOrigin(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetEchoOrigin>(program, code, previous);
}

}  // namespace pelmar
