// *.MSG netmail into a Binkley outbound with the real binary, beside
// crashmail's SCAN export of the same messages (10,000 netmails of about 600
// bytes from 2:999/1 to ten nodes 2:999/10..19, LOCAL and KILLSENT, written
// and synced before each run; both end with the mail in the outbound's
// bundles and the *.MSG files deleted; pelmar has made it durable first):
//   MsgToOutbound/10000   pelmar: MOVE into a BINKAREA, then DOBINKOUTBOUND
//   MsgToWorkDirectory/10000  the MOVE alone (the mail in the work directory)
//   CrashmailScan/10000   crashmail SCAN exporting them into its outbound
//   AgainstCrashmail/10000  both on fresh copies in every iteration: the
//                         iteration time is pelmar's, the counter `ratio` is
//                         pelmar's time over crashmail's in that iteration
// Run: make bench && build-bench/bench/outbound_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/packets.h"
#include "bench/timed_runs.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;
using bench::ChildRun;
using bench::Report;
using bench::Timed;

constexpr std::uint16_t kLocalPrivateKillSent = 0x0101 | 0x0080;

// dir/netmail with `count` netmails, from 2 on (crashmail takes 1.msg for its
// high-water mark), crashmail's and pelmar's other directories empty.
void Fill(const std::string& dir, int count) {
  for (const char* d : {"inbound", "outbound", "tmp", "netmail", "jam", "outb", "outb.plm"}) {
    fs::remove_all(dir + "/" + d);
    fs::create_directories(dir + "/" + d);
  }
  fs::remove(dir + "/dupes");
  bench::WriteAll(dir + "/crashmail.prefs",
                  bench::CrashmailPrefs(dir, "2:999/1",
                                        "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:999/1\nALLOWKILLSENT\n"));
  for (int n = 2; n <= count + 1; ++n)
    bench::WriteAll(
        dir + "/netmail/" + std::to_string(n) + ".msg",
        bench::NetmailMsgFile(n, static_cast<std::uint16_t>(10 + n % 10), kLocalPrivateKillSent));
  // On disk before the run, as netmail a tosser wrote earlier is: a file
  // deleted while only in the page cache costs next to nothing, one on disk
  // its share of the journal, and a run that syncs would otherwise pay for
  // writing out what the other program deletes unwritten.
  sync();
}

ChildRun Pelmar(const std::string& dir, bool merge) {
  bench::WriteAll(dir + "/pelmar.cfg", "LOGFILE " + dir + "/pelmar.log\nMAINADDRESS 2:999/1\n" +
                                           "FIDOAREA " + dir + "/netmail NETMAIL\nBINKAREA " + dir +
                                           "/outb OUTB\nSCAN NETMAIL\nMOVE OUTB\n#END# SCAN\n" +
                                           (merge ? "DOBINKOUTBOUND OUTB\n" : ""));
  fs::remove(dir + "/pelmar.log");
  return bench::Spawn({PELMAR_BINARY, "/F"}, dir, {"PELMAR=" + dir, "TZ=UTC0"});
}

ChildRun Crashmail(const std::string& dir) {
  return bench::Spawn({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "SCAN"}, dir, {});
}

void BM_Pelmar(benchmark::State& state, bool merge) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(dir, count);
    state.ResumeTiming();
    Report(state, Pelmar(dir, merge), count);
  }
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_Pelmar, MsgToOutbound, true)
    ->Arg(10000)
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pelmar, MsgToWorkDirectory, false)
    ->Arg(10000)
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

void BM_CrashmailScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(dir, count);
    state.ResumeTiming();
    ChildRun run = Crashmail(dir);
    if (run.status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailScan)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_AgainstCrashmail(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    Fill(dir, count);
    ChildRun theirs = Crashmail(dir);
    const auto left =
        std::distance(fs::directory_iterator(dir + "/netmail"), fs::directory_iterator());
    Fill(dir, count);
    state.ResumeTiming();
    ChildRun ours = Pelmar(dir, /*merge=*/true);
    if (theirs.status != 0 || left != 0) {
      state.SkipWithError("crashmail is not installed, failed or left messages");
      break;
    }
    Report(state, ours, count);
    state.counters["crashmail_ms"] = theirs.seconds * 1e3;
    state.counters["pelmar_ms"] = ours.seconds * 1e3;
    state.counters["ratio"] = ours.seconds / theirs.seconds;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_AgainstCrashmail)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
