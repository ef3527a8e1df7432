// Fuzz target for the Ezycom reader and writer over damaged bases: the input
// is area 1's MsgH001.BBS and MsgT001.BBS, then MsgFast.Bbs, MsgExprt.Bbs and
// MsgCount.Bbs, separated by "\n@@\n".
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/message_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar::testing;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = {"/MEM/B/AREA1/MSGH001.BBS", "/MEM/B/AREA1/MSGT001.BBS",
                                          "/MEM/B/MSGFAST.BBS", "/MEM/B/MSGEXPRT.BBS",
                                          "/MEM/B/MSGCOUNT.BBS"};
  FuzzBaseFiles('E', "0001/MEM/B", names, Parts(input, names.size()));
  return 0;
}
