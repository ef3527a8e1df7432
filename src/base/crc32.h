// CRC-32 with the standard reflected polynomial (zlib's), used for semaphore
// names, archive names and message identifiers.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmar {

// The standard CRC-32 of the bytes (initial and final inversion included).
std::uint32_t Crc32(std::string_view bytes);
// Continues a CRC-32 over more bytes: Crc32Update(Crc32(a), b) == Crc32(a + b).
std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes);

}  // namespace pelmar
