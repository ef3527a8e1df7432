// The nodelist line rules: keywords and numbers, Boss lines, and the
// splitting of a file into lines with their offsets, whatever pieces the
// bytes arrive in.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "nodelist/line_reader.h"
#include "nodelist/nodelist_line.h"

namespace pelmar {
namespace {

struct LineCase {
  const char* line;
  LineKind kind;
  bool has_number;
  std::uint16_t number;
};

constexpr LineCase kLines[] = {
    {"Zone,2,Europe,x", LineKind::kZone, true, 2},
    {"REGION,24,Germany", LineKind::kRegion, true, 24},  // any letter case
    {"host,240,Net", LineKind::kHost, true, 240},
    {"Hub,100,x", LineKind::kHub, true, 100},
    {",12,Some_BBS", LineKind::kNode, true, 12},
    {"Pvt,15,x", LineKind::kNode, true, 15},
    {"Down,16", LineKind::kNode, true, 16},
    {"Hold,017,x", LineKind::kNode, true, 17},  // leading zeros
    {"Point,5,x", LineKind::kPoint, true, 5},
    {"Boss,2:240/12", LineKind::kBoss, true, 2},
    {";A comment,1,2", LineKind::kComment, false, 0},
    {"", LineKind::kOther, false, 0},
    {"\x1A", LineKind::kOther, false, 0},
    {"Hosted,240,x", LineKind::kOther, true, 240},  // the whole first field is the keyword
    {"Host", LineKind::kOther, false, 0},           // no comma: no field
    {"Host,,x", LineKind::kHost, false, 0},
    {"Host,65535,x", LineKind::kHost, true, 65535},
    {"Host,65536,x", LineKind::kHost, false, 0},  // does not fit
    {",x12", LineKind::kNode, false, 0},
};

TEST(NodelistLine, KeywordsAndNumbers) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(c.line);
    NodelistLine l = ClassifyLine(c.line);
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.has_number, c.has_number);
    if (c.has_number) {
      EXPECT_EQ(l.number, c.number);
    }
  }
}

TEST(NodelistLine, BossLines) {
  FidoAddress a;
  ASSERT_TRUE(ParseBossLine("Boss,2:240/12", 7, &a));
  EXPECT_EQ(a, (FidoAddress{2, 240, 12, 0}));
  ASSERT_TRUE(ParseBossLine("boss,240/12,rest", 7, &a)) << "no zone: the current one";
  EXPECT_EQ(a, (FidoAddress{7, 240, 12, 0}));
  for (const char* bad : {"Boss,2:240", "Boss,", "Boss,2:240/x", "Boss,2:240/12.5", "Hub,2:240/1",
                          "Boss,2:240/99999"})
    EXPECT_FALSE(ParseBossLine(bad, 2, &a)) << bad;
}

struct Split {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> starts;
  bool operator==(const Split&) const = default;
};

Split SplitInPieces(const std::string& bytes, size_t piece, std::uint64_t offset = 0) {
  LineSplitter s;
  s.Reset(offset);
  Split out;
  std::string line;
  std::uint64_t start = 0;
  size_t at = 0;
  for (;;) {
    while (s.Next(&line, &start)) {
      out.lines.push_back(line);
      out.starts.push_back(start);
    }
    if (s.ended()) return out;
    size_t n = std::min(piece, bytes.size() - at);
    s.Feed(std::string_view(bytes).substr(at, n), at + n == bytes.size());
    at += n;
  }
}

TEST(LineSplitter, LineEndsAndOffsets) {
  Split s = SplitInPieces("a\r\nbc\nd\re\r\r\nf\x1Ag\r\n\x1Ahidden\r\n", 1000, 100);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"a", "bc", "d", "e", "", "f\x1Ag"}));
  EXPECT_EQ(s.starts, (std::vector<std::uint64_t>{100, 103, 106, 108, 110, 112}));
  s = SplitInPieces("last line without end", 7);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"last line without end"}));
  EXPECT_TRUE(SplitInPieces("", 7).lines.empty());
}

// An overlong line keeps its start and never becomes extra lines: a
// "Host" further on in it must not turn into a net of its own.
TEST(LineSplitter, OverlongLineIsCutNotSplit) {
  std::string longline(5000, 'x');
  longline.replace(3000, 8, "\x1AHost,1");
  std::string bytes = ",1," + longline + "\r\nHost,2,y\r\n";
  for (size_t piece : {size_t{1}, size_t{100}, size_t{2048}, size_t{100000}}) {
    Split s = SplitInPieces(bytes, piece);
    ASSERT_EQ(s.lines.size(), 2u) << piece;
    EXPECT_EQ(s.lines[0].size(), LineSplitter::kMaxLineLength);
    EXPECT_EQ(s.lines[1], "Host,2,y");
    EXPECT_EQ(s.starts[1], bytes.size() - 10);
  }
}

// The pieces the bytes come in never change the lines or their offsets.
TEST(LineSplitter, PiecesDoNotMatter) {
  std::mt19937 random(7);
  const std::string alphabet = "ab,\r\n\x1A;";
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    int length = std::uniform_int_distribution<int>(0, 80)(random);
    for (int i = 0; i < length; ++i)
      bytes += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
    Split whole = SplitInPieces(bytes, bytes.size() + 1);
    for (size_t piece = 1; piece < 5; ++piece)
      ASSERT_EQ(SplitInPieces(bytes, piece), whole) << "piece " << piece;
  }
}

}  // namespace
}  // namespace pelmar
