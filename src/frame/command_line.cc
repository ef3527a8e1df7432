/*
 * Turns the program's arguments into a CommandLine and holds the texts of the help screen and the
 * version line. ParseCommandLine walks the arguments once: those with two dashes go to
 * ReadLongOption, the other options to ReadDosOption, and the rest becomes block invocations. A
 * long option with a DOS letter is handed on to ReadDosOption, so both spellings share one effect.
 * Parsing prints nothing and does not stop at an unknown option: notices and errors are queued in
 * the result, in argument order, for the caller to show.
 */
#include "frame/command_line.h"

#include <string_view>

#include "base/ascii.h"
#include "services/console.h"
#include "services/log.h"

#ifndef PELMAR_BUILD_ID
// Stands in when the build defines no id: the version line then ends in "(build unknown)".
#define PELMAR_BUILD_ID "unknown"
#endif

namespace pelmar {
namespace {

// Block invocation texts and configuration names are limited like every
// other text.
constexpr size_t kMaxText = 255;

// Leaves the error flag at its default of false and does not ask for the help screen.
void Inform(CommandLine* line, std::string text) { line->messages.push_back({std::move(text)}); }

// An option that is not understood: said on standard error, then the help.
void Refuse(CommandLine* line, std::string text) {
  // The true marks the text as an error. It is only queued, so the arguments that follow are still
  // read and a second unknown option adds its own message.
  line->messages.push_back({std::move(text), true});
  line->help = true;
}

// Only the second character selects the option, and just /C and /A look at what follows it:
// "/Debug" is the same as "/D". The first character is not checked, since the caller has already
// decided that this is an option.
void ReadDosOption(const std::string& argument, CommandLine* line) {
  // A lone "/" or "-" has no second character and is taken as a request for help.
  char letter = argument.size() > 1 ? AsciiUpper(argument[1]) : '?';
  RunOptions& o = line->options;
  switch (letter) {
    case 'C':
      // The value is joined to the letter: "/Cmy.cfg" gives "my.cfg", and the next argument is not
      // taken. "/C" alone sets an empty name, also over one given earlier.
      o.configuration_name = argument.size() > 2 ? argument.substr(2, kMaxText) : "";
      break;
    case 'D':
      o.debug_run = true;
      break;
    case 'F':
      o.force_compile = true;
      break;
    case 'N':
      o.force_nodelist_compile = true;
      break;
    case 'P':
      o.create_paths = true;
      break;
    case 'S':
      o.sharing = true;
      Inform(line, "Shareing Enabled ");
      break;
    case 'X':
      o.no_timestamp_check = true;
      break;
    case 'A':
      // Every letter after the A is a mode of its own: "/AXE" queues both notices, "/A" none. The
      // modes produce only messages; no field of the options changes.
      for (size_t i = 2; i < argument.size(); ++i) {
        char c = AsciiUpper(argument[i]);
        if (c == 'X') {
          Inform(line, "Swapping to XMS enabled for spawn");
        } else if (c == 'E') {
          Inform(line, "Swapping to Ems enabled for spawn");
        } else {
          // Quotes the letter as typed, not its upper-case form.
          Refuse(line, "Swapping Mode " + std::string(1, argument[i]) + " unknown");
        }
      }
      break;
    case '?':
    case 'H':
      line->help = true;
      break;
    default:
      // -q is the DOS form of the help screen; a sysop who typed it most
      // likely wanted the quiet mode.
      Refuse(line,
             "Unknown option : " + argument + (letter == 'Q' ? "  (quiet mode is --quiet)" : ""));
      break;
  }
}

// The long options: those of a DOS letter do what the letter does; the
// others are this platform's own.
enum class Own { kNone, kConfig, kDryRun, kExplain, kQuiet, kHelp, kVersion };

// In each row either the letter or the own action is set, not both; kNone is what sends
// ReadLongOption to the letter.
struct LongOption {
  std::string_view name;
  char letter;  // the DOS option it stands for, or 0
  Own own;
};

// Names are compared exactly, so "--Quiet" is unknown although "/d" equals "/D". A long form of an
// existing letter needs only a row here; a new Own value also needs a case in ReadLongOption.
constexpr LongOption kLongOptions[] = {
    {"config", 0, Own::kConfig},
    {"debug-run", 'D', Own::kNone},
    {"dry-run", 0, Own::kDryRun},
    {"explain", 0, Own::kExplain},
    {"force-compile", 'F', Own::kNone},
    {"nodelist-compile", 'N', Own::kNone},
    {"create-paths", 'P', Own::kNone},
    {"sharing", 'S', Own::kNone},
    {"no-timestamp-check", 'X', Own::kNone},
    {"quiet", 0, Own::kQuiet},
    {"help", 0, Own::kHelp},
    {"version", 0, Own::kVersion},
};

// "--name", "--name=value" (--config, --dry-run, --explain) or "--config"
// with its value in the next argument (`next`, taken when used).
void ReadLongOption(const std::string& argument, const std::vector<std::string>& arguments,
                    size_t* next, CommandLine* line) {
  // Relies on the caller having seen the two dashes. The views point into the argument, so they
  // last only as long as it does.
  std::string_view body = std::string_view(argument).substr(2);
  std::string_view name = body;
  // The first "=" divides name and value: "--config=a=b" is the name "config" with the value
  // "a=b".
  const size_t equals = body.find('=');
  if (equals != std::string_view::npos) name = body.substr(0, equals);
  const LongOption* found = nullptr;
  for (const LongOption& o : kLongOptions)
    if (o.name == name) found = &o;
  const bool takes_value =
      found != nullptr &&
      (found->own == Own::kConfig || found->own == Own::kDryRun || found->own == Own::kExplain);
  // A value given to an option that takes none is refused, even an empty one, as in "--quiet=".
  if (found == nullptr || (equals != std::string_view::npos && !takes_value)) {
    Refuse(line, "Unknown option : " + argument);
    return;
  }
  switch (found->own) {
    case Own::kNone:
      // "--force-compile" goes on as "/F", so whatever the letter sets or announces holds for the
      // long form as well.
      ReadDosOption(std::string("/") + found->letter, line);
      break;
    case Own::kConfig:
      if (equals != std::string_view::npos) {
        line->options.configuration_name = std::string(body.substr(equals + 1, kMaxText));
      } else if (*next < arguments.size()) {
        // The next argument is taken whatever it looks like: "--config --quiet" names a file
        // "--quiet". Moving the index on keeps the caller from reading it a second time.
        line->options.configuration_name = arguments[(*next)++].substr(0, kMaxText);
      } else {
        Refuse(line, "Option --config needs a file name");
      }
      break;
    case Own::kDryRun:
      // Set before the value is looked at. The log file must be joined with "=": in "--dry-run
      // out.log" the second word becomes a block invocation.
      line->dry_run = true;
      if (equals != std::string_view::npos) {
        line->dry_run_log = std::string(body.substr(equals + 1));
        if (line->dry_run_log.empty()) Refuse(line, "Option --dry-run= needs a file name");
      }
      break;
    case Own::kExplain:
      // Only the exact text "json" is accepted as a value; after any other, the mode stays as it
      // was.
      if (equals == std::string_view::npos) {
        line->explain = ExplainMode::kText;
      } else if (body.substr(equals + 1) == "json") {
        line->explain = ExplainMode::kJson;
      } else {
        Refuse(line, "Unknown option : " + argument + "  (--explain or --explain=json)");
      }
      break;
    case Own::kQuiet:
      line->quiet = true;
      break;
    case Own::kHelp:
      line->gnu_help = true;
      break;
    case Own::kVersion:
      line->version = true;
      break;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool options_ended = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool option =
        !options_ended && !argument.empty() && (argument[0] == '/' || argument[0] == '-');
    // Must come before the test for long options, which would look up an empty name and refuse it.
    if (option && argument == "--") {
      options_ended = true;
      continue;
    }
    if (option && argument.starts_with("--")) {
      size_t next = i + 1;
      ReadLongOption(argument, arguments, &next, &line);
      // The loop adds one itself. With "--config" at index 2 and its value at 3, next ends as 4, i
      // becomes 3 and the loop goes on at 4.
      i = next - 1;
      continue;
    }
    if (option) {
      ReadDosOption(argument, &line);
      continue;
    }
    // Without an opening quote each argument is an invocation by itself; an empty argument gives
    // an empty one.
    if (argument.empty() || argument[0] != '"') {
      line.invocations.push_back(argument.substr(0, kMaxText));
      continue;
    }
    // A quoted invocation runs up to the argument that ends with a quote, or
    // takes every remaining argument when none does.
    std::string text = argument.substr(1);
    // The end is looked for in the last argument rather than in the text, from which the opening
    // quote is already gone: a lone quote thus closes itself and gives an empty invocation.
    const std::string* last = &argument;
    // Three arguments "Scan, area and one" are joined to: Scan area one. What is taken here is not
    // examined as an option, so a /D inside the quotes stays text.
    while ((last->empty() || last->back() != '"') && i + 1 < arguments.size()) {
      last = &arguments[++i];
      text += " " + *last;
    }
    if (!text.empty() && text.back() == '"') text.pop_back();
    // The limit applies to the joined text, not to each part.
    if (text.size() > kMaxText) text.resize(kMaxText);
    line.invocations.push_back(text);
  }
  return line;
}

// Written out by hand, not made from kLongOptions: a change to an option has to be made in both
// places.
void ShowHelp(Console& console) {
  console.EmptyLine();
  console.Line(" PELMAR [/Options]..[-Options] [Block-Names ..]");
  console.EmptyLine();
  console.Line(" Options :");
  console.EmptyLine();
  console.Line(" /C<Config-Filename>]    Filename of configuration");
  console.Line(" /D                      Debugrun only check and compile configuration");
  console.Line(" /F                      Force config compiling");
  console.Line(" /? or /H                This help screen ");
  console.Line(" /N                      Force nodelist compile");
  console.Line(" /P                      Automatically create nonexistant paths");
  console.Line(" /S                      Enable sharing mode at once ");
  console.Line(" /X                      Disable config timestamp checking");
  console.EmptyLine();
  console.Line(" Long options :");
  console.EmptyLine();
  console.Line(" --config FILE           Filename of configuration (also --config=FILE)");
  console.Line(" --debug-run             Only check and compile the configuration (/D)");
  console.Line(" --dry-run[=FILE]        Run in memory, change nothing on disk, report what a");
  console.Line("                         run would change (the log text to FILE or the console)");
  console.Line(" --explain[=json]        For every message scanned: the statements it reached,");
  console.Line("                         their conditions and what they did (json: JSON lines)");
  console.Line(" --force-compile         Force config compiling (/F)");
  console.Line(" --nodelist-compile      Force nodelist compile (/N)");
  console.Line(" --create-paths          Automatically create nonexistent paths (/P)");
  console.Line(" --sharing               Enable sharing mode at once (/S)");
  console.Line(" --no-timestamp-check    Disable config timestamp checking (/X)");
  console.Line(" --quiet                 Only warnings and errors on the console");
  console.Line(" --help                  This help screen, exit code 0");
  console.Line(" --version               Name, version and build");
  console.Line(" --                      End of the options: the rest are block names");
  console.EmptyLine();
  console.Line(" BlockNames Names of Blocks to be executed");
  console.EmptyLine();
}

std::string VersionLine() { return std::string(BeginText()) + " (build " + PELMAR_BUILD_ID + ")"; }

}  // namespace pelmar
