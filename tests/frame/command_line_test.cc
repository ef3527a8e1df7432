#include "frame/command_line.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

TEST(CommandLine, OptionsInEitherCaseAndPrefix) {
  CommandLine l = ParseCommandLine({"/x", "-f", "/D", "-p", "/n", "/Cother.cfg"});
  EXPECT_TRUE(l.options.no_timestamp_check);
  EXPECT_TRUE(l.options.force_compile);
  EXPECT_TRUE(l.options.debug_run);
  EXPECT_TRUE(l.options.create_paths);
  EXPECT_TRUE(l.options.force_nodelist_compile);
  EXPECT_EQ(l.options.configuration_name, "other.cfg");
  EXPECT_FALSE(l.help);
  EXPECT_TRUE(l.invocations.empty());
}

TEST(CommandLine, EmptyConfigurationNameAndHelp) {
  EXPECT_EQ(ParseCommandLine({"/C"}).options.configuration_name, "");
  EXPECT_TRUE(ParseCommandLine({"-Q"}).help);
  EXPECT_TRUE(ParseCommandLine({"/?"}).help);
  EXPECT_TRUE(ParseCommandLine({"/h"}).help);
  EXPECT_TRUE(ParseCommandLine({"/"}).help);
}

TEST(CommandLine, SwapAndSharingMessagesInArgumentOrder) {
  CommandLine l = ParseCommandLine({"/AXE", "/s"});
  ASSERT_EQ(l.messages.size(), 3u);
  EXPECT_EQ(l.messages[0], "Swapping to XMS enabled for spawn");
  EXPECT_EQ(l.messages[1], "Swapping to Ems enabled for spawn");
  EXPECT_EQ(l.messages[2], "Shareing Enabled ");
  EXPECT_FALSE(l.help);
  EXPECT_TRUE(l.options.sharing);

  CommandLine z = ParseCommandLine({"/az"});
  ASSERT_EQ(z.messages.size(), 1u);
  EXPECT_EQ(z.messages[0], "Swapping Mode z unknown");
  EXPECT_TRUE(z.help);
}

TEST(CommandLine, Invocations) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> invocations;
  };
  const Case cases[] = {
      {{"NIGHTLY", "/D", "POLL"}, {"NIGHTLY", "POLL"}},
      {{"\"ROUTE", "2:240/1", "@ADDRESS", "1:*\"", "X"}, {"ROUTE 2:240/1 @ADDRESS 1:*", "X"}},
      {{"\"ALONE\""}, {"ALONE"}},
      // Never closed: swallows the rest, options included.
      {{"\"OPEN", "/D", "more"}, {"OPEN /D more"}},
      {{"NIGHTLY", "NIGHTLY"}, {"NIGHTLY", "NIGHTLY"}},
  };
  for (const auto& c : cases) {
    CommandLine l = ParseCommandLine(c.args);
    EXPECT_EQ(l.invocations, c.invocations) << c.args[0];
  }
  EXPECT_FALSE(ParseCommandLine({"\"OPEN", "/D"}).options.debug_run);
}

}  // namespace
}  // namespace pelmar
