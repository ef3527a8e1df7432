// The statements the program can build: one row per statement kind, in the
// order of the keyword table, each with the constructor declared in the
// statement's own header. Adding a statement is its files plus one row.
#pragma once

#include <span>

#include "engine/factory.h"

namespace pelmar {

std::span<const StatementRow> StatementRows();
const StatementConstructors& AllStatements();

}  // namespace pelmar
