/*
 * Translates between flag codes and their names through one array indexed by code. Lookup by name
 * is a linear scan, lookup by code is a direct index, and FlagNames walks the codes to turn a set
 * into text.
 */
#include "message/attributes.h"

#include <array>

#include "base/ascii.h"

namespace pelmar {
namespace {

// Index = code; the order is the stored format.
constexpr std::array<std::string_view, kFlagCount + 1> kNames = {
    "",           "PRIVATE",     "CRASH",        "RECEIVED",      "SENT",   "FILE",
    "INTRANSIT",  "ORPHAN",      "KILLSENT",     "LOCAL",         "HOLD",   "RES1",
    "REQUEST",    "RRQ",         "ISRR",         "AUDIT",         "UPDATE", "DIR",
    "IMM",        "XMA",         "CFM",          "ZON",           "LOK",    "TFS",
    "FPU",        "HUB",         "K/S",          "PL1",           "PL2",    "PL3",
    "KFS",        "INVKLUDGES",  "INVALIDVIAS",  "REMOVEKLUDGES", "NORMAL", "CHECKEDPATH",
    "FLAG",       "TRIGGERED",   "NULL",         "TO2D",          "FROM2D", "SEEN",
    "LOOP",       "LOOP2",       "LOOP3",        "LASTVIA",       "USER1",  "USER2",
    "USER3",      "INTL",        "CHANGED",      "REPEATSCAN",    "ADDLF",  "ECHOMAIL",
    "ROUTEDECHO", "DUMMYATTACH", "IGNOREATTACH", "INTERZONE",
};

}  // namespace

int LookupFlag(std::string_view name) {
  // Slot 0 is a placeholder and is skipped, so an empty name finds nothing and gives 0.
  for (int code = 1; code <= kFlagCount; ++code)
    if (EqualsIgnoreCase(kNames[static_cast<size_t>(code)], name)) return code;
  return 0;
}

std::string_view FlagName(int code) {
  // Keeps the index below inside the array.
  if (code < 1 || code > kFlagCount) return {};
  return kNames[static_cast<size_t>(code)];
}

std::string FlagNames(FlagSet set) {
  std::string out;
  for (int code = 1; code <= kFlagCount; ++code) {
    // Bits outside the table, 0 and 58 to 63, are never tested and so leave no trace in the text.
    if (!HasCode(set, code)) continue;
    out += ' ';
    out += kNames[static_cast<size_t>(code)];
  }
  return out;
}

}  // namespace pelmar
