// Fuzz target for the JAM reader and writer over damaged bases: the input is
// the .jhr, the .jdt and the .jdx, separated by "\n@@\n".
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/message_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar::testing;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FuzzBase('J', {".jhr", ".jdt", ".jdx"}, Parts(input, 3));
  return 0;
}
