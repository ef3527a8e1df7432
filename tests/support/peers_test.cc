// A missing peer skips an interop test on a developer's machine and fails it
// in CI, so CI can never pass by skipping.
#include "tests/support/peers.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace pelmar::testing {
namespace {

void RequireMissingPeer() { PELMAR_REQUIRE_PEER("pelmar-no-such-peer"); }

// Sets PELMAR_CI for one scope and puts the old value back.
class CiVariable {
 public:
  explicit CiVariable(const char* value) {
    if (const char* old = getenv("PELMAR_CI")) old_ = old;
    if (value != nullptr) {
      setenv("PELMAR_CI", value, 1);
    } else {
      unsetenv("PELMAR_CI");
    }
  }
  ~CiVariable() {
    if (old_) {
      setenv("PELMAR_CI", old_->c_str(), 1);
    } else {
      unsetenv("PELMAR_CI");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(PeerRequirement, SkipsOutsideCiAndFailsInCi) {
  struct Case {
    const char* ci;
    ::testing::TestPartResult::Type want;
  };
  for (Case c : {Case{nullptr, ::testing::TestPartResult::kSkip},
                 Case{"0", ::testing::TestPartResult::kSkip},
                 Case{"1", ::testing::TestPartResult::kFatalFailure}}) {
    CiVariable ci(c.ci);
    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      RequireMissingPeer();
    }
    ASSERT_EQ(results.size(), 1) << (c.ci ? c.ci : "unset");
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.want) << (c.ci ? c.ci : "unset");
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find("pelmar-no-such-peer"),
              std::string::npos);
  }
}

TEST(PeerRequirement, InstalledProgramPasses) {
  EXPECT_EQ(PeerMissing("sh"), "");
  EXPECT_NE(PeerMissing("pelmar-no-such-peer"), "");
}

}  // namespace
}  // namespace pelmar::testing
