#include "areas/packet/packet_writer.h"

#include <array>

#include "base/ascii.h"
#include "message/address.h"
#include "platform/path.h"
#include "services/binary_file.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kCopyBlock = 65536;
// Counter names tried before a packet is given up (each one taken by
// another file).
constexpr int kNameTries = 65536;
constexpr std::string_view kEndMark{"\0\0", 2};

std::string HeaderBytes(const PacketHeader& header) {
  std::array<std::uint8_t, kPacketHeaderSize> b{};
  EncodePacketHeader(header, b);
  return std::string(b.begin(), b.end());
}

// Copies [from, to) of the reader's file to the writer's position.
bool CopyRange(Services& services, PacketReader& in, std::uint64_t from, std::uint64_t to,
               BinaryFile& out) {
  std::string chunk;
  while (from < to) {
    const size_t n = static_cast<size_t>(std::min<std::uint64_t>(to - from, kCopyBlock));
    if (!in.ReadBytes(from, n, &chunk)) return false;
    if (chunk.size() != n) {
      // The file got shorter under us: what is left cannot be copied whole.
      services.ReportError(kErrReadFault, in.name());
      return false;
    }
    if (!out.Write(chunk)) return false;
    from += n;
  }
  return true;
}

// The walk of an open packet, with the damage logged: true when it is whole.
bool WalkWhole(Services& services, PacketReader& reader, PacketLayout* layout, bool* read_failed) {
  *read_failed = !reader.Walk(layout);
  if (*read_failed) return false;
  if (layout->whole()) return true;
  services.WriteLog("Damaged Pkt " + reader.name() + " : " + DamageReason(*layout), '!');
  return false;
}

// Joins `n` bytes behind the end marker at `mark` of the open `file` (whose
// size is `size`): `write_tail` writes all but their first two bytes at the
// file's position, then the new end marker follows, and only then do those
// two bytes (the first message's type word) go over the old marker. Until
// that last write the packet reads as it was.
template <typename WriteTail>
bool JoinBehindMark(BinaryFile& file, std::uint64_t mark, std::uint64_t size, std::uint64_t n,
                    std::string_view head, WriteTail write_tail) {
  file.Seek(mark + kPacketEndMarkSize);
  if (!write_tail() || !file.Write(kEndMark)) return false;
  const std::uint64_t end = mark + n + kPacketEndMarkSize;
  // What an earlier append left behind the marker when it was stopped.
  if (size > end && !file.Truncate(end)) return false;
  if (!file.Flush()) return false;
  file.Seek(mark);
  return file.Write(head.substr(0, kPacketEndMarkSize)) && file.Flush();
}

// Whether the packet still ends with the end marker at `mark`, as the last
// append left it (anything else is found by a walk).
bool MarkIsAt(PacketReader& reader, std::uint64_t mark, std::uint64_t size) {
  std::string two;
  return mark >= kPacketHeaderSize && size == mark + kPacketEndMarkSize &&
         reader.ReadBytes(mark, kPacketEndMarkSize, &two) && two == kEndMark;
}

}  // namespace

std::string PacketName(std::uint32_t counter, std::string_view extension) {
  return HexFixed(counter, 8, /*upper=*/false) + "." + AsciiToLower(extension);
}

bool CreatePacket(Services& services, std::string_view directory, std::string_view extension,
                  const PacketHeader& header, std::uint32_t* counter, std::string* name) {
  FileServices& files = services.files();
  const std::string dir = WithTrailingSeparator(directory);
  BinaryFile out(services, kPacketHeaderSize + kPacketEndMarkSize);
  std::string temp_name;
  if (!out.CreateTemp(dir, OpenMode::kWriteExclusive, &temp_name)) return false;
  const std::string temp = dir + temp_name;
  if (!out.Write(HeaderBytes(header)) || !out.Write(kEndMark) || !out.Flush()) {
    out.Abandon();
    (void)files.DeleteFile(temp);
    return false;
  }
  // Named while still open: its lock tells a run clearing an area of what
  // killed runs left that the file is being written. A close that fails
  // after all takes the packet away again (it holds no message yet).
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string candidate = PacketName((*counter)++, extension);
    bool taken = false;
    if (files.RenameToNew(temp, dir + candidate, &taken)) {
      if (!out.Close()) {
        (void)files.DeleteFile(dir + candidate);
        return false;
      }
      *name = std::move(candidate);
      return true;
    }
    if (!taken) break;  // reported
  }
  out.Abandon();
  (void)files.DeleteFile(temp);
  return false;
}

AppendResult AppendToOpenPacket(Services& services, PacketReader& reader, std::string_view messages,
                                std::uint64_t* end_mark, bool mark_trusted) {
  std::uint64_t mark = *end_mark;
  std::uint64_t size = mark + kPacketEndMarkSize;
  if (!mark_trusted || mark == 0) {
    if (!reader.file().Size(&size)) return AppendResult::kFailed;
    if (mark == 0 || !MarkIsAt(reader, mark, size)) {
      PacketLayout layout;
      bool read_failed = false;
      if (!WalkWhole(services, reader, &layout, &read_failed)) {
        return read_failed ? AppendResult::kFailed : AppendResult::kNotWhole;
      }
      mark = layout.end_mark;
    }
  }
  BinaryFile& file = reader.file();
  const bool ok = messages.size() >= kPacketEndMarkSize &&
                  JoinBehindMark(file, mark, size, messages.size(), messages,
                                 [&] { return file.Write(messages.substr(kPacketEndMarkSize)); });
  if (!ok) return AppendResult::kFailed;
  *end_mark = mark + messages.size();
  return AppendResult::kAppended;
}

AppendResult OpenForAppend(PacketReader& reader, std::string_view packet) {
  switch (reader.OpenEntry(packet, OpenMode::kUpdateExclusive)) {
    case FileServices::Entry::kOpened:
      return AppendResult::kAppended;
    case FileServices::Entry::kFailed:
      return AppendResult::kFailed;
    default:
      return AppendResult::kGone;
  }
}

AppendResult AppendToPacket(Services& services, std::string_view packet, std::string_view messages,
                            std::uint64_t* end_mark, bool durable) {
  PacketReader reader(services);
  if (AppendResult opened = OpenForAppend(reader, packet); opened != AppendResult::kAppended)
    return opened;
  std::uint64_t mark = *end_mark;
  AppendResult r = AppendToOpenPacket(services, reader, messages, &mark, /*mark_trusted=*/false);
  bool ok = r == AppendResult::kAppended;
  if (ok && durable) ok = reader.file().Sync();
  if (!reader.Close()) ok = false;
  if (r != AppendResult::kAppended) return r;
  if (!ok) return AppendResult::kFailed;
  *end_mark = mark;
  return AppendResult::kAppended;
}

bool CutFromPacket(Services& services, std::string_view packet,
                   const std::vector<MessageRange>& cut) {
  FileServices& files = services.files();
  const std::string dir(DirectoryPart(packet));
  auto failed = [&](BinaryFile* out, const std::string& temp) {
    if (out != nullptr && out->is_open()) out->Abandon();
    if (!temp.empty() && files.FileExists(temp, kAttrAll)) (void)files.DeleteFile(temp);
    services.WriteLog("Error Truncating Pkt " + std::string(packet), '!');
    return false;
  };
  PacketReader reader(services);
  if (reader.OpenEntry(packet) != FileServices::Entry::kOpened) return failed(nullptr, "");
  std::uint64_t size = 0;
  if (!reader.file().Size(&size)) return failed(nullptr, "");
  FileInfo old;
  const bool old_known = reader.OpenedAs(&old) || services.env().Stat(packet, &old).ok();
  BinaryFile out(services);
  std::string temp_name;
  if (!out.CreateTemp(dir, OpenMode::kWriteExclusive, &temp_name)) return failed(nullptr, "");
  const std::string temp = WithTrailingSeparator(dir) + temp_name;
  // The new contents keep the packet's permissions, owner and group (where
  // this run may) and its modification time.
  if (old_known) (void)out.TakeAccessOf(old);
  std::uint64_t at = 0;
  for (const MessageRange& r : cut) {
    if (r.offset < at || r.end() > size) return failed(&out, temp);
    if (!CopyRange(services, reader, at, r.offset, out)) return failed(&out, temp);
    at = r.end();
  }
  if (!CopyRange(services, reader, at, size, out)) return failed(&out, temp);
  // The new contents replace the only copy of the messages kept: on stable
  // storage first.
  if (old_known && !out.SetModTime(old.mtime)) return failed(&out, temp);
  if (!out.Sync()) return failed(&out, temp);
  if (!reader.Close()) return failed(&out, temp);
  // Put in place while still open (and locked), as CreatePacket does; the
  // contents are durable already.
  if (!files.ReplaceFile(temp, packet)) return failed(&out, temp);
  (void)out.Close();
  return true;
}

bool MergePackets(Services& services, std::string_view source, std::string_view destination,
                  std::string_view address) {
  FileServices& files = services.files();
  PacketReader in(services);
  if (in.OpenEntry(source) != FileServices::Entry::kOpened) return false;
  PacketLayout from;
  bool read_failed = false;
  if (!WalkWhole(services, in, &from, &read_failed)) return false;
  const std::uint64_t first = kPacketHeaderSize;
  const std::uint64_t n = from.end_mark - first;

  bool ok = true;
  PacketLayout to;
  PacketReader out(services);
  const FileServices::Entry opened = out.OpenEntry(destination, OpenMode::kUpdateExclusive);
  if (opened != FileServices::Entry::kOpened && opened != FileServices::Entry::kMissing)
    return false;
  const bool destination_exists = opened == FileServices::Entry::kOpened;
  if (destination_exists && !WalkWhole(services, out, &to, &read_failed)) return false;
  if (destination_exists && !to.messages.empty()) {
    if (n > 0) {
      std::string head;
      ok = in.ReadBytes(first, kPacketEndMarkSize, &head) && head.size() == kPacketEndMarkSize;
      BinaryFile& file = out.file();
      ok = ok && JoinBehindMark(file, to.end_mark, to.size, n, head, [&] {
             return CopyRange(services, in, first + kPacketEndMarkSize, from.end_mark, file);
           });
    }
    ok = ok && out.file().Sync();
    if (!out.Close() || !ok) return false;  // reported
  } else {
    // Nothing to keep of the destination: the source, header and all, takes
    // its place in one step (with the destination's permissions and owner).
    FileInfo old;
    const bool old_known = destination_exists && out.OpenedAs(&old);
    if (destination_exists && !out.Close()) return false;
    BinaryFile copy(services);
    std::string temp_name;
    const std::string dir(DirectoryPart(destination));
    if (!copy.CreateTemp(dir, OpenMode::kWriteExclusive, &temp_name)) return false;
    const std::string temp = WithTrailingSeparator(dir) + temp_name;
    if (old_known) (void)copy.TakeAccessOf(old);
    ok = CopyRange(services, in, 0, from.end_mark + kPacketEndMarkSize, copy) && copy.Sync();
    bool taken = false;
    if (ok) {
      ok = destination_exists ? files.ReplaceFile(temp, destination)
                              : files.RenameToNew(temp, destination, &taken);
      if (taken) services.ReportError(kErrFileExists, std::string(destination));
    }
    if (ok) (void)copy.Close();
    // The new name durable before the source goes.
    if (ok) {
      OsResult synced = services.env().SyncDirectory(dir);
      if (!synced.ok()) {
        services.ReportError(synced.code, dir);
        return false;
      }
    }
    if (!ok) {
      if (copy.is_open()) copy.Abandon();
      if (files.FileExists(temp, kAttrAll)) (void)files.DeleteFile(temp);
      return false;
    }
  }
  if (!in.Close() || !files.DeleteFile(source)) return false;
  services.WriteLog(" " + std::string(address) + " " + std::string(source) + " added to " +
                        std::string(destination),
                    'P');
  return true;
}

bool SetAsidePacket(Services& services, std::string_view packet, std::string_view reason,
                    std::string* new_name) {
  FileServices& files = services.files();
  for (int n = 0; n < 1000; ++n) {
    std::string candidate =
        std::string(packet) + (n == 0 ? std::string(".bad") : "." + Decimal(n) + ".bad");
    bool taken = false;
    if (files.RenameToNew(packet, candidate, &taken)) {
      services.WriteLog("Bad Pkt " + std::string(packet) + " set aside as " + candidate + " : " +
                            std::string(reason),
                        '!');
      if (new_name != nullptr) *new_name = std::move(candidate);
      return true;
    }
    if (!taken) return false;  // reported
  }
  services.ReportError(kErrFileExists, std::string(packet) + ".bad");
  return false;
}

bool ReadPacketDestination(Services& services, std::string_view file, std::uint16_t main_zone,
                           FidoAddress* destination) {
  BinaryFile in(services, kPacketHeaderSize);
  if (!in.Open(file, OpenMode::kReadShared)) return false;
  std::array<std::uint8_t, kPacketHeaderSize> b{};
  const bool read = in.ReadExact(b.data(), b.size());
  (void)in.Close();
  PacketHeader h;
  if (read) h = DecodePacketHeader(b);
  if (!read || h.packet_type != kPacketType) {
    services.WriteLog(std::string(file) + " no type 2 packet", 'P');
    return false;
  }
  *destination = PacketDestination(h, main_zone);
  return true;
}

}  // namespace pelmar
