/*
 * Moves, copies or kills the message in hand, reloads it, or renumbers an area. Move and Kill do
 * not remove the message themselves: they ask its area whether it can go and then set `kill`. The
 * statements that name an area read it when they are built and look it up again on each run.
 * Execute returns false when a needed step fails.
 */
#include "actions/disposition.h"

#include <string>

#include "actions/created_message.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {
namespace {

// A statement whose one parameter names an area.
class AreaAction : public Command {
 public:
  using Command::Command;
  bool Build() {
    if (!target_.Read(*this)) return false;
    program().input().NextLine();
    return true;
  }

 protected:
  Area* Target() { return target_.Get(*this); }

  TargetArea target_;
};

class Move : public AreaAction {
 public:
  using AreaAction::AreaAction;
  bool Execute(Message& message) override {
    Progress progress(program(), " Moving");
    // The original must be able to go before anything is copied.
    if (message.area != nullptr && !message.area->CanRemoveCurrent()) return false;
    Area* target = Target();
    // The original is marked for removal only after this write has succeeded, so a missing target
    // or failed write leaves it unmarked.
    if (target == nullptr || !target->WriteNew(message, CopyRole::kReplacesOriginal)) return false;
    program().services().WriteLog("   Moved to area " + target_.name(), '&');
    message.kill = true;
    return true;
  }
};

class CopyArea : public AreaAction {
 public:
  using AreaAction::AreaAction;
  bool Execute(Message& message) override {
    Progress progress(program(), " Copying");
    std::unique_ptr<Message> copy = Message::Derive(message);
    // The body works on the derived copy, so its changes do not reach the message in hand through
    // this call. If it kills the copy, nothing is written and the statement still succeeds.
    if (!ExecuteChildren(*this, *copy)) return false;
    if (copy->kill) return true;
    Area* target = Target();
    if (target == nullptr || !target->WriteNew(*copy, CopyRole::kAdditional)) return false;
    program().services().WriteLog("   Copied to Area " + target_.name(), '%');
    return true;
  }
};

class Renumber : public AreaAction {
 public:
  using AreaAction::AreaAction;
  bool Execute(Message&) override {
    Area* target = Target();
    if (target == nullptr) return false;
    // The barrier has its turn before the lock is taken and before any number changes.
    program().barrier().CommitIfTouches(target);
    // An area that cannot be locked is skipped, and that does not count as a failure.
    if (!program().area_locks().Acquire(*target)) return true;
    // The result is kept so that the lock is released on success and on failure alike.
    const bool renumbered = target->Renumber();
    program().area_locks().Release(*target);
    return renumbered;
  }
};

class Kill : public Command {
 public:
  using Command::Command;
  bool Execute(Message& message) override {
    Progress progress(program(), " KILLing");
    // A message that belongs to no area passes this test, as there is no area to refuse.
    if (message.area != nullptr && !message.area->CanRemoveCurrent()) return false;
    program().services().WriteLog("   Killed ", '&');
    message.kill = true;
    return true;
  }
};

class Reload : public Command {
 public:
  using Command::Command;
  bool Execute(Message& message) override {
    Program& p = program();
    // The reloader may be absent; the statement then reports an error and fails.
    if (p.reloader() == nullptr) {
      p.services().ReportError(kOutOfMemory, KeywordOf(code()));
      return false;
    }
    // The commit must come before the reload, which acts on the same message.
    p.barrier().CommitIfTouches(message.area);
    return p.reloader()->Reload(message, KeywordOf(code()));
  }
};

template <typename T>
std::unique_ptr<Command> MakeAreaAction(Program& program, std::uint16_t code, Command* previous) {
  auto action = std::make_unique<T>(program, code, previous);
  // A failed Build gives null, and the unfinished statement is destroyed with its pointer.
  if (!action->Build()) return nullptr;
  return action;
}

template <typename T>
std::unique_ptr<Command> MakeBare(Program& program, std::uint16_t code, Command* previous) {
  auto action = std::make_unique<T>(program, code, previous);
  // These statements take no parameters and have no Build, so moving the input past their line is
  // all that is left to do.
  program.input().NextLine();
  return action;
}

}  // namespace

std::unique_ptr<Command> NewMove(Program& program, std::uint16_t code, Command* previous) {
  return MakeAreaAction<Move>(program, code, previous);
}
std::unique_ptr<Command> NewCopyArea(Program& program, std::uint16_t code, Command* previous) {
  return MakeAreaAction<CopyArea>(program, code, previous);
}
std::unique_ptr<Command> NewRenumber(Program& program, std::uint16_t code, Command* previous) {
  return MakeAreaAction<Renumber>(program, code, previous);
}
std::unique_ptr<Command> NewKill(Program& program, std::uint16_t code, Command* previous) {
  return MakeBare<Kill>(program, code, previous);
}
std::unique_ptr<Command> NewReload(Program& program, std::uint16_t code, Command* previous) {
  return MakeBare<Reload>(program, code, previous);
}

}  // namespace pelmar
