/*
 * Pins the keyword table and the sets of codes allowed at each place by exact sizes, fixed
 * positions and sample members. The first tests check that lookup by text and by code agree with
 * the table; the set tests then rely on that lookup, because CountOf turns its keywords into codes
 * through FindKeyword. The tests share no changing state and can run in any order. Their totals
 * depend on each other, so adding a keyword or changing its kind usually means updating several of
 * them together.
 */
#include "config/keywords.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace pelmar {
namespace {

TEST(KeywordTable, HoldsEveryKeywordOnceInItsOrder) {
  auto table = KeywordTable();
  // Stops the test on a wrong size, because the positions checked below reach up to table[135].
  ASSERT_EQ(table.size(), 136u);
  std::set<std::uint16_t> codes;
  std::set<std::string_view> keywords;
  for (const Keyword& k : table) {
    // The insertion reports false for a code already seen, so a duplicate fails here and is
    // printed.
    EXPECT_TRUE(codes.insert(k.code).second) << k.code;
    EXPECT_TRUE(keywords.insert(k.keyword).second) << k.keyword;
    EXPECT_LE(k.keyword.size(), 16u) << k.keyword;
    // Addresses are compared, not contents: both lookups must return the entry inside the storage
    // that KeywordTable() exposes, not an equal copy.
    EXPECT_EQ(FindKeyword(k.keyword), &k);
    EXPECT_EQ(FindCode(k.code), &k);
  }
  // The order is fixed: a few places along it.
  EXPECT_EQ(table[0].keyword, "SELECTTO");
  EXPECT_EQ(table[3].keyword, "BLOCK");
  EXPECT_EQ(table[18].keyword, "AREA");
  EXPECT_EQ(table[71].keyword, "2D");
  EXPECT_EQ(table[72].keyword, "4D");
  EXPECT_EQ(table[92].keyword, "LOGFILE");
  EXPECT_EQ(table[135].keyword, "CHECKDOMAIN");
}

TEST(KeywordTable, CodesAndKindsOfTheCompiledFormat) {
  struct Case {
    std::string_view keyword;
    std::uint16_t code;
    StatementKind kind;
  };
  constexpr Case kCases[] = {
      {"BLOCK", 5, StatementKind::kNested},         {"SELECTTO", 11, StatementKind::kElse},
      {"DATA", 500, StatementKind::kItems},         {"FILEMOVE", 83, StatementKind::kItems},
      {"SPLIT", 91, StatementKind::kElse},          {"CREATEMAIL", 73, StatementKind::kElse},
      {"AREA", 159, StatementKind::kParameter},     {"RENAME", 1037, StatementKind::kParameter},
      {"2D", 2000, StatementKind::kParameter},      {"4D", 2001, StatementKind::kParameter},
      {"INCLUDEPATH", 163, StatementKind::kSingle}, {"KILLFILE", 203, StatementKind::kSingle},
      {"REMINDER", 89, StatementKind::kNested},     {"CHECKDOMAIN", 166, StatementKind::kSingle},
  };
  for (const Case& c : kCases) {
    const Keyword* k = FindKeyword(c.keyword);
    // Fatal, because the entry is dereferenced on the next lines.
    ASSERT_NE(k, nullptr) << c.keyword;
    EXPECT_EQ(k->code, c.code) << c.keyword;
    EXPECT_EQ(k->kind, c.kind) << c.keyword;
  }
  // A kind first met starts at zero through operator[]. The five totals add up to the whole table:
  // 72 + 12 + 10 + 2 + 40 = 136.
  std::map<StatementKind, int> by_kind;
  for (const Keyword& k : KeywordTable()) ++by_kind[k.kind];
  EXPECT_EQ(by_kind[StatementKind::kSingle], 72);
  EXPECT_EQ(by_kind[StatementKind::kNested], 12);
  EXPECT_EQ(by_kind[StatementKind::kElse], 10);
  EXPECT_EQ(by_kind[StatementKind::kItems], 2);
  EXPECT_EQ(by_kind[StatementKind::kParameter], 40);
}

// A match needs the same case and the full length, so neither a shortened nor a lengthened SCAN is
// found. For a code without an entry FindCode gives null, while KeywordOf still gives a printable
// text, with a blank on both sides.
TEST(KeywordTable, LookupIsExactAndUnknownCodesAreNamed) {
  EXPECT_EQ(FindKeyword("scan"), nullptr);  // the reader upper-cases first
  EXPECT_EQ(FindKeyword("SCA"), nullptr);
  EXPECT_EQ(FindKeyword("SCANX"), nullptr);
  EXPECT_EQ(FindKeyword(""), nullptr);
  EXPECT_EQ(FindCode(kRootBlockCode), nullptr);  // the root block has no keyword
  EXPECT_EQ(FindCode(1015), nullptr);
  EXPECT_EQ(FindCode(65535), nullptr);
  EXPECT_EQ(KeywordOf(10), "SCAN");
  EXPECT_EQ(KeywordOf(7), " Unknown ");
  EXPECT_EQ(KeywordOf(40000), " Unknown ");
}

// Counts how many of the listed keywords are in the set: the length of the list means all of them,
// 0 means none. Each keyword must exist in the table, as the lookup result is dereferenced
// unchecked.
size_t CountOf(const CodeSet& set, std::initializer_list<std::string_view> keywords) {
  size_t n = 0;
  for (auto k : keywords) n += set.Contains(FindKeyword(k)->code) ? 1 : 0;
  return n;
}

TEST(AllowedCodes, TopLevelAndNestedLists) {
  const CodeSet& top = TopLevelCodes();
  const CodeSet& nested = NestedCodes();
  EXPECT_EQ(top.size(), 60u);
  EXPECT_EQ(nested.size(), 89u);
  size_t nested_only = 0;
  size_t top_only = 0;
  for (const Keyword& k : KeywordTable()) {
    // Parameter keywords never start a statement, so they must be in neither set; every other kind
    // must be in at least one.
    if (k.kind == StatementKind::kParameter) {
      EXPECT_FALSE(top.Contains(k.code) || nested.Contains(k.code)) << k.keyword;
      continue;
    }
    EXPECT_TRUE(top.Contains(k.code) || nested.Contains(k.code)) << k.keyword;
    nested_only += nested.Contains(k.code) && !top.Contains(k.code);
    top_only += top.Contains(k.code) && !nested.Contains(k.code);
  }
  // The numbers fit together: 60 - 7 and 89 - 36 both leave 53 codes shared by the two levels, and
  // 53 + 36 + 7 = 96 is the table without its 40 parameters.
  EXPECT_EQ(nested_only, 36u);
  EXPECT_EQ(top_only, 7u);
  // The global settings only at the top; actions on the message only nested.
  EXPECT_EQ(CountOf(top, {"LOGFILE", "MAINADDRESS", "SHARING", "BINKLEY", "INCLUDEPATH",
                          "TEMPLATEPATH", "TIMESTAMPPATH"}),
            7u);
  EXPECT_EQ(CountOf(nested, {"LOGFILE", "MAINADDRESS", "SHARING", "BINKLEY", "INCLUDEPATH",
                             "TEMPLATEPATH", "TIMESTAMPPATH"}),
            0u);
  EXPECT_EQ(CountOf(top, {"MOVE", "KILL", "SPLIT", "SETROUTING", "FILEMOVE", "COPYAREA"}), 0u);
  // Both levels.
  EXPECT_EQ(CountOf(top, {"COPYTICK", "TIMEZONE", "ACTIVENODELISTS", "BLOCK", "SCAN", "DATA",
                          "CALL", "FIDOAREA", "SELECT", "EXEC"}),
            10u);
  EXPECT_EQ(CountOf(nested, {"COPYTICK", "TIMEZONE", "ACTIVENODELISTS", "BLOCK", "SCAN", "DATA",
                             "CALL", "FIDOAREA", "SELECT", "EXEC"}),
            10u);
  EXPECT_FALSE(top.Contains(kRootBlockCode));
  EXPECT_FALSE(nested.Contains(kRootBlockCode));
}

TEST(AllowedCodes, ReferenceLists) {
  const CodeSet& group = GroupCodes();
  // Size 4 together with four different members found means the set holds exactly these.
  EXPECT_EQ(group.size(), 4u);
  EXPECT_EQ(CountOf(group, {"DATA", "REFERDATA", "ANDGROUP", "ORGROUP"}), 4u);

  const CodeSet& parameters = BlockParameterCodes();
  // Here the members are only samples, 8 of 39; the size catches a code added or dropped
  // elsewhere.
  EXPECT_EQ(parameters.size(), 39u);
  EXPECT_EQ(CountOf(parameters, {"AREA", "REFERDATA", "ANDGROUP", "ORGROUP", "ADDRESS", "FILEAREAS",
                                 "RENAME", "NODELIST4D"}),
            8u);
  EXPECT_EQ(CountOf(parameters, {"ADDRESSPACKER", "MACRO", "FIDOAREA", "DATA", "2D"}), 0u);

  const CodeSet& arguments = ArgumentCodes();
  EXPECT_EQ(arguments.size(), 44u);
  EXPECT_EQ(CountOf(arguments, {"FIDOAREA", "PKTAREA", "TEXTAREA", "BINKAREA", "MKAREA", "AREA",
                                "REFERDATA", "ADDRESS"}),
            8u);
  EXPECT_EQ(CountOf(arguments, {"ADDRESSPACKER", "MACRO", "DATA", "BLOCK"}), 0u);

  const CodeSet& lists = DataListCodes();
  EXPECT_EQ(lists.size(), 40u);
  EXPECT_EQ(CountOf(lists, {"DATA", "REFERDATA", "ANDGROUP", "ORGROUP", "ADDRESSPACKER", "MACRO",
                            "VERSION7"}),
            7u);
  EXPECT_EQ(CountOf(lists, {"FILEAREAS", "AREA", "FIDOAREA"}), 0u);

  EXPECT_EQ(ScanAreaCodes().size(), 5u);
  EXPECT_EQ(CountOf(ScanAreaCodes(), {"FIDOAREA", "PKTAREA", "BINKAREA", "MKAREA", "AREA"}), 5u);
  // TEXTAREA is in the area set but not in the scan set.
  EXPECT_FALSE(ScanAreaCodes().Contains(FindKeyword("TEXTAREA")->code));
  EXPECT_EQ(AreaCodes().size(), 6u);
  EXPECT_TRUE(AreaCodes().Contains(FindKeyword("TEXTAREA")->code));
}

}  // namespace
}  // namespace pelmar
