/*
 * Builds the tree of commands from the configuration, reading it once from front to back.
 * BuildStatement makes one command through its constructor and then reads what belongs inside it;
 * BuildChildList calls BuildStatement for each nested statement, so the two recurse as deep as the
 * text nests. Both work on the program's one reader, whose position is the real state of the
 * build: each step must leave it where the next expects it. A failure travels up as false, while
 * the services' run-failed flag and the first stop reason noted keep what went wrong.
 */
#include "engine/factory.h"

#include <string>

#include "config/diagnosis.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/program.h"
#include "services/services.h"

namespace pelmar {

// A later row for the same code replaces an earlier one. Codes from 2048 up do not fit the tables
// and are skipped, so Get answers null for them and BuildStatement reports an undefined method.
StatementConstructors::StatementConstructors(std::span<const StatementRow> rows) {
  by_code_.fill(nullptr);
  inline_by_code_.fill(nullptr);
  for (const auto& row : rows) {
    if (row.code >= by_code_.size()) continue;
    by_code_[row.code] = row.construct;
    inline_by_code_[row.code] = row.construct_inline;
  }
}

namespace {

// Reports a failed closing line unless the run has failed already.
bool FailClosing(Program& program, int error, std::uint16_t code, const Command& object) {
  Services& services = program.services();
  if (!services.run_failed())
    services.ReportError(error, std::string(KeywordOf(code)) + " " + object.GetName());
  // The constant false lets a caller report and give up in one return statement.
  return false;
}

// Where a statement with nested statements or items began, for the report
// of a closing line that never comes.
struct Opening {
  std::string begun_at;  // "file(line)"
  const CodeSet* allowed = nullptr;
};

// The reason line of the configuration error report, when the closing line
// of `object` is not there (the first reason found stands).
void NoteUnclosed(Program& program, std::uint16_t code, const Command& object,
                  const Opening& opening, bool allow_else) {
  ConfigInput& input = program.input();
  if (!program.configuration.stop_reason.empty() || !program.configuration.compiling) return;
  OpenStatement open;
  open.code = code;
  std::string name = object.GetName();
  open.name = name;
  open.begun_at = opening.begun_at;
  open.else_allowed = allow_else;
  open.allowed = opening.allowed;
  program.configuration.stop_reason =
      ReasonInside(input.current_line(), open, input.configuration_complete());
}

// #END# (or #ELSE#, when `allow_else`) with the statement's own keyword.
// Answers 0 for a failure (reported), 1 for #END#, 2 for #ELSE#.
int ExpectClosing(Program& program, std::uint16_t code, const Command& object, int missing_error,
                  bool allow_else, const Opening& opening) {
  bool else_seen = false;
  if (!program.input().ExpectEnd(code, &else_seen)) {
    // The text ran out before the closing line came, as opposed to another line standing in its
    // place.
    if (program.input().configuration_complete()) program.configuration.unclosed_at_end = true;
    if (!program.services().run_failed()) NoteUnclosed(program, code, object, opening, allow_else);
    FailClosing(program, missing_error, code, object);
    return 0;
  }
  // The reader takes #ELSE# as a closing line for any statement; whether it is permitted here is
  // decided only now.
  if (else_seen && !allow_else) {
    if (!program.services().run_failed()) NoteUnclosed(program, code, object, opening, allow_else);
    FailClosing(program, kEndExpected, code, object);
    return 0;
  }
  return else_seen ? 2 : 1;
}

}  // namespace

bool BuildChildList(Program& program, Command& owner, Command::List& list, const CodeSet& allowed) {
  // The first child links back to the owner and each later one to the sibling before it: with A
  // and B in a block, A's previous is the block and B's is A. The raw pointer stays valid as the
  // list grows, because only the unique_ptr moves, not the command.
  Command* previous = &owner;
  for (;;) {
    std::uint16_t code = 0;
    // A keyword outside `allowed` just ends the list; whether that line is a proper end is for the
    // caller to check.
    if (!program.input().ReadKeyword(allowed, &code)) break;
    std::unique_ptr<Command> child;
    if (!BuildStatement(program, code, previous, &child)) return false;
    previous = child.get();
    list.push_back(std::move(child));
  }
  for (auto& child : list) child->CheckUnique();
  return !program.services().run_failed();
}

bool BuildStatement(Program& program, std::uint16_t code, Command* previous,
                    std::unique_ptr<Command>* object) {
  Services& services = program.services();
  const bool root = code == kRootBlockCode;
  // The root block has no keyword of its own: it borrows the constructor of an ordinary block, and
  // `keyword` may be null for it, hence the root tests before each use.
  Constructor construct = program.constructors().Get(root ? kCodeBlock : code);
  const Keyword* keyword = FindCode(code);
  if (construct == nullptr || (!root && keyword == nullptr)) {
    if (keyword != nullptr && program.configuration.stop_reason.empty())
      program.configuration.stop_reason =
          std::string(keyword->keyword) + " is not available in this version of the program yet";
    services.ReportError(kUndefinedMethod, " in INIT");
    return false;
  }
  const CodeSet& nested =
      (code == kCodeAndGroup || code == kCodeOrGroup) ? GroupCodes() : NestedCodes();
  ConfigInput& input = program.input();
  Opening opening;
  // Noted before the constructor runs, since that reads on and the line number would no longer be
  // the opening one.
  if (!root && program.configuration.compiling && keyword->kind != StatementKind::kSingle &&
      keyword->kind != StatementKind::kParameter) {
    opening.begun_at = input.file_name() + "(" + std::to_string(input.line_number()) + ")";
    if (keyword->kind != StatementKind::kItems) opening.allowed = &nested;
  }
  std::unique_ptr<Command> made = construct(program, code, previous);
  // An object made while the run failed is dropped too.
  if (made == nullptr || services.run_failed()) {
    if (!services.run_failed()) services.ReportError(kOutOfMemory, KeywordOf(code));
    return false;
  }

  if (root) {
    // What was read decides (the complete flag and the run failed flag).
    BuildChildList(program, *made, made->children(), TopLevelCodes());
    if (program.configuration.compiling && !input.configuration_complete() &&
        !services.run_failed() && program.configuration.stop_reason.empty())
      program.configuration.stop_reason = ReasonAtTopLevel(input.current_line());
    *object = std::move(made);
    // True even when a child failed, so a root block in hand does not prove that the configuration
    // was read whole.
    return true;
  }

  if (code == kCodeBlock) {
    // The children may belong to another command than the block itself, but the closing line is
    // checked against the block.
    Command* owner = made->ChildOwner();
    if (!BuildChildList(program, *owner, owner->children(), nested)) return false;
    if (ExpectClosing(program, code, *made, kEndExpected, false, opening) == 0) return false;
    input.NextLine();
  } else {
    switch (keyword->kind) {
      case StatementKind::kSingle:
      case StatementKind::kParameter:
        break;
      case StatementKind::kNested:
        if (!BuildChildList(program, *made, made->children(), nested)) return false;
        if (ExpectClosing(program, code, *made, kTokenOrEndExpected, false, opening) == 0)
          return false;
        input.NextLine();
        break;
      case StatementKind::kElse: {
        if (!BuildChildList(program, *made, made->children(), nested)) return false;
        int closing = ExpectClosing(program, code, *made, kTokenOrEndExpected, true, opening);
        if (closing == 0) return false;
        input.NextLine();
        // For IF-like input "A #ELSE# B #END#", the first list ends at #ELSE# (closing is 2), B
        // goes to the alternative list, and the second check refuses another #ELSE#. B's previous
        // is the statement, not A.
        if (closing == 2) {
          Command::List* alternative = made->Alternative();
          if (alternative == nullptr) return FailClosing(program, kEndExpected, code, *made);
          if (!BuildChildList(program, *made, *alternative, nested)) return false;
          if (ExpectClosing(program, code, *made, kTokenOrEndExpected, false, opening) == 0)
            return false;
          input.NextLine();
        }
        break;
      }
      case StatementKind::kItems:
        // The constructor has read the items already, so only the closing line is left.
        if (ExpectClosing(program, code, *made, kDataOrEndExpected, false, opening) == 0)
          return false;
        input.NextLine();
        break;
    }
  }
  *object = std::move(made);
  return true;
}

std::unique_ptr<Command> BuildRootBlock(Program& program) {
  std::unique_ptr<Command> root;
  if (!BuildStatement(program, kRootBlockCode, nullptr, &root)) return nullptr;
  return root;
}

}  // namespace pelmar
