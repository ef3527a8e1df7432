// Test-side writer of Version 7 nodelist files (the NDX B-tree keyed by
// address and the DAT records with their Radix-40 packed texts), written
// from the published layout independently of src/nodelist. The tree is
// built bottom-up with a chosen number of keys per block, and the first key
// of every block but the leftmost moves up into its parent, so lookups meet
// matches in inner blocks as well as in leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "message/address.h"

namespace pelmar::testing {

struct Version7Entry {
  FidoAddress address;  // a point record when point != 0
  std::uint16_t hub = 0;
  std::uint16_t flags = 0;  // 0x1000 is added for points
  std::string phone = "49-30-1234567";
  std::string password;
  std::string system_name = "SOME BBS";
  std::string sysop_name = "JOHN DOE";
  std::string location = "BERLIN";
  std::uint8_t baud = 32;  // x 300
};

struct Version7Files {
  std::string ndx;
  std::string dat;
};

// `entries` in any order; keys_per_block at least 2. Node keys are 6 bytes,
// point keys 8.
Version7Files WriteVersion7(std::vector<Version7Entry> entries, int keys_per_block = 20,
                            int block_size = 512);

// The Radix-40 words of a text (upper case, digits, blank, "-" and "'"),
// padded with blanks to a multiple of three characters.
std::string PackRadix40(const std::string& text);

}  // namespace pelmar::testing
