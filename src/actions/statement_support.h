// What the statements of the rewriting modules share: building a statement
// through its Build (which reads the parameters and ends with NextLine), the
// statements of a text, of a list and without parameters, the node
// comparison of INTL addresses and the flavour names of the log lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "actions/list_reference.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "message/address.h"
#include "message/attributes.h"
#include "services/services.h"

namespace pelmar {

// A statement object of type T, or null when its Build failed (reported).
template <typename T>
std::unique_ptr<Command> MakeStatement(Program& program, std::uint16_t code, Command* previous) {
  auto statement = std::make_unique<T>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

// Zone, net and node equal, and the points equal or one of them 0: the INTL
// address of a message names the node its to or from address names.
inline bool SameNode(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node &&
         (a.point == b.point || a.point == 0 || b.point == 0);
}

// For each flavour of `set`, in the order CRASH, HOLD, DIR, IMM, NORMAL, a
// blank and its name (" CRASH DIR").
inline std::string FlavourNames(FlagSet set) {
  std::string names;
  for (Flag f : {Flag::kCrash, Flag::kHold, Flag::kDir, Flag::kImm, Flag::kNormal})
    if (Has(set, f)) names += " " + std::string(FlagName(CodeOf(f)));
  return names;
}

// A statement whose one parameter is the rest of its line (empty when
// nothing is written), a text it expands each time it runs.
class TextStatement : public Command {
 public:
  using Command::Command;
  bool Build() {
    program().input().ReadRest(&text_);
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override { *out += " '" + text_ + "'"; }

 protected:
  std::string Expanded(const Message& message) { return ExpandText(program(), &message, text_); }
  void Log(std::string_view text, char level) { program().services().WriteLog(text, level); }

  std::string text_;
};

// A statement whose parameter is a list of one of `kinds` (ReadListReference).
class ListStatement : public Command {
 public:
  ListStatement(Program& program, std::uint16_t code, Command* previous, const CodeSet& kinds,
                bool required = true)
      : Command(program, code, previous), kinds_(kinds), required_(required) {}
  bool Build() {
    if (!ReadList()) return false;
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override { list_.Dump(out); }

 protected:
  // The list word alone, for statements that read more after it.
  bool ReadList() { return ReadListReference(*this, kinds_, required_, &list_); }
  void Log(std::string_view text, char level) { program().services().WriteLog(text, level); }

  ListReference list_;

 private:
  CodeSet kinds_;
  bool required_;
};

// A statement without parameters: the rest of the line must be empty.
class BareStatement : public Command {
 public:
  using Command::Command;
  bool Build() {
    program().input().NextLine();
    return true;
  }

 protected:
  void Log(std::string_view text, char level) { program().services().WriteLog(text, level); }
};

}  // namespace pelmar
