// Whole-program timings of FIDOAREA work with the real binary, each run a
// process of its own as cron starts it (cold name cache), with its peak
// memory (maxrss_MB):
//   ScanUnchanged/N  a scan over N *.MSG files that already carry this
//                    system's Via line, so nothing is written (10,000 and
//                    100,000: the cost must grow linearly, memory stay flat)
//   ScanAddingVia/N  the first scan over N files: every one written back
//   Move/10000       MOVE of 10,000 messages to another FIDOAREA
//   FileSystemMove/10000  the same work done with bare system calls (read the
//                    source, create, write, close, rename, delete the
//                    source): what the file system itself allows
//   FileSystemRewrite/N   what ScanAddingVia does, with bare system calls
//                    (read each file, write a new one, rename it over the old)
//   CrashmailScan/10000   crashmail exporting 10,000 netmails (reads, packs and
//                    deletes each), CrashmailScanNothing/10000 its scan of
//                    messages it has nothing to do with
//   StampedScanOneNew  a time-stamped run with one new message
//   FileSystemBatched*    the batched floors: copies or new texts written,
//                    one syncfs, then the originals removed or replaced
//   CrashmailToss/10000   crashmail tossing the same 10,000 messages from one
//                    packet into a *.MSG netmail area, for comparison
//   DryRun/10000/W   a dry run (--dry-run, its log to /dev/null) of the work
//                    W (0 ScanUnchanged, 1 ScanAddingVia, 2 Move) on the same
//                    area, beside the real run's figure; its peak memory
//                    grows with what it changes (Move, ScanAddingVia), not
//                    with what it reads (ScanUnchanged)
// Run: make bench && build-bench/bench/fido_area_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "areas/fido_header.h"
#include "bench/bench_files.h"
#include "bench/timed_runs.h"

namespace pelmar {
namespace {

using bench::ChildRun;
using bench::CrashmailPrefs;
using bench::PacketOf;
using bench::Report;
using bench::ScratchDirectory;
using bench::Spawn;
using bench::Timed;
using bench::WriteAll;

namespace fs = std::filesystem;

// A netmail of about 600 bytes, with or without this system's Via line;
// `attributes` LOCAL|PVT by default (KILLSENT added for crashmail's export).
std::string MessageBytes(int n, bool with_our_via, std::uint16_t attributes = 0x0101) {
  FidoHeader h;
  h.from_name = "John Doe";
  h.to_name = "Jane Roe";
  h.subject = "Message " + std::to_string(n);
  h.date_text = "01 Jan 24  12:00:00";
  h.orig_net = 240;
  h.orig_node = 12;
  h.dest_net = 105;
  h.dest_node = static_cast<std::uint16_t>(n % 1000 + 1);
  h.attributes = attributes;
  std::array<std::uint8_t, kFidoHeaderSize> b{};
  EncodeFidoHeader(h, b);
  std::string bytes(reinterpret_cast<const char*>(b.data()), b.size());
  bytes += "\x01INTL 1:105/" + std::to_string(h.dest_node) + " 2:240/12\r";
  char id[16];
  std::snprintf(id, sizeof id, "%08x", n);
  bytes += "\x01MSGID: 2:240/12 " + std::string(id) + "\r";
  for (int line = 0; line < 6; ++line)
    bytes += "This is line " + std::to_string(line) + " of a message of moderate length.\r";
  if (with_our_via) bytes += "\x01Via 2:240/12 @20240101.120000.UTC Pelmar 1.3/G5\r";
  bytes.push_back('\0');
  return bytes;
}

void FillArea(const std::string& dir, int count, bool with_our_via,
              std::uint16_t attributes = 0x0101) {
  fs::create_directories(dir);
  for (int n = 1; n <= count; ++n)
    WriteAll(dir + "/" + std::to_string(n) + ".msg", MessageBytes(n, with_our_via, attributes));
}

// A fresh netmail/ of `count` messages without our Via line and an empty
// outbound/ in `dir`, made while the timing is paused.
void RefillAreas(benchmark::State& state, const std::string& dir, int count) {
  state.PauseTiming();
  fs::remove_all(dir + "/netmail");
  fs::remove_all(dir + "/outbound");
  FillArea(dir + "/netmail", count, /*with_our_via=*/false);
  fs::create_directories(dir + "/outbound");
  state.ResumeTiming();
}

// A run as cron makes it: the compiled configuration replayed (the source is
// written, and so compiled, only when it changes).
ChildRun RunPelmar(const std::string& dir, const std::string& config,
                   const std::vector<std::string>& options = {}) {
  const std::string source = "LOGFILE " + dir + "/pelmar.log\nMAINADDRESS 2:240/12\n" + config;
  std::string old;
  if (FILE* f = std::fopen((dir + "/pelmar.cfg").c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) old.append(buffer, n);
    std::fclose(f);
  }
  if (old != source) WriteAll(dir + "/pelmar.cfg", source);
  fs::remove(dir + "/pelmar.log");
  std::vector<std::string> argv{PELMAR_BINARY};
  argv.insert(argv.end(), options.begin(), options.end());
  return Spawn(argv, dir, {"PELMAR=" + dir, "TZ=UTC0"});
}

// One directory of N messages with this system's Via per size, kept for all
// iterations (a scan that changes nothing leaves it as it is).
const std::string& UnchangedArea(int count) {
  static std::map<int, std::string> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  std::string dir = ScratchDirectory();
  FillArea(dir + "/netmail", count, /*with_our_via=*/true);
  return made[count] = dir;
}

void BM_ScanUnchanged(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& dir = UnchangedArea(count);
  for (auto _ : state) {
    ChildRun run =
        RunPelmar(dir, "FIDOAREA " + dir + "/netmail NETMAIL\nSCAN NETMAIL\n#END# SCAN\n");
    Report(state, run, count);
  }
}
BENCHMARK(BM_ScanUnchanged)->Arg(10000)->Arg(100000)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_ScanAddingVia(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    ChildRun run =
        RunPelmar(dir, "FIDOAREA " + dir + "/netmail NETMAIL\nSCAN NETMAIL\n#END# SCAN\n");
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ScanAddingVia)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_Move(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    ChildRun run = RunPelmar(dir, "FIDOAREA " + dir + "/netmail NETMAIL\nFIDOAREA " + dir +
                                      "/outbound OUTBOUND\nSCAN NETMAIL\nMOVE OUTBOUND\n"
                                      "#END# SCAN\n");
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_Move)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

// The bare work of one message: read `source`, write it and `extra` to the
// new file `temp`.
void CopyToNewFile(const std::string& source, const std::string& temp, const std::string& extra,
                   std::vector<char>* buffer, bool sync = false) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ssize_t got = read(in, buffer->data(), buffer->size());
  close(in);
  int out = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
  if (out < 0 || write(out, buffer->data(), static_cast<size_t>(got)) != got ||
      write(out, extra.data(), extra.size()) != static_cast<ssize_t>(extra.size()))
    abort();
  if (sync && fsync(out) != 0) abort();
  close(out);
}

void ReportSince(benchmark::State& state, std::chrono::steady_clock::time_point start, int count) {
  ChildRun run;
  run.status = 0;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Report(state, run, count);
}

// state.range(1): the copy is synced before the original is deleted, as a
// move must do for the mail to survive a power failure.
void BM_FileSystemMove(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool sync = state.range(1) != 0;
  std::string dir = ScratchDirectory();
  std::vector<char> buffer(65536);
  const std::string temp = dir + "/outbound/plmktmp.0";
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= count; ++n) {
      std::string source = dir + "/netmail/" + std::to_string(n) + ".msg";
      CopyToNewFile(source, temp, "", &buffer, sync);
      std::string target = dir + "/outbound/" + std::to_string(n) + ".msg";
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        abort();
      unlink(source.c_str());
    }
    ReportSince(state, start, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FileSystemMove)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

// The floor of a safe move done in batches: every copy written and renamed
// into place without a sync, then one syncfs() and an fsync of each copy
// (which finds it clean) and of the target directory, and only then the
// originals deleted. state.range(1): messages per batch.
void BM_FileSystemBatchedMove(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  std::string dir = ScratchDirectory();
  std::vector<char> buffer(65536);
  const std::string temp = dir + "/outbound/plmktmp.0";
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    auto start = std::chrono::steady_clock::now();
    std::vector<int> written;
    std::vector<std::string> originals;
    auto barrier = [&] {
      if (!written.empty()) syncfs(written.front());
      for (int fd : written) {
        if (fsync(fd) != 0) abort();
        close(fd);
      }
      int d = open((dir + "/outbound").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      fsync(d);
      close(d);
      for (const std::string& o : originals) unlink(o.c_str());
      written.clear();
      originals.clear();
    };
    for (int n = 1; n <= count; ++n) {
      std::string source = dir + "/netmail/" + std::to_string(n) + ".msg";
      int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t got = read(in, buffer.data(), buffer.size());
      close(in);
      int out = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      if (out < 0 || write(out, buffer.data(), static_cast<size_t>(got)) != got) abort();
      std::string target = dir + "/outbound/" + std::to_string(n) + ".msg";
      if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        abort();
      written.push_back(out);
      originals.push_back(source);
      if (static_cast<int>(written.size()) >= batch) barrier();
    }
    barrier();
    ReportSince(state, start, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FileSystemBatchedMove)
    ->Args({10000, 100})
    ->Args({10000, 500})
    ->Args({10000, 10000})
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

void BM_FileSystemRewrite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  std::vector<char> buffer(65536);
  const std::string temp = dir + "/netmail/plmktmp.0";
  const std::string via = "\x01Via 2:240/12 @20240101.120000.UTC Pelmar 1.3/G5\r";
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    auto start = std::chrono::steady_clock::now();
    for (int n = 1; n <= count; ++n) {
      std::string name = dir + "/netmail/" + std::to_string(n) + ".msg";
      CopyToNewFile(name, temp, via, &buffer);
      if (rename(temp.c_str(), name.c_str()) != 0) abort();
    }
    ReportSince(state, start, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FileSystemRewrite)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The floor of a safe rewrite done in batches: each new text written to a
// temporary file of its own, then one syncfs() and an fsync of each, then the
// renames over the old files.
void BM_FileSystemBatchedRewrite(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int batch = static_cast<int>(state.range(1));
  std::string dir = ScratchDirectory();
  std::vector<char> buffer(65536);
  const std::string via = "\x01Via 2:240/12 @20240101.120000.UTC Pelmar 1.3/G5\r";
  for (auto _ : state) {
    RefillAreas(state, dir, count);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<int, int>> pending;  // fd, number
    auto barrier = [&] {
      if (!pending.empty()) syncfs(pending.front().first);
      for (auto [fd, n] : pending) {
        if (fsync(fd) != 0) abort();
        close(fd);
      }
      for (auto [fd, n] : pending) {
        std::string name = dir + "/netmail/" + std::to_string(n) + ".msg";
        std::string temp = dir + "/netmail/plmktmp." + std::to_string(n);
        if (rename(temp.c_str(), name.c_str()) != 0) abort();
      }
      pending.clear();
    };
    for (int n = 1; n <= count; ++n) {
      std::string name = dir + "/netmail/" + std::to_string(n) + ".msg";
      std::string temp = dir + "/netmail/plmktmp." + std::to_string(n);
      int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t got = read(in, buffer.data(), buffer.size());
      close(in);
      int out = open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
      if (out < 0 || write(out, buffer.data(), static_cast<size_t>(got)) != got ||
          write(out, via.data(), via.size()) != static_cast<ssize_t>(via.size()))
        abort();
      pending.emplace_back(out, n);
      if (static_cast<int>(pending.size()) >= batch) barrier();
    }
    barrier();
    ReportSince(state, start, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_FileSystemBatchedRewrite)
    ->Args({10000, 500})
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

void BM_CrashmailToss(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  const std::string packet = PacketOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* d : {"inbound", "outbound", "tmp", "netmail", "jam"}) {
      fs::remove_all(dir + "/" + d);
      fs::create_directories(dir + "/" + d);
    }
    fs::remove(dir + "/dupes");
    WriteAll(dir + "/inbound/0000abcd.pkt", packet);
    WriteAll(dir + "/crashmail.prefs", CrashmailPrefs(dir, "2:999/2", "NOROUTE\n"));
    state.ResumeTiming();
    ChildRun run =
        Spawn({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "TOSS", "NOSECURITY"}, dir, {});
    if (run.status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    Report(state, run, count);
    state.counters["files"] = static_cast<double>(
        std::distance(fs::directory_iterator(dir + "/netmail"), fs::directory_iterator()));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailToss)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

// crashmail exporting the same kind of netmail from a *.MSG area into its
// outbound (SCAN): it reads every file and, the messages carrying KILLSENT
// (with ALLOWKILLSENT), deletes every one, as a MOVE does. The names start at 2 (crashmail's
// high-water mark is 1.msg).
void BM_CrashmailScan(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* d : {"inbound", "outbound", "tmp", "netmail", "jam"}) {
      fs::remove_all(dir + "/" + d);
      fs::create_directories(dir + "/" + d);
    }
    for (int n = 2; n <= count + 1; ++n)
      WriteAll(dir + "/netmail/" + std::to_string(n) + ".msg",
               MessageBytes(n, false, 0x0101 | 0x0080));
    WriteAll(dir + "/crashmail.prefs", CrashmailPrefs(dir, "2:240/12",
                                                      "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:240/12\n" +
                                                          std::string("ALLOWKILLSENT\n")));
    state.ResumeTiming();
    ChildRun run = Spawn({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "SCAN"}, dir, {});
    if (run.status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    Report(state, run, count);
    state.counters["left"] = static_cast<double>(
        std::distance(fs::directory_iterator(dir + "/netmail"), fs::directory_iterator()));
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailScan)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

// crashmail's SCAN over 10,000 netmails it has nothing to do with (SENT set,
// as after its export): it reads every header and writes nothing, beside
// ScanUnchanged/10000.
void BM_CrashmailScanNothing(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string dir = ScratchDirectory();
  for (const char* d : {"inbound", "outbound", "tmp", "netmail", "jam"})
    fs::create_directories(dir + "/" + d);
  for (int n = 2; n <= count + 1; ++n)
    WriteAll(dir + "/netmail/" + std::to_string(n) + ".msg",
             MessageBytes(n, false, 0x0101 | 0x0008));
  WriteAll(dir + "/crashmail.prefs",
           CrashmailPrefs(dir, "2:240/12", "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:240/12\n"));
  for (auto _ : state) {
    ChildRun run = Spawn({"crashmail", "SETTINGS", dir + "/crashmail.prefs", "SCAN"}, dir, {});
    if (run.status != 0) {
      state.SkipWithError("crashmail is not installed or failed");
      break;
    }
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_CrashmailScanNothing)->Arg(10000)->Apply(Timed)->Unit(benchmark::kMillisecond);

// A time-stamped scan of an area of 1,000 messages in which one new message
// has arrived since the last run: what a run from a mailer's hook costs
// (no wait for a clock).
void BM_StampedScanOneNew(benchmark::State& state) {
  std::string dir = ScratchDirectory();
  FillArea(dir + "/netmail", 1000, /*with_our_via=*/true);
  const std::string config = "TIMESTAMPPATH " + dir + "\nFIDOAREA " + dir +
                             "/netmail NETMAIL\nSCAN NETMAIL NEWMAIL\n#END# SCAN\n";
  (void)RunPelmar(dir, config);
  int n = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    WriteAll(dir + "/netmail/" + std::to_string(n) + ".msg", MessageBytes(n, true));
    state.ResumeTiming();
    ChildRun run = RunPelmar(dir, config);
    Report(state, run, 1);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_StampedScanOneNew)->Apply(Timed)->Unit(benchmark::kMillisecond);

void BM_DryRun(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int work = static_cast<int>(state.range(1));
  std::string dir = ScratchDirectory();
  FillArea(dir + "/netmail", count, /*with_our_via=*/work == 0);
  fs::create_directories(dir + "/outbound");
  std::string config = "FIDOAREA " + dir + "/netmail NETMAIL\nFIDOAREA " + dir +
                       "/outbound OUTBOUND\nSCAN NETMAIL\n";
  if (work == 2) config += "MOVE OUTBOUND\n";
  config += "#END# SCAN\n";
  // Compiled first (a dry run keeps no compiled files), as the real runs
  // replay it.
  (void)RunPelmar(dir, config, {"/D"});
  for (auto _ : state) {
    ChildRun run = RunPelmar(dir, config, {"--dry-run=/dev/null", "--quiet"});
    Report(state, run, count);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_DryRun)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({10000, 2})
    ->Apply(Timed)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
