/*
 * Turns a data reference in a statement, or a text of its own, into a data-list object. A
 * reference is one word: its leading markers are stripped into flags, and what remains is either a
 * name looked up from the statement or, after "@", a kind whose entry is read from the rest of the
 * line. A separate text goes through a temporary string reader instead, and its log line passes
 * through the password masking at the end.
 */
#include "engine/data_reference.h"

#include <string>

#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {
// Markers count only in the order "&" or "#", "!", "~", "@". So "&!LIST" sets and_marker and
// negated and looks up LIST, while "!&LIST" sets only negated and looks up "&LIST". On false
// *reference is left untouched, and *at_end tells a finished line from a reported error.
bool ReadDataReference(Program& program, Command& statement, const CodeSet& allowed,
                       DataReference* reference, bool* at_end) {
  std::string word;
  *at_end = false;
  if (!program.input().ReadUpper(&word, 255)) {
    *at_end = true;
    return false;
  }
  DataReference r;
  std::string_view rest = word;
  if (!rest.empty() && rest.front() == '&') {
    r.and_marker = true;
    rest.remove_prefix(1);
  } else if (!rest.empty() && rest.front() == '#') {
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '!') {
    r.negated = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '~') {
    r.tilde = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '@') {
    rest.remove_prefix(1);
    const Keyword* kind = FindKeyword(rest);
    if (kind != nullptr && allowed.Contains(kind->code)) {
      std::unique_ptr<Command> data = BuildInlineData(program, kind->code, statement.previous());
      if (data != nullptr) {
        r.object = data.get();
        r.inline_data = true;
        // The reference holds a plain pointer, so the program takes over ownership of the inline
        // list.
        program.KeepUntilEnd(std::move(data));
      }
    }
  } else {
    r.object = statement.Find(rest, &allowed);
  }
  if (r.object == nullptr) {
    program.services().ReportError(kDataNotDefined, word);
    return false;
  }
  *reference = r;
  return true;
}

std::unique_ptr<Command> BuildInlineData(Program& program, std::uint16_t kind, Command* previous) {
  Constructor construct = program.constructors().GetInline(kind);
  if (construct == nullptr) {
    program.services().ReportError(kUndefinedMethod, " in INIT");
    return nullptr;
  }
  std::unique_ptr<Command> data = construct(program, kind, previous);
  if (data == nullptr) program.services().ReportError(kIrregularData, "");
  return data;
}

std::unique_ptr<Command> BuildDataFromText(Program& program, std::string_view text,
                                           Command* previous, bool expand_environment,
                                           const CodeSet* kinds) {
  ConfigInput& input = program.input();
  input.PushStringReader(text, expand_environment);
  std::uint16_t kind = 0;
  std::unique_ptr<Command> data;
  bool unreadable = false;
  if (input.ReadKeyword(DataKindCodes(), &kind)) {
    if (kinds == nullptr || kinds->Contains(kind))
      data = NewInlineList(program, kind, previous, true);
    // A kind outside `kinds` also ends here, since data is still null.
    unreadable = data == nullptr;
  } else {
    data = std::make_unique<EntryList>(program, kCodeData, previous);  // no entry
  }
  input.NextLine();  // takes the string reader off again
  if (unreadable) program.services().WriteLog("Unknown Data " + InlineTextForLog(text), '!');
  return data;
}

std::string InlineTextForLog(std::string_view text) {
  // The words as the configuration reader splits them.
  auto separator = [](char c) {
    // Without the cast, 138 and 141 would be negative where char is signed and would never match.
    switch (static_cast<unsigned char>(c)) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
      case 0:
      case 26:
      case 138:
      case 141:
        return true;
      default:
        return false;
    }
  };
  size_t i = 0;
  // skip(false) passes over separators, skip(true) over a word.
  auto skip = [&](bool word) {
    while (i < text.size() && separator(text[i]) != word) ++i;
  };
  skip(false);
  size_t keyword_start = i;
  skip(true);
  std::string keyword = AsciiToUpper(text.substr(keyword_start, i - keyword_start));
  if (keyword != KeywordOf(kCodePasswordAddress) && keyword != KeywordOf(kCodePasswordName))
    return std::string(text);
  skip(false);
  size_t password_start = i;
  skip(true);
  if (password_start == i) return std::string(text);
  // Only the second word is replaced; the spacing and the words after it stay as written.
  return std::string(text.substr(0, password_start)) + std::string(kMaskedText) +
         std::string(text.substr(i));
}

}  // namespace pelmar
