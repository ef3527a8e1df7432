/*
 * Reads a list file whole and replaces it through a temporary file in the same directory.
 * WriteListFile keeps a strict order: write, sync, rename into place, close, sync the directory.
 * The FileInfo that ReadListFile fills in can be handed back as `like`, which also selects between
 * replacing a list and making a new one.
 */
#include "areas/outbound/list_file.h"

#include <memory>

#include "platform/path.h"
#include "services/binary_file.h"
#include "services/services.h"

namespace pelmar {

ListRead ReadListFile(Services& services, std::string_view path, std::string* bytes,
                      FileInfo* info) {
  // Cleared first, so a caller that treats a missing list as an empty one can use the result
  // directly.
  bytes->clear();
  BinaryFile in(services);
  switch (in.OpenEntry(path)) {
    case FileServices::Entry::kOpened:
      break;
    case FileServices::Entry::kMissing:
      return ListRead::kMissing;
    default:
      return ListRead::kFailed;
  }
  // Failing to learn the file's information does not fail the read; the caller then gets a default
  // FileInfo.
  if (!in.OpenedAs(info) && !services.env().Stat(path, info).ok()) *info = FileInfo{};
  std::string chunk(65536, '\0');
  for (;;) {
    size_t got = 0;
    if (!in.Read(chunk.data(), chunk.size(), &got)) return ListRead::kFailed;
    bytes->append(chunk.data(), got);
    // A short read marks the end. A file of exactly 65536 bytes takes a second read, which returns
    // 0.
    if (got < chunk.size()) break;
  }
  return in.Close() ? ListRead::kRead : ListRead::kFailed;
}

bool WriteListFile(Services& services, std::string_view path, std::string_view bytes,
                   const FileInfo* like, std::string_view context) {
  FileServices& files = services.files();
  const std::string dir(DirectoryPart(path));
  BinaryFile out(services);
  std::string temp_name;
  if (!out.CreateTemp(dir, OpenMode::kWriteExclusive, &temp_name)) return false;
  const std::string temp = WithTrailingSeparator(dir) + temp_name;
  auto failed = [&] {
    if (out.is_open()) out.Abandon();
    if (files.FileExists(temp, kAttrAll)) (void)files.DeleteFile(temp);
    return false;
  };
  if (like != nullptr) (void)out.TakeAccessOf(*like);
  // Synced before the rename, or a crash could leave the list's name on contents that never
  // reached the disk.
  if (!out.Write(bytes) || !out.Sync()) {
    if (!context.empty()) services.WriteLog(std::string(path) + std::string(context), '!');
    return failed();
  }
  bool taken = false;
  // Without `like` the list was missing when the caller looked, so a file that has appeared since
  // is not overwritten but reported as existing.
  const bool placed =
      like != nullptr ? files.ReplaceFile(temp, path) : files.RenameToNew(temp, path, &taken);
  if (taken) services.ReportError(kErrFileExists, std::string(path));
  if (!placed) return failed();
  if (!out.Close()) return false;
  OsResult r = services.env().SyncDirectory(dir);
  if (!r.ok()) {
    services.ReportError(r.code, dir);
    return false;
  }
  return true;
}

}  // namespace pelmar
