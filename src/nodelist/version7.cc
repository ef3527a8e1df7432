#include "nodelist/version7.h"

#include <cstring>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "base/coding.h"
#include "platform/env.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {

namespace {

// Control block (block 0) of the .NDX file, little-endian:
//   0 u16 block size   2 i32 root block     6 i32 highest block
//  10 i32 first leaf  14 i32 last leaf     18 i32 free list
//  22 u16 levels      24 u16 parity
// Every other block starts with a 16-byte head:
//   0 i32 lower (inner: the subtree below the first key; leaf: -1)
//   4 i32 and 8 i32 the neighbours at the same level
//  12 i16 count of entries   14 u16 lowest key byte (informational)
// then `count` entries: inner 12 bytes (u16 key offset, u16 key length,
// i32 data offset, i32 child block), leaf 8 bytes (the first three).
// A key is zone, net, node and, when 8 bytes long, point (u16 each); the
// key offset counts from the start of the block.
constexpr size_t kControlSize = 26;
constexpr size_t kBlockHead = 16;
constexpr size_t kInnerEntry = 12;
constexpr size_t kLeafEntry = 8;
constexpr size_t kMinBlockSize = 64;
constexpr int kMaxSteps = 64;  // real trees are a few levels deep

// Record of the .DAT file: a 22-byte head, then the phone number, the
// password and the packed text (Radix-40), without separators:
//   0 i16 zone   2 i16 net   4 i16 node   6 i16 hub, or the point of a point
//   8 u16 call cost   10 u16 message fee   12 u16 flags (0x1000 point)
//  14 u8 modem   15 u8 phone length   16 u8 password length
//  17 u8 system-name length   18 u8 sysop-name length   19 u8 location length
//  20 u8 packed length (bytes)   21 u8 baud / 300
constexpr size_t kRecordHead = 22;
constexpr std::uint16_t kFlagPoint = 0x1000;

int CompareKey(std::span<const std::uint8_t> key, const FidoAddress& a) {
  const std::uint16_t stored[4] = {LoadU16Le(key, 0), LoadU16Le(key, 2), LoadU16Le(key, 4),
                                   key.size() >= 8 ? LoadU16Le(key, 6) : std::uint16_t{0}};
  const std::uint16_t wanted[4] = {a.zone, a.net, a.node, a.point};
  for (int i = 0; i < 4; ++i)
    if (stored[i] != wanted[i]) return stored[i] < wanted[i] ? -1 : 1;
  return 0;
}

// The characters of the Radix-40 code; 39 is none (the end of the text).
constexpr unsigned kLargestWord = 39 * 1600 + 39 * 40 + 39;
constexpr char kRadix40[40] = {' ', 'E', 'A', 'N', 'R', 'O', 'S', 'T', 'I',  'L',
                               'C', 'H', 'B', 'D', 'M', 'U', 'G', 'P', 'K',  'Y',
                               'W', 'F', 'V', 'J', 'X', 'Z', 'Q', '-', '\'', '0',
                               '1', '2', '3', '4', '5', '6', '7', '8', '9',  '\0'};

std::string TrimTrailingBlanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class FileBlockSource final : public BlockSource {
 public:
  FileBlockSource(File& file, std::uint64_t size) : file_(file), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, size_t n, std::uint8_t* out) override {
    if (offset > size_ || n > size_ - offset) return false;
    if (n == 0) return true;
    size_t got = 0;
    return file_.Seek(offset).ok() && file_.Read(out, n, &got).ok() && got == n;
  }

 private:
  File& file_;
  std::uint64_t size_;
};

}  // namespace

bool MemoryBlockSource::ReadAt(std::uint64_t offset, size_t n, std::uint8_t* out) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  if (n != 0) std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

Version7Result FindVersion7Key(BlockSource& index, const FidoAddress& address,
                               std::uint32_t* data_offset, std::string* why) {
  std::uint8_t control[kControlSize];
  if (!index.ReadAt(0, kControlSize, control)) {
    *why = "no control block";
    return Version7Result::kDamaged;
  }
  const size_t block_size = LoadU16Le(control, 0);
  const std::int32_t root = LoadI32Le(control, 2);
  if (block_size < kMinBlockSize) {
    *why = "block size " + std::to_string(block_size);
    return Version7Result::kDamaged;
  }
  const std::uint64_t blocks = index.size() / block_size;
  std::vector<std::uint8_t> block(block_size);
  std::vector<bool> visited(static_cast<size_t>(std::min<std::uint64_t>(blocks, 1u << 20)));
  std::int64_t current = root;
  for (int step = 0;; ++step) {
    if (current < 1 || static_cast<std::uint64_t>(current) >= blocks) {
      *why = "block " + std::to_string(current) + " outside the file";
      return Version7Result::kDamaged;
    }
    if (step == kMaxSteps ||
        (static_cast<size_t>(current) < visited.size() && visited[static_cast<size_t>(current)])) {
      *why = "block " + std::to_string(current) + " reached twice";
      return Version7Result::kDamaged;
    }
    if (static_cast<size_t>(current) < visited.size()) visited[static_cast<size_t>(current)] = true;
    if (!index.ReadAt(static_cast<std::uint64_t>(current) * block_size, block_size, block.data())) {
      *why = "block " + std::to_string(current) + " unreadable";
      return Version7Result::kDamaged;
    }
    std::span<const std::uint8_t> b(block);
    const std::int32_t lower = LoadI32Le(b, 0);
    const std::int16_t count = LoadI16Le(b, 12);
    const bool inner = lower != -1;
    const size_t entry_size = inner ? kInnerEntry : kLeafEntry;
    if (count < 0 || kBlockHead + static_cast<size_t>(count) * entry_size > block_size) {
      *why = "block " + std::to_string(current) + " holds " + std::to_string(count) + " entries";
      return Version7Result::kDamaged;
    }
    std::int64_t next = lower;
    for (int i = 0; i < count; ++i) {
      auto e = b.subspan(kBlockHead + static_cast<size_t>(i) * entry_size, entry_size);
      const size_t key_offset = LoadU16Le(e, 0);
      const size_t key_length = LoadU16Le(e, 2);
      if (key_length < 6 || key_offset + key_length > block_size) {
        *why = "block " + std::to_string(current) + " key " + std::to_string(i);
        return Version7Result::kDamaged;
      }
      const int c = CompareKey(b.subspan(key_offset, std::min<size_t>(key_length, 8)), address);
      if (c == 0) {
        const std::int32_t data = LoadI32Le(e, 4);
        if (data < 0) {
          *why = "negative data offset";
          return Version7Result::kDamaged;
        }
        *data_offset = static_cast<std::uint32_t>(data);
        return Version7Result::kFound;
      }
      if (c > 0) break;
      if (inner) next = LoadI32Le(e, 8);
    }
    if (!inner) return Version7Result::kNotListed;
    current = next;
  }
}

std::string UnpackRadix40(std::span<const std::uint8_t> packed) {
  std::string text;
  for (size_t i = 0; i + 1 < packed.size(); i += 2) {
    unsigned w = LoadU16Le(packed, i);
    if (w > kLargestWord) return text;  // no text of a valid file
    const unsigned codes[3] = {w / 1600 % 40, w / 40 % 40, w % 40};
    for (unsigned c : codes) {
      if (c == 39) return text;
      text += kRadix40[c];
    }
  }
  return text;
}

Version7Result ReadVersion7Record(BlockSource& data, std::uint32_t offset,
                                  const FidoAddress& address, Version7Node* node,
                                  std::string* why) {
  std::uint8_t head[kRecordHead];
  if (!data.ReadAt(offset, kRecordHead, head)) {
    *why = "record at " + std::to_string(offset) + " beyond the end";
    return Version7Result::kDamaged;
  }
  std::span<const std::uint8_t> h(head);
  const size_t phone_length = h[15];
  const size_t password_length = h[16];
  const size_t packed_length = h[20];
  std::vector<std::uint8_t> rest(phone_length + password_length + packed_length);
  if (!data.ReadAt(offset + kRecordHead, rest.size(), rest.data())) {
    *why = "record at " + std::to_string(offset) + " cut";
    return Version7Result::kDamaged;
  }
  Version7Node n;
  n.address = {LoadU16Le(h, 0), LoadU16Le(h, 2), LoadU16Le(h, 4), 0};
  n.flags = LoadU16Le(h, 12);
  if ((n.flags & kFlagPoint) != 0) {
    n.address.point = LoadU16Le(h, 6);
  } else {
    n.hub = LoadU16Le(h, 6);
  }
  if (n.address != address) {
    *why = "index and data out of step at " + std::to_string(offset);
    return Version7Result::kDamaged;
  }
  n.baud = static_cast<std::uint32_t>(h[21]) * 300;
  const char* text = reinterpret_cast<const char*>(rest.data());
  n.phone.assign(text, phone_length);
  n.password.assign(text + phone_length, password_length);
  n.password = n.password.substr(0, n.password.find('\0'));
  std::string unpacked =
      UnpackRadix40(std::span<const std::uint8_t>(rest).subspan(phone_length + password_length));
  std::string_view u(unpacked);
  auto take = [&u](size_t length) {
    std::string part(u.substr(0, std::min(length, u.size())));
    u.remove_prefix(std::min(length, u.size()));
    return TrimTrailingBlanks(std::move(part));
  };
  n.system_name = take(h[17]);
  n.sysop_name = take(h[18]);
  n.location = take(h[19]);
  *node = std::move(n);
  return Version7Result::kFound;
}

bool LookupVersion7(Services& services, const std::string& directory, const std::string& base_name,
                    const FidoAddress& address, bool boss_for_point, Version7Node* node) {
  FileServices& files = services.files();
  const std::string index_name = directory + base_name + ".NDX";
  const std::string data_name = directory + base_name + ".DAT";
  std::unique_ptr<File> index_file;
  std::unique_ptr<File> data_file;
  bool missing = false;
  if (!files.OpenFile(&index_file, index_name, OpenMode::kReadDenyWrite, &missing)) return false;
  if (!files.OpenFile(&data_file, data_name, OpenMode::kReadDenyWrite, &missing)) {
    (void)files.CloseFile(&index_file, index_name);
    return false;
  }
  std::uint64_t index_size = 0;
  std::uint64_t data_size = 0;
  bool found = false;
  if (index_file->Size(&index_size).ok() && data_file->Size(&data_size).ok()) {
    FileBlockSource index(*index_file, index_size);
    FileBlockSource data(*data_file, data_size);
    FidoAddress key = address;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
      std::uint32_t offset = 0;
      std::string why;
      Version7Result r = FindVersion7Key(index, key, &offset, &why);
      if (r == Version7Result::kFound) {
        r = ReadVersion7Record(data, offset, key, node, &why);
        if (r == Version7Result::kDamaged) {
          services.ShowError(kNodeIndexInitError, data_name + " " + why);
          break;
        }
        found = true;
      } else if (r == Version7Result::kDamaged) {
        services.ShowError(kNodeIndexInitError, index_name + " index damaged: " + why);
        break;
      }
      if (!boss_for_point || key.point == 0) break;
      key.point = 0;
    }
  }
  (void)files.CloseFile(&data_file, data_name);
  (void)files.CloseFile(&index_file, index_name);
  return found;
}

}  // namespace pelmar
