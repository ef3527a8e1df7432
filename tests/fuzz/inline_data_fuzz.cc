// Inline data made from any text: a data-list kind and one entry, as
// actions build them from expanded message texts and the command line
// gives them, and as conditions of the configuration read them. The input
// is split at each "\n@@\n" into the text, and the subject and names of the
// message the list is then asked about. Whatever the bytes, reading never
// crashes, the reader stack comes back to where it was, a list holds at
// most one entry with no text column beyond 255 characters, and matching
// it with every probe and option answers without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/keywords.h"
#include "config/reader.h"
#include "engine/data_list.h"
#include "engine/data_reference.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"

namespace pelmar {
namespace {

void CheckColumn(const std::string* text, size_t limit = 255) {
  if (text != nullptr && text->size() > limit) std::abort();
}

void Ask(std::unique_ptr<Command> made, Message& message) {
  if (made == nullptr) return;
  const Program& program = made->program();
  DataList* list = AsDataList(made.get());
  if (list == nullptr) std::abort();
  DataItem* entry = list->First();
  if (entry != nullptr) {
    if (entry->next() != nullptr) std::abort();
    CheckColumn(entry->Name());
    // A template name gets the template path and ".TPL" added.
    CheckColumn(entry->SecondText(), 255 + program.paths.templates.size() + 4);
    CheckColumn(entry->Text());
  }
  for (Probe::Side side : {Probe::Side::kTo, Probe::Side::kFrom, Probe::Side::kRoute})
    for (MatchOption option : {0, 1}) {
      DataItem* found = list->Match(Probe(message, side), option);
      if (found != nullptr && found != entry) std::abort();
    }
  made->Done();
}

}  // namespace
}  // namespace pelmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  static testing::QuietEnv env;
  std::vector<std::string> parts =
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  Message message(program.messages());
  message.subject = parts[1];
  message.to_name = parts[2];
  message.from_name = parts[2];
  message.lines.push_back(parts[1]);

  // A text at run time, with and without the environment.
  Ask(BuildDataFromText(program, parts[0], nullptr, false), message);
  Ask(BuildDataFromText(program, parts[0], nullptr, true), message);

  // The same as inline data of a configuration line ("@" and the kind).
  input.PushStringReader(parts[0]);
  std::uint16_t kind = 0;
  if (input.ReadKeyword(DataKindCodes(), &kind))
    Ask(BuildInlineData(program, kind, nullptr), message);
  input.NextLine();
  input.NextLine();  // a two-line entry took the string reader off already
  if (input.file_reader_current()) std::abort();
  return 0;
}
