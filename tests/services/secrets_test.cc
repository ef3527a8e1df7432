// Secrets: what Mask hides, and that the log and the error reports show
// every text through it.
#include "services/secrets.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/services/services_fixture.h"

namespace pelmar::testing {
namespace {

TEST(Secrets, MaskHidesEveryOccurrenceIgnoringCase) {
  Secrets s;
  EXPECT_EQ(s.Mask("nothing to hide"), "nothing to hide");
  s.Add("  Sesam ");
  s.Add("");
  s.Add("Sesame");
  s.Add("ab");
  struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"open SESAM now", "open ******** now"},
      {"sesamesesam", "****************"},  // the longer secret as a whole
      {"ab", "********"},
      {"ab,cd (ab)", "********,cd (********)"},
      {"about tab AB1", "about tab AB1"},  // a short secret only as a word
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Mask(c.text), c.shown) << c.text;
}

using SecretsInServices = ServicesTest;

TEST_F(SecretsInServices, LogLinesAndErrorReportsAreMasked) {
  ASSERT_TRUE(log().OpenLog(P("pelmar.log"), BeginText(), "", false));
  services().secrets().Add("Hush");
  services().WriteLog("   subject HUSH -L", 'M');
  log().SetContextLine("1 hush (2:240/5) To x (2:240/12)");
  services().ShowError(kDataNotDefined, "hush");
  std::string text = dir_.Read("pelmar.log");
  EXPECT_EQ(text.find("ush"), std::string::npos) << text;
  EXPECT_EQ(Occurrences(text, "********"), 3) << text;
  EXPECT_EQ(console().find("ush"), std::string::npos) << console();
  EXPECT_NE(console().find("Data Not Defined : ********"), std::string::npos) << console();
}

}  // namespace
}  // namespace pelmar::testing
