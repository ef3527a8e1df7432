#include "actions/log_string.h"

#include <string>

#include "actions/rest_of_line.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {
namespace {

class LogString : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;

  bool Execute(Message& message) override {
    if (text().empty()) return true;
    program().services().WriteLog("   " + ExpandText(program(), &message, text()), 'M');
    return true;
  }
};

class WriteString : public Command {
 public:
  using Command::Command;

  // The first word is always the file name (letters kept, as the sysop wrote
  // it); the rest of the line is the text.
  bool Build() {
    ConfigInput& input = program().input();
    input.ReadText(&file_name_, 255);
    input.ReadRest(&text_);
    input.NextLine();
    return true;
  }

  // A failed append has been reported with its code and the file name.
  bool Execute(Message& message) override {
    std::string line = ExpandText(program(), &message, text_);
    if (!file_name_.empty()) program().services().files().AppendLine(file_name_, line);
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " '" + file_name_ + "' '" + text_ + "'";
  }

 private:
  std::string file_name_;
  std::string text_;
};

}  // namespace

std::unique_ptr<Command> NewLogString(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<LogString>(program, code, previous);
}

std::unique_ptr<Command> NewWriteString(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<WriteString>(program, code, previous);
}

}  // namespace pelmar
