// What a message-base area does with a base, the same for every format:
// the walk a scan sees, nested scans, writing into the base being scanned,
// kludges that come in pieces, and the errors it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/areas/msgbase_fixture.h"
#include "tests/support/in_process.h"

namespace pelmar::testing {
namespace {

class SessionTest : public BaseTest, public ::testing::WithParamInterface<char> {
 protected:
  std::unique_ptr<BaseSession> Base() { return Session(GetParam(), "bases/b", "AREA"); }
};

// A scan sees the messages the base held when it began: new ones written
// into the same base during the walk are above its bound.
TEST_P(SessionTest, AScanDoesNotSeeWhatItWrites) {
  auto s = Base();
  for (const char* subject : {"a", "b", "c"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  ASSERT_TRUE(s->BeginScan());
  std::vector<int> seen;
  for (bool more = s->FirstMessage(); more; more = s->NextMessage()) {
    seen.push_back(s->current_number());
    ASSERT_TRUE(Write(*s, *Netmail("copy")));
    EXPECT_GE(s->open_count(), 1);
  }
  s->EndScan();
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->open_count(), 0);
  std::vector<int> all;
  Scan(*s, &all);
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A scan of the same base inside a scan of it: the outer walk goes on at its
// message, with its own bound, once the inner one ends.
TEST_P(SessionTest, NestedScansResumeTheOuterWalk) {
  auto s = Base();
  for (const char* subject : {"a", "b", "c"}) ASSERT_TRUE(Write(*s, *Netmail(subject)));
  ASSERT_TRUE(s->BeginScan());
  std::vector<int> outer;
  for (bool more = s->FirstMessage(); more; more = s->NextMessage()) {
    outer.push_back(s->current_number());
    if (s->current_number() == 2) {
      ASSERT_TRUE(Write(*s, *Netmail("d")));
      std::vector<int> inner;
      Scan(*s, &inner);
      EXPECT_EQ(inner, (std::vector<int>{1, 2, 3, 4}));
      EXPECT_EQ(s->current_number(), 2);
    }
  }
  s->EndScan();
  EXPECT_EQ(outer, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s->open_count(), 0);
}

// A kludge longer than a line reaches the base whole, and the text between
// other lines keeps its bytes.
TEST_P(SessionTest, KludgesInPiecesStayOneKludge) {
  auto s = Base();
  auto m = Netmail("pieces", "before\r");
  const std::string long_kludge = "\x01X-LONG: " + std::string(600, 'k') + "\r";
  m->AppendLine(long_kludge.substr(0, 254));
  m->AppendLine(long_kludge.substr(254, 254));
  m->AppendLine(long_kludge.substr(508));
  m->AppendLine("after\r");
  ASSERT_TRUE(Write(*s, *m));
  auto read = Scan(*s);
  ASSERT_EQ(read.size(), 1u);
  const std::string lines = Lines(*read[0]);
  EXPECT_TRUE(Contains(lines, long_kludge));
  EXPECT_TRUE(Contains(lines, "before\r"));
  EXPECT_TRUE(Contains(lines, "after\r"));
}

// A base that cannot be made: error 377 with the code, the step and the
// area, and nothing left open.
TEST_P(SessionTest, ABaseThatCannotBeCreatedIsReported) {
  dir_.Write("file", "x");
  auto s = Session(GetParam(), "file/b", "BROKEN");
  EXPECT_FALSE(Write(*s, *Netmail("a")));
  EXPECT_TRUE(Contains(Log(), "Error in MKAREA API : "));
  EXPECT_TRUE(Contains(Log(), " in Create Msgbase : BROKEN"));
  EXPECT_EQ(s->open_count(), 0);
  EXPECT_FALSE(s->is_open());
  EXPECT_TRUE(services_.run_failed());
}

// An empty base (just created) gives no message and is closed again.
TEST_P(SessionTest, AnEmptyBaseHasNoFirstMessage) {
  auto s = Base();
  ASSERT_TRUE(s->BeginScan());
  EXPECT_FALSE(s->FirstMessage());
  s->EndScan();
  EXPECT_EQ(s->open_count(), 0);
  EXPECT_FALSE(s->is_open());
}

INSTANTIATE_TEST_SUITE_P(Formats, SessionTest, ::testing::Values('J', 'S', 'H', 'E'),
                         [](const ::testing::TestParamInfo<char>& p) {
                           return std::string(p.param == 'J'   ? "Jam"
                                              : p.param == 'S' ? "Squish"
                                              : p.param == 'H' ? "Hudson"
                                                               : "Ezycom");
                         });

}  // namespace
}  // namespace pelmar::testing
