// The Version 7 reader: the published worked example byte for byte, lookups
// in trees of one to three levels built by the test-side writer, and damaged
// trees that must end as "damaged", never as a hang or a wrong node.
#include "nodelist/version7.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/coding.h"
#include "tests/nodelist/nodelist_fixture.h"
#include "tests/support/version7_files.h"

namespace pelmar::testing {
namespace {

std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '\n') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// The record of 2:5020/1042 and the one-leaf index of the format's description.
const std::string kExampleRecord =
    Hex("02 00 9c 13 12 04 00 00  00 00 00 00 10 00 00 0e"
        "06 08 08 05 0e 20 38 31  2d 33 2d 31 32 33 34 2d"
        "35 36 37 38 53 45 43 52  45 54 8d 84 4c 1f 07 4c"
        "fb 20 0d 02 5d 07 7d 73");

std::string ExampleIndex() {
  std::string b(1024, '\0');
  auto put16 = [&](size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](size_t at, long v) {
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<char>((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF);
  };
  put16(0, 512);
  put32(2, 1);
  put32(6, 1);
  put32(10, 1);
  put32(14, 1);
  put32(18, 0);
  put16(22, 1);
  put16(24, 513);
  put32(512, -1);
  put16(512 + 12, 1);
  put16(512 + 16, 506);
  put16(512 + 18, 6);
  put32(512 + 20, 0);
  b.replace(512 + 506, 6, Hex("02 00 9c 13 12 04"));
  return b;
}

TEST(Version7, WorkedExample) {
  std::string index = ExampleIndex();
  MemoryBlockSource ndx(Bytes(index));
  MemoryBlockSource dat(Bytes(kExampleRecord));
  std::uint32_t offset = 99;
  std::string why;
  ASSERT_EQ(FindVersion7Key(ndx, {2, 5020, 1042, 0}, &offset, &why), Version7Result::kFound) << why;
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(FindVersion7Key(ndx, {2, 5020, 1042, 1}, &offset, &why), Version7Result::kNotListed);
  EXPECT_EQ(FindVersion7Key(ndx, {2, 5020, 1043, 0}, &offset, &why), Version7Result::kNotListed);
  Version7Node node;
  ASSERT_EQ(ReadVersion7Record(dat, 0, {2, 5020, 1042, 0}, &node, &why), Version7Result::kFound);
  EXPECT_EQ(node.phone, "81-3-1234-5678");
  EXPECT_EQ(node.password, "SECRET");
  EXPECT_EQ(node.system_name, "FIDO BBS");
  EXPECT_EQ(node.sysop_name, "JOHN DOE");
  EXPECT_EQ(node.location, "TOKYO");
  EXPECT_EQ(node.flags, 0x0010);
  EXPECT_EQ(node.baud, 9600u);
  // A record of another node at the offset: the pair is out of step.
  EXPECT_EQ(ReadVersion7Record(dat, 0, {2, 5020, 1043, 0}, &node, &why), Version7Result::kDamaged);
  EXPECT_NE(why.find("out of step"), std::string::npos);
  // Cut records.
  const std::string cut_record = kExampleRecord.substr(0, 40);
  MemoryBlockSource cut(Bytes(cut_record));
  EXPECT_EQ(ReadVersion7Record(cut, 0, {2, 5020, 1042, 0}, &node, &why), Version7Result::kDamaged);
  EXPECT_EQ(ReadVersion7Record(dat, 50, {2, 5020, 1042, 0}, &node, &why), Version7Result::kDamaged);
}

TEST(Version7, Radix40) {
  EXPECT_EQ(UnpackRadix40(Bytes(Hex("6a 0e"))), "ABC");
  EXPECT_EQ(UnpackRadix40(Bytes(Hex("9a 2c 88 77"))), "TOKYO ");
  EXPECT_EQ(PackRadix40("TOKYO"), Hex("9a 2c 88 77"));
  EXPECT_EQ(UnpackRadix40(Bytes(PackRadix40("-'0123456789 Q"))), "-'0123456789 Q ");
  // Code 39 ends the text (the word 39 is blank, blank, end), as does a
  // word above the largest (63999); an odd last byte is no word.
  EXPECT_EQ(UnpackRadix40(Bytes(Hex("6a 0e 27 00 6a 0e"))), "ABC  ");
  EXPECT_EQ(UnpackRadix40(Bytes(Hex("6a 0e 00 fa 6a 0e"))), "ABC");
  EXPECT_EQ(UnpackRadix40(Bytes(Hex("6a 0e 6a"))), "ABC");
}

std::vector<Version7Entry> ManyNodes(int nets, int nodes) {
  std::vector<Version7Entry> entries;
  for (int n = 1; n <= nets; ++n)
    for (int f = 1; f <= nodes; ++f) {
      Version7Entry e;
      e.address = {2, static_cast<std::uint16_t>(5000 + n), static_cast<std::uint16_t>(f * 2), 0};
      e.password = "PW" + std::to_string(n * 1000 + f);
      e.sysop_name = "SYSOP " + std::to_string(f);
      entries.push_back(e);
      if (f % 5 == 0) {
        e.address.point = 3;
        e.password = "PT" + std::to_string(f);
        entries.push_back(e);
      }
    }
  return entries;
}

// Every stored key is found, with its own record, in trees of one, two and
// three levels; keys between them are not.
TEST(Version7, LookupsInTreesOfSeveralLevels) {
  for (int per_block : {1000, 20, 3}) {
    SCOPED_TRACE(per_block);
    std::vector<Version7Entry> entries = ManyNodes(per_block == 1000 ? 5 : 20, 30);
    Version7Files f = WriteVersion7(entries, per_block, per_block == 1000 ? 16384 : 512);
    MemoryBlockSource ndx(Bytes(f.ndx));
    MemoryBlockSource dat(Bytes(f.dat));
    for (const Version7Entry& e : entries) {
      std::uint32_t offset = 0;
      std::string why;
      ASSERT_EQ(FindVersion7Key(ndx, e.address, &offset, &why), Version7Result::kFound) << why;
      Version7Node node;
      ASSERT_EQ(ReadVersion7Record(dat, offset, e.address, &node, &why), Version7Result::kFound);
      EXPECT_EQ(node.password, e.password);
      FidoAddress absent = e.address;
      absent.node = static_cast<std::uint16_t>(absent.node + 1);
      EXPECT_EQ(FindVersion7Key(ndx, absent, &offset, &why), Version7Result::kNotListed);
    }
  }
}

// Damage: every structural fault ends the walk as damaged.
TEST(Version7, DamagedIndexes) {
  Version7Files f = WriteVersion7(ManyNodes(20, 30), 3, 512);
  const std::string good = f.ndx;
  auto with = [&](size_t at, std::string bytes) {
    std::string d = good;
    d.replace(at, bytes.size(), bytes);
    return d;
  };
  auto i32 = [](long v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
      s += static_cast<char>((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF);
    return s;
  };
  const size_t root = LoadU32Le(Bytes(good), 2);
  const size_t at = root * 512;
  struct Damage {
    const char* what;
    std::string bytes;
  };
  const Damage cases[] = {
      {"root beyond the end", with(2, i32(100000))},
      {"root 0", with(2, i32(0))},
      {"block size 0", with(0, std::string("\0\0", 2))},
      {"block size larger than the file", with(0, std::string("\xff\xff", 2))},
      {"root points at itself", with(at, i32(static_cast<long>(root)))},
      {"negative count", with(at + 12, "\xff\xff")},
      {"count beyond the block", with(at + 12, std::string("\x30\x00", 2))},
      {"key beyond the block", with(at + 16, std::string("\xfe\x01\x08\x00", 4))},
      {"short key", with(at + 18, std::string("\x04\x00", 2))},
      {"child beyond the end", with(at + 16 + 8, i32(99999))},
      {"cut file", good.substr(0, good.size() / 2)},
      {"nothing", ""},
  };
  for (const Damage& d : cases) {
    MemoryBlockSource ndx(Bytes(d.bytes));
    std::string why;
    std::uint32_t offset = 0;
    bool any_damaged = false;
    // Every key, so every path through the damaged block is walked.
    for (const Version7Entry& e : ManyNodes(20, 30)) {
      Version7Result r = FindVersion7Key(ndx, e.address, &offset, &why);
      if (r == Version7Result::kDamaged) any_damaged = true;
    }
    EXPECT_TRUE(any_damaged) << d.what;
  }
  // A cycle through children: two inner blocks naming each other.
  Version7Files deep = WriteVersion7(ManyNodes(20, 30), 2, 512);
  std::string cyc = deep.ndx;
  const size_t r = LoadU32Le(Bytes(cyc), 2);
  cyc.replace(r * 512, 4, i32(static_cast<long>(r)));  // lower of the root is the root
  MemoryBlockSource ndx(Bytes(cyc));
  std::string why;
  std::uint32_t offset = 0;
  EXPECT_EQ(FindVersion7Key(ndx, {1, 1, 1, 0}, &offset, &why), Version7Result::kDamaged);
  EXPECT_NE(why.find("twice"), std::string::npos) << why;
}

class Version7Lookup : public NodelistTest {};

// Through the files: found, a point tried again as its boss, a missing
// pair, and damage shown with the file's name.
TEST_F(Version7Lookup, LookupThroughTheFiles) {
  std::vector<Version7Entry> entries = ManyNodes(3, 10);
  Version7Files f = WriteVersion7(entries, 4, 512);
  tree_.Write("NODEX.NDX", f.ndx);
  tree_.Write("nodex.dat", f.dat);  // found in any letter case
  Version7Node node;
  ASSERT_TRUE(LookupVersion7(services_, Dir(), "NODEX", {2, 5001, 4, 0}, false, &node));
  EXPECT_EQ(node.password, "PW1002");
  EXPECT_FALSE(LookupVersion7(services_, Dir(), "NODEX", {2, 5001, 4, 7}, false, &node));
  ASSERT_TRUE(LookupVersion7(services_, Dir(), "NODEX", {2, 5001, 4, 7}, true, &node));
  EXPECT_EQ(node.address, (FidoAddress{2, 5001, 4, 0}));
  ASSERT_TRUE(LookupVersion7(services_, Dir(), "NODEX", {2, 5001, 10, 3}, true, &node));
  EXPECT_EQ(node.password, "PT5") << "the point's own record first";
  EXPECT_FALSE(LookupVersion7(services_, Dir(), "OTHER", {2, 5001, 4, 0}, false, &node));
  EXPECT_FALSE(services_.run_failed());
  tree_.Write("NODEX.NDX", f.ndx.substr(0, 600));
  EXPECT_FALSE(LookupVersion7(services_, Dir(), "NODEX", {2, 5001, 4, 0}, false, &node));
  EXPECT_NE(Console().find("Error Initializing Nodeidx : " + Dir() + "NODEX.NDX index damaged"),
            std::string::npos)
      << Console();
}

}  // namespace
}  // namespace pelmar::testing
