// The statements that turn or cut the message in hand, on any message: the
// input is split at each "\n@@\n" into a SPLIT maximum, the subject, the
// sender's name and the text (read as an area's text is). Whatever the
// bytes: nothing crashes; FORWARD and BOUNCE put every line of their notice
// in as one line of its own (no value from the message brings a line end, a
// NUL or the kludge character into it); SPLIT writes only parts that carry
// their separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actions/forward_bounce.h"
#include "actions/split.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/program.h"
#include "engine/templates.h"
#include "frame/statement_table.h"
#include "message/memory_message.h"
#include "message/message.h"
#include "message/message_io.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"

namespace pelmar {
namespace {

// An area that keeps in memory the texts of the messages written into it.
class MemoryArea : public Area {
 public:
  explicit MemoryArea(Program& program) : Area(program, kCodeFidoArea, nullptr) {
    SetName("MEMORY");
  }
  bool BeginWrite() override {
    text_.clear();
    return true;
  }
  bool WriteHeader(Message&) override { return true; }
  bool WriteLine(std::string_view line) override {
    text_ += line;
    return true;
  }
  bool EndWriteNew(Message&, CopyRole) override {
    written.push_back(text_);
    return true;
  }
  std::vector<std::string> written;

 private:
  std::string text_;
};

std::unique_ptr<Command> Make(Program& program, Constructor construct, std::uint16_t code,
                              std::string_view parameters) {
  program.input().PushStringReader(parameters, false);
  std::unique_ptr<Command> statement = construct(program, code, nullptr);
  if (statement == nullptr) program.input().NextLine();
  return statement;
}

bool ReadInto(MemoryArea& area, const MemoryHeader& header, const std::string& text, Message* m) {
  MemoryMessage source(header, text);
  m->Clear();
  return ReadMessageFrom(source, &area, *m, true);
}

// The `count` lines after the header end are each one line: a CR at the
// end and no line end, NUL or ^A before it.
void CheckNotice(const Message& m, size_t count) {
  auto it = m.header_end ? std::next(LineList::const_iterator(*m.header_end)) : m.lines.begin();
  for (size_t i = 0; i < count; ++i, ++it) {
    if (it == m.lines.end()) std::abort();
    const std::string& line = *it;
    if (line.empty() || line.back() != '\r') std::abort();
    for (size_t c = 0; c + 1 < line.size(); ++c) {
      const char ch = line[c];
      if (ch == '\r' || ch == '\n' || ch == '\0' || ch == '\x01' || ch == '\x8d') std::abort();
    }
  }
}

size_t LineCountOf(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace
}  // namespace pelmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  static testing::QuietEnv env;
  std::vector<std::string> parts =
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  Services services(env);
  ConfigInput input(services);
  Program program(services, input, AllStatements());
  program.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  MemoryArea area(program);

  MemoryHeader header;
  header.from = {1, 105, 42, 3};
  header.to = {2, 240, 99, 0};
  header.subject = parts[1];
  header.from_name = parts[2];
  header.to_name = parts[2];
  const std::string& text = parts[3];

  std::uint32_t maximum = 0;
  for (char c : parts[0].substr(0, 6))
    if (IsAsciiDigit(c)) maximum = maximum * 10 + static_cast<std::uint32_t>(c - '0');
  if (maximum == 0) maximum = 1 + static_cast<std::uint32_t>(text.size() / 3);

  std::unique_ptr<Command> bounce = Make(program, &NewBounce, kCodeBounce, "");
  std::unique_ptr<Command> forward = Make(program, &NewForward, kCodeForward, "");
  std::unique_ptr<Command> split = Make(program, &NewSplit, kCodeSplit, Decimal(maximum));
  if (!bounce || !forward || !split) std::abort();

  const size_t notice_lines = LineCountOf(BuiltInTemplate(kTemplateBounce));
  Message m(program.messages());
  for (Command* turn : {bounce.get(), forward.get()}) {
    if (!ReadInto(area, header, text, &m)) continue;
    program.current_statement = turn;
    if (!turn->Execute(m)) std::abort();
    CheckNotice(
        m, turn == bounce.get() ? notice_lines : LineCountOf(BuiltInTemplate(kTemplateForward)));
    MemoryMessage sink;
    (void)RewriteMessage(sink, m);
  }

  if (ReadInto(area, header, text, &m)) {
    program.current_statement = split.get();
    (void)split->Execute(m);
    for (const std::string& written : area.written)
      if (written.find("\r Message split by Pelmar part : ") == std::string::npos) std::abort();
  }
  if (input.file_reader_current()) std::abort();
  return 0;
}
