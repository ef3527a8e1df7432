// The address parsers on any text: no crash, a position inside the text, and
// a parsed address reads back the same from its full text form.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "message/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t start = 0; start < text.size() && start < 4; ++start) {
    size_t position = start;
    FidoAddress a;
    int flags = 0;
    if (!ParseAddress(text, &position, &a, &flags)) continue;
    if (position > text.size() || position <= start || (flags & ~15) != 0) std::abort();
    std::string full = FormatAddressFull(a);
    size_t again = 0;
    FidoAddress b;
    if (!ParseAddress(full, &again, &b) || !(a == b) || again != full.size()) std::abort();
  }
  FidoAddress d;
  (void)ParseAddressWithDefaults(text, {2, 240, 12, 7}, &d);
  (void)FormatAddress(d);
  return 0;
}
