/*
 * Turns the line at which parsing stopped into one sentence of explanation. Both entry points
 * split off the first two words in upper case and test for an empty line, #END# and the else words
 * before they turn to the keyword table. ReasonAtTopLevel() judges a known word by
 * TopLevelCodes(), ReasonInside() by NestedCodes() and then by the set of the open statement. A
 * word the table lacks goes through NearestKeyword() for a spelling hint. Nothing is kept between
 * calls.
 */
#include "config/diagnosis.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"

namespace pelmar {
namespace {

// The words of a line, as the reader separates them (blanks and tabs).
std::vector<std::string> FirstWords(std::string_view line, size_t count) {
  // The result has exactly `count` entries, padded with empty strings, so callers may index w[1]
  // without a size check. With count 2, "#end# select x" gives "#END#" and "SELECT".
  std::vector<std::string> words;
  size_t i = 0;
  while (words.size() < count) {
    while (i < line.size() && IsBlankOrTab(line[i])) ++i;
    if (i >= line.size()) break;
    size_t b = i;
    while (i < line.size() && !IsBlankOrTab(line[i])) ++i;
    words.push_back(AsciiToUpper(line.substr(b, i - b)));
  }
  while (words.size() < count) words.emplace_back();
  return words;
}

std::string_view Trimmed(std::string_view line) {
  size_t b = 0;
  while (b < line.size() && IsBlankOrTab(line[b])) ++b;
  size_t e = line.size();
  while (e > b && IsBlankOrTab(line[e - 1])) --e;
  return line.substr(b, e - b);
}

bool IsElseWord(std::string_view word) { return word == "#ELSE#" || word == "#ORIG#"; }

// Letters to change, insert, delete or swap (adjacent) to turn a into b.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j letters of b; row 0
  // and column 0 stand for pure insertion and deletion.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours costs 1 instead of two changes: for FIDOARAE and FIDOAREA the last
      // cell becomes d[6][6] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string Unknown(std::string_view word) {
  std::string reason = std::string(word) + " is not a keyword";
  std::string_view near = NearestKeyword(word);
  if (!near.empty()) reason += " (did you mean " + std::string(near) + "?)";
  return reason;
}

// A keyword that never begins a statement: a kind of data list (DATA
// ADDRESS ...) or a block parameter word (AREA).
std::string NotAStatement(const Keyword& k) {
  std::string word(k.keyword);
  if (DataKindCodes().Contains(k.code))
    return word + " is a kind of data list, not a statement: \"DATA " + word +
           " <name>\" defines one";
  return word + " is a parameter word, not a statement";
}

std::string Statement(const OpenStatement& open) {
  std::string text(KeywordOf(open.code));
  if (!open.name.empty()) text += " " + std::string(open.name);
  return text + " begun at " + open.begun_at;
}

}  // namespace

std::string_view NearestKeyword(std::string_view upper_word) {
  if (upper_word.size() < 3) return {};
  // Words of 3 or 4 letters may differ by one change, longer ones by two; a wider limit would
  // match short words to unrelated keywords.
  const size_t limit = upper_word.size() <= 4 ? 1 : 2;
  std::string_view best;
  size_t best_distance = limit + 1;
  for (const Keyword& k : KeywordTable()) {
    size_t d = EditDistance(upper_word, k.keyword);
    // Starting at limit + 1 rejects whatever is too far away, and the strict comparison lets the
    // earlier table entry win a tie: SELECTO is one letter from both SELECTTO and SELECT, and
    // SELECTTO is answered.
    if (d < best_distance) {
      best = k.keyword;
      best_distance = d;
    }
  }
  return best;
}

std::string ReasonAtTopLevel(std::string_view line) {
  std::vector<std::string> w = FirstWords(line, 2);
  if (w[0].empty()) return {};
  // The # words are not in the keyword table, so they must be handled before FindKeyword(), or
  // they would be reported as unknown keywords.
  if (w[0] == "#END#") {
    if (w[1].empty()) return "#END# without a keyword, and no statement is open here";
    return "#END# " + w[1] + " closes nothing: no " + w[1] + " is open here";
  }
  if (IsElseWord(w[0])) return w[0] + " stands outside every statement that has an #ELSE# part";
  const Keyword* k = FindKeyword(w[0]);
  if (k == nullptr) return Unknown(w[0]);
  if (k->kind == StatementKind::kParameter) return NotAStatement(*k);
  // Parameter words have been answered above, so a code missing here is a nested-only statement
  // such as MOVE.
  if (!TopLevelCodes().Contains(k->code))
    return w[0] + " is not allowed at the top level: it stands inside a BLOCK";
  return {};
}

std::string ReasonInside(std::string_view line, const OpenStatement& open, bool source_ended) {
  const std::string keyword(KeywordOf(open.code));
  // Tested first because `line` does not matter once the source has ended.
  if (source_ended)
    return "the source ended before \"#END# " + keyword + "\" closed " + Statement(open);
  std::vector<std::string> w = FirstWords(line, 2);
  if (w[0].empty())
    return "a statement or \"#END# " + keyword + "\" is expected for " + Statement(open);
  if (w[0] == "#END#") {
    if (w[1].empty())
      return "#END# needs the keyword of what it closes: \"#END# " + keyword + "\" closes " +
             Statement(open);
    return "#END# " + w[1] + " does not close " + Statement(open) + ": \"#END# " + keyword +
           "\" comes first";
  }
  if (IsElseWord(w[0])) {
    // The table kind of the open statement picks the wording: SELECT (kElse) can only have met a
    // second else word, while BLOCK (kNested) has no such part.
    const Keyword* own = FindCode(open.code);
    if (own != nullptr && own->kind == StatementKind::kElse)
      return "a second " + w[0] + " in " + Statement(open) + ", which has its #ELSE# part";
    return keyword + " has no #ELSE# part (" + Statement(open) + ")";
  }
  if (open.allowed == nullptr) {
    // A list of item lines (DATA): the line is no entry of its kind.
    return "\"" + std::string(Trimmed(line)) + "\" is no valid entry here; an entry or \"#END# " +
           keyword + "\" is expected for " + Statement(open);
  }
  std::string reason;
  if (const Keyword* k = FindKeyword(w[0]); k == nullptr) {
    reason = Unknown(w[0]);
  } else if (k->kind == StatementKind::kParameter) {
    reason = NotAStatement(*k);
  } else if (!NestedCodes().Contains(k->code)) {
    // With parameter words gone, only the global settings such as LOGFILE are missing from
    // NestedCodes(), hence the hint at the top level.
    reason = w[0] + " is not allowed inside " + keyword + ": it stands at the top level";
  } else if (open.allowed != nullptr && !open.allowed->Contains(k->code)) {
    reason = w[0] + " is not allowed inside " + keyword;
  } else {
    reason = w[0] + " is not expected here";
  }
  return reason + "; a statement or \"#END# " + keyword + "\" is expected for " + Statement(open);
}

}  // namespace pelmar
