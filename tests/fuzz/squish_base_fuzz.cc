// Fuzz target for the Squish reader and writer over damaged bases: the input
// is the .sqd and the .sqi, separated by "\n@@\n".
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/message_base_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar::testing;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FuzzBase('S', {".sqd", ".sqi"}, Parts(input, 2));
  return 0;
}
