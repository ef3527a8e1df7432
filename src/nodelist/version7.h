// Reads a Version 7 compiled nodelist (the NDX/DAT pair the mailers'
// nodelist compilers write): finds an address in the B-tree of the .NDX
// file and unpacks the node's record from the .DAT file. Read only; both
// files are opened for each lookup and closed again, since the compiler may
// replace them at any time.
//
// The tree is outside input: every block number, count and key offset is
// checked, and a walk that repeats a block or runs longer than any real
// tree is stopped as damage, never followed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "message/address.h"

namespace pelmar {

class Services;

// The fields of a node's record this program uses or shows.
struct Version7Node {
  FidoAddress address;
  std::uint16_t hub = 0;  // for a node; a point record holds its point there
  std::uint16_t flags = 0;
  std::uint32_t baud = 0;
  std::string phone;
  std::string password;
  std::string system_name;
  std::string sysop_name;
  std::string location;
};

enum class Version7Result { kFound, kNotListed, kDamaged };

// Reads bytes of a file at an offset: the index walk asks for blocks.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly n bytes at `offset`; false when they are not all there or the
  // read failed.
  virtual bool ReadAt(std::uint64_t offset, size_t n, std::uint8_t* out) = 0;
};

// Bytes in memory as a BlockSource; they must outlive it.
class MemoryBlockSource final : public BlockSource {
 public:
  explicit MemoryBlockSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, size_t n, std::uint8_t* out) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Searches the index for the address; on kFound *data_offset is the record's
// offset in the data file. *why tells what damage was found.
Version7Result FindVersion7Key(BlockSource& index, const FidoAddress& address,
                               std::uint32_t* data_offset, std::string* why);

// Unpacks the record at `offset` of the data file and checks that it is the
// record of `address` (a half-rebuilt pair of files gives another node's).
Version7Result ReadVersion7Record(BlockSource& data, std::uint32_t offset,
                                  const FidoAddress& address, Version7Node* node, std::string* why);

// The Radix-40 text of the packed words (three characters per 16-bit word,
// code 39 and anything beyond ends the text).
std::string UnpackRadix40(std::span<const std::uint8_t> packed);

// Looks the address up in `directory` + `base_name` + ".NDX" / ".DAT"
// (opened with ReadDenyWrite, closed afterwards). A point not listed is
// tried again as its boss node when `boss_for_point`. Damage is shown
// (naming the file) and answers kNotListed, as does a missing file.
bool LookupVersion7(Services& services, const std::string& directory, const std::string& base_name,
                    const FidoAddress& address, bool boss_for_point, Version7Node* node);

}  // namespace pelmar
