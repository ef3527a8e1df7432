// Fuzz target for the Hudson reader and writer over damaged bases: the input
// is MSGINFO.BBS, MSGIDX.BBS, MSGTOIDX.BBS, MSGHDR.BBS, MSGTXT.BBS and
// NETMAIL.BBS, separated by "\n@@\n"; board 1 is scanned.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/message_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar::testing;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (const char* name :
       {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "NETMAIL.BBS"})
    names.push_back(std::string("/MEM/B/") + name);
  FuzzBaseFiles('H', "001/MEM/B", names, Parts(input, names.size()));
  return 0;
}
