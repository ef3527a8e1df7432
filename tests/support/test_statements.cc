/*
 * Extends the program's own statement table with two rows for test statements and hands it out as
 * one shared table. While a script is read, the factory function constructs a statement and its
 * build step consumes the arguments up to the next line. Later, the execute step applies those
 * stored arguments to one message at a time.
 */
#include "tests/support/test_statements.h"

#include <string>
#include <vector>

#include "config/reader.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/program.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar::testing {
namespace {

constexpr std::uint16_t kSetAttributeCode = 54;
constexpr std::uint16_t kLogStringCode = 81;

class SetFlags : public Command {
 public:
  using Command::Command;
  bool Build() {
    bool at_end = false;
    std::uint64_t set = 0;
    std::uint64_t cleared = 0;
    // Masks of the names on the line are merged, so their order is lost.
    while (program().input().ReadAttribute(&set, &cleared, &at_end)) {
      set_ |= set;
      cleared_ |= cleared;
    }
    program().input().NextLine();
    return true;
  }
  bool Execute(Message& message) override {
    // Clearing comes last, so a flag named both ways ends up cleared.
    message.flags = (message.flags | set_) & ~cleared_;
    return true;
  }

 private:
  std::uint64_t set_ = 0;
  std::uint64_t cleared_ = 0;
};

class Probe : public Command {
 public:
  using Command::Command;
  bool Build() {
    program().input().ReadUpper(&word_, 255);
    program().input().NextLine();
    return true;
  }
  bool Execute(Message& message) override {
    // A message without an area logs 0.
    std::int32_t number = message.area != nullptr ? message.area->GetCurrentNumber() : 0;
    program().services().WriteLog(
        "probe " + word_ + " " + std::to_string(number) + " " + message.Subject(), '~');
    return true;
  }

 private:
  std::string word_;
};

// A failed build yields null, and the half-built statement is destroyed here.
template <typename T>
std::unique_ptr<Command> Make(Program& program, std::uint16_t code, Command* previous) {
  auto statement = std::make_unique<T>(program, code, previous);
  if (!statement->Build()) return nullptr;
  return statement;
}

}  // namespace

const StatementConstructors& StatementsWithTestDoubles() {
  // Built on the first call from a copy of the rows, so the program's table stays unchanged and
  // the returned reference remains valid.
  static const StatementConstructors table = [] {
    std::vector<StatementRow> rows(StatementRows().begin(), StatementRows().end());
    rows.push_back({kSetAttributeCode, &Make<SetFlags>});
    rows.push_back({kLogStringCode, &Make<Probe>});
    return StatementConstructors(rows);
  }();
  return table;
}

}  // namespace pelmar::testing
