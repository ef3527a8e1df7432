/*
 * Turns a template into lines of a message's text. AddTextHeader takes the lines from the file or
 * else from a built-in text, expands each through ExpandedTextLine and inserts the results in
 * order. Statements prepare the file name beforehand with CompleteTemplateName and may test it
 * with CheckTemplateFile; AddTextHeader looks for the file again when it runs, so one that has
 * vanished since then leads to the built-in text.
 */
#include "engine/templates.h"

#include <new>
#include <vector>

#include "engine/expand.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/path.h"
#include "services/services.h"
#include "services/text_file.h"

namespace pelmar {
namespace {

// Macros, because adjacent string literals are joined by the compiler, which named constants would
// not allow.
#define PLM_STARS "*********************************************************************\r\n"
#define PLM_OLD_HEADER                      \
  " Original Message Header\r\n"            \
  " Time    : %OLDTime%\r\n"                \
  " From    : %OLDFROMNAME%  %OLDFROM%\r\n" \
  " To      : %OLDTONAME%  %OLDTO%\r\n"     \
  " Subject : %OLDSUBJECT%\r\n"             \
  " INTL    : %OLDINTLTO%  %OLDINTLFROM%\r\n"

// Has the same fields as PLM_OLD_HEADER but spells the placeholders in other letter case, so a
// change to one does not reach the other.
constexpr std::string_view kAddedHeader = PLM_STARS
    " Original Message Header\r\n"
    " Time    : %OldTime%\r\n"
    " From    : %OldFROMNAME%  %OldFROM%\r\n"
    " To      : %OldTONAME%  %OldTO%\r\n"
    " Subject : %OldSUBJECT%\r\n"
    " INTL    : %OldINTLTO%  %OldINTLFROM%\r\n" PLM_STARS;

constexpr std::string_view kBounce = PLM_STARS
    " This Message was bounced at %SYSTEM% maybe due to an\r\n"
    " Unknown Destination or a similiar failure.\r\n" PLM_STARS PLM_OLD_HEADER PLM_STARS;

constexpr std::string_view kForward = PLM_STARS
    " This Message was forwarded to You at %SYSTEM% maybe due to an\r\n"
    " Unknown Origin or a similiar failure. Do not reply via this System\r\n" PLM_STARS
        PLM_OLD_HEADER PLM_STARS;

constexpr std::string_view kReaddressTo = PLM_STARS
    " This Message was ReAdressed to You at %SYSTEM% \r\n" PLM_STARS PLM_OLD_HEADER PLM_STARS;

constexpr std::string_view kReaddressFrom =
    PLM_STARS " The Origin of this Message was ReAdressed at %SYSTEM% \r\n" PLM_STARS PLM_OLD_HEADER
        PLM_STARS;

constexpr std::string_view kReturn = PLM_STARS
    " This Return Message was Created at %SYSTEM% \r\n" PLM_STARS PLM_OLD_HEADER PLM_STARS;

constexpr std::string_view kReminder = PLM_STARS
    " %SYSOP% is sending you this message as reminder for something\r\n"
    " PELMAR can't know of. Please ask %SYSOP% to add an accurate\r\n"
    " template in his PELMAR configuration for this option.\r\n";

#undef PLM_STARS
#undef PLM_OLD_HEADER

// The lines of a built-in text as template files are read: CR LF, LF and CR
// each end a line; every line without its line end.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The views point into text, which must outlive them; the built-in constants do.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    // An LF right after a CR ends no second line. In "A\r\nB" the CR yields "A", the LF only moves
    // start to 3, and "B" is added after the loop. "\n\n" still gives two empty lines.
    if (!(text[i] == '\n' && i == start && i > 0 && text[i - 1] == '\r'))
      lines.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  // Keeps a last line without a line end; a text that ends with one gets no extra empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The template file's lines (read shared), false when it cannot be read.
bool ReadTemplateFile(Program& program, std::string_view name, std::vector<std::string>* lines) {
  TextFile file(program.services());
  if (!file.Open(name, OpenMode::kReadShared)) return false;
  std::string line;
  while (file.ReadLine(&line)) lines->push_back(line);
  return file.Close();
}

// A character of a value from the mail that must not reach a message's text
// as it is: a line end (CR, LF, the soft return 141) would end the line and
// let the rest stand as a line of its own, ^A would open a kludge line, a
// NUL ends a stored text, Ctrl-Z a file.
bool BreaksLines(char c) {
  // Where char is signed, a letter above 127 would be negative and so count as below 0x20; the
  // cast prevents that.
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x8d;
}

}  // namespace

std::string ExpandedTextLine(Program& program, const Message& message, std::string_view text) {
  MarkedText expanded = ExpandMarked(program, &message, text);
  std::string line = expanded.text();
  // Only characters that came from the message are replaced; control characters written in the
  // template stay. One character replaces one, so i means the same place in both texts.
  for (size_t i = 0; i < line.size(); ++i)
    if (expanded.FromMessage(i) && BreaksLines(line[i])) line[i] = '#';
  // Leaves room for the CR: with the limit of 255, a text of 300 characters is cut to 254 and ends
  // up 255 long.
  if (line.size() >= kExpandedTextLength) line.resize(kExpandedTextLength - 1);
  line.push_back('\r');
  return line;
}

std::string_view BuiltInTemplate(int number) {
  switch (number) {
    case 0:
      // No text means no lines, so AddTextHeader without a file inserts nothing and still
      // succeeds.
      return {};
    case kTemplateBounce:
      return kBounce;
    case kTemplateForward:
      return kForward;
    case kTemplateReaddressTo:
      return kReaddressTo;
    case kTemplateReaddressFrom:
      return kReaddressFrom;
    case kTemplateReturn:
      return kReturn;
    case kTemplateReminder:
      return kReminder;
    default:
      return kAddedHeader;
  }
}

std::string CompleteTemplateName(const Program& program, std::string_view name) {
  if (name.empty()) return {};
  std::string completed(name);
  // With the template path "/t/", "bounce" becomes "/t/bounce.TPL", while "x/bounce.txt" is kept
  // as it is.
  if (ExtensionPart(completed).empty()) completed += ".TPL";
  if (DirectoryPart(completed).empty()) completed = program.paths.templates + completed;
  return completed;
}

bool CheckTemplateFile(Program& program, std::string_view completed_name) {
  // The mask leaves out directories, the same test AddTextHeader makes before it reads the file.
  if (program.services().files().FileExists(completed_name, kAttrAll & ~kAttrDirectory))
    return true;
  program.services().ShowError(kWarnNoTemplate, completed_name);
  return false;
}

bool AddTextHeader(Program& program, Message& message, std::string_view file_name, int built_in,
                   size_t position) {
  try {
    std::vector<std::string> source;
    bool from_file = !file_name.empty() &&
                     program.services().files().FileExists(file_name, kAttrAll & ~kAttrDirectory) &&
                     ReadTemplateFile(program, file_name, &source);
    if (!from_file) {
      // A read that failed midway may have left lines here, which must not be mixed with the
      // built-in text.
      source.clear();
      for (std::string_view line : SplitLines(BuiltInTemplate(built_in))) source.emplace_back(line);
    }
    // All lines are expanded before the first is inserted, so the placeholders see the message as
    // it was.
    std::vector<std::string> lines;
    lines.reserve(source.size());
    for (const std::string& line : source)
      lines.push_back(ExpandedTextLine(program, message, line));
    // The position moves on with each line to keep their order: three lines at position 2 go to 2,
    // 3 and 4.
    for (size_t i = 0; i < lines.size(); ++i) message.InsertLine(lines[i], position + i);
    return true;
  } catch (const std::bad_alloc&) {
    program.services().ReportError(kOutOfMemory, " in Adding TextHeader ");
    return false;
  }
}

}  // namespace pelmar
