#include "nodelist/index_files.h"

#include <algorithm>
#include <string_view>

#include "base/coding.h"

namespace pelmar {

namespace {

// NODEIDX.<code>: records of 10 bytes, little-endian, no gaps.
//   offset 0  kind      0 Zone, 1 Region, 2 Host line; 3 Boss line and 4
//                       its node (always the pair 3, 4); 255 the mark
//          1  u16       Zone, Region, Host: the number after the keyword;
//                       Boss: the zone; node: the node; mark: the version (2)
//          3  u16       0; Boss: the net; mark: "PM"
//          5  u8        file number, from 1 (mark, node: 0)
//          6  u32       byte offset of the line in that file (mark, node: 0)
// The first record is the mark; the others follow the lines of the files,
// file by file in list order.
constexpr std::uint8_t kKindBoss = 3;
constexpr std::uint8_t kKindBossNode = 4;
constexpr std::uint8_t kKindMark = 255;
constexpr std::uint8_t kMarkLetters[2] = {'P', 'M'};

void PutRecord(std::string* out, std::uint8_t kind, std::uint16_t a, std::uint16_t b,
               std::uint8_t file, std::uint32_t offset) {
  PutU8(out, kind);
  PutU16Le(out, a);
  PutU16Le(out, b);
  PutU8(out, file);
  PutU32Le(out, offset);
}

// NODEINC.<code>: the 8-byte mark "PMINC", 0, u16 version; then one record
// per file:
//   offset 0    u8   length n of the name (1 to 255)
//          1    n    the name, as found on disk
//          1+n  u32  packed date and time of the file (date in the high word)
//          5+n  u32  stamp of its modification time and size
// The older form had no mark and records of 17 bytes: length (0 to 12),
// 12 bytes of name, packed date and time.
constexpr std::string_view kListMark = std::string_view("PMINC\0", 6);
constexpr size_t kListMarkSize = 8;
constexpr size_t kOldListRecord = 17;

}  // namespace

std::string EncodeNodelistIndex(const NodelistIndex& index) {
  std::string out;
  out.reserve((1 + index.sections.size() + 2 * index.bosses.size()) * kIndexRecordSize);
  PutRecord(&out, kKindMark, kIndexFormatVersion,
            static_cast<std::uint16_t>(kMarkLetters[0] | (kMarkLetters[1] << 8)), 0, 0);
  // Sections and Boss records are kept apart in memory; on disk they follow
  // the lines, so merge them back by (file, offset).
  std::vector<BossRecord> bosses = index.bosses;
  std::stable_sort(bosses.begin(), bosses.end(), [](const BossRecord& x, const BossRecord& y) {
    return x.file != y.file ? x.file < y.file : x.offset < y.offset;
  });
  size_t b = 0;
  auto boss_first = [&](const SectionRecord& s) {
    const BossRecord& r = bosses[b];
    return r.file < s.file || (r.file == s.file && r.offset < s.offset);
  };
  auto put_boss = [&] {
    const BossRecord& r = bosses[b++];
    PutRecord(&out, kKindBoss, r.boss.zone, r.boss.net, r.file, r.offset);
    PutRecord(&out, kKindBossNode, r.boss.node, 0, 0, 0);
  };
  for (const SectionRecord& s : index.sections) {
    while (b < bosses.size() && boss_first(s)) put_boss();
    PutRecord(&out, static_cast<std::uint8_t>(s.kind), s.number, 0, s.file, s.offset);
  }
  while (b < bosses.size()) put_boss();
  return out;
}

bool HasIndexMark(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kIndexRecordSize && bytes[0] == kKindMark &&
         LoadU16Le(bytes, 1) == kIndexFormatVersion && bytes[3] == kMarkLetters[0] &&
         bytes[4] == kMarkLetters[1];
}

IndexDecode DecodeNodelistIndex(std::span<const std::uint8_t> bytes, size_t file_count,
                                NodelistIndex* index, std::string* why) {
  index->sections.clear();
  index->bosses.clear();
  if (!HasIndexMark(bytes)) {
    if (bytes.empty() || bytes[0] != kKindMark) return IndexDecode::kOldForm;
    *why = "unknown index format";
    return IndexDecode::kDamaged;
  }
  if (bytes.size() % kIndexRecordSize != 0) {
    *why = "cut record";
    return IndexDecode::kDamaged;
  }
  const size_t count = bytes.size() / kIndexRecordSize;
  for (size_t i = 1; i < count; ++i) {
    auto r = bytes.subspan(i * kIndexRecordSize, kIndexRecordSize);
    std::uint8_t kind = r[0];
    std::uint8_t file = r[5];
    if (kind <= kKindBoss && (file == 0 || file > file_count)) {
      *why = "record " + std::to_string(i) + " names file " + std::to_string(file);
      return IndexDecode::kDamaged;
    }
    if (kind <= static_cast<std::uint8_t>(RecordKind::kHost)) {
      index->sections.push_back(
          {static_cast<RecordKind>(kind), LoadU16Le(r, 1), file, LoadU32Le(r, 6)});
    } else if (kind == kKindBoss && i + 1 < count &&
               bytes[(i + 1) * kIndexRecordSize] == kKindBossNode) {
      auto n = bytes.subspan((i + 1) * kIndexRecordSize, kIndexRecordSize);
      BossRecord boss;
      boss.boss = {LoadU16Le(r, 1), LoadU16Le(r, 3), LoadU16Le(n, 1), 0};
      boss.file = file;
      boss.offset = LoadU32Le(r, 6);
      index->bosses.push_back(boss);
      ++i;
    } else {
      *why = "record " + std::to_string(i) + " of kind " + std::to_string(kind);
      return IndexDecode::kDamaged;
    }
  }
  return IndexDecode::kOk;
}

std::string EncodeFileList(const std::vector<ListedFile>& files) {
  std::string out(kListMark);
  PutU16Le(&out, kIndexFormatVersion);
  for (const ListedFile& f : files) {
    std::string_view name = std::string_view(f.name).substr(0, kMaxListedName);
    PutU8(&out, static_cast<std::uint8_t>(name.size()));
    out += name;
    PutU32Le(&out, f.packed_time);
    PutU32Le(&out, f.stamp);
  }
  return out;
}

IndexDecode DecodeFileList(std::span<const std::uint8_t> bytes, std::vector<ListedFile>* files,
                           std::string* why) {
  files->clear();
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(kListMark)) {
    if (bytes.size() % kOldListRecord != 0) {
      *why = "no whole record";
      return IndexDecode::kDamaged;
    }
    for (size_t at = 0; at < bytes.size(); at += kOldListRecord) {
      size_t length = bytes[at];
      if (length > 12) {
        *why = "name of " + std::to_string(length) + " characters";
        return IndexDecode::kDamaged;
      }
      files->push_back({std::string(text.substr(at + 1, length)), LoadU32Le(bytes, at + 13), 0});
    }
    return IndexDecode::kOldForm;
  }
  if (bytes.size() < kListMarkSize || LoadU16Le(bytes, 6) != kIndexFormatVersion) {
    *why = "unknown file list format";
    return IndexDecode::kDamaged;
  }
  for (size_t at = kListMarkSize; at < bytes.size();) {
    size_t length = bytes[at];
    if (length == 0 || at + 1 + length + 8 > bytes.size()) {
      *why = "no whole record";
      files->clear();
      return IndexDecode::kDamaged;
    }
    files->push_back({std::string(text.substr(at + 1, length)), LoadU32Le(bytes, at + 1 + length),
                      LoadU32Le(bytes, at + 5 + length)});
    at += 1 + length + 8;
    if (files->size() > kMaxListedFiles) {
      *why = "more than 255 files";
      files->clear();
      return IndexDecode::kDamaged;
    }
  }
  return IndexDecode::kOk;
}

}  // namespace pelmar
