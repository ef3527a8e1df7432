// A nodelist and a pointlist of any bytes, compiled and asked: the compile
// never fails on content, the index it writes reads back to what it built,
// and every lookup of the nets it found, of their nodes and points, answers
// without crash or hang.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/coding.h"
#include "nodelist/index_files.h"
#include "nodelist/nodelist.h"
#include "services/services.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/memory_env.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  std::vector<std::string> parts =
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  MemoryEnv env;
  env.Add("/NL/NODELIST.123", parts[0]);
  env.Add("/NL/POINTS.123", parts[1]);
  Services services(env);
  NodelistDefinition d;
  d.index_code = "FZ1";
  d.default_zone = 2;
  d.failure_mode = FailureMode::kDisable;
  d.compile_allowed = true;
  d.directory = "/NL/";
  d.file_names = {"NODELIST.123", "POINTS.123"};
  d.four_dimensional = true;
  Nodelist nodelist(services, d);
  if (!nodelist.Prepare(false)) std::abort();  // content never fails a compile
  // What was written reads back as what is in memory.
  std::unique_ptr<File> file;
  std::string bytes(1 << 20, '\0');
  size_t got = 0;
  if (!env.Open("/NL/NODEIDX.FZ1", OpenOptions{}, &file).ok() ||
      !file->Read(bytes.data(), bytes.size(), &got).ok())
    std::abort();
  bytes.resize(got);
  NodelistIndex back;
  std::string why;
  if (DecodeNodelistIndex(Bytes(bytes), 2, &back, &why) != IndexDecode::kOk ||
      back.sections != nodelist.index().sections ||
      back.bosses.size() != nodelist.index().bosses.size())
    std::abort();
  // Every net the index knows (each file starts in the default zone), its
  // first nodes and points.
  std::uint16_t zone = 2;
  std::uint8_t file_number = 1;
  for (const SectionRecord& r : nodelist.index().sections) {
    if (r.file != file_number) zone = 2;
    file_number = r.file;
    if (r.kind == RecordKind::kZone) zone = r.number;
    std::uint16_t value = 0;
    if (!nodelist.RegionOf(zone, r.number, &value)) std::abort();
    for (std::uint16_t node = 0; node < 4; ++node) {
      (void)nodelist.HubOf(zone, r.number, node, &value);
      std::string line;
      (void)nodelist.EntryLine(zone, r.number, node, &line);
      (void)nodelist.IsListed({zone, r.number, node, 0}, false);
      (void)nodelist.IsListed({zone, r.number, node, 1}, false);
    }
  }
  for (const BossRecord& b : nodelist.index().bosses)
    (void)nodelist.IsListed({b.boss.zone, b.boss.net, b.boss.node, 1}, false);
  return 0;
}
