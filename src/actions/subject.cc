#include "actions/subject.h"

#include <string>

#include "actions/list_reference.h"
#include "actions/statement_support.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/expand.h"
#include "message/message.h"

namespace pelmar {
namespace {

constexpr std::string_view kSubjectChanged = "   Subject Changed : ";

bool IsPasswordKind(std::uint16_t kind) {
  return kind == kCodePasswordAddress || kind == kCodePasswordName || kind == kCodeVersion7;
}

class ChangeSubject : public Command {
 public:
  using Command::Command;

  bool Build() {
    program().input().ReadRest(&text_);
    program().input().NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    if (text_.empty()) return true;
    message.subject = ExpandText(program(), &message, text_);
    program().services().WriteLog(std::string(kSubjectChanged) + message.subject, '/');
    message.SetFlag(Flag::kChanged);
    return true;
  }

  void DumpParameters(std::string* out) const override { *out += " '" + text_ + "'"; }

 private:
  std::string text_;
};

class SetSubject : public Command {
 public:
  using Command::Command;

  bool Build() {
    if (!ReadListReference(*this, {kCodePasswordAddress, kCodeSubjectAddress, kCodeVersion7}, true,
                           &list_))
      return false;
    program().input().NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    Services& services = program().services();
    DataItem* item = list_.Match(Probe::To(message));
    if (item == nullptr) {
      services.WriteLog("   SETSUBJECT no match ", '!');
      return true;
    }
    if (item->Text() == nullptr) return true;
    message.subject = ExpandText(program(), &message, *item->Text());
    message.SetFlag(Flag::kChanged);
    bool secret = IsPasswordKind(item->kind());
    if (secret) services.secrets().Add(message.subject);
    services.WriteLog(
        std::string(kSubjectChanged) + (secret ? std::string(kMaskedText) : message.subject), '/');
    return true;
  }

  void DumpParameters(std::string* out) const override { list_.Dump(out); }

 private:
  ListReference list_;
};

}  // namespace

std::unique_ptr<Command> NewChangeSubject(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ChangeSubject>(program, code, previous);
}
std::unique_ptr<Command> NewSetSubject(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<SetSubject>(program, code, previous);
}

}  // namespace pelmar
