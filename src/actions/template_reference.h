// The template a statement names and where it goes: ADDHEADER, FORWARD,
// BOUNCE, CREATERETURN and CREATEFORWARD keep a template file name and an
// insertion line number, READDRESSTO and READDRESSFROM a file name alone.
// The name is one word (upper case, at most 79 characters), completed with
// ".TPL" and the template path (TEMPLATEPATH); one that names no file is
// warning 2001 and the statement falls back to its built-in template.
//
//   TemplateReference t;
//   t.Read(program, TemplateReference::kWithLine);
//   t.Insert(program, message, kTemplateForward);
#pragma once

#include <cstdint>
#include <string>

#include "engine/command.h"

namespace pelmar {

class Message;
class Program;

class TemplateReference {
 public:
  enum LineNumber { kNameOnly, kWithLine };

  // Reads the optional name and, with kWithLine, the optional line number
  // after it (16 bits, default 0). A name that names no file is warning
  // 2001; the statement is kept. A name holding variables is known only at
  // run time and is not checked here.
  void Read(Program& program, LineNumber line_number);

  // Inserts the template into `target` (expanded for it, after the kept
  // number of lines that follow its kludges), or built-in template
  // `built_in` when the file does not exist (AddTextHeader, templates.h).
  // False only when memory ran out (reported).
  bool Insert(Program& program, Message& target, int built_in) const;

  // ADDHEADER's form: the kept name may hold variables and is expanded for
  // `target` first. A name made with text from the message must name a
  // file in the directory the configuration wrote (the template path when
  // it wrote none) or another directory the configuration names
  // (NameAllowed, file_names.h); otherwise it is refused with a log line and
  // the built-in template is used: a message cannot choose a file to have
  // copied into its text.
  bool InsertExpanded(Command& statement, Message& target, int built_in) const;

  // The completed name ("" for none) and the line number.
  const std::string& name() const { return name_; }
  std::uint16_t line() const { return line_; }
  // " 'name' line" for a tree dump.
  void Dump(std::string* out) const;

 private:
  std::string name_;
  std::uint16_t line_ = 0;
};

// A statement whose parameters are a template reference with its line
// number: ADDHEADER, FORWARD, BOUNCE, CREATERETURN and CREATEFORWARD.
class TemplateStatement : public Command {
 public:
  using Command::Command;
  // Always succeeds: the template is optional.
  bool Build();
  void DumpParameters(std::string* out) const override { template_.Dump(out); }

 protected:
  TemplateReference template_;
};

}  // namespace pelmar
