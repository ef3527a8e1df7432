// Text expansion on any text, for any message. The input is split at each
// "\n@@\n" into the text to expand, the subject and names of the message
// (which a hostile sender chooses), one text line, and the value of a user
// variable V. Whatever the bytes, expansion must neither crash nor recurse
// without bound, its result never exceeds 255 characters, the depth counter
// comes back to 0, and a message field taken as a value is copied as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/reader.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "engine/variables.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  using testing::Parts;
  static testing::QuietEnv env;
  std::vector<std::string> parts =
      Parts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);

  std::string definition = "V " + parts[3].substr(0, 200);
  for (char& c : definition)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  input.PushStringReader(definition);
  std::unique_ptr<Command> variable = NewVariable(program, 20, nullptr);
  program.current_statement = variable.get();

  Message base(program.messages());
  base.subject = parts[1];
  base.from_name = parts[1];
  std::unique_ptr<Message> message = Message::Derive(base);
  message->to_name = parts[1];
  message->lines.push_back(parts[2]);
  message->lines.push_back("\x01" + parts[2]);

  std::string out = ExpandText(program, message.get(), parts[0]);
  if (out.size() > kExpandedTextLength || program.expansion_depth != 0) std::abort();
  // Message fields are data: taken as values, they come back as they are.
  std::string_view name = std::string_view(parts[1]).substr(0, parts[1].find_first_of("\r\n\x8d"));
  if (ExpandText(program, message.get(), "%TONAME%") != name.substr(0, kExpandedTextLength))
    std::abort();
  if (ExpandText(program, message.get(), "%OLDSUBJECT[0]%").size() > kExpandedTextLength)
    std::abort();
  return 0;
}
