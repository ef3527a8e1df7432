// A full-size nodelist (the published structure: 6 zones, 54 regions, 1,140
// nets and 26,220 nodes in 27,418 lines, 1.76 MB) and a Boss-form pointlist
// of 1,000 bosses with 5,000 points, generated into a scratch directory:
//  - Compile: building the index from both files (what a run does when a
//    nodelist changed, or with /N);
//  - Prepare: a run's start with a current index (the file list checked,
//    the index read);
//  - RegionOf, HubOf, EntryLine, IsListed: one lookup in a net read before
//    (a net is read from its file once per run);
//  - FirstLookupInANet: one lookup in a net not read yet: the net's lines
//    are read from the file, so the cost follows the net's length, not the
//    list's;
//  - TenThousandLookups: what a scan of 10,000 messages to 1,000 different
//    nets adds when every message asks one nodelist condition (IsListed)
//    and one routing "#" (HubOf), starting with no net read, for comparison
//    with the scan itself (fido_area_bench: ScanUnchanged about 12 us a
//    message, 120 ms for 10,000).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "nodelist/nodelist.h"
#include "services/services.h"
#include "tests/support/fault_env.h"
#include "tests/support/nodelist_text.h"
#include "tests/support/scratch_dir.h"

namespace pelmar {
namespace {

struct FullList {
  FullList() : env(PosixEnv()), services(env) {
    env.CaptureConsole(false, true);
    list = testing::GenerateNodelist(testing::FullSizeShape());
    dir.Write("NODELIST.061", list.text);
    std::vector<std::pair<FidoAddress, std::vector<std::uint16_t>>> bosses;
    for (size_t i = 0; i < list.nodes.size() && bosses.size() < 1000; i += 25)
      if (list.nodes[i].address.node != 0)
        bosses.push_back({list.nodes[i].address, {1, 2, 3, 4, 5}});
    dir.Write("POINTS.061", testing::BossPointlist(bosses));
    for (size_t i = 0; i < list.nodes.size(); i += list.nodes.size() / 997)
      addresses.push_back(list.nodes[i].address);
  }
  NodelistDefinition Definition() const {
    NodelistDefinition d;
    d.index_code = "BEN";
    d.failure_mode = FailureMode::kIgnore;
    d.compile_allowed = true;
    d.directory = dir.path() + "/";
    d.file_names = {"NODELIST.#", "POINTS.#"};
    d.four_dimensional = true;
    return d;
  }
  std::unique_ptr<Nodelist> Prepared(bool force) {
    auto n = std::make_unique<Nodelist>(services, Definition());
    if (!n->Prepare(force)) std::abort();
    env.ClearConsole();
    return n;
  }

  testing::ScratchDir dir;
  FaultEnv env;
  Services services;
  testing::GeneratedNodelist list;
  std::vector<FidoAddress> addresses;
};

FullList& List() {
  static FullList list;
  return list;
}

void Compile(benchmark::State& state) {
  FullList& l = List();
  for (auto _ : state) l.Prepared(true);
  state.counters["lines"] = static_cast<double>(l.list.nodes.size());
  state.counters["bytes"] = static_cast<double>(l.list.text.size());
}
BENCHMARK(Compile)->Unit(benchmark::kMillisecond);

void Prepare(benchmark::State& state) {
  FullList& l = List();
  l.Prepared(true);
  for (auto _ : state) l.Prepared(false);
}
BENCHMARK(Prepare)->Unit(benchmark::kMicrosecond);

template <typename Lookup>
void EachAddress(benchmark::State& state, Lookup lookup) {
  FullList& l = List();
  std::unique_ptr<Nodelist> n = l.Prepared(false);
  size_t i = 0;
  for (auto _ : state) {
    const FidoAddress& a = l.addresses[i++ % l.addresses.size()];
    benchmark::DoNotOptimize(lookup(*n, a));
  }
}

void RegionOf(benchmark::State& state) {
  EachAddress(state, [](Nodelist& n, const FidoAddress& a) {
    std::uint16_t r = 0;
    return n.RegionOf(a.zone, a.net, &r);
  });
}
BENCHMARK(RegionOf);

void HubOf(benchmark::State& state) {
  EachAddress(state, [](Nodelist& n, const FidoAddress& a) {
    std::uint16_t h = 0;
    return n.HubOf(a.zone, a.net, a.node, &h);
  });
}
BENCHMARK(HubOf)->Unit(benchmark::kMicrosecond);

void EntryLine(benchmark::State& state) {
  EachAddress(state, [](Nodelist& n, const FidoAddress& a) {
    std::string line;
    return n.EntryLine(a.zone, a.net, a.node, &line);
  });
}
BENCHMARK(EntryLine)->Unit(benchmark::kMicrosecond);

void IsListed(benchmark::State& state) {
  EachAddress(state, [](Nodelist& n, const FidoAddress& a) { return n.IsListed(a, false); });
}
BENCHMARK(IsListed)->Unit(benchmark::kMicrosecond);

void IsListedPointOfBossList(benchmark::State& state) {
  EachAddress(state, [](Nodelist& n, const FidoAddress& a) {
    return n.IsListed({a.zone, a.net, a.node, 3}, false);
  });
}
BENCHMARK(IsListedPointOfBossList)->Unit(benchmark::kMicrosecond);

void FirstLookupInANet(benchmark::State& state) {
  FullList& l = List();
  std::unique_ptr<Nodelist> n;
  size_t i = l.addresses.size();
  for (auto _ : state) {
    if (i == l.addresses.size()) {
      state.PauseTiming();
      n = l.Prepared(false);
      i = 0;
      state.ResumeTiming();
    }
    const FidoAddress& a = l.addresses[i++];
    benchmark::DoNotOptimize(n->IsListed(a, false));
  }
}
BENCHMARK(FirstLookupInANet)->Unit(benchmark::kMicrosecond);

void TenThousandLookups(benchmark::State& state) {
  FullList& l = List();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Nodelist> n = l.Prepared(false);
    state.ResumeTiming();
    int listed = 0;
    for (int i = 0; i < 10000; ++i) {
      const FidoAddress& a = l.addresses[static_cast<size_t>(i) % l.addresses.size()];
      std::uint16_t hub = 0;
      listed += n->IsListed(a, false) && n->HubOf(a.zone, a.net, a.node, &hub);
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(TenThousandLookups)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
