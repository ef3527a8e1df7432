/*
 * Finds where each message of a packet lies by stepping from the header from one packed message to
 * the next until the end marker, damage or a read error stops it. The stepping is written once,
 * against a source of bytes, and serves both a packet in memory and an open file. For a file the
 * source is a sliding window that reads ahead in blocks and drops what lies behind the walk. A
 * message is decoded later from its recorded range, by a fresh read that bypasses the window.
 */
#include "areas/packet/packet_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "base/ascii.h"
#include "base/coding.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The bytes from an offset on, as far as they have been read: `bytes` and
// whether they reach the end of the file. `want` asks for at least that many
// (fewer only at the end). False when reading failed.
using ByteSource = std::function<bool(std::uint64_t offset, size_t want,
                                      std::span<const std::uint8_t>* bytes, bool* at_end)>;

std::string_view ParseText(PackedParse p) {
  switch (p) {
    case PackedParse::kBadType:
      return "message type ";
    case PackedParse::kStringTooLong:
      return "name or subject without end";
    default:
      return "message cut short";
  }
}

// `size`: of the whole file.
bool Walk(const ByteSource& source, std::uint64_t size, PacketLayout* layout) {
  *layout = PacketLayout{};
  layout->size = size;
  std::span<const std::uint8_t> bytes;
  bool at_end = false;
  if (!source(0, kPacketHeaderSize, &bytes, &at_end)) return false;
  // Even an empty file counts as read here: the result is true with the damage set, and the size
  // becomes the count of bytes obtained.
  if (bytes.size() < kPacketHeaderSize) {
    layout->damage = PacketDamage::kShort;
    layout->size = bytes.size();
    return true;
  }
  layout->header = DecodePacketHeader(bytes.first<kPacketHeaderSize>());
  if (layout->header.packet_type != kPacketType) {
    layout->damage = PacketDamage::kBadHeader;
    layout->damage_detail = "type " + Decimal(layout->header.packet_type);
  }
  // The fixed part and the strings; more when the text goes on.
  constexpr size_t kFirstLook = 256;
  std::uint64_t at = kPacketHeaderSize;
  size_t want = kFirstLook;
  // A header of the wrong type has already set the damage, so no message is looked for behind it.
  while (layout->whole()) {
    if (!source(at, want, &bytes, &at_end)) return false;
    size_t message_size = 0;
    PackedParse p = ParsePackedMessage(bytes, nullptr, &message_size);
    switch (p) {
      case PackedParse::kMessage:
        layout->messages.push_back({at, message_size});
        at += message_size;
        want = kFirstLook;
        continue;
      case PackedParse::kEnd:
        layout->end_mark = at;
        break;
      case PackedParse::kNeedMore:
        if (!at_end) {
          // The source may have given more than was asked, so the larger figure is doubled: with
          // 256 wanted and 65000 given, the next request is 130000. Doubling 256 alone would parse
          // the same bytes again several times.
          want = std::max(want, bytes.size()) * 2;  // a long text: read ahead geometrically
          continue;
        }
        // Nothing, or one stray byte, after the last message means the marker is missing; two or
        // more bytes are a message that was begun and cut off.
        if (bytes.size() < kPacketEndMarkSize) {
          layout->damage = PacketDamage::kNoEndMark;
        } else {
          layout->damage = PacketDamage::kBadMessage;
          layout->damage_detail = std::string(ParseText(p));
        }
        break;
      case PackedParse::kBadType:
      case PackedParse::kStringTooLong:
        layout->damage = PacketDamage::kBadMessage;
        layout->damage_detail = std::string(ParseText(p));
        if (p == PackedParse::kBadType) layout->damage_detail += Decimal(LoadU16Le(bytes, 0));
        break;
    }
    break;
  }
  // The messages found before the damage stay in the list, so callers must check whole() before
  // using them.
  if (!layout->whole()) layout->damage_at = at;
  return true;
}

}  // namespace

std::string DamageReason(const PacketLayout& layout) {
  switch (layout.damage) {
    case PacketDamage::kNone:
      return "";
    case PacketDamage::kShort:
      return "shorter than its header (" + Decimal(static_cast<long long>(layout.size)) + " bytes)";
    case PacketDamage::kBadHeader:
      return "not a type 2 packet (" + layout.damage_detail + ")";
    case PacketDamage::kBadMessage:
      return "bad message at offset " + Decimal(static_cast<long long>(layout.damage_at)) + ": " +
             layout.damage_detail;
    case PacketDamage::kNoEndMark:
      return "no end marker";
  }
  return "";
}

// The source hands over all the remaining bytes at once and says they reach the end, so the walk
// never asks again for more and cannot fail to read.
PacketLayout WalkPacketBytes(std::span<const std::uint8_t> all) {
  PacketLayout layout;
  (void)Walk(
      [all](std::uint64_t offset, size_t, std::span<const std::uint8_t>* bytes, bool* at_end) {
        *bytes = offset < all.size() ? all.subspan(static_cast<size_t>(offset))
                                     : std::span<const std::uint8_t>();
        *at_end = true;
        return true;
      },
      all.size(), &layout);
  return layout;
}

PacketReader::PacketReader(Services& services, size_t read_block)
    : file_(services, 4096), read_block_(std::max<size_t>(read_block, 1)) {}

FileServices::Entry PacketReader::OpenEntry(std::string_view name) {
  window_.clear();
  window_start_ = 0;
  at_end_ = false;
  return file_.OpenEntry(name);
}

FileServices::Entry PacketReader::OpenEntry(std::string_view name, OpenMode mode) {
  window_.clear();
  window_start_ = 0;
  at_end_ = false;
  return file_.OpenEntry(name, mode);
}

// Example: the window holds bytes 0 to 65536. A request for 256 bytes at 65000 finds 536 there and
// reads nothing. A request for 1072 drops the first 65000 bytes, keeps the 536 and reads a block
// at 65536 behind them.
bool PacketReader::Fill(std::uint64_t offset, size_t n) {
  const std::uint64_t window_end = window_start_ + window_.size();
  if (offset < window_start_ || offset > window_end) {
    window_.clear();
    window_start_ = offset;
    at_end_ = false;
  }
  const size_t skip = static_cast<size_t>(offset - window_start_);
  if (window_.size() - skip >= n || at_end_) return true;
  // More is needed: what lies before `offset` goes first.
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(skip));
  window_start_ = offset;
  while (window_.size() < n && !at_end_) {
    const size_t have = window_.size();
    const size_t more = std::max(n - have, read_block_);
    window_.resize(have + more);
    file_.Seek(window_start_ + have);
    size_t got = 0;
    if (!file_.Read(window_.data() + have, more, &got)) {
      // Cuts off the room made for the failed read, so its filler bytes are never taken for file
      // contents.
      window_.resize(have);
      return false;
    }
    window_.resize(have + got);
    // A read that returns less than asked is taken as the end of the file, which also ends the
    // loop.
    if (got < more) at_end_ = true;
  }
  return true;
}

bool PacketReader::Walk(PacketLayout* layout) {
  std::uint64_t size = 0;
  if (!file_.Size(&size)) return false;
  return pelmar::Walk(
      [this](std::uint64_t offset, size_t want, std::span<const std::uint8_t>* bytes,
             bool* at_end) {
        // The span points into the window and may reach beyond `want`; it holds only until the
        // next Fill, which can move or reallocate the bytes.
        if (!Fill(offset, want)) return false;
        *bytes = std::span<const std::uint8_t>(window_).subspan(
            static_cast<size_t>(offset - window_start_));
        *at_end = at_end_;
        return true;
      },
      size, layout);
}

// Moves the file position without touching the window, which is harmless to a walk because Fill
// seeks before each read. A short result still returns true, so callers compare the length.
bool PacketReader::ReadBytes(std::uint64_t offset, size_t n, std::string* out) {
  out->resize(n);
  file_.Seek(offset);
  size_t got = 0;
  if (!file_.Read(out->data(), n, &got)) return false;
  out->resize(got);
  return true;
}

bool PacketReader::Read(const MessageRange& range, PackedMessage* message) {
  std::string bytes;
  if (!ReadBytes(range.offset, static_cast<size_t>(range.size), &bytes)) return false;
  size_t size = 0;
  return ParsePackedMessage(Bytes(bytes), message, &size) == PackedParse::kMessage &&
         size == range.size;
}

}  // namespace pelmar
