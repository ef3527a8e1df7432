/*
 * Walks an address list and makes one message per entry. Both statements derive a separate Message
 * from the one in hand for each entry, so no entry starts from what the body did to the previous
 * one, then address it and pass it to RunBodyAndWrite. They differ in how they address it, in the
 * area they write to and in how far a failed body reaches.
 */
#include "actions/group_mail.h"

#include <string>

#include "actions/created_message.h"
#include "actions/statement_support.h"
#include "engine/data_list.h"
#include "engine/scan.h"
#include "message/message.h"

namespace pelmar {
namespace {

// The list's name for the log, or none for an inline list.
const std::string& ListName(const ListReference& list) { return list.list->GetName(); }

class CreateGroup : public AreaListStatement {
 public:
  CreateGroup(Program& program, std::uint16_t code, Command* previous)
      : AreaListStatement(program, code, previous, AddressListKinds()) {}

  // A target area that cannot be had ends the statement before any entry is read. A failed body or
  // write is only remembered: the remaining entries still get their message, and false comes back
  // at the end.
  bool Execute(Message& message) override {
    Progress progress(program(), " Creating");
    const std::string& name = ListName(list_);
    Log(name.empty() ? "   Creating direkt group " : "   Creating group " + name, '%');
    Area* target = target_.Get(*this);
    if (target == nullptr) return false;
    bool ok = true;
    for (DataItem* item = list_.list->First(); item != nullptr; item = item->next()) {
      const FidoAddress* address = item->Address();
      // An entry without an address gives no message here, whereas CopyGroup still writes a copy
      // for it.
      if (address == nullptr) continue;
      std::unique_ptr<Message> mail = Message::Derive(message);
      ApplyCreatedDefaults(*mail, target, *address);
      mail->to_name = RecipientName(*item);
      mail->from_name = "Sysop";
      InheritOrCreatedSubject(*mail);
      Made made = RunBodyAndWrite(*this, *mail, target);
      if (made == Made::kWritten) Log("     -> " + MessageDescription(*mail), '|');
      if (made == Made::kBodyFailed || made == Made::kWriteFailed) ok = false;
    }
    return ok;
  }
};

// The copy goes to the item's address and name; an address whose zone is
// "*" stands for a point of this system: the main address with the item's
// point.
void Readdress(Message& copy, const DataItem& item) {
  if (const std::string* name = item.Name(); name != nullptr && !name->empty())
    copy.to_name = *name;
  const FidoAddress* address = item.Address();
  // An entry with only a name stops here; the copy keeps the addresses it was derived with.
  if (address == nullptr) return;
  const MessageContext& context = copy.context();
  if (address->zone == kAnyField) {
    copy.to = context.main_address;
    // With main address 2:240/100.0, zone "*" and point 5 give 2:240/100.5; the entry's net and
    // node are not used. A point field of kNodelistField or above leaves the main address's point.
    if (address->point < kNodelistField) copy.to.point = address->point;
    copy.intl_destination = copy.to;
  } else {
    CopyDefinedFields(*address, &copy.to);
    CopyDefinedFields(*address, &copy.intl_destination);
    if (copy.to.zone == 0) copy.to.zone = context.main_address.zone;
  }
  // Follows the zone default above, so the route gets the filled-in zone as well.
  copy.route_to = copy.to;
  CompleteIntl(copy);
}

class CopyGroup : public ListStatement {
 public:
  CopyGroup(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous, AddressListKinds()) {}

  bool Execute(Message& message) override {
    Progress progress(program(), " Copying");
    const std::string& name = ListName(list_);
    Log(name.empty() ? "   Copying to direkt group " : "   Copying to group " + name, '%');
    bool ok = true;
    for (DataItem* item = list_.list->First(); item != nullptr; item = item->next()) {
      std::unique_ptr<Message> copy = Message::Derive(message);
      Readdress(*copy, *item);
      Log("     -> " + MessageDescription(*copy), '%');
      Made made = RunBodyAndWrite(*this, *copy, AreaOfMessage(*this, message));
      // Unlike in CreateGroup, a failed body ends the whole list at once, while a failed write
      // only makes the result false.
      if (made == Made::kBodyFailed) return false;
      if (made == Made::kWriteFailed) ok = false;
    }
    return ok;
  }
};

}  // namespace

std::unique_ptr<Command> NewCreateGroup(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CreateGroup>(program, code, previous);
}
std::unique_ptr<Command> NewCopyGroup(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CopyGroup>(program, code, previous);
}

}  // namespace pelmar
