// Files in memory for the fuzz targets: names compared in upper case, every
// file with the same fixed time, no directories. The environment is fixed
// (HOME only), the console silent, sleeps return at once.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/env_wrapper.h"

namespace pelmar {

// An open handle on one in-memory file. It shares ownership of the bytes with MemoryEnv's map and
// with other handles on the same file, so a write through one is seen by the rest, while each
// handle keeps its own position.
class MemoryFile : public File {
 public:
  explicit MemoryFile(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  // Reading at or past the end succeeds with `*got` 0, which is how callers notice the end of the
  // file. With 10 bytes, position 8 and n 4, it gives 2.
  OsResult Read(void* buffer, size_t n, size_t* got) override {
    *got = position_ < bytes_->size() ? std::min(n, bytes_->size() - position_) : 0;
    if (*got != 0) std::memcpy(buffer, bytes_->data() + position_, *got);
    position_ += *got;
    return OsResult::Ok();
  }
  OsResult Write(const void* buffer, size_t n) override {
    // Grows the file first, so the copy stays in bounds. A gap left by seeking past the end is
    // filled with zeros: size 3, position 5 and n 2 give size 7, with bytes 3 and 4 zero.
    if (bytes_->size() < position_ + n) bytes_->resize(position_ + n);
    std::memcpy(bytes_->data() + position_, buffer, n);
    position_ += n;
    return OsResult::Ok();
  }
  OsResult Seek(std::uint64_t offset) override {
    // Seeking past the end is allowed, but only up to 1 GiB. A damaged offset could otherwise make
    // the next Write resize the string to an enormous length. A refused seek leaves the position
    // as it was.
    if (offset > (1u << 30)) return OsResult::Error(kErrDiskFull);
    position_ = static_cast<size_t>(offset);
    return OsResult::Ok();
  }
  OsResult Position(std::uint64_t* offset) override {
    *offset = position_;
    return OsResult::Ok();
  }
  OsResult Size(std::uint64_t* size) override {
    *size = bytes_->size();
    return OsResult::Ok();
  }
  OsResult Truncate(std::uint64_t size) override {
    // Only ever shortens: asking for 20 on a 10-byte file leaves 10 and still reports success. The
    // position does not move, even if it now lies past the end.
    bytes_->resize(static_cast<size_t>(std::min<std::uint64_t>(size, bytes_->size())));
    return OsResult::Ok();
  }
  OsResult Sync() override { return OsResult::Ok(); }
  OsResult SetModTime(std::int64_t) override { return OsResult::Ok(); }
  OsResult LockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult UnlockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult Close() override { return OsResult::Ok(); }

 private:
  std::shared_ptr<std::string> bytes_;
  size_t position_ = 0;
};

class MemoryEnv : public EnvWrapper {
 public:
  MemoryEnv() : EnvWrapper(PosixEnv()) {}

  void Add(std::string_view name, std::string bytes) {
    // Replaces the pointer, not the bytes behind it, so a handle opened before keeps the old
    // content.
    files_[AsciiToUpper(name)] = std::make_shared<std::string>(std::move(bytes));
  }
  bool Has(std::string_view name) const { return files_.count(AsciiToUpper(name)) != 0; }

  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    std::string key = AsciiToUpper(path);
    auto it = files_.find(key);
    // Only the disposition is looked at; the other open options have no effect here.
    switch (options.disposition) {
      case Disposition::kOpenExisting:
        if (it == files_.end()) return OsResult::Error(kErrFileNotFound);
        break;
      case Disposition::kCreateNew:
        if (it != files_.end()) return OsResult::Error(kErrFileExists);
        it = files_.emplace(key, std::make_shared<std::string>()).first;
        break;
      case Disposition::kCreateOrTruncate:
        if (it == files_.end()) it = files_.emplace(key, std::make_shared<std::string>()).first;
        // Clears the shared string in place, so handles already open on this file see it become
        // empty too.
        it->second->clear();
        break;
    }
    *file = std::make_unique<MemoryFile>(it->second);
    return OsResult::Ok();
  }
  OsResult Remove(std::string_view path) override {
    // Drops only the map's share; an open handle can go on using the bytes.
    return files_.erase(AsciiToUpper(path)) != 0 ? OsResult::Ok()
                                                 : OsResult::Error(kErrFileNotFound);
  }
  OsResult RenameNoReplace(std::string_view from, std::string_view to) override {
    // Names are compared in upper case, so renaming a file to itself in another case also counts
    // as existing.
    if (Has(to)) return OsResult::Error(kErrFileExists);
    return Move(from, to);
  }
  OsResult RenameReplace(std::string_view from, std::string_view to) override {
    // The target must already exist; Move then checks the source.
    if (!Has(to)) return OsResult::Error(kErrFileNotFound);
    return Move(from, to);
  }
  OsResult Stat(std::string_view path, FileInfo* info) override {
    auto it = files_.find(AsciiToUpper(path));
    if (it == files_.end()) return OsResult::Error(kErrFileNotFound);
    *info = FileInfo{};
    info->size = it->second->size();
    info->mtime = 1'000'000'000;
    info->attributes = kAttrArchive;
    return OsResult::Ok();
  }
  OsResult List(std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  OsResult ListMatching(std::string_view, std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  std::string ResolvePath(std::string_view path) override { return AsciiToUpper(path); }
  std::string CurrentDirectory() override { return "/MEM/"; }
  std::string ExecutablePath() override { return "/MEM/PELMAR"; }
  std::optional<std::string> GetEnv(std::string_view name) override {
    if (name == "HOME") return std::string("/home/sysop");
    return std::nullopt;
  }
  void ConsoleWrite(std::string_view) override {}
  void ConsoleWriteError(std::string_view) override {}
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }
  void SleepMs(std::uint32_t) override {}

 private:
  OsResult Move(std::string_view from, std::string_view to) {
    auto it = files_.find(AsciiToUpper(from));
    if (it == files_.end()) return OsResult::Error(kErrFileNotFound);
    // Holds the bytes across the erase, which invalidates `it`. Erasing before storing also keeps
    // the file when both names are the same.
    std::shared_ptr<std::string> bytes = it->second;
    files_.erase(it);
    files_[AsciiToUpper(to)] = std::move(bytes);
    return OsResult::Ok();
  }

  // Keys are upper case, so every lookup must convert its name first.
  std::map<std::string, std::shared_ptr<std::string>> files_;
};

}  // namespace pelmar
