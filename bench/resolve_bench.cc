// Case-insensitive name resolution in a large directory: resolving 100,000
// upper-case names among 100,000 lower-case files should cost about what
// 100,000 stat calls cost (one stat of the directory each, then the cached
// listing), never a directory read per name.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_search.h"
#include "platform/posix_env.h"

namespace pelmar {
namespace {

constexpr int kFiles = 100000;

// 100,000 empty files "m0000000.msg" ... in a scratch directory, made once.
class BigDirectory {
 public:
  BigDirectory() {
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/pelmar-bench-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) abort();
    path_ = templ;
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "m%07d.msg", i);
      std::string lower = path_ + "/" + name;
      int fd = open(lower.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) abort();
      close(fd);
      lower_.push_back(lower);
      std::snprintf(name, sizeof name, "M%07d.MSG", i);
      upper_.push_back(path_ + "/" + name);
      std::snprintf(name, sizeof name, "x%07d.msg", i);
      missing_.push_back(path_ + "/" + name);
    }
    // Last changed an hour ago, as a spool directory between two runs is.
    timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }
  ~BigDirectory() {
    for (const std::string& p : lower_) unlink(p.c_str());
    rmdir(path_.c_str());
  }

  const std::string& path() const { return path_; }
  const std::vector<std::string>& lower() const { return lower_; }
  const std::vector<std::string>& upper() const { return upper_; }
  const std::vector<std::string>& missing() const { return missing_; }

 private:
  std::string path_;
  std::vector<std::string> lower_, upper_, missing_;
};

BigDirectory& Dir() {
  static BigDirectory dir;
  return dir;
}

// An Env whose cache already holds the directory.
PosixEnvironment& WarmEnv() {
  static PosixEnvironment* env = [] {
    auto* e = new PosixEnvironment();
    e->ResolvePath(Dir().upper()[0]);
    return e;
  }();
  return *env;
}

void BM_Stat100k(benchmark::State& state) {
  const auto& names = Dir().lower();
  struct stat st;
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(stat(n.c_str(), &st));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Stat100k)->Unit(benchmark::kMillisecond);

void Resolve100k(benchmark::State& state, const std::vector<std::string>& names) {
  PosixEnvironment& env = WarmEnv();
  std::uint64_t reads = env.directory_reads();
  for (auto _ : state) {
    for (const std::string& n : names) benchmark::DoNotOptimize(env.ResolvePath(n));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
  state.counters["dir_reads"] = static_cast<double>(env.directory_reads() - reads);
}

void BM_ResolveUpperCase100k(benchmark::State& state) { Resolve100k(state, Dir().upper()); }
BENCHMARK(BM_ResolveUpperCase100k)->Unit(benchmark::kMillisecond);

void BM_ResolveExact100k(benchmark::State& state) { Resolve100k(state, Dir().lower()); }
BENCHMARK(BM_ResolveExact100k)->Unit(benchmark::kMillisecond);

void BM_ResolveMissing100k(benchmark::State& state) { Resolve100k(state, Dir().missing()); }
BENCHMARK(BM_ResolveMissing100k)->Unit(benchmark::kMillisecond);

// The one-time cost: a fresh Env reads the directory for its first name.
void BM_FirstListing(benchmark::State& state) {
  const std::string& name = Dir().upper()[kFiles / 2];
  for (auto _ : state) {
    PosixEnvironment env;
    benchmark::DoNotOptimize(env.ResolvePath(name));
  }
}
BENCHMARK(BM_FirstListing)->Unit(benchmark::kMillisecond);

// A wildcard search with ten matches answered from the cached names.
void BM_FindTenAmong100k(benchmark::State& state) {
  PosixEnvironment& env = WarmEnv();
  std::string pattern = Dir().path() + "/M000123?.MSG";
  std::vector<DirEntry> found;
  for (auto _ : state) {
    OsResult r = FindFiles(env, pattern, 0, &found);
    benchmark::DoNotOptimize(r);
    if (found.size() != 10) state.SkipWithError("wrong match count");
  }
}
BENCHMARK(BM_FindTenAmong100k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelmar
