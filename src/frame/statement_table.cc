#include "frame/statement_table.h"

#include "actions/log_string.h"
#include "config/settings.h"
#include "config/statement_codes.h"
#include "engine/block.h"
#include "engine/variables.h"

namespace pelmar {
namespace {

// In keyword-table order.
constexpr StatementRow kRows[] = {
    {kCodeBlock, &NewBlock},
    {kCodeCall, &NewCall},
    {kCodeLogString, &NewLogString},
    {kCodeLogFile, &NewLogFile},
    {kCodeIncludePath, &NewIncludePath},
    {kCodeTemplatePath, &NewTemplatePath},
    {kCodeTimestampPath, &NewTimestampPath},
    {kCodeMainAddress, &NewMainAddress},
    {kCodeSharing, &NewSharing},
    {kCodeBinkley, &NewBinkley},
    {kCodeTimeZone, &NewTimeZone},
    {kCodeWriteString, &NewWriteString},
    {kCodeVariable, &NewVariable},
    {kCodeSetVariable, &NewSetVariable},
};

}  // namespace

std::span<const StatementRow> StatementRows() { return kRows; }

const StatementConstructors& AllStatements() {
  static const StatementConstructors constructors(kRows);
  return constructors;
}

}  // namespace pelmar
