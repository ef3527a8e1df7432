// PKTAREA with the real binary, each run a process of its own, beside
// crashmail on the same messages in the same run (netmails of about 600
// bytes from 2:999/1 to 2:999/2):
//   PacketsToMsg/10000   pelmar: MOVE of 10,000 netmails, one packet, from a
//                        PKTAREA into a FIDOAREA
//   CrashmailToss/10000  crashmail tossing the same packet into its *.MSG
//                        netmail area
//   FileSystemToss/10000 the same *.MSG files written with bare system calls
//                        as pelmar makes them safe: each under a temporary
//                        name, renamed onto its number, and every 256 one
//                        syncfs, an fsync of each file and of the directory
//   KillAll/10           SCAN with KILL of every message of 10 packets of
//                        1,000 messages: the packets go
//   ScanOnly/10          the same scan over the same packets when nothing
//                        changes (the messages carry this system's Via line)
//   DeletePackets/10     deleting the 10 packets (unlink), for comparison:
//                        KillAll - ScanOnly is what removing the messages cost
//   MsgToPackets/10000   MOVE of 10,000 *.MSG netmails into a PKTAREA (ten
//                        route-to nodes, so ten packets)
// Run: make bench && build-bench/bench/pkt_area_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "areas/fido_header.h"
#include "bench/bench_files.h"
#include "bench/packets.h"
#include "bench/timed_runs.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;
using bench::ChildRun;
using bench::Report;
using bench::Timed;

using bench::NetmailText;

// pelmar on `dir` with `body` after its LOGFILE and MAINADDRESS lines.
ChildRun RunPelmarOn(const std::string& dir, const std::string& main_address,
                     const std::string& body) {
  bench::WriteAll(dir + "/pelmar.cfg",
                  "LOGFILE " + dir + "/pelmar.log\nMAINADDRESS " + main_address + "\n" + body);
  fs::remove(dir + "/pelmar.log");
  return bench::Spawn({PELMAR_BINARY, "/F"}, dir, {"PELMAR=" + dir, "TZ=UTC0"});
}

void Fresh(const std::string& dir, std::initializer_list<const char*> subdirs) {
  for (const char* d : subdirs) {
    fs::remove_all(dir + "/" + d);
    fs::create_directories(dir + "/" + d);
  }
}

void BM_PacketsToMsg(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  const std::string packet = bench::PacketOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(dir, {"inbound", "netmail"});
    bench::WriteAll(dir + "/inbound/0000abcd.pkt", packet);
    state.ResumeTiming();
    ChildRun run = RunPelmarOn(dir, "2:999/2",
                               "PKTAREA " + dir + "/inbound INBOUND\nFIDOAREA " + dir +
                                   "/netmail NETMAIL\nSCAN INBOUND\nMOVE NETMAIL\n"
                                   "#END# SCAN\n");
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_PacketsToMsg)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_CrashmailToss(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  const std::string packet = bench::PacketOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(dir, {"inbound", "outbound", "tmp", "netmail", "jam"});
    fs::remove(dir + "/dupes");
    const std::string prefs = dir + "/crashmail.prefs";
    bench::WriteAll(prefs, bench::CrashmailPrefs(dir, "2:999/2", "NOROUTE\n"));
    bench::WriteAll(dir + "/inbound/0000abcd.pkt", packet);
    state.ResumeTiming();
    ChildRun run = bench::Spawn({"crashmail", "SETTINGS", prefs, "TOSS", "NOSECURITY"}, dir, {});
    if (run.status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailToss)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_FileSystemToss(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  std::vector<std::string> files;
  for (int n = 1; n <= count; ++n) {
    FidoHeader h;
    h.subject = "Message " + std::to_string(n);
    std::array<std::uint8_t, kFidoHeaderSize> b{};
    EncodeFidoHeader(h, b);
    files.push_back(std::string(b.begin(), b.end()) + NetmailText(n, false) + std::string(1, '\0'));
  }
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(dir, {"netmail"});
    const std::string netmail = dir + "/netmail/";
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    std::vector<int> batch;
    auto commit = [&] {
      if (batch.empty()) return;
      if (syncfs(batch.front()) != 0) abort();
      for (int fd : batch) {
        if (fsync(fd) != 0) abort();
        close(fd);
      }
      batch.clear();
      int d = open(netmail.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d < 0 || fsync(d) != 0) abort();
      close(d);
    };
    for (int n = 1; n <= count; ++n) {
      const std::string temp = netmail + "plmktmp.0";
      int fd = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      const std::string& bytes = files[static_cast<size_t>(n - 1)];
      if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        abort();
      const std::string target = netmail + std::to_string(n) + ".msg";
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        abort();
      batch.push_back(fd);
      if (batch.size() >= 256) commit();
    }
    commit();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["us_per_msg"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 1e6 /
        count;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FileSystemToss)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

// `packets` packets of 1,000 messages in dir/inbound.
void FillPackets(const std::string& dir, int packets, bool with_our_via) {
  Fresh(dir, {"inbound"});
  for (int p = 0; p < packets; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "/inbound/%08x.pkt", p);
    bench::WriteAll(dir + name, bench::PacketOf(p * 1000, 1000, with_our_via));
  }
}

void BM_KillAll(benchmark::State& state, bool kill) {
  const int packets = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    FillPackets(dir, packets, /*with_our_via=*/true);
    state.ResumeTiming();
    ChildRun run = RunPelmarOn(dir, "2:999/2",
                               "PKTAREA " + dir + "/inbound INBOUND\nSCAN INBOUND\n" +
                                   (kill ? "KILL\n" : "") + "#END# SCAN\n");
    Report(state, run, packets * 1000);
    state.counters["packets_left"] = static_cast<double>(
        std::distance(fs::directory_iterator(dir + "/inbound"), fs::directory_iterator()));
  }
  fs::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_KillAll, KillAll, true)->Arg(10)->Apply(Timed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KillAll, ScanOnly, false)
    ->Arg(10)
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

void BM_DeletePackets(benchmark::State& state) {
  const int packets = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    FillPackets(dir, packets, true);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (const auto& e : fs::directory_iterator(dir + "/inbound")) fs::remove(e.path());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_DeletePackets)->Arg(10)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_MsgToPackets(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = bench::ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    Fresh(dir, {"netmail", "outpkt"});
    for (int n = 1; n <= count; ++n)
      bench::WriteAll(dir + "/netmail/" + std::to_string(n) + ".msg",
                      bench::NetmailMsgFile(n, static_cast<std::uint16_t>(10 + n % 10)));
    state.ResumeTiming();
    ChildRun run = RunPelmarOn(dir, "2:999/1",
                               "FIDOAREA " + dir + "/netmail NETMAIL\nPKTAREA " + dir +
                                   "/outpkt OUTPKT\nSCAN NETMAIL\nMOVE OUTPKT\n"
                                   "#END# SCAN\n");
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_MsgToPackets)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
