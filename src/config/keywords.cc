/*
 * Holds the keyword table and derives from it the lookups and code sets that the rest of the
 * configuration code asks for. Each row of kTable ties a code to its keyword and kind; a lazily
 * built index over the rows serves searches by keyword and by code. The sets are built on first
 * use, most of them by filtering the table through predicates and then adding single codes, and
 * stay constant afterwards. A new row therefore reaches the filtered sets by its kind, unless
 * kTopLevelOnly, kNestedOnly or an exception list holds it back.
 */
#include "config/keywords.h"

#include <algorithm>
#include <array>

namespace pelmar {
namespace {

using K = StatementKind;

// The table in its fixed order. The codes are written into the compiled
// configuration, so a code never changes once given.
constexpr Keyword kTable[] = {
    {kCodeSelectTo, "SELECTTO", K::kElse},
    {kCodeSelectFrom, "SELECTFROM", K::kElse},
    {kCodeMove, "MOVE", K::kSingle},
    {kCodeBlock, "BLOCK", K::kNested},
    {kCodeData, "DATA", K::kItems},
    {kCodeReferData, "REFERDATA", K::kSingle},
    {kCodeSelect, "SELECT", K::kElse},
    {kCodeWhileFrom, "WHILEFROM", K::kElse},
    {kCodeWhileTo, "WHILETO", K::kElse},
    {kCodeWhile, "WHILE", K::kElse},
    {kCodeWhileRoute, "WHILEROUTE", K::kElse},
    {kCodeAndGroup, "ANDGROUP", K::kNested},
    {kCodeOrGroup, "ORGROUP", K::kNested},
    {kCodeFidoArea, "FIDOAREA", K::kSingle},
    {kCodePktArea, "PKTAREA", K::kSingle},
    {kCodeTextArea, "TEXTAREA", K::kSingle},
    {kCodeBinkArea, "BINKAREA", K::kSingle},
    {kCodeMkArea, "MKAREA", K::kSingle},
    {kCodeArea, "AREA", K::kParameter},
    {kCodeCall, "CALL", K::kSingle},
    {kCodeScan, "SCAN", K::kNested},
    {kCodeCopyArea, "COPYAREA", K::kNested},
    {kCodeKill, "KILL", K::kSingle},
    {kCodeForward, "FORWARD", K::kSingle},
    {kCodeBounce, "BOUNCE", K::kSingle},
    {kCodeCreateReturn, "CREATERETURN", K::kNested},
    {kCodeCreateForward, "CREATEFORWARD", K::kNested},
    {kCodeCreateGroup, "CREATEGROUP", K::kNested},
    {kCodeCreateMail, "CREATEMAIL", K::kElse},
    {kCodeChangeFrom, "CHANGEFROM", K::kSingle},
    {kCodeChangeTo, "CHANGETO", K::kSingle},
    {kCodeChangeAttr, "CHANGEATTR", K::kSingle},
    {kCodeSetAttribute, "SETATTRIBUTE", K::kSingle},
    {kCodeClearAttribute, "CLEARATTRIBUTE", K::kSingle},
    {kCodeSystem, "SYSTEM", K::kParameter},
    {kCodeAddress, "ADDRESS", K::kParameter},
    {kCodeReaddressList, "READDRESSLIST", K::kParameter},
    {kCodeReaddressName, "READDRESSNAME", K::kParameter},
    {kCodeRename, "RENAME", K::kParameter},
    {kCodeAttribute, "ATTRIBUTE", K::kParameter},
    {kCodeAddressName, "ADDRESSNAME", K::kParameter},
    {kCodeLengthAddress, "LENGTHADDRESS", K::kParameter},
    {kCodeName, "NAME", K::kParameter},
    {kCodePasswordName, "PASSWORDNAME", K::kParameter},
    {kCodePasswordAddress, "PASSWORDADDRESS", K::kParameter},
    {kCodePoint, "POINT", K::kParameter},
    {kCodeNodelist, "NODELIST", K::kParameter},
    {kCodeNodelist4D, "NODELIST4D", K::kParameter},
    {kCodePath, "PATH", K::kParameter},
    {kCodeAlias, "ALIAS", K::kParameter},
    {kCodeFileAreas, "FILEAREAS", K::kParameter},
    {kCodeStrings, "STRINGS", K::kParameter},
    {kCodeTimeSlot, "TIMESLOT", K::kParameter},
    {kCodeDayOfWeek, "DAYOFWEEK", K::kParameter},
    {kCodeDate, "DATE", K::kParameter},
    {kCodeEvent, "EVENT", K::kParameter},
    {kCodeRouting, "ROUTING", K::kParameter},
    {kCodeAddressPacker, "ADDRESSPACKER", K::kParameter},
    {kCodeMacro, "MACRO", K::kParameter},
    {kCodeMessageAge, "MESSAGEAGE", K::kParameter},
    {kCodeMessageLength, "MESSAGELENGTH", K::kParameter},
    {kCodeProcessAge, "PROCESSAGE", K::kParameter},
    {kCodeDateAddress, "DATEADDRESS", K::kParameter},
    {kCodeFiles, "FILES", K::kParameter},
    {kCodeFdSemaphor, "FDSEMAPHOR", K::kParameter},
    {kCodeBinkSemaphor, "BINKSEMAPHOR", K::kParameter},
    {kCodeSubjectAddress, "SUBJECTADDRESS", K::kParameter},
    {kCodeAddressAttr, "ADDRESSATTR", K::kParameter},
    {kCodeCondition, "CONDITION", K::kParameter},
    {kCodeFileAge, "FILEAGE", K::kParameter},
    {kCodeVersion7, "VERSION7", K::kParameter},
    {kCode2D, "2D", K::kParameter},
    {kCode4D, "4D", K::kParameter},
    {kCodeAddHeader, "ADDHEADER", K::kSingle},
    {kCodeChangeSubject, "CHANGESUBJECT", K::kSingle},
    {kCodeCheckPath, "CHECKPATH", K::kNested},
    {kCodeFAttach, "FATTACH", K::kNested},
    {kCodePointFrom, "POINTFROM", K::kSingle},
    {kCodePointTo, "POINTTO", K::kSingle},
    {kCodeExec, "EXEC", K::kSingle},
    {kCodeExecOnce, "EXECONCE", K::kSingle},
    {kCodeTouch, "TOUCH", K::kSingle},
    {kCodeTouchOnce, "TOUCHONCE", K::kSingle},
    {kCodeCopyGroup, "COPYGROUP", K::kNested},
    {kCodeAddIntl, "ADDINTL", K::kSingle},
    {kCodeReaddressTo, "READDRESSTO", K::kSingle},
    {kCodeReaddressFrom, "READDRESSFROM", K::kSingle},
    {kCodeExtLog, "EXTLOG", K::kSingle},
    {kCodeLogString, "LOGSTRING", K::kSingle},
    {kCodeTossScanFix, "TOSSCANFIX", K::kSingle},
    {kCodeIMailFix, "IMAILFIX", K::kSingle},
    {kCodeRenumber, "RENUMBER", K::kSingle},
    {kCodeLogFile, "LOGFILE", K::kSingle},
    {kCodeIncludePath, "INCLUDEPATH", K::kSingle},
    {kCodeTemplatePath, "TEMPLATEPATH", K::kSingle},
    {kCodeTimestampPath, "TIMESTAMPPATH", K::kSingle},
    {kCodeMainAddress, "MAINADDRESS", K::kSingle},
    {kCodeSharing, "SHARING", K::kSingle},
    {kCodeBinkley, "BINKLEY", K::kSingle},
    {kCodeZoneGate, "ZONEGATE", K::kSingle},
    {kCodeFileMove, "FILEMOVE", K::kItems},
    {kCodePacker, "PACKER", K::kSingle},
    {kCodeCopyAttach, "COPYATTACH", K::kSingle},
    {kCodeMoveAttach, "MOVEATTACH", K::kSingle},
    {kCodeCopyTick, "COPYTICK", K::kSingle},
    {kCodeMoveTick, "MOVETICK", K::kSingle},
    {kCodeDelTruncAttach, "DELTRUNCATTACH", K::kSingle},
    {kCodePackPkt, "PACKPKT", K::kSingle},
    {kCodeReminder, "REMINDER", K::kNested},
    {kCodeTimeZone, "TIMEZONE", K::kSingle},
    {kCodeSplit, "SPLIT", K::kElse},
    {kCodeWriteString, "WRITESTRING", K::kSingle},
    {kCodeSetMessageTime, "SETMESSAGETIME", K::kSingle},
    {kCodeSetEchoOrigin, "SETECHOORIGIN", K::kSingle},
    {kCodeSetSubject, "SETSUBJECT", K::kSingle},
    {kCodeUuCheck, "UUCHECK", K::kSingle},
    {kCodeDoBinkOutbound, "DOBINKOUTBOUND", K::kSingle},
    {kCodeMoveBinkMail, "MOVEBINKMAIL", K::kSingle},
    {kCodeChangeFlavour, "CHANGEFLAVOUR", K::kSingle},
    {kCodeChangeDest, "CHANGEDEST", K::kSingle},
    {kCodeSetRouting, "SETROUTING", K::kSingle},
    {kCodeSetFlavour, "SETFLAVOUR", K::kSingle},
    {kCodeSelectRoute, "SELECTROUTE", K::kElse},
    {kCodeCopyFile, "COPYFILE", K::kSingle},
    {kCodeMoveFile, "MOVEFILE", K::kSingle},
    {kCodeAppendFile, "APPENDFILE", K::kSingle},
    {kCodeKillFile, "KILLFILE", K::kSingle},
    {kCodeVariable, "VARIABLE", K::kSingle},
    {kCodeSetVariable, "SETVARIABLE", K::kSingle},
    {kCodeSortFlo, "SORTFLO", K::kSingle},
    {kCodeCleanOutbound, "CLEANOUTBOUND", K::kSingle},
    {kCodeDeleteLine, "DELETELINE", K::kSingle},
    {kCodeAddLine, "ADDLINE", K::kSingle},
    {kCodeReload, "RELOAD", K::kSingle},
    {kCodeActiveNodelists, "ACTIVENODELISTS", K::kSingle},
    {kCodeCheckDomain, "CHECKDOMAIN", K::kSingle},
};

constexpr size_t kTableSize = sizeof(kTable) / sizeof(kTable[0]);
// Adding or dropping a row stops the build until this number is changed too, so the table cannot
// change its size by accident.
static_assert(kTableSize == 136);

// The seven global settings allowed only in the root block's list.
constexpr std::uint16_t kTopLevelOnly[] = {kCodeLogFile,    kCodeMainAddress,  kCodeSharing,
                                           kCodeBinkley,    kCodeTemplatePath, kCodeTimestampPath,
                                           kCodeIncludePath};

// Statements that act on the message in hand, allowed only in nested lists.
constexpr std::uint16_t kNestedOnly[] = {
    kCodeMove,          kCodeCopyArea,       kCodeKill,          kCodeForward,
    kCodeBounce,        kCodeCreateReturn,   kCodeCreateForward, kCodeChangeFrom,
    kCodeChangeTo,      kCodeChangeAttr,     kCodeSetAttribute,  kCodeClearAttribute,
    kCodeAddHeader,     kCodeChangeSubject,  kCodeCheckPath,     kCodeFAttach,
    kCodePointFrom,     kCodePointTo,        kCodeCopyGroup,     kCodeReaddressTo,
    kCodeReaddressFrom, kCodeExtLog,         kCodeTossScanFix,   kCodeIMailFix,
    kCodeZoneGate,      kCodeFileMove,       kCodeCopyAttach,    kCodeMoveAttach,
    kCodeMoveTick,      kCodeDelTruncAttach, kCodeSplit,         kCodeSetMessageTime,
    kCodeSetEchoOrigin, kCodeSetSubject,     kCodeUuCheck,       kCodeSetRouting,
};

// A parameter word counts only when IsDataKind() accepts its code as well; statements are dropped
// by their kind, whatever IsDataKind() would say of them.
bool IsDataKindEntry(const Keyword& k) { return k.kind == K::kParameter && IsDataKind(k.code); }

// Whatever is not a parameter word can begin a statement, so a row with a new kind would count as
// a statement here without further change.
bool IsStatement(const Keyword& k) { return k.kind != K::kParameter; }

// Runs the predicate over each row of kTable, so the result can only hold codes that have a table
// entry.
template <typename Predicate>
CodeSet CodesWhere(Predicate wanted) {
  CodeSet set;
  for (const Keyword& k : kTable)
    if (wanted(k)) set.Add(k.code);
  return set;
}

// The codes to leave out are matched one by one: {kCodeFileAreas} gives the data kinds without
// FILEAREAS. Capturing by reference is enough, because CodesWhere() has finished with the lambda
// before this function returns.
CodeSet DataKindsExcept(std::initializer_list<std::uint16_t> left_out) {
  return CodesWhere([&](const Keyword& k) {
    return IsDataKindEntry(k) &&
           std::find(left_out.begin(), left_out.end(), k.code) == left_out.end();
  });
}

// `set` is taken by value, so the additions go to a copy. ArgumentCodes() relies on this when it
// passes in the static set of BlockParameterCodes(), which must not grow. Adding a code that is
// already there changes nothing.
CodeSet Union(CodeSet set, std::initializer_list<std::uint16_t> codes) {
  for (auto c : codes) set.Add(c);
  return set;
}

// The linear search is good enough, since it runs only while TopLevelCodes() builds its set, once
// for each statement in the table.
bool IsNestedOnly(const Keyword& k) {
  return std::find(std::begin(kNestedOnly), std::end(kNestedOnly), k.code) != std::end(kNestedOnly);
}

// The counterpart for NestedCodes(). A code belongs in at most one of the two lists; in both, it
// would be allowed nowhere.
bool IsTopLevelOnly(const Keyword& k) {
  return std::find(std::begin(kTopLevelOnly), std::end(kTopLevelOnly), k.code) !=
         std::end(kTopLevelOnly);
}

// Keywords sorted for lookup, and codes indexed directly.
struct Index {
  // Pointers are sorted instead of the rows, because kTable has to keep its own order.
  std::array<const Keyword*, kTableSize> by_keyword{};
  // The size matches the 2048 bits of CodeSet. Slots without a keyword stay null, which is how
  // FindCode() answers for an unused code. The constructor indexes by code without a check, so
  // each table code must stay below 2048, and codes must be unique, or the later row would take
  // the slot of the earlier one.
  std::array<const Keyword*, 2048> by_code{};
  Index() {
    for (size_t i = 0; i < kTableSize; ++i) {
      by_keyword[i] = &kTable[i];
      by_code[kTable[i].code] = &kTable[i];
    }
    // The order is by character value, so 2D and 4D come before ACTIVENODELISTS. FindKeyword()
    // searches with the same comparison; change both together, or its binary search will miss
    // entries.
    std::sort(by_keyword.begin(), by_keyword.end(),
              [](const Keyword* a, const Keyword* b) { return a->keyword < b->keyword; });
  }
};

const Index& TheIndex() {
  // Built at the first call, so lookups work even from the initialisers of static objects
  // elsewhere, and the language guarantees a single construction when threads race for it.
  static const Index index;
  return index;
}

}  // namespace

// Callers see the rows in table order, and NearestKeyword() depends on that order to settle ties.
std::span<const Keyword> KeywordTable() { return kTable; }

// The comparison is exact, so the caller has to convert to upper case first: "move" finds nothing,
// "MOVE" finds its row. The returned pointer leads into the static table and stays valid for the
// whole run.
const Keyword* FindKeyword(std::string_view upper_keyword) {
  const auto& sorted = TheIndex().by_keyword;
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), upper_keyword,
                       [](const Keyword* k, std::string_view word) { return k->keyword < word; });
  // lower_bound() answers the first keyword not below the word, which need not be equal: MOV lands
  // on MOVE and gives null. A word after ZONEGATE, the last keyword, lands on end(), so that test
  // must come before the dereference.
  if (it == sorted.end() || (*it)->keyword != upper_keyword) return nullptr;
  return *it;
}

const Keyword* FindCode(std::uint16_t code) {
  // The range test keeps larger codes from reading past the array; a smaller code without a row
  // gives null from its empty slot.
  return code < 2048 ? TheIndex().by_code[code] : nullptr;
}

std::string_view KeywordOf(std::uint16_t code) {
  const Keyword* k = FindCode(code);
  // The fallback spares callers a null check when they build messages. Both results view string
  // literals, so they can be kept.
  return k ? k->keyword : std::string_view(" Unknown ");
}

// Exclusion decides here, not a list of what is allowed: BLOCK and LOGFILE pass, MOVE does not. A
// statement named in neither kNestedOnly nor kTopLevelOnly is allowed in both places.
const CodeSet& TopLevelCodes() {
  static const CodeSet set =
      CodesWhere([](const Keyword& k) { return IsStatement(k) && !IsNestedOnly(k); });
  return set;
}

// The mirror image: BLOCK and MOVE pass, LOGFILE does not. ReasonInside() concludes from a
// statement missing here that it stands at the top level, so keep kTopLevelOnly the only ground
// for leaving a statement out.
const CodeSet& NestedCodes() {
  static const CodeSet set =
      CodesWhere([](const Keyword& k) { return IsStatement(k) && !IsTopLevelOnly(k); });
  return set;
}

const CodeSet& GroupCodes() {
  // Both group codes are members themselves, so groups may contain further groups.
  static const CodeSet set{kCodeData, kCodeReferData, kCodeAndGroup, kCodeOrGroup};
  return set;
}

const CodeSet& BlockParameterCodes() {
  // Data kinds come in through the table, so a new one is accepted here by default; ADDRESSPACKER
  // and MACRO are the exceptions. The codes added by hand are AREA and the references to data and
  // groups.
  static const CodeSet set = Union(DataKindsExcept({kCodeAddressPacker, kCodeMacro}),
                                   {kCodeArea, kCodeReferData, kCodeAndGroup, kCodeOrGroup});
  return set;
}

const CodeSet& ArgumentCodes() {
  // Builds on BlockParameterCodes(), so a change there carries over. The five area statements are
  // added because an argument may name a concrete area where the parameter says AREA.
  static const CodeSet set =
      Union(BlockParameterCodes(),
            {kCodeFidoArea, kCodePktArea, kCodeTextArea, kCodeBinkArea, kCodeMkArea});
  return set;
}

const CodeSet& DataListCodes() {
  // Unlike the block parameters, this set takes ADDRESSPACKER and MACRO but not FILEAREAS, and it
  // adds DATA itself.
  static const CodeSet set = Union(DataKindsExcept({kCodeFileAreas}),
                                   {kCodeData, kCodeReferData, kCodeAndGroup, kCodeOrGroup});
  return set;
}

const CodeSet& ScanAreaCodes() {
  // Equal to AreaCodes() except for TEXTAREA, which is left out.
  static const CodeSet set{kCodeFidoArea, kCodePktArea, kCodeBinkArea, kCodeMkArea, kCodeArea};
  return set;
}

const CodeSet& AreaCodes() {
  static const CodeSet set{kCodeFidoArea, kCodePktArea, kCodeTextArea,
                           kCodeBinkArea, kCodeMkArea,  kCodeArea};
  return set;
}

const CodeSet& DataKindCodes() {
  // Has no exceptions, unlike the sets made by DataKindsExcept(); NotAStatement() uses it to tell
  // a data kind from other parameter words.
  static const CodeSet set = CodesWhere(IsDataKindEntry);
  return set;
}

}  // namespace pelmar
