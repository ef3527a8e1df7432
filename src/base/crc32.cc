#include "base/crc32.h"

#include <zlib.h>

namespace pelmar {

std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  // zlib takes a uInt length; feed long inputs in pieces.
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  uLong c = crc;
  while (left > 0) {
    uInt n = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    c = crc32(c, p, n);
    p += n;
    left -= n;
  }
  return static_cast<std::uint32_t>(c);
}

std::uint32_t Crc32(std::string_view bytes) { return Crc32Update(0, bytes); }

}  // namespace pelmar
