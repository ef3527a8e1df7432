/*
 * Converts .CTI headers and watched-file records to bytes and back; each decoder relies on the
 * offsets its encoder fills, so change them in pairs.
 */
#include "config/compiled_format.h"

#include <algorithm>

#include "base/coding.h"

namespace pelmar {

std::string EncodeCtiHeader(std::uint32_t program_time) {
  std::string b;
  PutU8(&b, static_cast<std::uint8_t>(kCompiledVersion.size()));
  b.append(kCompiledVersion);
  PutU32Le(&b, program_time);
  return b;
}

CtiHeader DecodeCtiHeader(std::span<const std::uint8_t, kCtiHeaderSize> b) {
  CtiHeader h;
  // Spans bytes 1 to 6 whatever the length byte says, so it stays inside the header.
  std::string_view version(reinterpret_cast<const char*>(b.data()) + 1, kCompiledVersion.size());
  h.version_matches = b[0] == kCompiledVersion.size() && version == kCompiledVersion;
  h.program_time = LoadU32Le(b, 7);
  return h;
}

std::string EncodeWatchedRecord(std::string_view name, std::uint32_t time_stamp) {
  name = name.substr(0, std::min<size_t>(name.size(), 255));
  std::string b;
  PutU8(&b, static_cast<std::uint8_t>(name.size()));
  b.append(name);
  // A 10-character name gets 245 zeros here, which puts the stamp at offset 256.
  b.resize(256, '\0');
  PutU32Le(&b, time_stamp);
  return b;
}

WatchedRecord DecodeWatchedRecord(std::span<const std::uint8_t, kWatchedRecordSize> b) {
  WatchedRecord r;
  // One length byte reaches 255 at most, so the name ends before the stamp.
  r.name.assign(reinterpret_cast<const char*>(b.data()) + 1, b[0]);
  r.time_stamp = LoadU32Le(b, 256);
  return r;
}

}  // namespace pelmar
