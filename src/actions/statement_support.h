// What the statements of the rewriting modules share: the statements of a
// text, of a list and without parameters (built with MakeStatement of
// rest_of_line.h), the node comparison of INTL addresses and the flavour
// names of the log lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "actions/list_reference.h"
#include "actions/rest_of_line.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "message/address.h"
#include "message/attributes.h"
#include "services/services.h"

namespace pelmar {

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

// A statement of a text (RestOfLineStatement) that expands it for the
// message in hand and writes log lines.
class TextStatement : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;

 protected:
  std::string Expanded(const Message& message) { return ExpandText(program(), &message, text()); }
  void Log(std::string_view line, char level) { program().services().WriteLog(line, level); }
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
