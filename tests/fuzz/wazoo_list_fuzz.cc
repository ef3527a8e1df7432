// The reader of a WaZOO mailer's ".z" files on any bytes, as CLEANOUTBOUND
// BADWAZOO reads them. Nothing may crash, and:
// - every name is one word of one line of the file;
// - a name that is taken (not refused) is a plain file name: no directory,
//   drive, "..", wildcard or NUL, so it can only name a file inside the
//   directories the sysop lists.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/wazoo_list.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t lines = 1;
  for (char c : bytes) lines += (c == '\r' || c == '\n') ? 1 : 0;
  const std::vector<WazooName> names = ParseWazooList(bytes);
  Check(names.size() <= lines);
  for (const WazooName& n : names) {
    Check(!n.name.empty());
    Check(n.name.find_first_of(" \t\r\n") == std::string::npos);
    Check(bytes.find(n.name) != std::string::npos);
    if (n.refused) continue;
    Check(n.name.find_first_of("/\\:*?") == std::string::npos);
    Check(n.name.find('\0') == std::string::npos);
    Check(n.name != ".." && n.name != ".");
  }
  return 0;
}
