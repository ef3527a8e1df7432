/*
 * Four statements that adjust or test the addresses of the message in hand, each answering true
 * whatever it finds. SetRouting and CheckDomain consult a list, while ZoneGate and AddIntl work
 * from the message alone. Those that write an address also mark the message changed; CheckDomain
 * leaves its answer in a flag for later statements.
 */
#include "actions/routing.h"

#include <string>

#include "actions/statement_support.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/scan.h"
#include "message/message.h"

namespace pelmar {
namespace {

class SetRouting : public ListStatement {
 public:
  SetRouting(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous, {kCodeRouting}) {}

  // The item's target (its "#" parts resolved for the message) over the to
  // address; a part it gives as a wildcard keeps the to address's value.
  bool Execute(Message& message) override {
    FidoAddress before = message.route_to;
    DataItem* item = list_.Match(Probe::To(message));
    if (item != nullptr && item->TargetAddress() != nullptr) {
      // Starts from the to address, not from the old route, so an earlier route leaves no trace.
      // With to at 2:240/100 and a target that defines only node 1, the route becomes 2:240/1.
      message.route_to = message.to;
      CopyDefinedFields(*item->TargetAddress(), &message.route_to);
    }
    // Covers both no match and a route that came out the same; neither is logged or marked as a
    // change.
    if (message.route_to == before) return true;
    message.SetFlag(Flag::kChanged);
    Log("   Changed Routing to " + FormatAddress(message.route_to), '/');
    return true;
  }
};

class ZoneGate : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    const FidoAddress& intl = message.intl_destination;
    // A zone of 0 means the INTL address is not known, and both are needed here.
    if (!message.HasFlag(Flag::kIntl) || intl.zone == 0 || message.intl_origin.zone == 0)
      return true;
    if (SameNode(intl, message.to)) return true;
    // The point is the one part kept from the old recipient: INTL destination 1:105/42 and to
    // 2:240/1.3 give 1:105/42.3. The route is then reset to match, which overrides one set before.
    message.to = {intl.zone, intl.net, intl.node, message.to.point};
    message.route_to = message.to;
    Log("   Zonegated to " + MessageDescription(message), '/');
    message.SetFlag(Flag::kChanged);
    return true;
  }
};

class AddIntl : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    message.SetFlag(Flag::kIntl);
    // Each side is filled in by itself, and only where its zone is 0, so an INTL address already
    // there is kept. The point is left out: to 2:240/100.5 gives 2:240/100.
    if (message.intl_destination.zone == 0) {
      message.intl_destination = {message.to.zone, message.to.net, message.to.node, 0};
      message.SetFlag(Flag::kChanged);
    }
    if (message.intl_origin.zone == 0) {
      message.intl_origin = {message.from.zone, message.from.net, message.from.node, 0};
      message.SetFlag(Flag::kChanged);
    }
    return true;
  }
};

// CHECKDOMAIN: FLAG when both zones are one, or one SYSTEM entry serves both.
class CheckDomain : public ListStatement {
 public:
  CheckDomain(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous, {kCodeSystem}) {}

  bool Execute(Message& message) override {
    // Cleared first, so a FLAG set by an earlier statement cannot pass for this one's answer.
    message.ClearFlag(Flag::kFlag);
    std::uint16_t from = message.from.zone;
    std::uint16_t to = message.to.zone;
    bool shared = from == to;
    // One entry must serve both zones. For zones 2 and 21, an entry with only 2 and another with
    // only 21 do not add up to a match. Equal zones skip the loop.
    for (DataItem* item = list_.list->First(); !shared && item != nullptr; item = item->next())
      shared = item->ServesZone(from) && item->ServesZone(to);
    if (shared) message.SetFlag(Flag::kFlag);
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewSetRouting(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetRouting>(program, code, previous);
}
std::unique_ptr<Command> NewZoneGate(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ZoneGate>(program, code, previous);
}
std::unique_ptr<Command> NewAddIntl(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<AddIntl>(program, code, previous);
}
std::unique_ptr<Command> NewCheckDomain(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CheckDomain>(program, code, previous);
}

}  // namespace pelmar
