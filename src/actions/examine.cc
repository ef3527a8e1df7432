/*
 * Inspects a message and reports on it, either through a flag or in the log. UuCheck takes two
 * limits from the configuration, then walks the text lines comparing each length with the four
 * before it, and leaves its finding in kTriggered. ExtLog writes the message's addresses, flags
 * and texts as log lines. Execute returns true in both, whatever was found.
 */
#include "actions/examine.h"

#include <array>
#include <string>

#include "actions/statement_support.h"
#include "engine/expand.h"
#include "engine/scan.h"
#include "message/message.h"

namespace pelmar {
namespace {

constexpr std::int32_t kDefaultEncodedSize = 2048;

// Encoded data is lines of one length, longer than 10 characters, without
// blanks or control characters; UUCHECK adds up the lines of such a run
// from its fifth line on.
class UuCheck : public Command {
 public:
  using Command::Command;

  bool Build() {
    ConfigInput& input = program().input();
    bool at_end = false;
    // The second number is read only if the first was there; a limit that is not given keeps its
    // default.
    if (input.ReadLong(&minimum_, &at_end)) input.ReadLong(&encoded_limit_, &at_end);
    input.NextLine();  // a word left over is a configuration error
    return true;
  }

  bool Execute(Message& message) override {
    // Cleared first, so that a trigger set earlier cannot pass for this check's result.
    message.ClearFlag(Flag::kTriggered);
    std::int64_t total = 0;
    std::int64_t encoded = 0;
    std::array<size_t, 4> last = kFresh;
    for (const std::string* line = message.FirstTextLine(); line != nullptr;
         line = message.NextTextLine()) {
      size_t length = line->size();
      total += static_cast<std::int64_t>(length);
      // Lines of at most one character count in the total but neither extend nor break a run.
      if (length <= 1) continue;
      if (HasBlankOrControl(*line)) {
        last = kFresh;
      } else if (length > 10 && last[0] == length && last[1] == length && last[2] == length &&
                 last[3] == length) {
        encoded += static_cast<std::int64_t>(length);
      } else {
        // With lines of 62, four of them turn {0,1,2,3} into {62,62,62,62} and the fifth is the
        // first one added. The default limit of 2048 is passed by 34 added lines (2108), so by a
        // run of 38. A line of another length shifts in here, and four equal lines are needed
        // again.
        last = {last[1], last[2], last[3], length};
      }
    }
    if (total > minimum_ && encoded > encoded_limit_) {
      message.SetFlag(Flag::kTriggered);
      program().services().WriteLog("   Suspected UU/XXencoded Message detected", '^');
    }
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + std::to_string(minimum_) + " " + std::to_string(encoded_limit_);
  }

 private:
  // Lengths no line has twice in a row, so a run starts afresh.
  static constexpr std::array<size_t, 4> kFresh = {0, 1, 2, 3};

  static bool HasBlankOrControl(const std::string& line) {
    for (char c : line) {
      // Without the cast, bytes from 128 up would be negative where char is signed, and would
      // count as control characters.
      auto u = static_cast<unsigned char>(c);
      if (u == ' ' || (u < ' ' && c != '\r' && c != '\n')) return true;
    }
    return false;
  }

  std::int32_t minimum_ = 0;
  std::int32_t encoded_limit_ = kDefaultEncodedSize;
};

class ExtLog : public TextStatement {
 public:
  using TextStatement::TextStatement;

  bool Execute(Message& message) override {
    Log("   Extended Log :", '~');
    Log("   " + MessageDescription(message), '~');
    Log("   Routing : " + FormatAddress(message.route_to), '~');
    // The flavour comes from the flags as they were read, whereas the attributes below show the
    // current ones.
    Log("   Flavour :" + FlavourNames(message.flags_at_read), 'F');
    // The attribute names, a line whenever they pass 40 characters.
    std::string names;
    for (int code = 1; code <= kFlagCount; ++code) {
      if (!HasCode(message.flags, code)) continue;
      names += " " + std::string(FlagName(code));
      if (names.size() > 40) {
        Log("   Attr    :" + names, 'F');
        names.clear();
      }
    }
    if (!names.empty()) Log("   Attr    :" + names, 'F');
    if (!message.Subject().empty()) Log("   Subject : " + message.Subject(), 'S');
    if (!message.DateText().empty()) Log("   Time    : " + message.DateText(), 'T');
    if (!text().empty()) Log("   Macro   : " + Expanded(message), 'M');
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewUuCheck(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<UuCheck>(program, code, previous);
}
std::unique_ptr<Command> NewExtLog(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<ExtLog>(program, code, previous);
}

}  // namespace pelmar
