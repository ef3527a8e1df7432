// The statements whose one parameter is the rest of their line, as written
// (environment variables expanded when the line is read), expanded again for
// the message in hand each time they act: LOGSTRING, EXEC, TOUCH, COPYFILE,
// KILLFILE and their kin.
#pragma once

#include <memory>
#include <string>

#include "base/marked_text.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/program.h"

namespace pelmar {

class RestOfLineStatement : public Command {
 public:
  using Command::Command;

  // Always succeeds; a statement with nothing behind its keyword keeps an
  // empty text.
  bool Build() {
    program().input().ReadRest(&text_);
    program().input().NextLine();
    return true;
  }
  const std::string& text() const { return text_; }
  void DumpParameters(std::string* out) const override { *out += " '" + text_ + "'"; }

 private:
  std::string text_;
};

// EXECONCE and TOUCHONCE: executing notes only that a message reached the
// statement. The work is done once, at the end of the run (Done, after every
// scan has ended), with the text expanded against an empty message and the
// variables known where the statement stands; not at all when no message
// reached it (nor in a debug run, which executes nothing).
class OnceAtEnd : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;

  bool Execute(Message& /*message*/) override {
    executed_ = true;
    return true;
  }

 protected:
  virtual void DoOnce(const MarkedText& expanded) = 0;

  void OnDone() override {
    if (!executed_) return;
    Program& p = program();
    Command* current = p.current_statement;
    p.current_statement = this;
    DoOnce(ExpandMarked(p, nullptr, text()));
    p.current_statement = current;
  }

 private:
  bool executed_ = false;
};

// A statement of kind T built from the current reader (its Build reads the
// parameters); null when Build fails (what was wrong has been reported).
template <typename T>
std::unique_ptr<Command> MakeStatement(Program& program, std::uint16_t code, Command* previous) {
  auto statement = std::make_unique<T>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace pelmar
