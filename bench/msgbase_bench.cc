// Message bases, as a message-base area uses them (the session over the
// run's services on the real file system):
//   WriteJam/10000, WriteSquish/10000, WriteHudson/10000, WriteEzycom/10000
//                  10,000 netmails written into a new base, each opened,
//                  locked, written and closed as MKAREA does for every message
//   CrashmailTossJam/10000  crashmail tossing the same 10,000 netmails from
//                  one packet into a JAM netmail area, for comparison
//   ScanJam/N, ScanSquish/N  a scan reading every message with its text, over
//                  bases of 10,000 and 100,000 messages: the cost must grow
//                  linearly
//   ScanHudson/N, ScanEzycom/N  the same over 1,000 and 10,000 Hudson messages
//                  (its 65,536 text blocks hold about 13,000 of these) and
//                  10,000 and 60,000 Ezycom messages (an area numbers 65,535)
// Run: make bench && build-bench/bench/msgbase_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "areas/base_session.h"
#include "bench/bench_files.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "platform/env.h"
#include "services/services.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;
using bench::CrashmailPrefs;
using bench::PacketOf;
using bench::ScratchDirectory;
using bench::Spawn;
using bench::WriteAll;

std::string Serial(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", n);
  return id;
}

// The netmail number n, the same one the packet below carries.
void FillNetmail(Message& m, int n) {
  m.Clear();
  m.from = {2, 999, 1, 0};
  m.to = {2, 999, 2, 0};
  m.from_name = "John Doe";
  m.to_name = "Jane Roe";
  m.subject = "Message " + std::to_string(n);
  m.date_text = "01 Jan 24  12:00:00";
  m.SetFlag(Flag::kPrivate);
  m.SetFlag(Flag::kIntl);
  m.intl_destination = {2, 999, 2, 0};
  m.intl_origin = {2, 999, 1, 0};
  m.msgid_line = "\x01MSGID: 2:999/1 " + Serial(n) + "\r";
  for (int line = 0; line < bench::kPacketBodyLines; ++line)
    m.AppendLine("This is line " + std::to_string(line) + " of a message of moderate length.\r");
}

// The services, message context and a record, as a run has them.
struct Run {
  Run() : services(PosixEnv()), context(PosixEnv()), message(context) {
    context.SetMainAddress({2, 999, 2, 0}, "fidonet", 0);
    context.time_zone.label = "UTC";
  }
  Services services;
  MessageContext context;
  Message message;
};

// The base name of each format in `path`: Hudson board 1 and Ezycom area 1
// (its group directory made) of the directory `path`.
std::string BaseName(char type, const std::string& path) {
  if (type == 'H') return "001" + path;
  if (type == 'E') {
    fs::create_directories(path + "/AREA1");
    return "0001" + path;
  }
  return path;
}

void WriteBase(Run& run, char type, const std::string& base, int count) {
  BaseSession session(run.services, type, BaseName(type, base), "BENCH");
  for (int n = 1; n <= count; ++n) {
    FillNetmail(run.message, n);
    if (!WriteNewMessage(session, run.message, CopyRole::kAdditional)) abort();
  }
}

void BM_Write(benchmark::State& state, char type) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = ScratchDirectory();
  Run run;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir + "/b");
    fs::create_directories(dir + "/b");
    state.ResumeTiming();
    WriteBase(run, type, dir + "/b/netmail", count);
  }
  state.counters["msgs_per_s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(dir);
}
void BM_WriteJam(benchmark::State& state) { BM_Write(state, 'J'); }
void BM_WriteSquish(benchmark::State& state) { BM_Write(state, 'S'); }
BENCHMARK(BM_WriteJam)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteSquish)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_WriteHudson(benchmark::State& state) { BM_Write(state, 'H'); }
void BM_WriteEzycom(benchmark::State& state) { BM_Write(state, 'E'); }
BENCHMARK(BM_WriteHudson)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WriteEzycom)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The scan of a whole base: every message read with its text.
void BM_Scan(benchmark::State& state, char type) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = ScratchDirectory();
  Run run;
  WriteBase(run, type, dir + "/netmail", count);
  for (auto _ : state) {
    BaseSession session(run.services, type, BaseName(type, dir + "/netmail"), "BENCH");
    int seen = 0;
    if (!session.BeginScan()) abort();
    for (bool more = session.FirstMessage(); more; more = session.NextMessage()) {
      run.message.Clear();
      if (!ReadMessageFrom(session, nullptr, run.message, true)) abort();
      ++seen;
    }
    session.EndScan();
    if (seen != count) abort();
  }
  state.counters["msgs_per_s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(dir);
}
void BM_ScanJam(benchmark::State& state) { BM_Scan(state, 'J'); }
void BM_ScanSquish(benchmark::State& state) { BM_Scan(state, 'S'); }
BENCHMARK(BM_ScanJam)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanSquish)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_ScanHudson(benchmark::State& state) { BM_Scan(state, 'H'); }
void BM_ScanEzycom(benchmark::State& state) { BM_Scan(state, 'E'); }
BENCHMARK(BM_ScanHudson)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanEzycom)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CrashmailTossJam(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = ScratchDirectory();
  const std::string packet = PacketOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* d : {"inbound", "outbound", "tmp", "jam"}) {
      fs::remove_all(dir + "/" + d);
      fs::create_directories(dir + "/" + d);
    }
    fs::remove(dir + "/dupes");
    WriteAll(dir + "/inbound/0000abcd.pkt", packet);
    WriteAll(dir + "/crashmail.prefs",
             CrashmailPrefs(dir, "2:999/2", "NOROUTE\n", "JAM \"" + dir + "/jam/netmail\""));
    state.ResumeTiming();
    if (Spawn({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "TOSS", "NOSECURITY"}, dir, {})
            .status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    state.PauseTiming();
    const auto jdx = fs::file_size(dir + "/jam/netmail.jdx");
    if (jdx != static_cast<std::uintmax_t>(count) * 8) {
      state.SkipWithError("crashmail did not toss every message");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["msgs_per_s"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailTossJam)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace pelmar
