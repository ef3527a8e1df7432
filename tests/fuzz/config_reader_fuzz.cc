// Fuzz target for the configuration source reader. The input is split at
// each "\n@@\n" into the source and up to three files it may include
// (A.CFG, B.CFG, C.CFG), all served from memory; the reader is driven the way
// statement constructors drive it, every operation in turn, until the source
// ends or an error stops it. Whatever the bytes, it must neither crash, hang
// nor recurse without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/keywords.h"
#include "config/reader.h"
#include "services/services.h"
#include "tests/fuzz/memory_env.h"

namespace pelmar {
namespace {

void ReadParameters(ConfigInput& input, unsigned variant) {
  std::string text;
  bool at_end = false;
  bool flag = false;
  std::int16_t number = 0;
  std::int32_t long_number = 0;
  std::uint16_t count = 0;
  std::uint64_t positive = 0;
  std::uint64_t negated = 0;
  FidoAddress address;
  DatePattern date;
  int day = 0;
  for (unsigned step = 0; step < 4; ++step) {
    switch ((variant + step) % 16) {
      case 0:
        input.ReadUpper(&text, 79);
        break;
      case 1:
        input.ReadText(&text, 8);
        break;
      case 2:
        input.ReadAddress(&address, &at_end);
        break;
      case 3:
        input.ReadDate(&date);
        break;
      case 4:
        input.ReadTime(&count);
        break;
      case 5:
        input.ReadWeekday(&day, &at_end);
        break;
      case 6:
        input.ReadNumber(&number, &at_end);
        break;
      case 7:
        input.ReadNextNumber(&number, &at_end);
        break;
      case 8:
        input.ReadLong(&long_number, &at_end);
        break;
      case 9:
        input.CountNumbers(&count);
        break;
      case 10:
        input.CountWords(&count);
        break;
      case 11:
        input.ReadYesNo(&flag);
        break;
      case 12:
        input.ReadAttribute(&positive, &negated, &at_end);
        break;
      case 13:
        input.ReadDimension(&flag);
        break;
      case 14:
        input.ReadWords(&text);
        break;
      default:
        input.PushStringReader(input.current_line());
        input.ReadRest(&text);
        input.NextLine();
        break;
    }
  }
}

}  // namespace
}  // namespace pelmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  MemoryEnv env;
  std::string_view input_text(reinterpret_cast<const char*>(data), size);
  const char* kNames[] = {"/MEM/MAIN.CFG", "/MEM/A.CFG", "/MEM/B.CFG", "/MEM/C.CFG"};
  for (const char* name : kNames) {
    size_t cut = input_text.find("\n@@\n");
    env.Add(name, std::string(input_text.substr(0, cut)));
    if (cut == std::string_view::npos) break;
    input_text.remove_prefix(cut + 4);
  }
  Services services(env);
  ConfigInput input(services);
  Recorder recorder;
  input.set_recorder(&recorder);
  input.set_include_path("/mem/");
  if (!input.PushFileReader("/mem/main.cfg")) return 0;
  input.NextLine();
  // Every NextLine either moves on or stops the reading with an error.
  for (unsigned lines = 0; lines < 100000; ++lines) {
    if (input.configuration_complete() || input.abort() != InputAbort::kNone ||
        services.run_failed())
      break;
    std::uint16_t code = 0;
    bool else_flag = false;
    if (!input.ExpectEnd(code, &else_flag)) input.ReadKeyword(NestedCodes(), &code);
    ReadParameters(input, code + input.line_number());
    std::string rest;
    input.ReadRest(&rest);
    if (input.current_line().size() > 254 || rest.size() > 255) __builtin_trap();
    input.NextLine();
  }
  return 0;
}
