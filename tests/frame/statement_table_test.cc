#include "frame/statement_table.h"

#include <gtest/gtest.h>

#include <set>

#include "config/keywords.h"

namespace pelmar {
namespace {

// Every row names a statement of the keyword table, once, in table order, so
// the constructors cannot drift from the codes stored in compiled files.
TEST(StatementTable, RowsFollowTheKeywordTable) {
  auto table = KeywordTable();
  size_t at = 0;
  std::set<std::uint16_t> seen;
  for (const StatementRow& row : StatementRows()) {
    ASSERT_TRUE(row.construct != nullptr || row.construct_inline != nullptr) << row.code;
    EXPECT_TRUE(seen.insert(row.code).second) << "twice: " << row.code;
    while (at < table.size() && table[at].code != row.code) ++at;
    ASSERT_LT(at, table.size()) << "code " << row.code << " out of table order or unknown";
    // Parameter words (the data-list kinds) are built only as inline data.
    if (table[at].kind == StatementKind::kParameter) {
      EXPECT_EQ(row.construct, nullptr) << KeywordOf(row.code);
    }
  }
  EXPECT_NE(AllStatements().Get(kCodeBlock), nullptr);  // BLOCK, also the root block's
}

}  // namespace
}  // namespace pelmar
