#include "config/keywords.h"

#include <algorithm>
#include <array>

namespace pelmar {
namespace {

using K = StatementKind;

// The table in its fixed order. The codes are written into the compiled
// configuration, so a code never changes once given.
constexpr Keyword kTable[] = {
    {11, "SELECTTO", K::kElse},
    {12, "SELECTFROM", K::kElse},
    {51, "MOVE", K::kSingle},
    {5, "BLOCK", K::kNested},
    {500, "DATA", K::kItems},
    {503, "REFERDATA", K::kSingle},
    {13, "SELECT", K::kElse},
    {16, "WHILEFROM", K::kElse},
    {15, "WHILETO", K::kElse},
    {17, "WHILE", K::kElse},
    {18, "WHILEROUTE", K::kElse},
    {501, "ANDGROUP", K::kNested},
    {502, "ORGROUP", K::kNested},
    {150, "FIDOAREA", K::kSingle},
    {151, "PKTAREA", K::kSingle},
    {152, "TEXTAREA", K::kSingle},
    {153, "BINKAREA", K::kSingle},
    {154, "MKAREA", K::kSingle},
    {159, "AREA", K::kParameter},
    {8, "CALL", K::kSingle},
    {10, "SCAN", K::kNested},
    {50, "COPYAREA", K::kNested},
    {52, "KILL", K::kSingle},
    {55, "FORWARD", K::kSingle},
    {56, "BOUNCE", K::kSingle},
    {68, "CREATERETURN", K::kNested},
    {80, "CREATEFORWARD", K::kNested},
    {69, "CREATEGROUP", K::kNested},
    {73, "CREATEMAIL", K::kElse},
    {74, "CHANGEFROM", K::kSingle},
    {75, "CHANGETO", K::kSingle},
    {76, "CHANGEATTR", K::kSingle},
    {54, "SETATTRIBUTE", K::kSingle},
    {88, "CLEARATTRIBUTE", K::kSingle},
    {1003, "SYSTEM", K::kParameter},
    {1000, "ADDRESS", K::kParameter},
    {1008, "READDRESSLIST", K::kParameter},
    {1018, "READDRESSNAME", K::kParameter},
    {1037, "RENAME", K::kParameter},
    {1004, "ATTRIBUTE", K::kParameter},
    {1001, "ADDRESSNAME", K::kParameter},
    {1012, "LENGTHADDRESS", K::kParameter},
    {1002, "NAME", K::kParameter},
    {1009, "PASSWORDNAME", K::kParameter},
    {1011, "PASSWORDADDRESS", K::kParameter},
    {1005, "POINT", K::kParameter},
    {1006, "NODELIST", K::kParameter},
    {1036, "NODELIST4D", K::kParameter},
    {1007, "PATH", K::kParameter},
    {1010, "ALIAS", K::kParameter},
    {1019, "FILEAREAS", K::kParameter},
    {1013, "STRINGS", K::kParameter},
    {1014, "TIMESLOT", K::kParameter},
    {1016, "DAYOFWEEK", K::kParameter},
    {1023, "DATE", K::kParameter},
    {1017, "EVENT", K::kParameter},
    {1020, "ROUTING", K::kParameter},
    {1021, "ADDRESSPACKER", K::kParameter},
    {1022, "MACRO", K::kParameter},
    {1024, "MESSAGEAGE", K::kParameter},
    {1028, "MESSAGELENGTH", K::kParameter},
    {1026, "PROCESSAGE", K::kParameter},
    {1025, "DATEADDRESS", K::kParameter},
    {1027, "FILES", K::kParameter},
    {1029, "FDSEMAPHOR", K::kParameter},
    {1031, "BINKSEMAPHOR", K::kParameter},
    {1030, "SUBJECTADDRESS", K::kParameter},
    {1032, "ADDRESSATTR", K::kParameter},
    {1033, "CONDITION", K::kParameter},
    {1034, "FILEAGE", K::kParameter},
    {1035, "VERSION7", K::kParameter},
    {2000, "2D", K::kParameter},
    {2001, "4D", K::kParameter},
    {57, "ADDHEADER", K::kSingle},
    {70, "CHANGESUBJECT", K::kSingle},
    {58, "CHECKPATH", K::kNested},
    {72, "FATTACH", K::kNested},
    {62, "POINTFROM", K::kSingle},
    {63, "POINTTO", K::kSingle},
    {60, "EXEC", K::kSingle},
    {61, "EXECONCE", K::kSingle},
    {71, "TOUCH", K::kSingle},
    {93, "TOUCHONCE", K::kSingle},
    {59, "COPYGROUP", K::kNested},
    {64, "ADDINTL", K::kSingle},
    {65, "READDRESSTO", K::kSingle},
    {66, "READDRESSFROM", K::kSingle},
    {67, "EXTLOG", K::kSingle},
    {81, "LOGSTRING", K::kSingle},
    {78, "TOSSCANFIX", K::kSingle},
    {79, "IMAILFIX", K::kSingle},
    {160, "RENUMBER", K::kSingle},
    {1, "LOGFILE", K::kSingle},
    {163, "INCLUDEPATH", K::kSingle},
    {161, "TEMPLATEPATH", K::kSingle},
    {162, "TIMESTAMPPATH", K::kSingle},
    {2, "MAINADDRESS", K::kSingle},
    {6, "SHARING", K::kSingle},
    {86, "BINKLEY", K::kSingle},
    {82, "ZONEGATE", K::kSingle},
    {83, "FILEMOVE", K::kItems},
    {84, "PACKER", K::kSingle},
    {85, "COPYATTACH", K::kSingle},
    {108, "MOVEATTACH", K::kSingle},
    {164, "COPYTICK", K::kSingle},
    {109, "MOVETICK", K::kSingle},
    {90, "DELTRUNCATTACH", K::kSingle},
    {87, "PACKPKT", K::kSingle},
    {89, "REMINDER", K::kNested},
    {3, "TIMEZONE", K::kSingle},
    {91, "SPLIT", K::kElse},
    {92, "WRITESTRING", K::kSingle},
    {94, "SETMESSAGETIME", K::kSingle},
    {95, "SETECHOORIGIN", K::kSingle},
    {96, "SETSUBJECT", K::kSingle},
    {97, "UUCHECK", K::kSingle},
    {98, "DOBINKOUTBOUND", K::kSingle},
    {99, "MOVEBINKMAIL", K::kSingle},
    {100, "CHANGEFLAVOUR", K::kSingle},
    {103, "CHANGEDEST", K::kSingle},
    {101, "SETROUTING", K::kSingle},
    {102, "SETFLAVOUR", K::kSingle},
    {14, "SELECTROUTE", K::kElse},
    {200, "COPYFILE", K::kSingle},
    {201, "MOVEFILE", K::kSingle},
    {202, "APPENDFILE", K::kSingle},
    {203, "KILLFILE", K::kSingle},
    {20, "VARIABLE", K::kSingle},
    {21, "SETVARIABLE", K::kSingle},
    {104, "SORTFLO", K::kSingle},
    {105, "CLEANOUTBOUND", K::kSingle},
    {106, "DELETELINE", K::kSingle},
    {107, "ADDLINE", K::kSingle},
    {165, "RELOAD", K::kSingle},
    {30, "ACTIVENODELISTS", K::kSingle},
    {166, "CHECKDOMAIN", K::kSingle},
};

constexpr size_t kTableSize = sizeof(kTable) / sizeof(kTable[0]);
static_assert(kTableSize == 136);

// The seven global settings allowed only in the root block's list: LOGFILE,
// MAINADDRESS, SHARING, BINKLEY, TEMPLATEPATH, TIMESTAMPPATH, INCLUDEPATH.
constexpr std::uint16_t kTopLevelOnly[] = {1, 2, 6, 86, 161, 162, 163};

// Statements that act on the message in hand, allowed only in nested lists.
constexpr std::string_view kNestedOnly[] = {
    "MOVE",          "COPYAREA",       "KILL",          "FORWARD",       "BOUNCE",
    "CREATERETURN",  "CREATEFORWARD",  "CHANGEFROM",    "CHANGETO",      "CHANGEATTR",
    "SETATTRIBUTE",  "CLEARATTRIBUTE", "ADDHEADER",     "CHANGESUBJECT", "CHECKPATH",
    "FATTACH",       "POINTFROM",      "POINTTO",       "COPYGROUP",     "READDRESSTO",
    "READDRESSFROM", "EXTLOG",         "TOSSCANFIX",    "IMAILFIX",      "ZONEGATE",
    "FILEMOVE",      "COPYATTACH",     "MOVEATTACH",    "MOVETICK",      "DELTRUNCATTACH",
    "SPLIT",         "SETMESSAGETIME", "SETECHOORIGIN", "SETSUBJECT",    "UUCHECK",
    "SETROUTING",
};

constexpr std::uint16_t kCodeFidoArea = 150;
constexpr std::uint16_t kCodePktArea = 151;
constexpr std::uint16_t kCodeTextArea = 152;
constexpr std::uint16_t kCodeBinkArea = 153;
constexpr std::uint16_t kCodeMkArea = 154;
constexpr std::uint16_t kCodeArea = 159;
constexpr std::uint16_t kCodeData = 500;
constexpr std::uint16_t kCodeAndGroup = 501;
constexpr std::uint16_t kCodeOrGroup = 502;
constexpr std::uint16_t kCodeReferData = 503;
constexpr std::uint16_t kCodeFileAreas = 1019;
constexpr std::uint16_t kCodeAddressPacker = 1021;
constexpr std::uint16_t kCodeMacro = 1022;

// Data-list kinds are the parameter words coded 1000 and up below 2000.
bool IsDataKind(const Keyword& k) {
  return k.kind == K::kParameter && k.code >= 1000 && k.code < 2000;
}

bool IsStatement(const Keyword& k) { return k.kind != K::kParameter; }

template <typename Predicate>
CodeSet CodesWhere(Predicate wanted) {
  CodeSet set;
  for (const Keyword& k : kTable)
    if (wanted(k)) set.Add(k.code);
  return set;
}

CodeSet DataKindsExcept(std::initializer_list<std::uint16_t> left_out) {
  return CodesWhere([&](const Keyword& k) {
    return IsDataKind(k) && std::find(left_out.begin(), left_out.end(), k.code) == left_out.end();
  });
}

CodeSet Union(CodeSet set, std::initializer_list<std::uint16_t> codes) {
  for (auto c : codes) set.Add(c);
  return set;
}

bool IsNestedOnly(const Keyword& k) {
  return std::find(std::begin(kNestedOnly), std::end(kNestedOnly), k.keyword) !=
         std::end(kNestedOnly);
}

bool IsTopLevelOnly(const Keyword& k) {
  return std::find(std::begin(kTopLevelOnly), std::end(kTopLevelOnly), k.code) !=
         std::end(kTopLevelOnly);
}

// Keywords sorted for lookup, and codes indexed directly.
struct Index {
  std::array<const Keyword*, kTableSize> by_keyword{};
  std::array<const Keyword*, 2048> by_code{};
  Index() {
    for (size_t i = 0; i < kTableSize; ++i) {
      by_keyword[i] = &kTable[i];
      by_code[kTable[i].code] = &kTable[i];
    }
    std::sort(by_keyword.begin(), by_keyword.end(),
              [](const Keyword* a, const Keyword* b) { return a->keyword < b->keyword; });
  }
};

const Index& TheIndex() {
  static const Index index;
  return index;
}

}  // namespace

std::span<const Keyword> KeywordTable() { return kTable; }

const Keyword* FindKeyword(std::string_view upper_keyword) {
  const auto& sorted = TheIndex().by_keyword;
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), upper_keyword,
                       [](const Keyword* k, std::string_view word) { return k->keyword < word; });
  if (it == sorted.end() || (*it)->keyword != upper_keyword) return nullptr;
  return *it;
}

const Keyword* FindCode(std::uint16_t code) {
  return code < 2048 ? TheIndex().by_code[code] : nullptr;
}

std::string_view KeywordOf(std::uint16_t code) {
  const Keyword* k = FindCode(code);
  return k ? k->keyword : std::string_view(" Unknown ");
}

const CodeSet& TopLevelCodes() {
  static const CodeSet set =
      CodesWhere([](const Keyword& k) { return IsStatement(k) && !IsNestedOnly(k); });
  return set;
}

const CodeSet& NestedCodes() {
  static const CodeSet set =
      CodesWhere([](const Keyword& k) { return IsStatement(k) && !IsTopLevelOnly(k); });
  return set;
}

const CodeSet& GroupCodes() {
  static const CodeSet set{kCodeData, kCodeReferData, kCodeAndGroup, kCodeOrGroup};
  return set;
}

const CodeSet& BlockParameterCodes() {
  static const CodeSet set = Union(DataKindsExcept({kCodeAddressPacker, kCodeMacro}),
                                   {kCodeArea, kCodeReferData, kCodeAndGroup, kCodeOrGroup});
  return set;
}

const CodeSet& ArgumentCodes() {
  static const CodeSet set =
      Union(BlockParameterCodes(),
            {kCodeFidoArea, kCodePktArea, kCodeTextArea, kCodeBinkArea, kCodeMkArea});
  return set;
}

const CodeSet& DataListCodes() {
  static const CodeSet set = Union(DataKindsExcept({kCodeFileAreas}),
                                   {kCodeData, kCodeReferData, kCodeAndGroup, kCodeOrGroup});
  return set;
}

const CodeSet& ScanAreaCodes() {
  static const CodeSet set{kCodeFidoArea, kCodePktArea, kCodeBinkArea, kCodeMkArea, kCodeArea};
  return set;
}

const CodeSet& AreaCodes() {
  static const CodeSet set{kCodeFidoArea, kCodePktArea, kCodeTextArea,
                           kCodeBinkArea, kCodeMkArea,  kCodeArea};
  return set;
}

const CodeSet& DataKindCodes() {
  static const CodeSet set = CodesWhere(IsDataKind);
  return set;
}

}  // namespace pelmar
