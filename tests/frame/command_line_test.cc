/*
 * Checks how ParseCommandLine turns a list of arguments into options, messages, help requests and
 * block invocations. Each test passes its own list and inspects the returned CommandLine, so the
 * tests share no state. Arguments are taken in order, and what an argument means can depend on
 * those before it: an open quote or a double dash turns later options into plain text, and
 * --config takes the argument that follows. Input that is not understood does not throw but sets
 * the help flag and leaves an error message.
 */
#include "frame/command_line.h"

#include <gtest/gtest.h>

namespace pelmar {
namespace {

// Slash and dash introduce the same letters, and either letter case will do. The value of /C is
// attached to the letter: /Cother.cfg names other.cfg, and the argument leaves no invocation
// behind.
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
  // Nothing attached to /C gives an empty name, which is accepted and not treated as a missing
  // value.
  EXPECT_EQ(ParseCommandLine({"/C"}).options.configuration_name, "");
  EXPECT_TRUE(ParseCommandLine({"-Q"}).help);
  EXPECT_TRUE(ParseCommandLine({"/?"}).help);
  EXPECT_TRUE(ParseCommandLine({"/h"}).help);
  // A prefix with no letter after it asks for the help as well.
  EXPECT_TRUE(ParseCommandLine({"/"}).help);
}

// Each letter after /A is handled by itself and in order, so /AXE gives the XMS message, then the
// Ems one, and /s adds the third.
TEST(CommandLine, SwapAndSharingMessagesInArgumentOrder) {
  CommandLine l = ParseCommandLine({"/AXE", "/s"});
  ASSERT_EQ(l.messages.size(), 3u);
  EXPECT_EQ(l.messages[0].text, "Swapping to XMS enabled for spawn");
  EXPECT_EQ(l.messages[1].text, "Swapping to Ems enabled for spawn");
  EXPECT_EQ(l.messages[2].text, "Shareing Enabled ");
  for (const auto& m : l.messages) EXPECT_FALSE(m.error) << m.text;
  EXPECT_FALSE(l.help);
  EXPECT_TRUE(l.options.sharing);

  // An unknown mode letter is quoted as typed, marked as an error, and asks for the help.
  CommandLine z = ParseCommandLine({"/az"});
  ASSERT_EQ(z.messages.size(), 1u);
  EXPECT_EQ(z.messages[0].text, "Swapping Mode z unknown");
  EXPECT_TRUE(z.messages[0].error);
  EXPECT_TRUE(z.help);
}

TEST(CommandLine, LongOptions) {
  CommandLine l =
      ParseCommandLine({"--debug-run", "--force-compile", "--nodelist-compile", "--create-paths",
                        "--no-timestamp-check", "--sharing", "--quiet", "--config", "my.cfg"});
  EXPECT_TRUE(l.options.debug_run);
  EXPECT_TRUE(l.options.force_compile);
  EXPECT_TRUE(l.options.force_nodelist_compile);
  EXPECT_TRUE(l.options.create_paths);
  EXPECT_TRUE(l.options.no_timestamp_check);
  EXPECT_TRUE(l.options.sharing);
  EXPECT_TRUE(l.quiet);
  EXPECT_EQ(l.options.configuration_name, "my.cfg");
  EXPECT_TRUE(l.invocations.empty()) << "the file name is the option's, not a block";
  EXPECT_FALSE(l.help);

  // The attached form takes everything after the equals sign, and an empty value is accepted just
  // as with /C.
  EXPECT_EQ(ParseCommandLine({"--config=/etc/fido/pelmar.cfg"}).options.configuration_name,
            "/etc/fido/pelmar.cfg");
  EXPECT_EQ(ParseCommandLine({"--config="}).options.configuration_name, "");
  EXPECT_TRUE(ParseCommandLine({"--help"}).gnu_help);
  // The long option sets gnu_help only; the DOS help has its own flag, so the two can be told
  // apart.
  EXPECT_FALSE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
}

// --dry-run is no DOS letter's: /D keeps its meaning (and --debug-run is
// its long form); the dry run and the explanation take optional values.
TEST(CommandLine, DryRunAndExplain) {
  CommandLine plain = ParseCommandLine({"--dry-run"});
  EXPECT_TRUE(plain.dry_run);
  EXPECT_FALSE(plain.options.debug_run);
  EXPECT_EQ(plain.dry_run_log, "");
  EXPECT_EQ(plain.explain, ExplainMode::kOff);
  CommandLine to_file = ParseCommandLine({"--dry-run=/tmp/run.log", "--explain=json"});
  EXPECT_TRUE(to_file.dry_run);
  EXPECT_EQ(to_file.dry_run_log, "/tmp/run.log");
  EXPECT_EQ(to_file.explain, ExplainMode::kJson);
  // The explanation does not switch on the dry run; the two are independent.
  CommandLine explain = ParseCommandLine({"--explain", "/D"});
  EXPECT_FALSE(explain.dry_run);
  EXPECT_EQ(explain.explain, ExplainMode::kText);
  EXPECT_TRUE(explain.options.debug_run);
  EXPECT_FALSE(explain.help);
  // Unlike --config=, an equals sign with nothing after it is an error for --dry-run. To leave the
  // log out, the option is written without the sign.
  for (const char* bad : {"--dry-run=", "--explain=xml"}) {
    CommandLine l = ParseCommandLine({bad});
    EXPECT_TRUE(l.help) << bad;
    ASSERT_EQ(l.messages.size(), 1u) << bad;
    EXPECT_TRUE(l.messages[0].error);
  }
}

// Each case must give exactly one message, marked as an error, together with the help flag. A long
// option without a value, such as --quiet, is not understood when one is attached.
TEST(CommandLine, OptionsNotUnderstoodAskForTheHelpWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "Unknown option : --frobnicate"},
      {{"--quiet=yes"}, "Unknown option : --quiet=yes"},
      {{"--conf", "x.cfg"}, "Unknown option : --conf"},  // no abbreviations
      {{"--config"}, "Option --config needs a file name"},
      {{"-z"}, "Unknown option : -z"},
      {{"-q"}, "Unknown option : -q  (quiet mode is --quiet)"},
  };
  for (const auto& c : cases) {
    CommandLine l = ParseCommandLine(c.args);
    EXPECT_TRUE(l.help) << c.args[0];
    ASSERT_EQ(l.messages.size(), 1u) << c.args[0];
    EXPECT_EQ(l.messages[0].text, c.error);
    EXPECT_TRUE(l.messages[0].error);
  }
  // Asked for, the DOS help is no error.
  EXPECT_TRUE(ParseCommandLine({"/?"}).messages.empty());
}

// Only /D, which stands before the double dash, is still an option. Quotes go on joining arguments
// after it, and a second double dash is ordinary text: the last two arguments become the single
// invocation OPEN --.
TEST(CommandLine, DoubleDashEndsTheOptions) {
  CommandLine l = ParseCommandLine({"/D", "--", "-X", "/F", "--quiet", "\"OPEN", "--\""});
  EXPECT_TRUE(l.options.debug_run);
  EXPECT_FALSE(l.options.no_timestamp_check);
  EXPECT_FALSE(l.options.force_compile);
  EXPECT_FALSE(l.quiet);
  EXPECT_EQ(l.invocations, (std::vector<std::string>{"-X", "/F", "--quiet", "OPEN --"}));
}

// An argument that begins with a quote opens an invocation, and one that ends with a quote closes
// it. The parts are joined by single blanks and the quotes dropped. Options between unquoted names
// are still taken out, and a name given twice is kept twice.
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
  // The /D swallowed by the open quote is text only and must not switch on the debug run as well.
  EXPECT_FALSE(ParseCommandLine({"\"OPEN", "/D"}).options.debug_run);
}

}  // namespace
}  // namespace pelmar
