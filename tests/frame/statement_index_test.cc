// docs/statements.md lists every keyword of the language once, marks as
// coming exactly those the program cannot build yet, and links only to
// pages and headings that exist: a statement that lands without its row
// changing, or a page renamed under a link, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "config/keywords.h"
#include "config/statement_codes.h"
#include "frame/statement_table.h"

namespace pelmar {
namespace {

std::string ReadDoc(const std::string& name) {
  std::ifstream in(std::string(PELMAR_SOURCE_DIR) + "/docs/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The anchors of a page's headings, as the usual Markdown renderers make
// them: lower case, blanks to "-", other punctuation dropped.
std::set<std::string> Anchors(const std::string& page) {
  std::set<std::string> anchors;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("#")) continue;
    size_t text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    std::string anchor;
    for (char c : line.substr(text + 1)) {
      if (c == ' ') {
        anchor += '-';
      } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
        anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    anchors.insert(anchor);
  }
  return anchors;
}

// What the program builds without a row of its own: block parameters of
// kind AREA are made by BLOCK.
bool BuiltByAnotherStatement(std::uint16_t code) { return code == kCodeArea; }

TEST(StatementIndex, ListsEveryStatementOnceAndMarksWhatIsComing) {
  const std::string index = ReadDoc("statements.md");
  ASSERT_FALSE(index.empty());
  std::set<std::uint16_t> built;
  for (const StatementRow& row : StatementRows()) built.insert(row.code);

  // | [`KEYWORD`](page.md#anchor) | text |   or   | `KEYWORD` | text *(coming)* |
  const std::regex row_form(
      R"(^\| (\[)?`([A-Z0-9]+)`(\]\(([a-z-]+\.md)(#[a-z0-9-]+)?\))? \| (.*) \|$)");
  std::map<std::string, int> rows;
  std::istringstream lines(index);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row_form)) continue;
    const std::string keyword = m[2];
    ++rows[keyword];
    const Keyword* k = FindKeyword(keyword);
    ASSERT_NE(k, nullptr) << keyword << " is no keyword";
    const bool coming = m[6].str().ends_with("*(coming)*");
    const bool available = built.count(k->code) != 0 || BuiltByAnotherStatement(k->code);
    EXPECT_EQ(coming, !available) << keyword << (available ? " has landed" : " is not built yet");
    EXPECT_EQ(m[1].matched, !coming) << keyword << ": a link when it has landed, none before";
    if (m[4].matched) {
      const std::string page = ReadDoc(m[4]);
      EXPECT_FALSE(page.empty()) << keyword << ": no page " << m[4];
      if (m[5].matched) {
        EXPECT_EQ(Anchors(page).count(m[5].str().substr(1)), 1u)
            << keyword << ": no heading " << m[5] << " in " << m[4];
      }
    }
  }
  for (const Keyword& k : KeywordTable())
    EXPECT_EQ(rows[std::string(k.keyword)], 1) << k.keyword << " rows in docs/statements.md";
  EXPECT_EQ(rows.size(), KeywordTable().size());
}

}  // namespace
}  // namespace pelmar
