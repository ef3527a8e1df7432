/*
 * Hands out 32-bit serials from memory while a reserved block lasts, and takes each new block
 * through files under an exclusive lock. NextSerial starts from the larger of the stored serial
 * and its own last one, and stores the end of the new block before it returns the first serial.
 * When locking or storing fails it still returns a serial but reserves nothing, so a later call
 * tries the files again.
 */
#include "message/msgid_serial.h"

#include <memory>

#include "base/ascii.h"
#include "services/binary_file.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Eight hexadecimal digits at the start of the file, else 0.
std::uint32_t ParseSerial(std::string_view text) {
  if (text.size() < 8) return 0;
  std::uint32_t v = 0;
  for (char c : text.substr(0, 8)) {
    int digit;
    if (IsAsciiDigit(c)) {
      digit = c - '0';
    } else if (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'F') {
      digit = AsciiUpper(c) - 'A' + 10;
    } else {
      return 0;
    }
    // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out: 0000002A
    // gives 2 * 16 + 10 = 42.
    v = (v << 4) | static_cast<std::uint32_t>(digit);
  }
  return v;
}

std::string InDirectory(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

}  // namespace

FileSerialSource::FileSerialSource(Services& services, std::string_view directory)
    : services_(services),
      lock_name_(InDirectory(directory, "plmsgid.lck")),
      data_name_(InDirectory(directory, "plmsgid.dat")),
      temp_name_(InDirectory(directory, "plmsgid.tmp")) {}

std::uint32_t FileSerialSource::NextSerial() {
  FileServices& files = services_.files();
  const std::int64_t now = services_.env().UnixNow();
  // Within the block this run holds, no file is touched.
  std::uint32_t serial = ClockSerialSource::Following(last_, now);
  if (last_ != 0 && serial <= reserved_end_) {
    last_ = serial;
    return serial;
  }
  std::unique_ptr<File> lock;
  if (!files.OpenFile(&lock, lock_name_, OpenMode::kUpdateExclusive)) {
    last_ = serial;
    return last_;
  }
  std::uint32_t stored = ReadStored();
  serial = ClockSerialSource::Following(stored > last_ ? stored : last_, now);
  // The file holds the end of the block: other runs start after it.
  const std::uint32_t end = serial + (kReservedSerials - 1);
  if (end > serial && Store(end)) reserved_end_ = end;  // a failure is reported
  (void)files.CloseFile(&lock, lock_name_);
  last_ = serial;
  return serial;
}

std::uint32_t FileSerialSource::ReadStored() {
  std::uint32_t best = 0;
  // A file that is absent or too short counts as 0, so the larger value wins whichever of the two
  // an interrupted Store left behind.
  for (const std::string* name : {&data_name_, &temp_name_}) {
    if (!services_.files().FileExists(*name, kAttrAll)) continue;
    BinaryFile file(services_);
    if (!file.Open(*name, OpenMode::kReadShared)) continue;
    char buffer[16];
    size_t got = 0;
    if (file.Read(buffer, sizeof buffer, &got)) {
      std::uint32_t v = ParseSerial(std::string_view(buffer, got));
      if (v > best) best = v;
    }
    (void)file.Close();
  }
  return best;
}

bool FileSerialSource::Store(std::uint32_t serial) {
  FileServices& files = services_.files();
  BinaryFile temp(services_);
  if (!temp.Create(temp_name_, OpenMode::kWriteExclusive)) return false;
  bool written = temp.Write(HexFixed(serial, 8) + "\r\n") && temp.Sync();
  // Close comes first in the test so that the temporary file is closed after a failed write too.
  if (!temp.Close() || !written) return false;
  if (files.FileExists(data_name_, kAttrAll) && !files.DeleteFile(data_name_)) return false;
  return files.MoveFile(temp_name_, data_name_);
}

}  // namespace pelmar
