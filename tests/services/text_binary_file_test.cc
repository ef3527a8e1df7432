// The buffered text file's line input (the configuration reader's rules),
// suspend and resume by offset, buffered output, and the buffered binary
// file against a plain model of its bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "services/binary_file.h"
#include "services/text_file.h"
#include "tests/services/services_fixture.h"
#include "tests/support/foreign_lock.h"

namespace pelmar::testing {
namespace {

class TextFileTest : public ServicesTest {
 protected:
  std::vector<std::string> Lines(const std::string& bytes) {
    dir_.Write("in.txt", bytes);
    TextFile f(services());
    EXPECT_TRUE(f.Open(P("in.txt"), OpenMode::kReadShared));
    std::vector<std::string> lines;
    std::string line;
    while (f.ReadLine(&line)) lines.push_back(line);
    EXPECT_FALSE(f.ReadLine(&line));  // stays at the end
    return lines;
  }
};

TEST_F(TextFileTest, LineInputRules) {
  using V = std::vector<std::string>;
  const std::string x254(254, 'x');
  struct Case {
    std::string bytes;
    V lines;
  };
  const Case kCases[] = {
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\nb", V{"a", "b"}},                // the end of the file ends the last line
      {"a\n\n\nb\n", V{"a", "", "", "b"}},  // Unix blank lines are lines
      {"a\r\n\r\nb", V{"a", "", "b"}},      // CR LF is one line end
      {"a\r\rb", V{"a", "", "b"}},          // a carriage return always ends a line
      {"\x8d"
       "a\x8a"
       "b\r\n",
       V{"ab"}},  // soft CR and LF are dropped
      {std::string("a\0b\r\n", 5), V{"a", "b"}},
      {std::string("a\r\n\0b\r\n", 7), V{"a"}},  // a 0 opening a line ends the file
      {std::string("\n\0b", 3), V{""}},
      {"", V{}},
      {"a\x1a\tb", V{"a\x1a\tb"}},
      {x254 + "yz\r\n", V{x254, "yz"}},  // what is beyond 254 is the next line
      {x254 + "\r\nc", V{x254, "c"}},    // a full line still ends at its CR
      {std::string(600, 'q'),
       V{std::string(254, 'q'), std::string(254, 'q'), std::string(92, 'q')}},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Lines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
}

TEST_F(TextFileTest, ReopeningAtTheOffsetGoesOnWithTheNextLine) {
  // Enough lines to cross the read buffer several times.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 6000; ++i) {
    expected.push_back("line " + std::to_string(i) + std::string(static_cast<size_t>(i % 17), '.'));
    bytes += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
  }
  dir_.Write("cfg.txt", bytes);
  std::vector<std::string> got;
  std::uint64_t offset = 0;
  std::string line;
  for (int round = 0; round < 100 && got.size() < expected.size(); ++round) {
    TextFile f(services());
    ASSERT_TRUE(f.Open(P("cfg.txt"), OpenMode::kReadShared, offset));
    for (int k = 0; k < 37 + round * 11 && f.ReadLine(&line); ++k) got.push_back(line);
    offset = f.Offset();
    EXPECT_TRUE(f.Close());
  }
  EXPECT_EQ(got, expected);
}

TEST_F(TextFileTest, OutputIsBufferedAndAFailedWriteIsReportedOnce) {
  {
    TextFile f(services());
    ASSERT_TRUE(f.Create(P("out.txt"), OpenMode::kWriteExclusive));
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
      ASSERT_TRUE(f.WriteLine("line " + std::to_string(i)));
      expected += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_LT(env_.calls(EnvOp::kWrite), 10);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(dir_.Read("out.txt"), expected);
  }
  TextFile f(services());
  ASSERT_TRUE(f.Create(P("full.txt"), OpenMode::kWriteExclusive));
  env_.SetDiskFull(true);
  bool all_written = true;
  for (int i = 0; i < 5000; ++i) all_written = f.WriteLine(std::string(40, 'z')) && all_written;
  EXPECT_FALSE(all_written);
  EXPECT_FALSE(f.Close());
  EXPECT_EQ(console(), "\nInsufficient Disk Space : " + P("full.txt") + "\n");
}

TEST_F(TextFileTest, MissingFileIsReported) {
  TextFile f(services());
  EXPECT_FALSE(f.Open(P("none.cfg"), OpenMode::kReadShared));
  EXPECT_FALSE(f.is_open());
  std::string line;
  EXPECT_FALSE(f.ReadLine(&line));
  EXPECT_EQ(console(), "\nFile not Found : " + P("none.cfg") + "\n");
}

// Random reads, writes and seeks with a small buffer, checked against a
// string holding what the file should hold.
TEST_F(ServicesTest, BinaryFileMatchesAPlainModel) {
  std::mt19937 random(7);
  for (size_t buffer : {size_t{1}, size_t{16}, size_t{4096}}) {
    BinaryFile f(services(), buffer);
    ASSERT_TRUE(f.Create(P("base.dat"), OpenMode::kUpdateExclusive));
    std::string model;
    std::uint64_t pos = 0;
    for (int step = 0; step < 3000; ++step) {
      int what = static_cast<int>(random() % 10);
      if (what < 4) {
        size_t n = random() % 64 + (random() % 20 == 0 ? 9000 : 0);
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        ASSERT_TRUE(f.Write(bytes));
        if (model.size() < pos + n) model.resize(pos + n, '\0');
        model.replace(pos, n, bytes);
        pos += n;
      } else if (what < 8) {
        size_t n = random() % 80 + (random() % 20 == 0 ? 9000 : 0);
        std::string got(n, '\0');
        size_t have = 0;
        ASSERT_TRUE(f.Read(got.data(), n, &have));
        size_t expect = pos >= model.size() ? 0 : std::min(n, model.size() - pos);
        ASSERT_EQ(have, expect) << "step " << step;
        ASSERT_EQ(got.substr(0, have), model.substr(pos, have)) << "step " << step;
        pos += have;
      } else {
        pos = model.empty() ? 0 : random() % (model.size() + 1);
        f.Seek(pos);
      }
      ASSERT_EQ(f.Position(), pos);
    }
    std::uint64_t size = 0;
    ASSERT_TRUE(f.Size(&size));
    EXPECT_EQ(size, model.size());
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(dir_.Read("base.dat"), model) << "buffer " << buffer;
  }
}

TEST_F(ServicesTest, BinaryFileReportsFailuresWithItsName) {
  BinaryFile f(services());
  std::string temp;
  ASSERT_TRUE(f.CreateTemp(dir_.path(), OpenMode::kWriteExclusive, &temp));
  EXPECT_EQ(temp, "plmktmp.0");
  EXPECT_EQ(f.name(), P("plmktmp.0"));
  ASSERT_TRUE(f.Write("packet header"));
  env_.SetDiskFull(true);
  EXPECT_FALSE(f.Close());  // the buffered bytes could not be written
  EXPECT_EQ(console(), "\nInsufficient Disk Space : " + P("plmktmp.0") + "\n");
  env_.SetDiskFull(false);

  dir_.Write("short.dat", "abc");
  ASSERT_TRUE(f.Open(P("short.dat"), OpenMode::kReadShared));
  char record[8];
  size_t got = 0;
  EXPECT_FALSE(f.ReadExact(record, sizeof(record), &got));  // short, not reported
  EXPECT_EQ(got, 3u);
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(Occurrences(console(), "\n"), 2);
}

TEST_F(ServicesTest, BinaryFileRangeLocksMeetOtherProcesses) {
  dir_.Write("msginfo.bbs", std::string(500, '\0'));
  auto theirs = ForeignLock::Range(P("msginfo.bbs"), 407, 1);
  ASSERT_TRUE(theirs);
  BinaryFile f(services());
  ASSERT_TRUE(f.Open(P("msginfo.bbs"), OpenMode::kUpdateShared));
  EXPECT_EQ(f.LockRange(407, 1).code, kErrLockViolation);
  EXPECT_TRUE(f.LockRange(0, 1).ok());
  theirs->Release();
  EXPECT_TRUE(f.LockRange(407, 1).ok());
  EXPECT_TRUE(f.Close());
}

}  // namespace
}  // namespace pelmar::testing
