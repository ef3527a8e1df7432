/*
 * Hands a statement's stored rest of line to an external program, logging the command first. Exec
 * expands the text against each message it is given, while ExecOnce gets text that its base class
 * has expanded at the end of the run, so the two share RunCommand and differ only in when the text
 * is expanded and against what.
 */
#include "actions/program_actions.h"

#include "actions/rest_of_line.h"
#include "engine/expand.h"
#include "engine/external_program.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Logs the command line (level '*') and runs it; the result is not looked at.
void RunCommand(Program& program, const MarkedText& command, std::string_view log_head) {
  // Logged before the run, so the log names the command even while the program is still working.
  program.services().WriteLog(std::string(log_head) + command.text(), '*');
  RunProgram(program, command);
}

class Exec : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;

  bool Execute(Message& message) override {
    RunCommand(program(), ExpandMarked(program(), &message, text()), "   Exec : ");
    return true;
  }
};

class ExecOnce : public OnceAtEnd {
 public:
  using OnceAtEnd::OnceAtEnd;

 protected:
  void DoOnce(const MarkedText& command) override { RunCommand(program(), command, "Exec : "); }
};

}  // namespace

std::unique_ptr<Command> NewExec(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Exec>(program, code, previous);
}

std::unique_ptr<Command> NewExecOnce(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ExecOnce>(program, code, previous);
}

}  // namespace pelmar
