#include "actions/template_reference.h"

#include "config/reader.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "engine/templates.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kTemplateNameLength = 79;

bool HasControlCharacter(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32) return true;
  return false;
}

// A ".." component anywhere in the path.
bool LeadsUp(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    if (path.substr(start, i - start) == "..") return true;
    start = i + 1;
  }
  return false;
}

// The kept name expanded for the message, or "" when what the expansion
// made of it is refused (*refused is that text then).
std::string ExpandName(Program& program, const Message& message, const std::string& kept,
                       std::string* refused) {
  if (kept.find('%') == std::string::npos) return kept;
  std::string directory = ExpandText(program, &message, DirectoryPart(kept));
  std::string file = ExpandText(program, &message, FileNamePart(kept));
  bool plain = !file.empty() && file != "." && file != ".." && !HasControlCharacter(file) &&
               file.find_first_of("/\\:") == std::string::npos;
  if (plain && !LeadsUp(directory) && !HasControlCharacter(directory)) return directory + file;
  *refused = directory + file;
  return {};
}

}  // namespace

void TemplateReference::Read(Program& program, LineNumber line_number) {
  ConfigInput& input = program.input();
  std::string word;
  if (!input.ReadUpper(&word, kTemplateNameLength)) return;
  name_ = CompleteTemplateName(program, word);
  // Names made at run time are checked when they are known.
  if (word.find('%') == std::string::npos) CheckTemplateFile(program, name_);
  if (line_number == kWithLine) {
    std::int16_t n = 0;
    bool at_end = false;
    if (input.ReadNumber(&n, &at_end)) line_ = static_cast<std::uint16_t>(n);
  }
}

bool TemplateReference::Insert(Program& program, Message& target, int built_in) const {
  return AddTextHeader(program, target, name_, built_in, line_);
}

bool TemplateReference::InsertExpanded(Program& program, Message& target, int built_in) const {
  std::string refused;
  std::string name = ExpandName(program, target, name_, &refused);
  if (name.empty() && !refused.empty())
    program.services().WriteLog("   Template name refused : " + refused, '!');
  return AddTextHeader(program, target, name, built_in, line_);
}

void TemplateReference::Dump(std::string* out) const {
  *out += " '" + name_ + "' " + std::to_string(line_);
}

}  // namespace pelmar
