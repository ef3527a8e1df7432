#include "frame/statement_table.h"

#include "actions/disposition.h"
#include "areas/fido_area.h"
#include "areas/text_area.h"
#include "config/settings.h"
#include "config/statement_codes.h"
#include "engine/block.h"
#include "engine/scan.h"

namespace pelmar {
namespace {

// In keyword-table order.
constexpr StatementRow kRows[] = {
    {kCodeMove, &NewMove},
    {kCodeBlock, &NewBlock},
    {kCodeFidoArea, &NewFidoArea},
    {kCodeTextArea, &NewTextArea},
    {kCodeCall, &NewCall},
    {kCodeScan, &NewScan},
    {kCodeCopyArea, &NewCopyArea},
    {kCodeKill, &NewKill},
    {kCodeRenumber, &NewRenumber},
    {kCodeLogFile, &NewLogFile},
    {kCodeIncludePath, &NewIncludePath},
    {kCodeTemplatePath, &NewTemplatePath},
    {kCodeTimestampPath, &NewTimestampPath},
    {kCodeMainAddress, &NewMainAddress},
    {kCodeSharing, &NewSharing},
    {kCodeBinkley, &NewBinkley},
    {kCodeReload, &NewReload},
};

}  // namespace

std::span<const StatementRow> StatementRows() { return kRows; }

const StatementConstructors& AllStatements() {
  static const StatementConstructors constructors(kRows);
  return constructors;
}

}  // namespace pelmar
