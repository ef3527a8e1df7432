// The inline items actions read at run time from texts the configuration
// keeps and a message's fields fill in (CHANGETO, CHANGEFROM, CHANGEATTR).
// The input is split at each "\n@@\n" into the statement's text, and the
// subject, the names and a text line of the message. Whatever the bytes:
// nothing crashes, the reader stack comes back to where it was, an item is
// only ever of a kind the statement takes, its columns keep their limits,
// and no file is created, changed or removed (the environment aborts at the
// first attempt): a message cannot make its inline item touch a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/inline_item.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "engine/data_list.h"
#include "engine/factory.h"
#include "engine/program.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"

namespace pelmar {
namespace {

// QuietEnv, but any attempt to change a file ends the process.
class NoChangeEnv : public testing::QuietEnv {
 public:
  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    if (options.access != Access::kRead || options.disposition != Disposition::kOpenExisting)
      std::abort();
    return QuietEnv::Open(path, options, file);
  }
  OsResult Remove(std::string_view) override { std::abort(); }
  OsResult RenameNoReplace(std::string_view, std::string_view) override { std::abort(); }
  OsResult RenameReplace(std::string_view, std::string_view) override { std::abort(); }
  OsResult MakeDirectory(std::string_view) override { std::abort(); }
  OsResult RemoveDirectory(std::string_view) override { std::abort(); }
  OsResult SetAttributes(std::string_view, std::uint8_t) override { std::abort(); }
  OsResult SetModTime(std::string_view, std::int64_t) override { std::abort(); }
};

void Check(const DataItem* entry, const CodeSet& kinds) {
  if (entry == nullptr) return;
  if (!kinds.Contains(entry->kind()) || entry->next() != nullptr) std::abort();
  if (entry->Name() != nullptr && entry->Name()->size() > 255) std::abort();
}

// The statement of one configuration line, built as the factory does.
std::unique_ptr<Command> Build(Program& program, const std::string& line) {
  program.input().PushStringReader(line);
  std::uint16_t code = 0;
  std::unique_ptr<Command> statement;
  if (program.input().ReadKeyword(NestedCodes(), &code))
    (void)BuildStatement(program, code, nullptr, &statement);
  else
    program.input().NextLine();
  return statement;
}

}  // namespace
}  // namespace pelmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  static NoChangeEnv env;
  std::vector<std::string> parts =
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  Message message(program.messages());
  message.subject = parts[1];
  message.to_name = parts[2];
  message.from_name = parts[2];
  message.lines.push_back(parts[3]);

  // The reader itself, with the kinds each statement takes, over the text as
  // written and over the subject as a whole.
  for (const std::string* text : {&parts[0], &parts[1]}) {
    for (const CodeSet* kinds : {&AddressItemKinds(), &AttributeItemKinds()}) {
      std::unique_ptr<Command> owner = std::make_unique<Command>(program, 0, nullptr);
      RunTimeItem item(*owner, *text, message, *kinds);
      Check(item.entry(), *kinds);
      if (item.unreadable() && item.entry() != nullptr) std::abort();
      (void)item.TextForLog();
    }
  }
  if (input.file_reader_current()) std::abort();

  // The statements, with the text as their configuration wrote it.
  for (const char* keyword : {"CHANGETO ", "CHANGEFROM ", "CHANGEATTR "}) {
    std::unique_ptr<Command> statement = Build(program, keyword + parts[0]);
    if (statement == nullptr) continue;
    program.current_statement = statement.get();
    std::string to_name = message.to_name;
    std::string from_name = message.from_name;
    (void)statement->Execute(message);
    // A name the item gave is a name of at most 255 characters.
    if ((message.to_name != to_name && message.to_name.size() > 255) ||
        (message.from_name != from_name && message.from_name.size() > 255))
      std::abort();
    statement->Done();
  }
  if (input.file_reader_current()) std::abort();
  return 0;
}
