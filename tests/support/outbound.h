// Test-side view of an outbound area's work directory: the intermediate
// lists ("?if", "?ir") are the destination's address (zone, net, node,
// point, 16-bit little-endian each) and then CR LF lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ftn.h"

namespace pelmar::testing {

struct IntermediateList {
  bool ok = false;  // at least the 8 address bytes
  FtnAddr address;
  std::vector<std::string> lines;
  bool crlf = true;  // every line ended by CR LF
};
IntermediateList DecodeIntermediateList(std::string_view bytes);

// The names in a directory that end with `extension` (".cif"), any case.
std::vector<std::string> NamesWithExtension(const std::vector<std::string>& names,
                                            std::string_view extension);

}  // namespace pelmar::testing
