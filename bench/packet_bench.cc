// The packet library on real files (messages of about 600 bytes):
//   Walk/N            open a packet of N messages and walk it to its end marker
//   WalkAndRead/N     the walk, then every message read and decoded
//   Append/N          N messages appended one by one to a new packet
//   CutHalf/1000      every second message of a 1,000-message packet cut out
//                     (one new file beside it, synced, renamed over it)
//   CutOneByOne/100   the same for 100 of 1,000 messages, one cut at a time:
//                     what coalescing the cuts saves
//   Delete/1000       deleting the 1,000-message packet, for comparison
// Run: make bench && build-bench/bench/packet_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "areas/packet/packet_format.h"
#include "areas/packet/packet_reader.h"
#include "areas/packet/packet_writer.h"
#include "base/coding.h"
#include "bench/bench_files.h"
#include "bench/config_tree.h"
#include "bench/packets.h"

namespace pelmar {
namespace {

namespace fs = std::filesystem;

std::string Mail(int n) { return bench::PackedNetmail(n, false); }

std::string Packet(int messages) { return bench::PacketOf(0, messages, false); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Fixture {
  Fixture() : dir(bench::ScratchDirectory()), services(env) {}
  ~Fixture() { fs::remove_all(dir); }
  std::string dir;
  bench::BenchEnv env;
  Services services;
};

void BM_Walk(benchmark::State& state, bool read) {
  Fixture f;
  const std::string name = f.dir + "/a.pkt";
  WriteFile(name, Packet(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    PacketReader reader(f.services);
    if (reader.OpenEntry(name) != FileServices::Entry::kOpened) abort();
    PacketLayout l;
    if (!reader.Walk(&l) || !l.whole()) abort();
    if (read) {
      PackedMessage m;
      for (const MessageRange& r : l.messages)
        if (!reader.Read(r, &m)) abort();
    }
    (void)reader.Close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_Walk, Walk, false)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Walk, WalkAndRead, true)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Append(benchmark::State& state) {
  Fixture f;
  std::vector<std::string> mails;
  for (int n = 0; n < state.range(0); ++n) mails.push_back(Mail(n));
  const PacketHeader h = OwnPacketHeader({2, 240, 12, 0}, {2, 240, 56, 0}, "", {});
  std::uint32_t counter = 1;
  for (auto _ : state) {
    std::string name;
    if (!CreatePacket(f.services, f.dir, "pkt", h, &counter, &name)) abort();
    std::uint64_t mark = kPacketHeaderSize;
    for (const std::string& m : mails)
      if (AppendToPacket(f.services, f.dir + "/" + name, m, &mark, false) !=
          AppendResult::kAppended)
        abort();
    state.PauseTiming();
    fs::remove(f.dir + "/" + name);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Append)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Cut(benchmark::State& state, bool one_by_one) {
  Fixture f;
  const std::string name = f.dir + "/a.pkt";
  const std::string bytes = Packet(1000);
  const PacketLayout l = WalkPacketBytes(Bytes(bytes));
  const int cuts = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(name, bytes);
    state.ResumeTiming();
    if (one_by_one) {
      // Each cut of the message at the front, as the packet shrinks.
      for (int i = 0; i < cuts; ++i)
        if (!CutFromPacket(f.services, name, {{kPacketHeaderSize, l.messages[0].size}})) abort();
    } else {
      std::vector<MessageRange> cut;
      for (int i = 0; i < cuts; ++i) cut.push_back(l.messages[2 * i]);
      if (!CutFromPacket(f.services, name, cut)) abort();
    }
  }
  state.SetItemsProcessed(state.iterations() * cuts);
}
BENCHMARK_CAPTURE(BM_Cut, CutHalf, false)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cut, CutOneByOne, true)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Delete(benchmark::State& state) {
  Fixture f;
  const std::string name = f.dir + "/a.pkt";
  const std::string bytes = Packet(1000);
  for (auto _ : state) {
    state.PauseTiming();
    WriteFile(name, bytes);
    state.ResumeTiming();
    if (!f.services.files().DeleteFile(name)) abort();
  }
}
BENCHMARK(BM_Delete)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
