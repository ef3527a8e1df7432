/*
 * Reads a template name and line number from the configuration, keeps them, and later hands them
 * to AddTextHeader for a message. Read comes first, at build time; the inserts only use what it
 * kept.
 */
#include "actions/template_reference.h"

#include "actions/file_names.h"
#include "config/reader.h"
#include "engine/command.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "engine/templates.h"

namespace pelmar {
namespace {

constexpr size_t kTemplateNameLength = 79;

}  // namespace

void TemplateReference::Read(Program& program, LineNumber line_number) {
  ConfigInput& input = program.input();
  std::string word;
  // Without a word the name stays empty, and no line number is looked for.
  if (!input.ReadUpper(&word, kTemplateNameLength)) return;
  name_ = CompleteTemplateName(program, word);
  // Names made at run time are checked when they are known.
  if (word.find('%') == std::string::npos) CheckTemplateFile(program, name_);
  if (line_number == kWithLine) {
    std::int16_t n = 0;
    bool at_end = false;
    // The cast keeps the 16 bits as unsigned: an n of 40000 - 65536 = -25536 is kept as 40000.
    if (input.ReadNumber(&n, &at_end)) line_ = static_cast<std::uint16_t>(n);
  }
}

bool TemplateReference::Insert(Program& program, Message& target, int built_in) const {
  return AddTextHeader(program, target, name_, built_in, line_);
}

bool TemplateReference::InsertExpanded(Command& statement, Message& target, int built_in) const {
  Program& program = statement.program();
  // Expanded into a local value, so name_ keeps its variables for the next message.
  MarkedText name = ExpandMarked(program, &target, name_);
  bool allowed = NameAllowed(statement, name);
  return AddTextHeader(program, target, allowed ? name.text() : std::string(), built_in, line_);
}

bool TemplateStatement::Build() {
  template_.Read(program(), TemplateReference::kWithLine);
  program().input().NextLine();
  return true;
}

void TemplateReference::Dump(std::string* out) const {
  *out += " '" + name_ + "' " + std::to_string(line_);
}

}  // namespace pelmar
