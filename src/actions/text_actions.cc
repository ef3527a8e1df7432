/*
 * Changes the message in hand: a template or a line goes in, a line comes out, or lines and names
 * are altered to suit other programs. Parameters are read once in Build and kept unexpanded;
 * Execute expands them anew for each message. Whoever alters the message sets the changed flag,
 * except DELETELINE, which leaves that to Message::DeleteLine.
 */
#include "actions/text_actions.h"

#include <string>

#include "actions/statement_support.h"
#include "actions/template_reference.h"
#include "base/ascii.h"
#include "config/keywords.h"
#include "engine/expand.h"
#include "engine/templates.h"
#include "message/message.h"

namespace pelmar {
namespace {

constexpr std::string_view kTearLine = "---";

class AddHeader : public TemplateStatement {
 public:
  using TemplateStatement::TemplateStatement;

  bool Execute(Message& message) override {
    template_.InsertExpanded(*this, message, kTemplateAddedHeader);
    message.SetFlag(Flag::kChanged);
    // This is the name as configured, so variables in it are logged unexpanded.
    program().services().WriteLog("   Added Header " + template_.name(), '/');
    return true;
  }
};

class AddLine : public Command {
 public:
  using Command::Command;

  bool Build() {
    ConfigInput& input = program().input();
    std::int16_t n = 0;
    bool at_end = false;
    // Without a number the statement is refused before its text is read; the error names the
    // keyword.
    if (!input.ReadNumber(&n, &at_end)) {
      program().services().ReportError(kDataNameMissing, KeywordOf(code()));
      return false;
    }
    line_ = static_cast<std::uint16_t>(n);
    input.ReadRest(&text_);
    input.NextLine();
    return true;
  }

  // The line, with its line end, after `line_` lines of the text proper.
  bool Execute(Message& message) override {
    message.InsertLine(ExpandedTextLine(program(), message, text_), line_);
    message.SetFlag(Flag::kChanged);
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + std::to_string(line_) + " '" + text_ + "'";
  }

 private:
  std::uint16_t line_ = 0;
  std::string text_;
};

// The text as a line number: digits between blanks, else 0 (a pattern).
size_t LineNumberOf(std::string_view text) {
  // " 12 " gives 12, while "12a", "-3" and an empty text give 0.
  std::string_view digits = TrimBlanks(text);
  if (digits.empty()) return 0;
  size_t n = 0;
  for (char c : digits) {
    if (!IsAsciiDigit(c)) return 0;
    // Once n is above 100000 further digits are dropped, so no length of input can overflow it:
    // "1234567" stops at 123456.
    n = n > 100000 ? n : n * 10 + static_cast<size_t>(c - '0');  // beyond any message
  }
  return n;
}

class DeleteLine : public TextStatement {
 public:
  using TextStatement::TextStatement;

  // Message::DeleteLine logs the line it deletes and adds CHANGED.
  bool Execute(Message& message) override {
    std::string text = Expanded(message);
    size_t n = LineNumberOf(text);
    // Exactly one of the two selects the line. A text of "0" also gives n = 0 and so is taken as a
    // pattern.
    message.DeleteLine(n, n != 0 ? std::string_view() : std::string_view(text));
    return true;
  }
};

// A line feed after every carriage return that has none.
void AddLineFeeds(std::string* line) {
  // The size is read anew each turn because the line grows. The inserted line feed is the next
  // character looked at and is passed over: "a\rb" becomes "a\r\nb", and "a\r\n" stays as it is.
  for (size_t i = 0; i < line->size(); ++i)
    if ((*line)[i] == '\r' && (i + 1 == line->size() || (*line)[i + 1] != '\n'))
      line->insert(i + 1, 1, '\n');
}

class TossScanFix : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    for (std::string& line : message.lines) {
      // Characters up to the blank are kept, so the line end survives the blanking. The unsigned
      // cast makes characters from 0x80 up count as above the blank; as signed values they would
      // be negative and stay.
      if (line.starts_with(kTearLine))
        for (char& c : line)
          if (static_cast<unsigned char>(c) > ' ') c = ' ';
      AddLineFeeds(&line);
    }
    // These kludge lines are kept outside message.lines, so the loop above does not reach them.
    for (std::string* kludge : {&message.msgid_line, &message.reply_line, &message.pid_line})
      AddLineFeeds(kludge);
    message.SetFlag(Flag::kChanged);
    message.SetFlag(Flag::kAddLf);
    Log("   TosscanFix message changed", '/');
    return true;
  }
};

// A stretch between line ends longer than an areafix line may be.
bool HasLongStretch(std::string_view line) {
  // A run of 39 characters passes and the 40th answers true. A line of 60 characters with 0x8D
  // after the 30th passes, as no run exceeds 30.
  constexpr size_t kLongest = 39;
  size_t run = 0;
  for (char c : line) {
    bool end = c == '\r' || c == '\n' || c == '\x8d';
    run = end ? 0 : run + 1;
    if (run > kLongest) return true;
  }
  return false;
}

class IMailFix : public BareStatement {
 public:
  using BareStatement::BareStatement;
  bool Execute(Message& message) override {
    for (const std::string& line : message.lines) {
      // Text from the tear line on is not measured.
      if (line.starts_with(kTearLine)) break;
      if (IsKludgeLine(line) || !HasLongStretch(line)) continue;
      // One long line is enough, so the search ends here. The recipient is not looked at first:
      // whichever message this statement runs on gets the new name.
      message.to_name = "Wrong_AreaFix";
      message.SetFlag(Flag::kChanged);
      Log("   Imailfix message invalidated", '/');
      break;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewAddHeader(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<AddHeader>(program, code, previous);
}
std::unique_ptr<Command> NewAddLine(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<AddLine>(program, code, previous);
}
std::unique_ptr<Command> NewDeleteLine(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<DeleteLine>(program, code, previous);
}
std::unique_ptr<Command> NewTossScanFix(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<TossScanFix>(program, code, previous);
}
std::unique_ptr<Command> NewIMailFix(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<IMailFix>(program, code, previous);
}

}  // namespace pelmar
