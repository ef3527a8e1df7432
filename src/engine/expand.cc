#include "engine/expand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "engine/data_list.h"
#include "engine/nodelist_lookup.h"
#include "engine/program.h"
#include "engine/variables.h"
#include "message/address.h"
#include "message/attributes.h"
#include "message/date_time.h"
#include "message/message.h"
#include "message/message_context.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The variable table; codes above 100 read the message's base.
enum Code : std::uint16_t {
  kFromName = 1,
  kToName = 2,
  kFrom = 3,
  kTo = 4,
  kSubject = 5,
  kSysop = 11,
  kSystem = 12,
  kIntlFrom = 13,
  kIntlTo = 14,
  kTime = 15,
  kLine = 19,
  kProgram = 24,
  kSystemTime = 25,
  kLength = 26,
  kMatch = 27,
  kNodelist = 28,
  kLocalTime = 29,
  kLocalDate = 30,
  kToNodeStr = 31,
  kFromNodeStr = 32,
  kMsgLength = 33,
  kAttributes = 34,
  kMsgidFrom = 35,
  kReplyTo = 36,
  kSubstr = 37,
  kSubtokens = 38,
  kRouteTo = 39,
  kFnsplit = 40,
  kLower = 41,
  kUpper = 42,
  kRouteNodeStr = 43,
  kEval = 44,
  kErrorlevel = 45,
  kKludge = 46,
  kSearch = 47,
  kReplace = 48,
  kLineCount = 49,
  kDiskFree = 50,
  kViaNode = 51,
  kUuDestination = 52,
  kToDomain = 53,
  kFromDomain = 54,
  kOld = 100,
};

struct VariableName {
  std::string_view name;
  std::uint16_t code;
};

// Sorted by name for the lookup.
constexpr VariableName kVariables[] = {
    {"ATTRIBUTES", kAttributes},
    {"DISKFREE", kDiskFree},
    {"ERRORLEVEL", kErrorlevel},
    {"EVAL", kEval},
    {"FNSPLIT", kFnsplit},
    {"FROM", kFrom},
    {"FROMDOMAIN", kFromDomain},
    {"FROMNAME", kFromName},
    {"FROMNODESTR", kFromNodeStr},
    {"INTLFROM", kIntlFrom},
    {"INTLTO", kIntlTo},
    {"KLUDGE", kKludge},
    {"LENGTH", kLength},
    {"LINE", kLine},
    {"LINECOUNT", kLineCount},
    {"LOCALDATE", kLocalDate},
    {"LOCALTIME", kLocalTime},
    {"LOWER", kLower},
    {"MATCH", kMatch},
    {"MSGIDFROM", kMsgidFrom},
    {"MSGLENGTH", kMsgLength},
    {"NODELIST", kNodelist},
    {"OLDATTRIBUTES", kOld + kAttributes},
    {"OLDFROM", kOld + kFrom},
    {"OLDFROMDOMAIN", kOld + kFromDomain},
    {"OLDFROMNAME", kOld + kFromName},
    {"OLDFROMNODESTR", kOld + kFromNodeStr},
    {"OLDINTLFROM", kOld + kIntlFrom},
    {"OLDINTLTO", kOld + kIntlTo},
    {"OLDKLUDGE", kOld + kKludge},
    {"OLDLINE", kOld + kLine},
    {"OLDLINECOUNT", kOld + kLineCount},
    {"OLDMATCH", kOld + kMatch},
    {"OLDMSGIDFROM", kOld + kMsgidFrom},
    {"OLDMSGLENGTH", kOld + kMsgLength},
    {"OLDREPLYTO", kOld + kReplyTo},
    {"OLDROUTENODESTR", kOld + kRouteNodeStr},
    {"OLDROUTETO", kOld + kRouteTo},
    {"OLDSUBJECT", kOld + kSubject},
    {"OLDSYSTEM", kOld + kSystem},
    {"OLDTIME", kOld + kTime},
    {"OLDTO", kOld + kTo},
    {"OLDTODOMAIN", kOld + kToDomain},
    {"OLDTONAME", kOld + kToName},
    {"OLDTONODESTR", kOld + kToNodeStr},
    {"OLDUUDESTINATION", kOld + kUuDestination},
    {"OLDVIANODE", kOld + kViaNode},
    {"PROGRAM", kProgram},
    {"REPLACE", kReplace},
    {"REPLYTO", kReplyTo},
    {"ROUTENODESTR", kRouteNodeStr},
    {"ROUTETO", kRouteTo},
    {"SEARCH", kSearch},
    {"SUBJECT", kSubject},
    {"SUBSTR", kSubstr},
    {"SUBTOKENS", kSubtokens},
    {"SYSOP", kSysop},
    {"SYSTEM", kSystem},
    {"SYSTEMTIME", kSystemTime},
    {"TIME", kTime},
    {"TO", kTo},
    {"TODOMAIN", kToDomain},
    {"TONAME", kToName},
    {"TONODESTR", kToNodeStr},
    {"UPPER", kUpper},
    {"UUDESTINATION", kUuDestination},
    {"VIANODE", kViaNode},
};

std::uint16_t LookupVariable(std::string_view upper_name) {
  const auto* end = std::end(kVariables);
  const auto* it =
      std::lower_bound(std::begin(kVariables), end, upper_name,
                       [](const VariableName& v, std::string_view name) { return v.name < name; });
  return it != end && it->name == upper_name ? it->code : 0;
}

constexpr std::string_view kNodelistsUnknown = "Nodelists unknown";
constexpr std::string_view kNodeNotFound = " Nodenumber not found in Nodelist ";
constexpr std::string_view kDefaultSysop = "Sysop";

void AppendCut(MarkedText* out, std::string_view text, TextOrigin origin) {
  if (out->size() >= kExpandedTextLength) return;
  out->Append(text.substr(0, kExpandedTextLength - out->size()), origin);
}

void AppendCut(MarkedText* out, const MarkedText& text) {
  if (out->size() >= kExpandedTextLength) return;
  out->Append(text, kExpandedTextLength - out->size());
}

// A text up to the end of its line (CR, LF or soft return).
std::string_view UpToLineEnd(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n' || c == 141) return text.substr(0, i);
  }
  return text;
}

// The arguments of a reference: up to three texts, each of at most 255
// characters.
struct Arguments {
  std::array<std::string, 3> text;
  // Some argument holds text from the mail (the value of a nested reference).
  bool from_message = false;
  // The argument as a 32-bit signed decimal number, 0 when it is none.
  std::int32_t Number(size_t i) const {
    std::optional<long long> v = ParseDecimal(TrimBlanks(text[i]));
    if (!v || *v < std::numeric_limits<std::int32_t>::min() ||
        *v > std::numeric_limits<std::int32_t>::max())
      return 0;
    return static_cast<std::int32_t>(*v);
  }
  bool Given(size_t i) const { return !text[i].empty(); }
};

// Words a to b of the text (separated by blanks and tabs), joined by single
// blanks; b = 0 means b = a; a = 0 means the whole text to the end of its
// line.
std::string Words(std::string_view text, std::int32_t a, std::int32_t b) {
  text = UpToLineEnd(text);
  if (a <= 0) return std::string(text);
  if (b == 0) b = a;
  std::string out;
  std::int32_t n = 0;
  size_t i = 0;
  while (i < text.size() && n < b) {
    while (i < text.size() && IsBlankOrTab(text[i])) ++i;
    if (i >= text.size()) break;
    size_t start = i;
    while (i < text.size() && !IsBlankOrTab(text[i])) ++i;
    if (++n >= a) {
      if (!out.empty()) out.push_back(' ');
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// Whole address (0) or zone, net, node or point (1..4).
std::string AddressPart(const FidoAddress& a, std::int32_t part) {
  switch (part) {
    case 0:
      return FormatAddress(a);
    case 1:
      return Decimal(a.zone);
    case 2:
      return Decimal(a.net);
    case 3:
      return Decimal(a.node);
    case 4:
      return Decimal(a.point);
    default:
      return {};
  }
}

// Characters from..to (1-based) of the text; to = 0: the one at from; from
// = 0: all of it.
std::string Substring(std::string_view text, std::int32_t from, std::int32_t to) {
  if (from <= 0) return std::string(text);
  if (to == 0) to = from;
  if (to < from || static_cast<size_t>(from) > text.size()) return {};
  size_t begin = static_cast<size_t>(from) - 1;
  size_t end = std::min(text.size(), static_cast<size_t>(to));
  return std::string(text.substr(begin, end - begin));
}

// Parts from..to of a path: 1 the directory (with its separator), 2 the
// name, 3 the extension (with its dot); to below from counts as from.
std::string PathParts(std::string_view path, std::int32_t from, std::int32_t to) {
  if (to < from) to = from;
  std::string out;
  for (std::int32_t part = std::max(from, 1); part <= std::min(to, 3); ++part) {
    if (part == 1) out.append(DirectoryPart(path));
    if (part == 2) out.append(NamePart(path));
    if (part == 3) out.append(ExtensionPart(path));
  }
  return out;
}

// x + y, x - y, x * y or x / y, wrapping like 32-bit arithmetic; division by
// zero and any other operator give the largest number.
std::int32_t Evaluate(std::int32_t x, std::string_view op, std::int32_t y) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t r = 0;
  switch (op.empty() ? '\0' : op[0]) {
    case '+':
      r = std::int64_t{x} + y;
      break;
    case '-':
      r = std::int64_t{x} - y;
      break;
    case '*':
      r = std::int64_t{x} * y;
      break;
    case '/':
      if (y == 0) return kMax;
      r = std::int64_t{x} / y;
      break;
    default:
      return kMax;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(r));
}

// Occurrences of `find` replaced left to right: each time the first
// occurrence is taken, and the work ends when there is none or it does not
// lie right of the previous replacement. An occurrence from the cut on
// cannot change the result, so the work also ends there (which bounds it
// when the replacement holds `find`).
std::string ReplaceAll(std::string text, std::string_view find, std::string_view replacement) {
  size_t previous = std::string::npos;
  for (;;) {
    size_t at = text.find(find);
    if (at == std::string::npos || at >= kExpandedTextLength) break;
    if (previous != std::string::npos && at <= previous) break;
    text.replace(at, find.size(), replacement);
    previous = at;
  }
  if (text.size() > kExpandedTextLength) text.resize(kExpandedTextLength);
  return text;
}

// The fields of a nodelist line (separated by commas, numbered from 1): all
// of it (n = 0), field n alone (m = 0), or a comma and the fields n up to
// but not including m, each followed by a comma.
std::string NodelistFields(std::string_view line, std::int32_t n, std::int32_t m) {
  line = UpToLineEnd(line);
  if (n <= 0) return std::string(line);
  std::string out = m != 0 ? "," : "";
  std::int32_t field = 1;
  for (size_t start = 0;; ++field) {
    size_t comma = line.find(',', start);
    std::string_view text = line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (m == 0 && field == n) return std::string(text);
    if (m != 0 && field >= n && field < m) {
      out.append(text);
      out.push_back(',');
    }
    if (comma == std::string_view::npos || field >= std::max(n, m)) break;
    start = comma + 1;
  }
  return out;
}

class Expander {
 public:
  Expander(Program& program, const Message& message)
      : program_(program), message_(message), context_(program.messages()) {}

  // Expands a text of the configuration: its own characters are the
  // configuration's, the values put in are marked by where they come from.
  MarkedText Expand(std::string_view text) {
    if (program_.expansion_depth >= kExpansionDepthLimit)
      return MarkedText(text.substr(0, kExpandedTextLength));
    DepthGuard guard(program_);
    MarkedText out;
    size_t i = 0;
    while (i < text.size() && out.size() < kExpandedTextLength) {
      size_t sign = text.find('%', i);
      if (sign == std::string_view::npos) sign = text.size();
      AppendCut(&out, text.substr(i, sign - i), TextOrigin::kConfiguration);
      i = sign;
      if (i < text.size() && out.size() < kExpandedTextLength) AppendCut(&out, Reference(text, &i));
    }
    return out;
  }

 private:
  struct DepthGuard {
    explicit DepthGuard(Program& p) : program(p) { ++program.expansion_depth; }
    ~DepthGuard() { --program.expansion_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Program& program;
  };

  // The reference at text[*pos] (a percent sign): its value, or the
  // reference as written; *pos behind it.
  MarkedText Reference(std::string_view text, size_t* pos) {
    size_t start = *pos;
    size_t i = start + 1;
    size_t name_end = text.find_first_of("%[", i);
    if (name_end == std::string_view::npos) name_end = text.size();
    std::string name = AsciiToUpper(text.substr(i, name_end - i));
    i = name_end;
    Arguments args;
    bool bracket = i < text.size() && text[i] == '[';
    if (bracket) ReadArguments(text, &i, &args);
    if (i >= text.size() || text[i] != '%') {
      *pos = i;
      return MarkedText(text.substr(start, i - start));
    }
    ++i;
    *pos = i;
    std::string_view as_written = text.substr(start, i - start);

    if (std::uint16_t code = LookupVariable(name); code != 0) {
      if (code == kSysop) return Sysop();
      std::string value;
      if (!TableValue(code, args, &value)) return MarkedText(as_written);
      return MarkedText(std::move(value), OriginOf(code, args));
    }
    if (name.empty() && !bracket) return MarkedText("%");
    MarkedText value;
    if (!UserValue(name, &value)) return MarkedText(as_written);
    return value;
  }

  // Where a table value comes from: the mail for everything read from the
  // message or a nodelist; the text functions take it from their arguments;
  // the clock, the settings and the program's own values are the
  // configuration's.
  static TextOrigin OriginOf(std::uint16_t code, const Arguments& args) {
    if (code > kOld) code = static_cast<std::uint16_t>(code - kOld);
    switch (code) {
      case kSystem:
      case kProgram:
      case kSystemTime:
      case kLocalTime:
      case kLocalDate:
      case kErrorlevel:
      case kDiskFree:
      case kToDomain:
      case kFromDomain:
        return TextOrigin::kConfiguration;
      case kLength:
      case kSubstr:
      case kSubtokens:
      case kFnsplit:
      case kLower:
      case kUpper:
      case kEval:
      case kReplace:
        return args.from_message ? TextOrigin::kMessage : TextOrigin::kConfiguration;
      default:
        return TextOrigin::kMessage;
    }
  }

  // Up to three arguments from behind the opening bracket to the closing
  // one: commas separate them, a backslash takes the next character as it
  // is, a percent sign starts a nested reference whose value is put in place
  // (while the depth allows; beyond it the sign is a character). Arguments
  // after the third are read and dropped.
  void ReadArguments(std::string_view text, size_t* pos, Arguments* args) {
    size_t i = *pos + 1;
    size_t n = 0;
    auto put = [&](std::string_view s) {
      if (n < args->text.size()) {
        std::string& arg = args->text[n];
        if (arg.size() < kExpandedTextLength)
          arg.append(s.substr(0, kExpandedTextLength - arg.size()));
      }
    };
    auto put_value = [&](const MarkedText& value) {
      if (n < args->text.size() && value.HasMessageText()) args->from_message = true;
      put(value.text());
    };
    while (i < text.size()) {
      char c = text[i];
      if (c == ']') {
        ++i;
        break;
      }
      if (c == ',') {
        ++n;
        ++i;
      } else if (c == '\\') {
        if (++i < text.size()) put(text.substr(i++, 1));
      } else if (c == '%' && program_.expansion_depth < kExpansionDepthLimit) {
        DepthGuard guard(program_);
        put_value(Reference(text, &i));
      } else {
        put(text.substr(i++, 1));
      }
    }
    *pos = i;
  }

  // A VARIABLE reachable from the statement being executed, then an entry of
  // the first MACRO list; texts of the configuration are expanded again.
  // Each name is expanded once per depth and then remembered: a value may
  // name itself (or others) several times, and without this the work would
  // grow with the number of references to the power of the depth limit.
  bool UserValue(const std::string& name, MarkedText* value) {
    std::string_view text;
    if (Variable* v = FindVariable(program_.current_statement, name)) {
      // A value SETVARIABLE stored is already expanded, with its marks.
      if (!v->expands()) {
        *value = v->marked_value();
        return true;
      }
      text = v->value();
    } else if (DataList* macros = program_.first_macro_list) {
      const std::string* macro = MacroValue(*macros, name);
      if (macro == nullptr) return false;
      text = *macro;
    } else {
      return false;
    }
    Remembered key{name, program_.expansion_depth};
    auto it = remembered_.find(key);
    if (it != remembered_.end()) {
      *value = it->second;
      return true;
    }
    *value = Expand(text);
    remembered_.emplace(std::move(key), *value);
    return true;
  }

  // The value of a table entry, false when the reference stays as written.
  bool TableValue(std::uint16_t code, const Arguments& args, std::string* value) {
    const Message& m = code > kOld && message_.base != nullptr ? *message_.base : message_;
    if (code > kOld) code = static_cast<std::uint16_t>(code - kOld);
    switch (code) {
      case kFromName:
        *value = UpToLineEnd(m.FromName());
        return true;
      case kToName:
        *value = UpToLineEnd(m.ToName());
        return true;
      case kFrom:
        *value = AddressPart(m.from, args.Number(0));
        return true;
      case kTo:
        *value = AddressPart(m.to, args.Number(0));
        return true;
      case kSubject:
        *value = Words(m.Subject(), args.Number(0), args.Number(1));
        return true;
      case kSystem:
        *value = AddressPart(m.own_address_known ? m.own_address : context_.main_address,
                             args.Number(0));
        return true;
      case kIntlFrom:
        *value = AddressPart(WithoutPoint(m.intl_origin), args.Number(0));
        return true;
      case kIntlTo:
        *value = AddressPart(WithoutPoint(m.intl_destination), args.Number(0));
        return true;
      case kTime:
        *value = UpToLineEnd(m.DateText());
        return true;
      case kLine: {
        if (args.Number(0) == 0) return false;
        const std::string* line = m.LineN(args.Number(0));
        *value = line != nullptr ? Words(*line, args.Number(1), args.Number(2)) : "";
        return true;
      }
      case kProgram:
        *value = kProgramIdentification;
        return true;
      case kSystemTime:
        *value = SystemTimeText(UtcNow(env(), context_.time_zone), context_.time_zone.label);
        return true;
      case kLength:
        *value = Decimal(program_.services().files().TotalSize(args.text[0]));
        return true;
      case kMatch:
        return FoundLine(m, args, Message::FindMode::kText, true, "", value);
      case kSearch:
        return FoundLine(m, args, Message::FindMode::kText, false, "", value);
      case kKludge:
        return FoundLine(m, args, Message::FindMode::kKludge, true, "\x01", value);
      case kNodelist:
        *value = NodelistNames(args);
        return true;
      case kLocalTime:
        *value = LocalTimeText(NowLocal(env()));
        return true;
      case kLocalDate:
        *value = LocalDateText(NowLocal(env()));
        return true;
      case kToNodeStr:
        *value = NodeString(m.to, args);
        return true;
      case kFromNodeStr:
        *value = NodeString(m.from, args);
        return true;
      case kRouteNodeStr:
        *value = NodeString(m.route_to, args);
        return true;
      case kMsgLength:
        *value = Decimal(static_cast<long long>(m.TextSize()));
        return true;
      case kAttributes:
        *value = AttributeNames(m);
        return true;
      case kMsgidFrom:
        *value = AddressPart(m.msgid_address, args.Number(0));
        return true;
      case kReplyTo:
        *value = AddressPart(m.reply_address, args.Number(0));
        return true;
      case kRouteTo:
        *value = AddressPart(m.route_to, args.Number(0));
        return true;
      case kSubstr:
        *value = Substring(args.text[0], args.Number(1), args.Number(2));
        return true;
      case kSubtokens:
        *value = Words(args.text[0], args.Number(1), args.Number(2));
        return true;
      case kFnsplit:
        *value = PathParts(args.text[0], args.Number(1), args.Number(2));
        return true;
      case kLower:
        *value = AsciiToLower(args.text[0]);
        return true;
      case kUpper:
        *value = AsciiToUpper(args.text[0]);
        return true;
      case kEval:
        *value = Decimal(Evaluate(args.Number(0), args.text[1], args.Number(2)));
        return true;
      case kErrorlevel:
        *value = Decimal(program_.errorlevel);
        return true;
      case kReplace:
        if (!args.Given(0) || !args.Given(1)) return false;
        *value = ReplaceAll(args.text[0], args.text[1], args.text[2]);
        return true;
      case kLineCount:
        *value = Decimal(m.LineCount());
        return true;
      case kDiskFree:
        *value = DiskFree();
        return true;
      case kViaNode:
        *value = ViaNode(m, args.Number(0), args.Number(1));
        return true;
      case kUuDestination: {
        if (!args.Given(0)) return false;
        const std::string* first = m.LineN(1);
        bool to_line = first != nullptr && StartsWithIgnoreCase(*first, "TO: ");
        *value = to_line ? Words(*first, args.Number(0), args.Number(1)) : "";
        return true;
      }
      case kToDomain:
        *value = context_.OwnAddressFor(m.area, m.to.zone).domain;
        return true;
      case kFromDomain:
        *value = context_.OwnAddressFor(m.area, m.from.zone).domain;
        return true;
      default:
        return false;
    }
  }

  Env& env() { return program_.services().env(); }

  static FidoAddress WithoutPoint(FidoAddress a) {
    a.point = 0;
    return a;
  }

  // MATCH, SEARCH and KLUDGE: words of the first line found by the pattern
  // (argument 1, after `prefix`); stays as written without a pattern.
  static bool FoundLine(const Message& m, const Arguments& args, Message::FindMode mode,
                        bool first_word, std::string_view prefix, std::string* value) {
    if (!args.Given(0)) return false;
    std::string pattern = std::string(prefix) + args.text[0];
    const std::string* line = m.FindLine(pattern, mode, first_word);
    *value = line != nullptr ? Words(*line, args.Number(1), args.Number(2)) : "";
    return true;
  }

  // The names of the attributes 1..30 the message has, each followed by a
  // blank, then its extra FLAGS words.
  static std::string AttributeNames(const Message& m) {
    std::string out;
    for (int code = 1; code <= kLastFlagsWord; ++code) {
      if (!HasCode(m.flags, code)) continue;
      out.append(FlagName(code));
      out.push_back(' ');
    }
    out.append(m.extra_flags);
    return out;
  }

  // The system operator's name: a VARIABLE or macro named SYSOP, else
  // "Sysop".
  MarkedText Sysop() {
    MarkedText value;
    if (!UserValue("SYSOP", &value)) return MarkedText(kDefaultSysop);
    return value;
  }

  // Free bytes of the file system of the current directory (the drive
  // numbers of the old system have no meaning here); -1 when unreadable.
  std::string DiskFree() {
    std::uint64_t bytes = 0;
    if (!env().FreeSpace(env().CurrentDirectory(), &bytes).ok()) return "-1";
    return Decimal(static_cast<long long>(
        std::min<std::uint64_t>(bytes, std::numeric_limits<long long>::max())));
  }

  // The address part of the address in the n-th Via line of the message.
  static std::string ViaNode(const Message& m, std::int32_t n, std::int32_t part) {
    std::int32_t seen = 0;
    for (const std::string& line : m.lines) {
      if (!IsViaLine(line) || ++seen != n) continue;
      size_t at = 4;  // ^A "Via"
      FidoAddress a;
      if (!ParseAddress(line, &at, &a)) return {};
      return AddressPart(a, part);
    }
    return {};
  }

  // NODELIST[n,w]: the file names of the active nodelists.
  std::string NodelistNames(const Arguments& args) {
    const std::vector<NodelistLookup*>& nodelists = program_.active_nodelists;
    if (nodelists.empty()) return std::string(kNodelistsUnknown);
    std::int32_t n = args.Number(0);
    std::string names;
    if (n <= 0) {
      for (const NodelistLookup* nodelist : nodelists)
        for (const std::string& name : nodelist->FileNames()) names += name + ' ';
      if (!names.empty()) names.pop_back();
      return names;
    }
    if (static_cast<size_t>(n) > nodelists.size()) return {};
    for (const std::string& name : nodelists[static_cast<size_t>(n) - 1]->FileNames())
      names += name + ' ';
    std::int32_t w = args.Number(1);
    return w > 0 ? Words(names, w, w) : names;
  }

  // TONODESTR and the like: fields of the address's nodelist line.
  std::string NodeString(const FidoAddress& a, const Arguments& args) {
    const std::vector<NodelistLookup*>& nodelists = program_.active_nodelists;
    if (nodelists.empty()) return std::string(kNodelistsUnknown);
    std::string line;
    for (NodelistLookup* nodelist : nodelists) {
      if (nodelist->EntryLine(a.zone, a.net, a.node, &line))
        return NodelistFields(line, args.Number(0), args.Number(1));
    }
    return std::string(kNodeNotFound);
  }

  using Remembered = std::pair<std::string, int>;  // name, depth

  Program& program_;
  const Message& message_;
  MessageContext& context_;
  std::map<Remembered, MarkedText> remembered_;
};

}  // namespace

MarkedText ExpandMarked(Program& program, const Message* message, std::string_view text) {
  if (message != nullptr) return Expander(program, *message).Expand(text);
  Message empty(program.messages());
  return Expander(program, empty).Expand(text);
}

std::string ExpandText(Program& program, const Message* message, std::string_view text) {
  return ExpandMarked(program, message, text).ReleaseText();
}

}  // namespace pelmar
