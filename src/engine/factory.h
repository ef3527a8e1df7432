// The object factory: turns a statement code into its command object by
// calling the statement's constructor (which reads its parameters), reading
// the nested statements of statements that have them and checking the
// closing #END# line. The constructors come from one explicit table that the
// frame assembles (one row per statement); a code without a constructor is
// reported as an undefined method.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/command.h"

namespace pelmar {

class Program;

// A statement constructor: reads the statement's parameters from the current
// reader (ending with NextLine for single-line statements) and answers the
// object, or null when it failed (reported, or reported by the factory as
// "Out of Memory ").
using Constructor = std::unique_ptr<Command> (*)(Program& program, std::uint16_t code,
                                                 Command* previous);

struct StatementRow {
  std::uint16_t code;
  Constructor construct;
  // Data-list kinds: builds a nameless list of one entry read from the rest
  // of the current line (inline data).
  Constructor construct_inline = nullptr;
};

// Constructors by statement code.
class StatementConstructors {
 public:
  StatementConstructors() {
    by_code_.fill(nullptr);
    inline_by_code_.fill(nullptr);
  }
  explicit StatementConstructors(std::span<const StatementRow> rows);
  Constructor Get(std::uint16_t code) const {
    return code < by_code_.size() ? by_code_[code] : nullptr;
  }
  Constructor GetInline(std::uint16_t code) const {
    return code < inline_by_code_.size() ? inline_by_code_[code] : nullptr;
  }

 private:
  std::array<Constructor, 2048> by_code_;
  std::array<Constructor, 2048> inline_by_code_;
};

// Builds the statement for `code` with `previous` as its previous link and
// leaves the reader on the first line after it. False means the building has
// to stop; the reason has been reported.
bool BuildStatement(Program& program, std::uint16_t code, Command* previous,
                    std::unique_ptr<Command>* object);

// Builds the child list of `owner` from the statements allowed at that place,
// then checks the names for duplicates. False when a statement failed or the
// run has failed.
bool BuildChildList(Program& program, Command& owner, Command::List& list, const CodeSet& allowed);

// Builds the root block (code 7) over the whole configuration. Null only when
// the root block itself could not be made.
std::unique_ptr<Command> BuildRootBlock(Program& program);

}  // namespace pelmar
