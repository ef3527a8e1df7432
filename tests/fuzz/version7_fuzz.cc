// A Version 7 index and data file of any bytes: every lookup ends, found,
// not listed or damaged, within its step limit; a found record belongs to
// the address asked for. The addresses asked are a few fixed ones and the
// keys stored in the first blocks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/coding.h"
#include "nodelist/version7.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  std::vector<std::string> parts =
      testing::Parts(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  auto ndx_bytes = Bytes(parts[0]);
  MemoryBlockSource ndx(ndx_bytes);
  MemoryBlockSource dat(Bytes(parts[1]));
  std::vector<FidoAddress> wanted = {{2, 5020, 1042, 0}, {1, 1, 1, 0}, {2, 5020, 1042, 1}};
  // Keys as they would lie in the first blocks: any 8 bytes at 8-byte steps.
  for (size_t at = 16; at + 8 <= ndx_bytes.size() && wanted.size() < 40; at += 56)
    wanted.push_back({LoadU16Le(ndx_bytes, at), LoadU16Le(ndx_bytes, at + 2),
                      LoadU16Le(ndx_bytes, at + 4), LoadU16Le(ndx_bytes, at + 6)});
  for (const FidoAddress& a : wanted) {
    std::uint32_t offset = 0;
    std::string why;
    if (FindVersion7Key(ndx, a, &offset, &why) != Version7Result::kFound) continue;
    Version7Node node;
    if (ReadVersion7Record(dat, offset, a, &node, &why) == Version7Result::kFound &&
        node.address != a)
      std::abort();
  }
  (void)UnpackRadix40(Bytes(parts[1]));
  return 0;
}
