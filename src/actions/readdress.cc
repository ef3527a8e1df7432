/*
 * Rewrites one side of a message, recipient or sender, from the list item that matches it. The
 * changes are made on a derived message, so the one in hand still shows its old values to the log
 * line and the template; its header is replaced only after both are done. One class serves both
 * statements, and the statement code picks the side.
 */
#include "actions/readdress.h"

#include <string>

#include "actions/statement_support.h"
#include "actions/template_reference.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/templates.h"
#include "message/message.h"

namespace pelmar {
namespace {

class Readdress : public ListStatement {
 public:
  Readdress(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous,
                      {kCodeReaddressList, kCodeReaddressName, kCodeRename}) {}

  bool Build() {
    if (!ReadList()) return false;
    template_.Read(program(), TemplateReference::kNameOnly);
    program().input().NextLine();
    return true;
  }

  // The item's target address and, for RENAME, its new name go into a
  // message derived from this one, whose header then replaces this one's
  // below the inserted template.
  bool Execute(Message& message) override {
    bool to_side = code() == kCodeReaddressTo;
    DataItem* item = list_.Match(to_side ? Probe::To(message) : Probe::From(message));
    if (item == nullptr) return true;
    const FidoAddress* address = item->TargetAddress();
    const std::string* name = item->SecondText();
    // An item with neither an address nor a name changes nothing, so no template goes in and the
    // message is not marked changed.
    if (address == nullptr && name == nullptr) return true;

    std::unique_ptr<Message> derived = Message::Derive(message);
    FidoAddress& side = to_side ? derived->to : derived->from;
    FidoAddress& intl = to_side ? derived->intl_destination : derived->intl_origin;
    std::string old_name = to_side ? message.ToName() : message.FromName();
    // A copy, not a reference: side is overwritten below, and the log line still needs the old
    // address.
    FidoAddress old_address = side;
    if (address != nullptr) {
      // The INTL address moves along only while it names the same node as this side, so the test
      // must come before side changes. With both at 2:240/100 and a target of 2:240/200, both
      // move; an INTL address at another node stays.
      if (SameNode(intl, side)) CopyDefinedFields(*address, &intl);
      CopyDefinedFields(*address, &side);
      // The route follows the new recipient, so a route set earlier is given up.
      if (to_side) derived->route_to = derived->to;
    }
    if (name != nullptr) (to_side ? derived->to_name : derived->from_name) = *name;
    std::string new_name = to_side ? derived->ToName() : derived->FromName();

    std::string text = to_side ? "   To Address : " : "   From Address : ";
    text += old_name + " (" + FormatAddress(old_address) + ")";
    if (to_side) text += " ";
    text += "  readdressed to : " + new_name + " (" + FormatAddress(side) + ") ";
    Log(text, '/');

    // The template speaks of the message as it was, so it goes in first.
    template_.Insert(program(), message, to_side ? kTemplateReaddressTo : kTemplateReaddressFrom);
    message.TakeOverHeader(*derived);
    message.SetFlag(Flag::kChanged);
    // Made after the header is taken over, when the message already carries its new sender.
    if (!to_side) message.MakeMsgid();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    list_.Dump(out);
    template_.Dump(out);
  }

 private:
  TemplateReference template_;
};

}  // namespace

std::unique_ptr<Command> NewReaddressTo(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Readdress>(program, code, previous);
}
std::unique_ptr<Command> NewReaddressFrom(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Readdress>(program, code, previous);
}

}  // namespace pelmar
