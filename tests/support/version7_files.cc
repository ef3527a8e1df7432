/*
 * Builds a nodelist index and its data records as two in-memory byte strings, with numbers stored
 * low byte first. Entries are sorted by address, and each record's byte offset in the data becomes
 * the value stored with its key. The keys are cut into leaves, parents are stacked on top until a
 * single root remains, and the control block is filled in last because it needs the final block
 * numbers and depth.
 */
#include "tests/support/version7_files.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace pelmar::testing {

namespace {

void U16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void I32(std::string* out, long v) {
  // Going through unsigned makes -1 come out as four FF bytes, the leaf mark in a block head.
  auto u = static_cast<unsigned long>(v);
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
void Put16(std::string* block, size_t at, unsigned v) {
  (*block)[at] = static_cast<char>(v & 0xFF);
  (*block)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string* block, size_t at, long v) {
  auto u = static_cast<unsigned long>(v);
  for (int i = 0; i < 4; ++i) (*block)[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Codes run from 0 to 38, so each fits one base-40 digit: 'E' is 1, 'Q' is 26, '0' is 29. Lower
// case throws.
int Code(char c) {
  static const std::string letters = "EANROSTILCHBDMUGPKYWFVJXZQ";
  if (c == ' ') return 0;
  if (c == '-') return 27;
  if (c == '\'') return 28;
  if (c >= '0' && c <= '9') return 29 + (c - '0');
  size_t at = letters.find(c);
  if (at == std::string::npos) throw std::invalid_argument("not a Radix-40 character");
  return static_cast<int>(at) + 1;
}

struct Key {
  FidoAddress a;
  long data = 0;
};

bool Less(const FidoAddress& x, const FidoAddress& y) {
  return std::tie(x.zone, x.net, x.node, x.point) < std::tie(y.zone, y.net, y.node, y.point);
}

// A node key leaves the point out, so key length tells the two kinds apart.
std::string KeyBytes(const FidoAddress& a) {
  std::string k;
  U16(&k, a.zone);
  U16(&k, a.net);
  U16(&k, a.node);
  if (a.point != 0) U16(&k, a.point);
  return k;
}

// One block: head, entries from offset 16, key bytes packed at the end.
std::string Block(int block_size, long lower, const std::vector<Key>& keys,
                  const std::vector<long>& children) {
  // A lower pointer of -1 marks a leaf. Any other value is the child left of the first key, and
  // then `children` must hold one block per key.
  const bool inner = lower != -1;
  std::string b(static_cast<size_t>(block_size), '\0');
  Put32(&b, 0, lower);
  Put16(&b, 12, static_cast<unsigned>(keys.size()));
  size_t key_at = b.size();
  const size_t entry_size = inner ? 12 : 8;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string k = KeyBytes(keys[i].a);
    // Keys grow down from the block's end while entries grow up from offset 16. In a 512-byte
    // block the first 6-byte key sits at 506, the next at 500.
    key_at -= k.size();
    b.replace(key_at, k.size(), k);
    size_t e = 16 + i * entry_size;
    // Stops before the two regions meet: a 512-byte leaf takes 35 node keys, and the 36th throws.
    if (e + entry_size > key_at) throw std::invalid_argument("block too small for its keys");
    Put16(&b, e, static_cast<unsigned>(key_at));
    Put16(&b, e + 2, static_cast<unsigned>(k.size()));
    Put32(&b, e + 4, keys[i].data);
    if (inner) Put32(&b, e + 8, children[i]);
  }
  Put16(&b, 14, static_cast<unsigned>(key_at));
  return b;
}

}  // namespace

std::string PackRadix40(const std::string& text) {
  std::string padded = text;
  while (padded.size() % 3 != 0) padded += ' ';
  std::string out;
  // "SEA" gives 6 * 1600 + 1 * 40 + 2 = 9642. The largest word, 62358 for "999", still fits 16
  // bits.
  for (size_t i = 0; i < padded.size(); i += 3)
    U16(&out, static_cast<unsigned>(Code(padded[i]) * 1600 + Code(padded[i + 1]) * 40 +
                                    Code(padded[i + 2])));
  return out;
}

Version7Files WriteVersion7(std::vector<Version7Entry> entries, int keys_per_block,
                            int block_size) {
  std::sort(entries.begin(), entries.end(), [](const Version7Entry& x, const Version7Entry& y) {
    return Less(x.address, y.address);
  });
  Version7Files f;
  std::vector<Key> keys;
  for (const Version7Entry& e : entries) {
    // The offset must be taken before the record's bytes are appended.
    keys.push_back({e.address, static_cast<long>(f.dat.size())});
    const bool point = e.address.point != 0;
    // The three texts are packed as one run without separators, so a reader needs the unpacked
    // lengths stored below to split them. The defaults make 22 characters, padded to 24, hence 16
    // bytes.
    std::string packed = PackRadix40(e.system_name + e.sysop_name + e.location);
    U16(&f.dat, e.address.zone);
    U16(&f.dat, e.address.net);
    U16(&f.dat, e.address.node);
    // Points and nodes share this field, so a point's hub is not written.
    U16(&f.dat, point ? e.address.point : e.hub);
    U16(&f.dat, 0);
    U16(&f.dat, 0);
    U16(&f.dat, e.flags | (point ? 0x1000 : 0));
    f.dat.push_back(0);
    f.dat.push_back(static_cast<char>(e.phone.size()));
    f.dat.push_back(static_cast<char>(e.password.size()));
    f.dat.push_back(static_cast<char>(e.system_name.size()));
    f.dat.push_back(static_cast<char>(e.sysop_name.size()));
    f.dat.push_back(static_cast<char>(e.location.size()));
    f.dat.push_back(static_cast<char>(packed.size()));
    f.dat.push_back(static_cast<char>(e.baud));
    f.dat += e.phone + e.password + packed;
  }
  // Leaves first (blocks 1 ..), then each level above until one block is left.
  std::vector<std::string> blocks(1);  // block 0: the control block, written last
  // `first` is the smallest key under the block, even when the block itself no longer holds it.
  struct Child {
    long block;
    Key first;
  };
  std::vector<Child> level;
  const size_t per = static_cast<size_t>(keys_per_block);
  // The `i == 0` case gives an empty list one empty leaf, so a root exists.
  for (size_t i = 0; i < keys.size() || i == 0; i += per) {
    std::vector<Key> part(keys.begin() + static_cast<long>(i),
                          keys.begin() + static_cast<long>(std::min(keys.size(), i + per)));
    Key first = part.empty() ? Key{} : part.front();
    // The first key of every leaf but the leftmost lives in the parent only.
    if (i > 0) part.erase(part.begin());
    level.push_back({static_cast<long>(blocks.size()), first});
    blocks.push_back(Block(block_size, -1, part, {}));
    if (keys.empty()) break;
  }
  const long first_leaf = 1;
  // Must be read before parents are appended, while the leaves are still the last blocks.
  const long last_leaf = static_cast<long>(blocks.size()) - 1;
  int levels = 1;
  while (level.size() > 1) {
    std::vector<Child> up;
    // A block with `per` keys has `per + 1` children, the extra one hanging on the lower pointer.
    // With 45 keys at 20 per block, leaves keep 20, 19 and 4 keys, and the root holds the other
    // two.
    for (size_t i = 0; i < level.size(); i += per + 1) {
      size_t end = std::min(level.size(), i + per + 1);
      std::vector<Key> part;
      std::vector<long> children;
      for (size_t j = i + 1; j < end; ++j) {
        part.push_back(level[j].first);
        children.push_back(level[j].block);
      }
      // The leftmost child's first key is not stored here but passed up, until an ancestor uses it
      // as a separator. Along the tree's left edge it is still in the first leaf, so no key is
      // lost or doubled.
      up.push_back({static_cast<long>(blocks.size()), level[i].first});
      blocks.push_back(Block(block_size, level[i].block, part, children));
    }
    level = std::move(up);
    ++levels;
  }
  const long root = level.front().block;
  const long high = static_cast<long>(blocks.size()) - 1;
  std::string control;
  U16(&control, static_cast<unsigned>(block_size));
  I32(&control, root);
  I32(&control, high);
  I32(&control, first_leaf);
  I32(&control, last_leaf);
  I32(&control, 0);
  U16(&control, static_cast<unsigned>(levels));
  // XOR of the fields before it: 45 keys in 512-byte blocks give root 4, high 4, leaves 1 to 3 and
  // 2 levels, so the result is 512.
  unsigned parity = static_cast<unsigned>(block_size) ^ static_cast<unsigned>(root) ^
                    static_cast<unsigned>(high) ^ static_cast<unsigned>(first_leaf) ^
                    static_cast<unsigned>(last_leaf) ^ 0u ^ static_cast<unsigned>(levels);
  U16(&control, parity & 0xFFFF);
  // Padding to a full block keeps block n at byte n * block_size.
  control.resize(static_cast<size_t>(block_size), '\0');
  blocks[0] = control;
  for (const std::string& b : blocks) f.ndx += b;
  return f;
}

}  // namespace pelmar::testing
