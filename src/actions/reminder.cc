/*
 * Walks the list entries whose date condition holds and creates one message for each in the target
 * area. Every reminder takes the same path: defaults, names and subject, an optional template,
 * then the statement's body and the write. The message in hand serves only to build the match key.
 */
#include "actions/reminder.h"

#include <string>

#include "actions/created_message.h"
#include "actions/statement_support.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/scan.h"
#include "engine/templates.h"
#include "message/message.h"

namespace pelmar {
namespace {

// The match option of a DATEADDRESS entry: its date condition alone.
constexpr MatchOption kDateOnly = 1;

class Reminder : public AreaListStatement {
 public:
  Reminder(Program& program, std::uint16_t code, Command* previous)
      : AreaListStatement(program, code, previous, CodeSet{kCodeDateAddress}) {}

  bool Execute(Message& message) override {
    Progress progress(program(), " Creating");
    const Probe key = Probe::To(message);
    DataList& list = *list_.list;
    const std::string& name = list.GetName();
    Log(name.empty() ? "Creating direkt reminders in " + target_.name()
                     : "Creating reminders " + name + " in " + target_.name(),
        '|');
    Area* target = target_.Get(*this);
    if (target == nullptr) return false;
    bool ok = true;
    // The search resumes behind the entry just handled, also after the continue below, so an entry
    // yields one reminder at most.
    for (DataItem* item = list.Match(key, kDateOnly); item != nullptr;
         item = list.MatchNext(key, item->next(), kDateOnly)) {
      const FidoAddress* address = item->Address();
      if (address == nullptr) continue;
      // A fresh message for each entry, so nothing the body did to one reminder carries over to
      // the next.
      Message reminder(program().messages());
      ApplyCreatedDefaults(reminder, target, *address);
      reminder.to_name = RecipientName(*item);
      reminder.from_name = "Sysop";
      reminder.subject = "Reminder created by " + std::string(kProgramIdentification);
      const std::string* file = item->SecondText();
      if (file != nullptr && !file->empty())
        AddTextHeader(program(), reminder, *file, kTemplateReminder, 0);
      Made made = RunBodyAndWrite(*this, reminder, target);
      if (made == Made::kWritten) Log("   -> " + MessageDescription(reminder), '|');
      // A failure does not end the loop: later entries still get their reminders, and the
      // statement answers false at the end.
      if (made == Made::kBodyFailed || made == Made::kWriteFailed) ok = false;
    }
    return ok;
  }
};

}  // namespace

std::unique_ptr<Command> NewReminder(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Reminder>(program, code, previous);
}

}  // namespace pelmar
