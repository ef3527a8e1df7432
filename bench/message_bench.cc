// Reading a message through the generic reader and writing it back, for
// texts of 1,000 to 100,000 lines with kludges, Via lines and long lines:
// the time per line should stay the same as the text grows.
#include <benchmark/benchmark.h>

#include <string>

#include "message/memory_message.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "platform/env.h"

namespace pelmar {
namespace {

std::string Text(int lines) {
  std::string text =
      "\x01INTL 2:999/1000 2:240/5\r\x01MSGID: 2:240/5 12345678\r\x01"
      "FLAGS DIR NPD\r";
  for (int i = 0; i < lines; ++i) {
    if (i % 50 == 49) {
      text += "\x01Via 2:999/" + std::to_string(i) + " @20240101.000000 Other 1.0\r";
    } else if (i % 97 == 0) {
      text += std::string(600, 'x') + "\r";
    } else {
      text += "A line of an ordinary netmail, number " + std::to_string(i) + ".\r";
    }
  }
  return text;
}

void ReadAndWrite(benchmark::State& state) {
  MessageContext context(PosixEnv());
  context.SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  const std::string text = Text(static_cast<int>(state.range(0)));
  MemoryHeader header;
  header.from = {0, 240, 5, 0};
  header.to = {0, 999, 1000, 0};
  Message m(context);
  for (auto _ : state) {
    m.Clear();
    MemoryMessage source(header, text);
    benchmark::DoNotOptimize(ReadMessageFrom(source, nullptr, m, true));
    MemoryMessage sink;
    benchmark::DoNotOptimize(RewriteMessage(sink, m));
    benchmark::DoNotOptimize(m.LineCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(ReadAndWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
