/*
 * Writes a new message to the address that the rest of the statement's line gives once it is
 * expanded for the message in hand. Execute derives the new message, sets its header, runs the
 * statement's body on it and writes it to the target area. Only after a successful write do the
 * alternative statements run, and they get the message in hand.
 */
#include "actions/create_mail.h"

#include <string>

#include "actions/created_message.h"
#include "actions/inline_item.h"
#include "actions/rest_of_line.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "engine/scan.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {
namespace {

class CreateMail : public CommandWithAlternative {
 public:
  using CommandWithAlternative::CommandWithAlternative;

  bool Build() {
    ConfigInput& input = program().input();
    if (!target_.Read(*this)) return false;
    // The text is kept unexpanded here, because Execute expands it anew for each message. An empty
    // rest of line is an error when the statement is built.
    if (!input.ReadRest(&text_)) {
      program().services().ReportError(kDataNameMissing, KeywordOf(code()));
      return false;
    }
    input.NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    Progress progress(program(), " Create ");
    RunTimeItem item(*this, text_, message, AddressItemKinds());
    const DataItem* entry = item.entry();
    const FidoAddress* address = entry != nullptr ? entry->Address() : nullptr;
    // An item without a usable address is logged and the statement still returns true; a target
    // area that is not bound makes it return false.
    if (address == nullptr) {
      const char* error = item.unreadable()  ? "   CREATEMAIL Error unknown : "
                          : entry == nullptr ? "   CREATEMAIL Error initializing : "
                                             : "   CREATEMAIL Error no dest. address: ";
      Log(error + item.TextForLog(), '!');
      return true;
    }
    Area* target = target_.Get(*this);
    if (target == nullptr) return false;

    std::unique_ptr<Message> mail = Message::Derive(message);
    ApplyCreatedDefaults(*mail, target, *address);
    InheritOrCreatedSubject(*mail);
    // The names are set after the defaults and before the body, so that statements in the body can
    // still change them.
    mail->to_name = RecipientName(*entry);
    mail->from_name = std::string(kProgramIdentification);
    Log("   " + MessageDescription(*mail) + " - Created Message " + target_.name(), '|');

    Made made = RunBodyAndWrite(*this, *mail, target);
    // A message killed by its body counts as success, though the alternative is skipped; a failed
    // body or write returns false.
    if (made != Made::kWritten) return made == Made::kKilled;
    return ExecuteAlternative(*this, message);
  }

  void DumpParameters(std::string* out) const override {
    target_.Dump(out);
    *out += " '" + text_ + "'";
  }

 private:
  void Log(std::string_view text, char level) { program().services().WriteLog(text, level); }

  TargetArea target_;
  std::string text_;
};

}  // namespace

std::unique_ptr<Command> NewCreateMail(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CreateMail>(program, code, previous);
}

}  // namespace pelmar
