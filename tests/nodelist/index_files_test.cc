// The index files' bytes: pinned layouts, round trips, the older form and
// damage.
#include "nodelist/index_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/coding.h"

namespace pelmar {
namespace {

NodelistIndex SampleIndex() {
  NodelistIndex i;
  i.sections = {{RecordKind::kZone, 2, 1, 120},
                {RecordKind::kRegion, 24, 1, 300},
                {RecordKind::kHost, 240, 1, 400},
                {RecordKind::kHost, 240, 2, 0}};
  i.bosses = {{{2, 241, 1, 0}, 1, 9999}, {{2, 240, 12, 0}, 2, 50}};
  return i;
}

TEST(IndexFiles, NodeIndexBytes) {
  std::string b = EncodeNodelistIndex(SampleIndex());
  // Mark, the sections, the Boss pairs placed between them by position.
  ASSERT_EQ(b.size(), 9 * kIndexRecordSize);
  auto bytes = Bytes(b);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(LoadU16Le(bytes, 1), 2);
  EXPECT_EQ(b.substr(3, 2), "PM");
  // Record 1: Zone 2 of file 1 at offset 120.
  EXPECT_EQ(b.substr(10, 10), std::string("\x00\x02\x00\x00\x00\x01\x78\x00\x00\x00", 10));
  // Records 4, 5: the Boss line of file 1 at 9999 comes after Host 240 at 400.
  EXPECT_EQ(bytes[40], 3);
  EXPECT_EQ(LoadU16Le(bytes, 41), 2);
  EXPECT_EQ(LoadU16Le(bytes, 43), 241);
  EXPECT_EQ(LoadU32Le(bytes, 46), 9999u);
  EXPECT_EQ(bytes[50], 4);
  EXPECT_EQ(LoadU16Le(bytes, 51), 1);
  // Records 6, 7 and 8: file 2's Host line at 0, then its Boss line at 50.
  EXPECT_EQ(bytes[60], 2);
  EXPECT_EQ(bytes[70], 3);

  NodelistIndex back;
  std::string why;
  ASSERT_EQ(DecodeNodelistIndex(bytes, 2, &back, &why), IndexDecode::kOk) << why;
  EXPECT_EQ(back.sections, SampleIndex().sections);
  EXPECT_EQ(back.bosses, SampleIndex().bosses);
}

TEST(IndexFiles, NodeIndexDamageAndOlderForm) {
  const std::string good = EncodeNodelistIndex(SampleIndex());
  NodelistIndex index;
  std::string why;
  // The older form: records without the mark.
  std::string old("\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00", 10);
  EXPECT_EQ(DecodeNodelistIndex(Bytes(old), 1, &index, &why), IndexDecode::kOldForm);
  struct Damage {
    const char* what;
    std::string bytes;
    size_t files;
  };
  std::string bad_kind = good;
  bad_kind[20] = 7;
  std::string lone_boss = good.substr(0, 50);  // ends after a Boss record without its node
  std::string other_version = good;
  other_version[1] = 3;
  const Damage cases[] = {
      {"cut record", good.substr(0, good.size() - 3), 2},
      {"file number beyond the list", good, 1},
      {"unknown kind", bad_kind, 2},
      {"Boss without node", lone_boss, 2},
      {"another version", other_version, 2},
  };
  for (const Damage& d : cases)
    EXPECT_EQ(DecodeNodelistIndex(Bytes(d.bytes), d.files, &index, &why), IndexDecode::kDamaged)
        << d.what;
}

TEST(IndexFiles, FileListBytesAndForms) {
  // Names longer than the older form's 12 characters are kept whole.
  std::vector<ListedFile> files = {{"NODELIST.123", 0x58651234, 0xABCDEF01},
                                   {"pointlist24.123", 7, 9}};
  std::string b = EncodeFileList(files);
  EXPECT_EQ(b.substr(0, 8), std::string("PMINC\0\x02\x00", 8));
  EXPECT_EQ(b[8], 12);
  EXPECT_EQ(b.substr(9, 12), "NODELIST.123");
  EXPECT_EQ(LoadU32Le(Bytes(b), 21), 0x58651234u);
  EXPECT_EQ(LoadU32Le(Bytes(b), 25), 0xABCDEF01u);
  std::vector<ListedFile> back;
  std::string why;
  ASSERT_EQ(DecodeFileList(Bytes(b), &back, &why), IndexDecode::kOk);
  EXPECT_EQ(back, files);
  EXPECT_EQ(DecodeFileList(Bytes(b.substr(0, b.size() - 1)), &back, &why), IndexDecode::kDamaged);

  // The older form: 17-byte records of length, 12 name bytes and the date.
  std::string old = std::string("\x0cNODELIST.123\x34\x12\x65\x58", 17) +
                    std::string("\x04NODE\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00\x00\x00", 17);
  ASSERT_EQ(DecodeFileList(Bytes(old), &back, &why), IndexDecode::kOldForm);
  EXPECT_EQ(back, (std::vector<ListedFile>{{"NODELIST.123", 0x58651234, 0}, {"NODE", 1, 0}}));
  EXPECT_EQ(DecodeFileList(Bytes(old.substr(0, 20)), &back, &why), IndexDecode::kDamaged);
}

}  // namespace
}  // namespace pelmar
