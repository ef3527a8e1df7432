// Text expansion: a template line of header variables and functions, and
// LINE and MATCH over messages of 100 to 10,000 lines. The first costs the
// same whatever the message; the line finders grow with the lines they pass.
#include <benchmark/benchmark.h>

#include <string>

#include "config/reader.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "frame/statement_table.h"
#include "message/message.h"
#include "platform/env.h"
#include "services/services.h"

namespace pelmar {
namespace {

struct Setup {
  Setup() : services(PosixEnv()), input(services), program(services, input, AllStatements()) {
    program.messages().SetMainAddress({2, 240, 12, 0}, "fidonet", 0);
  }
  Services services;
  ConfigInput input;
  Program program;
};

void FillMessage(Message* m, int lines) {
  m->from = {2, 999, 1000, 5};
  m->from_name = "John Doe";
  m->to_name = "Jane Roe";
  m->subject = "a subject of several words";
  for (int i = 0; i < lines; ++i)
    m->lines.push_back("A line of an ordinary netmail, number " + std::to_string(i) + ".\r");
  m->lines.push_back("Last words here\r");
}

void HeaderLine(benchmark::State& state) {
  Setup s;
  Message m(s.program.messages());
  FillMessage(&m, 10);
  const std::string text =
      " From    : %OLDFROMNAME%  %OLDFROM% %SUBTOKENS[%SUBJECT%,2,3]% %UPPER[%TONAME%]% "
      "%EVAL[%FROM[3]%,+,1]% %REPLACE[%FROMNAME%,o,0]% 100%%";
  for (auto _ : state) benchmark::DoNotOptimize(ExpandText(s.program, &m, text));
}
BENCHMARK(HeaderLine);

void LineFinders(benchmark::State& state) {
  Setup s;
  Message m(s.program.messages());
  FillMessage(&m, static_cast<int>(state.range(0)));
  const std::string text =
      "%LINECOUNT% %MATCH[last,2]% %LINE[" + std::to_string(state.range(0)) + "]%";
  for (auto _ : state) benchmark::DoNotOptimize(ExpandText(s.program, &m, text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(LineFinders)->Range(100, 10000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace pelmar
