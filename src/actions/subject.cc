/*
 * Gives the message in hand a new subject, either from the statement's own text or from the list
 * item that matches the message's destination. Both ways store the subject, mark the message
 * changed and log the new value. When the item is of a password kind, the value also joins the
 * run's secrets and the log line carries a mask in its place.
 */
#include "actions/subject.h"

#include <string>

#include "actions/statement_support.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/expand.h"
#include "message/message.h"

namespace pelmar {
namespace {

constexpr std::string_view kSubjectChanged = "   Subject Changed : ";

// A password kind that SETSUBJECT is made to accept must be named here too, or its text goes to
// the log in the clear.
bool IsPasswordKind(std::uint16_t kind) {
  return kind == kCodePasswordAddress || kind == kCodePasswordName || kind == kCodeVersion7;
}

class ChangeSubject : public TextStatement {
 public:
  using TextStatement::TextStatement;

  bool Execute(Message& message) override {
    // The test is on the text before expansion: a text whose variables expand to nothing still
    // sets an empty subject.
    if (text().empty()) return true;
    message.subject = Expanded(message);
    Log(std::string(kSubjectChanged) + message.subject, '/');
    message.SetFlag(Flag::kChanged);
    return true;
  }
};

class SetSubject : public ListStatement {
 public:
  SetSubject(Program& program, std::uint16_t code, Command* previous)
      : ListStatement(program, code, previous,
                      {kCodePasswordAddress, kCodeSubjectAddress, kCodeVersion7}) {}

  bool Execute(Message& message) override {
    Services& services = program().services();
    DataItem* item = list_.Match(Probe::To(message));
    if (item == nullptr) {
      services.WriteLog("   SETSUBJECT no match ", '!');
      return true;
    }
    // An item that matches but has no text leaves subject and flags as they were.
    if (item->Text() == nullptr) return true;
    // A VERSION7 password comes from a nodelist index, which other systems
    // write: it is data and is taken as it is.
    message.subject = item->kind() == kCodeVersion7
                          ? item->Text()->substr(0, kExpandedTextLength)
                          : ExpandText(program(), &message, *item->Text());
    message.SetFlag(Flag::kChanged);
    bool secret = IsPasswordKind(item->kind());
    if (secret) services.secrets().Add(message.subject);
    services.WriteLog(
        std::string(kSubjectChanged) + (secret ? std::string(kMaskedText) : message.subject), '/');
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewChangeSubject(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeSubject>(program, code, previous);
}
std::unique_ptr<Command> NewSetSubject(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetSubject>(program, code, previous);
}

}  // namespace pelmar
