// Little-endian coding of the fixed-size integers every file format of the
// program uses. Pure functions over byte buffers; no format is read or written
// by casting memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmar {

inline std::uint16_t LoadU16Le(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t LoadU32Le(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::uint64_t LoadU64Le(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::uint64_t>(LoadU32Le(b, at)) |
         (static_cast<std::uint64_t>(LoadU32Le(b, at + 4)) << 32);
}

inline std::int16_t LoadI16Le(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::int16_t>(LoadU16Le(b, at));
}

inline std::int32_t LoadI32Le(std::span<const std::uint8_t> b, size_t at) {
  return static_cast<std::int32_t>(LoadU32Le(b, at));
}

inline void StoreU16Le(std::span<std::uint8_t> b, size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void StoreU32Le(std::span<std::uint8_t> b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
  b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void StoreU64Le(std::span<std::uint8_t> b, size_t at, std::uint64_t v) {
  StoreU32Le(b, at, static_cast<std::uint32_t>(v));
  StoreU32Le(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// Appending forms, for building a record or stream piece by piece.
inline void PutU8(std::string* out, std::uint8_t v) { out->push_back(static_cast<char>(v)); }
inline void PutU16Le(std::string* out, std::uint16_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>(v >> 8));
}
inline void PutU32Le(std::string* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void PutU64Le(std::string* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A byte view of a string's characters (which may be signed char).
inline std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace pelmar
