// The nodelist's own index files, kept in the nodelist's directory beside
// its files: NODEIDX.<code> holds one record for every Zone, Region, Host
// and Boss line (its position in its file), NODEINC.<code> the list of the
// files the index was built from, with their dates. Encoders and decoders
// only; no I/O, no reporting.
//
// Both files begin with a mark of this program's format. An index without
// the mark (the older form: no Boss records, file names of at most 12
// characters) decodes as kOldForm and is rebuilt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "message/address.h"

namespace pelmar {

enum class RecordKind : std::uint8_t { kZone = 0, kRegion = 1, kHost = 2 };

// A Zone, Region or Host line.
struct SectionRecord {
  RecordKind kind = RecordKind::kHost;
  std::uint16_t number = 0;  // the zone, region or net number
  std::uint8_t file = 0;     // the file's position in the file list, from 1
  std::uint32_t offset = 0;  // byte offset of the line in that file
  friend bool operator==(const SectionRecord&, const SectionRecord&) = default;
};

// A Boss line of a pointlist: the points of `boss` follow it.
struct BossRecord {
  FidoAddress boss;
  std::uint8_t file = 0;
  std::uint32_t offset = 0;
  friend bool operator==(const BossRecord&, const BossRecord&) = default;
};

// The index in memory: the section records in the order of the lines,
// file by file, and the Boss records.
struct NodelistIndex {
  std::vector<SectionRecord> sections;
  std::vector<BossRecord> bosses;
};

// One file of the file list: its name (no directory) and its date when the
// index was built: the packed date and time, and a finer stamp of its
// modification time and size (FileServices::FileStamp).
struct ListedFile {
  std::string name;
  std::uint32_t packed_time = 0;
  std::uint32_t stamp = 0;
  friend bool operator==(const ListedFile&, const ListedFile&) = default;
};

enum class IndexDecode {
  kOk,
  kOldForm,  // no mark: written by an older program, to be rebuilt
  kDamaged,  // not an index of ours (cut, bad kinds, file numbers)
};

inline constexpr size_t kIndexRecordSize = 10;
inline constexpr std::uint16_t kIndexFormatVersion = 2;
inline constexpr size_t kMaxListedFiles = 255;  // file numbers are one byte
inline constexpr size_t kMaxListedName = 255;   // name lengths are one byte

// NODEIDX: the mark, then the records in line order.
std::string EncodeNodelistIndex(const NodelistIndex& index);
// Decodes NODEIDX. `file_count` is the length of the file list: a record
// naming another file is damage. *why tells what was wrong.
IndexDecode DecodeNodelistIndex(std::span<const std::uint8_t> bytes, size_t file_count,
                                NodelistIndex* index, std::string* why);
// True when the bytes begin with the mark of the current form.
bool HasIndexMark(std::span<const std::uint8_t> bytes);

// NODEINC: the mark, then one record per file. Names longer than
// kMaxListedName are cut (callers refuse them before).
std::string EncodeFileList(const std::vector<ListedFile>& files);
// Decodes NODEINC; the older form (17-byte records, no mark) is read as
// well (with no stamps) and answers kOldForm.
IndexDecode DecodeFileList(std::span<const std::uint8_t> bytes, std::vector<ListedFile>* files,
                           std::string* why);

}  // namespace pelmar
