// Test doubles of statements that do not exist yet, for in-process tests of
// the scan loop and the areas: they take the keywords of two later
// statements and do only what the tests need.
//   SETATTRIBUTE name ...  sets the flags named (a name with "!" clears it)
//   LOGSTRING word          logs "probe <word> <number> <subject>" with level '~'
//                           (the number is the current number of the
//                           message's area)
// Only tests use this table; the program's own is frame/statement_table.h.
#pragma once

#include "engine/factory.h"

namespace pelmar::testing {

// The program's statements and the two doubles.
const StatementConstructors& StatementsWithTestDoubles();

}  // namespace pelmar::testing
