#include "actions/split.h"

#include <string>
#include <vector>

#include "actions/created_message.h"
#include "actions/rest_of_line.h"
#include "base/ascii.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The room every part keeps for what writing it adds (the kludges made
// from its fields, this system's Via line). Its stored kludge lines and the
// separator count towards the maximum; the repeated "To: " line does not.
constexpr std::uint64_t kPartOverhead = 100;

// The lines of a message's text over its continuation chain, and where its
// body starts: after the header end of the first record that has one.
struct TextLines {
  std::vector<const std::string*> lines;
  size_t body = 0;

  explicit TextLines(const Message& message) {
    bool header_end_seen = false;
    for (const Message* m = &message; m != nullptr; m = m->continuation) {
      for (auto it = m->lines.begin(); it != m->lines.end(); ++it) {
        lines.push_back(&*it);
        if (!header_end_seen && m->header_end && it == LineList::const_iterator(*m->header_end)) {
          header_end_seen = true;
          body = lines.size();
        }
      }
    }
  }
};

class Split : public CommandWithAlternative {
 public:
  using CommandWithAlternative::CommandWithAlternative;

  bool Build() {
    ConfigInput& input = program().input();
    Services& services = program().services();
    bool at_end = false;
    if (!input.ReadLong(&maximum_, &at_end)) {
      services.ReportError(kDataNameMissing, KeywordOf(code()));
      return false;
    }
    // No part could ever be made (and the count of parts divides by it).
    if (maximum_ <= 0) {
      services.ReportError(kUnexpectedData, Decimal(maximum_));
      return false;
    }
    input.NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    const auto maximum = static_cast<std::uint64_t>(maximum_);
    const std::uint64_t size = message.TextSize();
    if (size <= maximum) return true;
    Area* area = AreaOfMessage(*this, message);
    if (area == nullptr) return false;
    Progress progress(program(), " Create ");
    const std::uint64_t total = size / maximum + 1;

    const TextLines text(message);
    size_t next = text.body;
    const std::string* to_line = nullptr;
    if (next < text.lines.size() && StartsWithIgnoreCase(*text.lines[next], "To: "))
      to_line = text.lines[next++];

    for (std::uint64_t part = 1; next < text.lines.size(); ++part) {
      std::unique_ptr<Message> piece = Message::Derive(message);
      piece->continuation = nullptr;
      std::uint64_t counter = kPartOverhead;
      bool ok = true;
      for (size_t i = 0; i < text.body && ok; ++i) {
        ok = piece->AppendLine(*text.lines[i]);
        counter += text.lines[i]->size();
      }
      if (ok && text.body > 0) piece->header_end = std::prev(piece->lines.end());
      if (ok && to_line != nullptr) ok = piece->AppendLine(*to_line);
      const std::string separator =
          "\r Message split by Pelmar part : " + Decimal(part) + " of ~" + Decimal(total) + "\r\r";
      if (ok) ok = piece->AppendLine(separator);
      counter += separator.size();
      if (!ok) return true;  // out of memory, reported; the original stays

      if (counter + text.lines[next]->size() >= maximum) {
        program().services().WriteLog("   split not possible ", '!');
        return true;
      }
      if (!piece->AppendLine(*text.lines[next])) return true;
      counter += text.lines[next++]->size();
      while (next < text.lines.size()) {
        counter += text.lines[next]->size();
        if (counter >= maximum) break;
        if (!piece->AppendLine(*text.lines[next])) return true;
        ++next;
      }
      program().services().WriteLog(
          "   created split Message part " + Decimal(part) + " in " + area->GetName(), '|');
      // A part is a message of its own: duplicate checks must not take it
      // for its siblings.
      piece->MakeMsgid();
      // The parts are to take the original's place: unless every one is
      // written, #ELSE# (which kills the original) must not run.
      Made made = RunBodyAndWrite(*this, *piece, area, CopyRole::kReplacesOriginal);
      if (made == Made::kBodyFailed || made == Made::kWriteFailed) return false;
    }
    return ExecuteAlternative(*this, message);
  }

  void DumpParameters(std::string* out) const override { *out += " " + Decimal(maximum_); }

 private:
  std::int32_t maximum_ = 0;
};

}  // namespace

std::unique_ptr<Command> NewSplit(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Split>(program, code, previous);
}

}  // namespace pelmar
