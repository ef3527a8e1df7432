#include "frame/command_line.h"

#include "base/ascii.h"
#include "services/console.h"

namespace pelmar {
namespace {

// Block invocation texts are limited like every other text.
constexpr size_t kMaxText = 255;

void ReadOption(const std::string& argument, CommandLine* line) {
  char letter = argument.size() > 1 ? AsciiUpper(argument[1]) : '?';
  RunOptions& o = line->options;
  switch (letter) {
    case 'C':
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
      line->messages.push_back("Shareing Enabled ");
      break;
    case 'X':
      o.no_timestamp_check = true;
      break;
    case 'A':
      for (size_t i = 2; i < argument.size(); ++i) {
        char c = AsciiUpper(argument[i]);
        if (c == 'X') {
          line->messages.push_back("Swapping to XMS enabled for spawn");
        } else if (c == 'E') {
          line->messages.push_back("Swapping to Ems enabled for spawn");
        } else {
          line->messages.push_back("Swapping Mode " + std::string(1, argument[i]) + " unknown");
          line->help = true;
        }
      }
      break;
    default:
      line->help = true;
      break;
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!argument.empty() && (argument[0] == '/' || argument[0] == '-')) {
      ReadOption(argument, &line);
      continue;
    }
    if (argument.empty() || argument[0] != '"') {
      line.invocations.push_back(argument.substr(0, kMaxText));
      continue;
    }
    // A quoted invocation runs up to the argument that ends with a quote, or
    // takes every remaining argument when none does.
    std::string text = argument.substr(1);
    const std::string* last = &argument;
    while ((last->empty() || last->back() != '"') && i + 1 < arguments.size()) {
      last = &arguments[++i];
      text += " " + *last;
    }
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (text.size() > kMaxText) text.resize(kMaxText);
    line.invocations.push_back(text);
  }
  return line;
}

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
  console.Line(" BlockNames Names of Blocks to be executed");
  console.EmptyLine();
}

}  // namespace pelmar
