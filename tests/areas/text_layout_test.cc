// The line layout of text areas: every line ends with CR LF in the file, a
// CR LF text is not doubled, and with a width lines break at blanks (cut
// hard where there is none).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/text_area.h"

namespace pelmar {
namespace {

std::string Layout(int width, const std::vector<std::string>& lines) {
  TextLayout layout(width);
  std::string out;
  for (const std::string& line : lines) layout.Put(line, &out);
  return out;
}

struct LayoutCase {
  int width;
  std::vector<std::string> lines;
  std::string file;
};

TEST(TextLayout, Cases) {
  const LayoutCase cases[] = {
      // A CR ends every line; the file gets CR LF.
      {0, {"Hello\r", "World\r"}, "Hello\r\nWorld\r\n"},
      // CR LF texts: the reader gives "x\r" and "\n"; the LF is not doubled.
      {0, {"one\r", "\n", "two\r", "\n"}, "one\r\ntwo\r\n"},
      // A lone LF line after a line without CR stays.
      {0, {"soft\x8d", "\n"}, "soft\x8d\n"},
      // 50 characters of words at width 20: broken at blanks into three lines.
      {20,
       {"The quick brown fox jumps over the lazy dog again!\r"},
       "The quick brown fox\r\njumps over the lazy\r\ndog again!\r\n"},
      // No blank to break at: cut hard at the width.
      {10, {"abcdefghijklmnopqrstuvwxyz\r"}, "abcdefghij\r\nklmnopqrst\r\nuvwxyz\r\n"},
      // A line that fits with its CR is not touched; one exactly at the width
      // breaks at its own CR, which gives the same file.
      {5, {"abcd\r", "abcde\r"}, "abcd\r\nabcde\r\n"},
      // The column carries over a line without line end.
      {10, {"abcdef", "ghij kl\r"}, "abcdefghij\r\nkl\r\n"},
  };
  for (const LayoutCase& c : cases) {
    std::string joined;
    for (const std::string& l : c.lines) joined += l + "|";
    EXPECT_EQ(Layout(c.width, c.lines), c.file) << "width " << c.width << ": " << joined;
  }
}

}  // namespace
}  // namespace pelmar
