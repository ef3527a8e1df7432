#include "actions/forward_bounce.h"

#include <string>

#include "actions/created_message.h"
#include "actions/rest_of_line.h"
#include "actions/template_reference.h"
#include "engine/program.h"
#include "engine/scan.h"
#include "engine/templates.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The sender becomes this system (its own address for the recipient's
// zone, its name and PID), the template stands above the text, and the
// message goes on to the same recipient with a new MSGID.
class Forward : public TemplateStatement {
 public:
  using TemplateStatement::TemplateStatement;

  bool Execute(Message& message) override {
    Progress progress(program(), " Forward");
    std::unique_ptr<Message> derived = Message::Derive(message);
    program().services().WriteLog("   " + MessageDescription(message) + " - Forwarded ", '^');
    SendFromOwnAddress(*derived);
    derived->from_name = std::string(kProgramIdentification);
    DropFileActions(*derived);
    message.pid_line = std::string(kOwnPidLine);
    // The template speaks of the message as it was, so it goes in first.
    template_.Insert(program(), message, kTemplateForward);
    message.TakeOverHeader(*derived);
    CompleteIntl(message);
    message.SetFlag(Flag::kLocal);
    message.SetFlag(Flag::kChanged);
    message.MakeMsgid();
    return true;
  }
};

// The recipient becomes the sender, the sender this system; the bounce
// notice with the original header stands above the text. The old Via lines
// are written disarmed, this system's Via line is added anew, and the scan
// runs its statements on the bounce once more to route it.
class Bounce : public TemplateStatement {
 public:
  using TemplateStatement::TemplateStatement;

  bool Execute(Message& message) override {
    Progress progress(program(), " Bounce ");
    std::unique_ptr<Message> derived = Message::Derive(message);
    program().services().WriteLog("   Bounced ", '^');
    MakeReplyToSender(*derived);
    DropFileActions(*derived);
    message.pid_line = std::string(kOwnPidLine);
    template_.Insert(program(), message, kTemplateBounce);
    message.TakeOverHeader(*derived);
    for (Flag f : {Flag::kInvalidVias, Flag::kChanged, Flag::kRepeatScan}) message.SetFlag(f);
    message.ClearFlag(Flag::kLastVia);
    // Toward the new recipient's zone; the MSGID carries its domain.
    message.ChooseOwnAddress();
    message.MakeMsgid();
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewForward(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Forward>(program, code, previous);
}
std::unique_ptr<Command> NewBounce(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Bounce>(program, code, previous);
}

}  // namespace pelmar
