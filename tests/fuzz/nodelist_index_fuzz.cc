// Index files of any bytes (NODEIDX, NODEINC) beside a nodelist of any
// bytes: the decoders answer one of their three results and decode again
// what they encode; a nodelist entry that takes its files from these index
// files loads or refuses them and then answers every lookup without crash,
// whatever offsets and file numbers the records hold.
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
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 3);
  const std::string& index_bytes = parts[0];
  const std::string& list_bytes = parts[1];

  std::vector<ListedFile> files;
  std::string why;
  IndexDecode list_result = DecodeFileList(Bytes(list_bytes), &files, &why);
  if (list_result == IndexDecode::kOk && EncodeFileList(files) != list_bytes) std::abort();
  NodelistIndex index;
  if (DecodeNodelistIndex(Bytes(index_bytes), files.size(), &index, &why) == IndexDecode::kOk) {
    NodelistIndex again;
    std::string encoded = EncodeNodelistIndex(index);
    if (DecodeNodelistIndex(Bytes(encoded), files.size(), &again, &why) != IndexDecode::kOk ||
        again.sections != index.sections || again.bosses.size() != index.bosses.size())
      std::abort();
  }

  MemoryEnv env;
  env.Add("/NL/NODEIDX.FZ2", index_bytes);
  env.Add("/NL/NODEINC.FZ2", list_bytes);
  for (const ListedFile& f : files) env.Add("/NL/" + f.name, parts[2]);
  Services services(env);
  NodelistDefinition d;
  d.index_code = "FZ2";
  d.failure_mode = FailureMode::kDisable;
  d.directory = "/NL/";
  d.four_dimensional = true;
  Nodelist nodelist(services, d);
  if (!nodelist.Prepare(false)) return 0;
  for (const SectionRecord& r : nodelist.index().sections)
    for (std::uint16_t zone : {std::uint16_t{0}, r.number}) {
      std::uint16_t value = 0;
      std::string line;
      (void)nodelist.RegionOf(zone, r.number, &value);
      (void)nodelist.HubOf(zone, r.number, 1, &value);
      (void)nodelist.EntryLine(zone, r.number, 0, &line);
      (void)nodelist.IsListed({zone, r.number, 1, 1}, false);
    }
  for (const BossRecord& b : nodelist.index().bosses)
    (void)nodelist.IsListed({b.boss.zone, b.boss.net, b.boss.node, 1}, false);
  return 0;
}
