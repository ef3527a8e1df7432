/*
 * Maps statement codes to the functions that build the statements, as one constant array handed
 * out in two forms. A row has one of two shapes: a code with its constructor, or a code, a null
 * pointer and NewInlineData in third place, which is the shape of the rows from kCodeSystem
 * through kCodeVersion7. StatementRows gives the bare rows, and AllStatements wraps the same rows
 * in a StatementConstructors. The two-argument RunPelmar passes that object to the three-argument
 * one, where Frame copies it and hands its copy to Program. A run can therefore use a different
 * table without a change here.
 */
#include "frame/statement_table.h"

#include "actions/attach_files.h"
#include "actions/attach_paths.h"
#include "actions/attribute_actions.h"
#include "actions/change_address.h"
#include "actions/change_mail.h"
#include "actions/clean_outbound.h"
#include "actions/create_mail.h"
#include "actions/disposition.h"
#include "actions/do_bink_outbound.h"
#include "actions/examine.h"
#include "actions/file_actions.h"
#include "actions/file_move.h"
#include "actions/forward_bounce.h"
#include "actions/group_mail.h"
#include "actions/log_string.h"
#include "actions/move_bink_mail.h"
#include "actions/pack_pkt.h"
#include "actions/packer.h"
#include "actions/points.h"
#include "actions/program_actions.h"
#include "actions/readdress.h"
#include "actions/reminder.h"
#include "actions/return_forward.h"
#include "actions/routing.h"
#include "actions/sort_flo.h"
#include "actions/split.h"
#include "actions/subject.h"
#include "actions/text_actions.h"
#include "areas/bink_area.h"
#include "areas/fido_area.h"
#include "areas/mk_area.h"
#include "areas/pkt_area.h"
#include "areas/text_area.h"
#include "config/statement_codes.h"
#include "engine/block.h"
#include "engine/data_list.h"
#include "engine/scan.h"
#include "engine/selection.h"
#include "engine/settings.h"
#include "engine/variables.h"
#include "nodelist/active_nodelists.h"

namespace pelmar {
namespace {

// In keyword-table order.
constexpr StatementRow kRows[] = {
    {kCodeSelectTo, &NewSelection},
    {kCodeSelectFrom, &NewSelection},
    {kCodeMove, &NewMove},
    {kCodeBlock, &NewBlock},
    {kCodeData, &NewData},
    {kCodeReferData, &NewReferData},
    {kCodeSelect, &NewSelection},
    {kCodeWhileFrom, &NewSelection},
    {kCodeWhileTo, &NewSelection},
    {kCodeWhile, &NewSelection},
    {kCodeWhileRoute, &NewSelection},
    {kCodeAndGroup, &NewGroup},
    {kCodeOrGroup, &NewGroup},
    {kCodeFidoArea, &NewFidoArea},
    {kCodePktArea, &NewPktArea},
    {kCodeTextArea, &NewTextArea},
    {kCodeBinkArea, &NewBinkArea},
    {kCodeMkArea, &NewMkArea},
    {kCodeCall, &NewCall},
    {kCodeScan, &NewScan},
    {kCodeCopyArea, &NewCopyArea},
    {kCodeKill, &NewKill},
    {kCodeForward, &NewForward},
    {kCodeBounce, &NewBounce},
    {kCodeCreateReturn, &NewCreateReturn},
    {kCodeCreateForward, &NewCreateForward},
    {kCodeCreateGroup, &NewCreateGroup},
    {kCodeCreateMail, &NewCreateMail},
    {kCodeChangeFrom, &NewChangeFrom},
    {kCodeChangeTo, &NewChangeTo},
    {kCodeChangeAttr, &NewChangeAttr},
    {kCodeSetAttribute, &NewSetAttribute},
    {kCodeClearAttribute, &NewClearAttribute},
    {kCodeSystem, nullptr, &NewInlineData},
    {kCodeAddress, nullptr, &NewInlineData},
    {kCodeReaddressList, nullptr, &NewInlineData},
    {kCodeReaddressName, nullptr, &NewInlineData},
    {kCodeRename, nullptr, &NewInlineData},
    {kCodeAttribute, nullptr, &NewInlineData},
    {kCodeAddressName, nullptr, &NewInlineData},
    {kCodeLengthAddress, nullptr, &NewInlineData},
    {kCodeName, nullptr, &NewInlineData},
    {kCodePasswordName, nullptr, &NewInlineData},
    {kCodePasswordAddress, nullptr, &NewInlineData},
    {kCodePoint, nullptr, &NewInlineData},
    {kCodeNodelist, nullptr, &NewInlineData},
    {kCodeNodelist4D, nullptr, &NewInlineData},
    {kCodePath, nullptr, &NewInlineData},
    {kCodeAlias, nullptr, &NewInlineData},
    {kCodeFileAreas, nullptr, &NewInlineData},
    {kCodeStrings, nullptr, &NewInlineData},
    {kCodeTimeSlot, nullptr, &NewInlineData},
    {kCodeDayOfWeek, nullptr, &NewInlineData},
    {kCodeDate, nullptr, &NewInlineData},
    {kCodeEvent, nullptr, &NewInlineData},
    {kCodeRouting, nullptr, &NewInlineData},
    {kCodeAddressPacker, nullptr, &NewInlineData},
    {kCodeMacro, nullptr, &NewInlineData},
    {kCodeMessageAge, nullptr, &NewInlineData},
    {kCodeMessageLength, nullptr, &NewInlineData},
    {kCodeProcessAge, nullptr, &NewInlineData},
    {kCodeDateAddress, nullptr, &NewInlineData},
    {kCodeFiles, nullptr, &NewInlineData},
    {kCodeFdSemaphor, nullptr, &NewInlineData},
    {kCodeBinkSemaphor, nullptr, &NewInlineData},
    {kCodeSubjectAddress, nullptr, &NewInlineData},
    {kCodeAddressAttr, nullptr, &NewInlineData},
    {kCodeCondition, nullptr, &NewInlineData},
    {kCodeFileAge, nullptr, &NewInlineData},
    {kCodeVersion7, nullptr, &NewInlineData},
    {kCodeAddHeader, &NewAddHeader},
    {kCodeChangeSubject, &NewChangeSubject},
    {kCodeCheckPath, &NewCheckPath},
    {kCodeFAttach, &NewFAttach},
    {kCodePointFrom, &NewPointFrom},
    {kCodePointTo, &NewPointTo},
    {kCodeExec, &NewExec},
    {kCodeExecOnce, &NewExecOnce},
    {kCodeTouch, &NewTouch},
    {kCodeTouchOnce, &NewTouchOnce},
    {kCodeCopyGroup, &NewCopyGroup},
    {kCodeAddIntl, &NewAddIntl},
    {kCodeReaddressTo, &NewReaddressTo},
    {kCodeReaddressFrom, &NewReaddressFrom},
    {kCodeExtLog, &NewExtLog},
    {kCodeLogString, &NewLogString},
    {kCodeTossScanFix, &NewTossScanFix},
    {kCodeIMailFix, &NewIMailFix},
    {kCodeRenumber, &NewRenumber},
    {kCodeLogFile, &NewLogFile},
    {kCodeIncludePath, &NewIncludePath},
    {kCodeTemplatePath, &NewTemplatePath},
    {kCodeTimestampPath, &NewTimestampPath},
    {kCodeMainAddress, &NewMainAddress},
    {kCodeSharing, &NewSharing},
    {kCodeBinkley, &NewBinkley},
    {kCodeZoneGate, &NewZoneGate},
    {kCodeFileMove, &NewFileMove},
    {kCodePacker, &NewPacker},
    {kCodeCopyAttach, &NewAttachTransfer},
    {kCodeMoveAttach, &NewAttachTransfer},
    {kCodeCopyTick, &NewAttachTransfer},
    {kCodeMoveTick, &NewAttachTransfer},
    {kCodeDelTruncAttach, &NewDelTruncAttach},
    {kCodePackPkt, &NewPackPkt},
    {kCodeReminder, &NewReminder},
    {kCodeTimeZone, &NewTimeZone},
    {kCodeSplit, &NewSplit},
    {kCodeWriteString, &NewWriteString},
    {kCodeSetMessageTime, &NewSetMessageTime},
    {kCodeSetEchoOrigin, &NewSetEchoOrigin},
    {kCodeSetSubject, &NewSetSubject},
    {kCodeUuCheck, &NewUuCheck},
    {kCodeDoBinkOutbound, &NewDoBinkOutbound},
    {kCodeMoveBinkMail, &NewMoveBinkMail},
    {kCodeChangeFlavour, &NewChangeFlavour},
    {kCodeChangeDest, &NewChangeDest},
    {kCodeSetRouting, &NewSetRouting},
    {kCodeSetFlavour, &NewSetFlavour},
    {kCodeSelectRoute, &NewSelection},
    {kCodeCopyFile, &NewFileTransfer},
    {kCodeMoveFile, &NewFileTransfer},
    {kCodeAppendFile, &NewFileTransfer},
    {kCodeKillFile, &NewKillFile},
    {kCodeVariable, &NewVariable},
    {kCodeSetVariable, &NewSetVariable},
    {kCodeSortFlo, &NewSortFlo},
    {kCodeCleanOutbound, &NewCleanOutbound},
    {kCodeDeleteLine, &NewDeleteLine},
    {kCodeAddLine, &NewAddLine},
    {kCodeReload, &NewReload},
    {kCodeActiveNodelists, &NewActiveNodelists},
    {kCodeCheckDomain, &NewCheckDomain},
};

}  // namespace

// The span takes its length from the array type, so a new row is included with no count to keep in
// step. It owns nothing, but kRows has static storage, so the view stays valid for the whole
// program and may be kept. A constructor pointer does not identify a kind: kCodeCopyFile,
// kCodeMoveFile and kCodeAppendFile all carry NewFileTransfer, and only the code tells their rows
// apart. Rows that share a constructor need not be neighbours either: NewSelection stands in the
// first row and again at kCodeSelectRoute, far down.
std::span<const StatementRow> StatementRows() { return kRows; }

// Gives every caller the same object, made from the full table. A caller that needs additional
// statements builds its own StatementConstructors and passes it to the three-argument RunPelmar,
// so this one keeps the program's own set. The result is const for the same reason: a change made
// through it would reach each later run in the process that starts from this table.
const StatementConstructors& AllStatements() {
  // A static local is built on the first call and reused afterwards, so several runs in one
  // process pay for the set-up once. The language makes a concurrent first call wait until the
  // object is complete, and if construction throws, the next call tries again. Since kRows is a
  // compile-time constant, the rows are ready even when the first call comes from the initializer
  // of a static object in another source file.
  static const StatementConstructors constructors(kRows);
  // The reference outlives the call because the object is static and is destroyed only at program
  // exit. Callers must not delete it. Dropping the static above would leave them with a dangling
  // reference.
  return constructors;
}

}  // namespace pelmar
