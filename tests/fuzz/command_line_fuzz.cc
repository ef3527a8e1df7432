// The command line on any arguments (the input split at NUL bytes): no
// crash, every invocation and the configuration name within the text limit,
// and an argument after "--" is never read as an option (not even a dry run).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (size_t start = 0;;) {
    size_t end = input.find('\0', start);
    arguments.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos || arguments.size() > 64) break;
    start = end + 1;
  }
  CommandLine line = ParseCommandLine(arguments);
  if (line.options.configuration_name.size() > 255) std::abort();
  for (const std::string& text : line.invocations)
    if (text.size() > 255) std::abort();
  // Behind "--" the same arguments give no option at all.
  std::vector<std::string> behind{"--"};
  for (const std::string& a : arguments)
    if (a.empty() || a[0] != '"') behind.push_back(a);
  CommandLine plain = ParseCommandLine(behind);
  if (plain.help || plain.gnu_help || plain.version || plain.quiet || plain.dry_run ||
      plain.explain != ExplainMode::kOff || !plain.messages.empty() ||
      plain.invocations.size() != behind.size() - 1)
    std::abort();
  return 0;
}
