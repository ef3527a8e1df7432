// The two files of the compiled configuration, byte for byte (all numbers
// little-endian): the .CTX statement stream the source reader records and the
// compiled reader replays, and the .CTI list of the files it depends on. Pure
// coding; opening, checking and reporting are in config/compiled_config.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/statement_codes.h"  // ReadDimension delivers kCode2D or kCode4D

namespace pelmar {

// .CTX: items, each an unsigned 16-bit word. A word below 20002 is a statement
// code standing alone (a keyword, the keyword after #END#/#ELSE#/#ORIG#, 2D
// or 4D); 20002..20021 are tags followed by the data noted here.
inline constexpr std::uint16_t kTagAddress = 20002;    // zone, net, node, point (2 each)
inline constexpr std::uint16_t kTagNumber = 20003;     // 2 bytes
inline constexpr std::uint16_t kTagText = 20004;       // length L (2), length byte, L bytes
inline constexpr std::uint16_t kTagElse = 20005;       // the line began with #ELSE# / #ORIG#
inline constexpr std::uint16_t kTagEnd = 20006;        // the line began with #END#
inline constexpr std::uint16_t kTagAttribute = 20007;  // positive set (8), negated set (8)
inline constexpr std::uint16_t kTagYes = 20008;
inline constexpr std::uint16_t kTagNo = 20009;
inline constexpr std::uint16_t kTagNoNumber = 20010;  // ReadNumber at the end of the line
inline constexpr std::uint16_t kTagCount = 20011;     // 2 bytes, never 0
inline constexpr std::uint16_t kTagLine = 20012;      // 2 bytes: the statement line's number
inline constexpr std::uint16_t kTagNoAttribute = 20013;
inline constexpr std::uint16_t kTagEndOfConfiguration = 20014;
inline constexpr std::uint16_t kTagLong = 20015;  // 4 bytes
inline constexpr std::uint16_t kTagNoLong = 20016;
inline constexpr std::uint16_t kTagTime = 20017;     // 2 bytes: minutes
inline constexpr std::uint16_t kTagWeekday = 20018;  // 1 byte: 0 = Sunday .. 6
inline constexpr std::uint16_t kTagNoWeekday = 20019;
inline constexpr std::uint16_t kTagDate = 20020;  // day (1), month (1), year (2)
inline constexpr std::uint16_t kTagNoAddress = 20021;

// .CTI header, 11 bytes:
//  0 version text: length byte (6), then "1.3/G5"
//  7 time stamp of the program's executable when it compiled (4)
// then watched-file records of 260 bytes to the end of the file:
//  0 full file name: length byte, then the characters (255 at most); the
//    bytes after the name mean nothing (written as 0)
//  256 time stamp of that file when the configuration was compiled (4)
// Time stamps are the file services' FileStamp (modification time to the
// nanosecond and size, packed into 32 bits), 0 for a missing file; they are
// only compared for equality.
inline constexpr std::string_view kCompiledVersion = "1.3/G5";
inline constexpr size_t kCtiHeaderSize = 11;
inline constexpr size_t kWatchedRecordSize = 260;

struct CtiHeader {
  bool version_matches = false;  // the length byte and the text are "1.3/G5"
  std::uint32_t program_time = 0;
};

struct WatchedRecord {
  std::string name;
  std::uint32_t time_stamp = 0;
};

std::string EncodeCtiHeader(std::uint32_t program_time);
CtiHeader DecodeCtiHeader(std::span<const std::uint8_t, kCtiHeaderSize> b);
// A name longer than 255 characters is cut (file names never are).
std::string EncodeWatchedRecord(std::string_view name, std::uint32_t time_stamp);
WatchedRecord DecodeWatchedRecord(std::span<const std::uint8_t, kWatchedRecordSize> b);

}  // namespace pelmar
