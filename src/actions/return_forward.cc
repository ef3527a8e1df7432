/*
 * Builds a notice as a message derived from the one in hand, gives it new addresses, cuts it off
 * from the original text, and has the template and then the body work on it before it is written.
 * The statement code chooses only the addressing and the built-in template; the rest of the path
 * is shared.
 */
#include "actions/return_forward.h"

#include <string>

#include "actions/created_message.h"
#include "actions/rest_of_line.h"
#include "actions/template_reference.h"
#include "config/statement_codes.h"
#include "engine/program.h"
#include "engine/templates.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {
namespace {

class CreateNotice : public TemplateStatement {
 public:
  using TemplateStatement::TemplateStatement;

  bool Execute(Message& message) override {
    Progress progress(program(), " Create ");
    const bool to_sender = code() == kCodeCreateReturn;
    std::unique_ptr<Message> notice = Message::Derive(message);
    if (to_sender) {
      MakeReplyToSender(*notice);
      // The notice needs an MSGID of its own, or duplicate checks could take it for the original.
      notice->MakeMsgid();
    } else {
      SendFromOwnAddress(*notice);
      notice->from_name = std::string(kProgramIdentification);
      notice->pid_line = std::string(kOwnPidLine);
      notice->SetDateNow();
      for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kIntl}) notice->SetFlag(f);
      CompleteIntl(*notice);
      // Comes last in this branch, once the notice's own sender, date and INTL addresses are in
      // place.
      notice->MakeMsgid();
    }
    notice->continuation = nullptr;  // none of the original text
    notice->ClearFlag(Flag::kLastVia);
    DropFileActions(*notice);
    template_.Insert(program(), *notice, to_sender ? kTemplateReturn : kTemplateForward);

    Made made = RunBodyAndWrite(*this, *notice, AreaOfMessage(*this, message));
    if (made == Made::kWritten)
      program().services().WriteLog(
          to_sender ? "   Created Return Message " : "   Created Forward Message ", '|');
    // A notice killed by its body counts as success, since that is the body's decision; a failed
    // body or write answers false.
    return made == Made::kWritten || made == Made::kKilled;
  }
};

}  // namespace

std::unique_ptr<Command> NewCreateReturn(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CreateNotice>(program, code, previous);
}
std::unique_ptr<Command> NewCreateForward(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CreateNotice>(program, code, previous);
}

}  // namespace pelmar
