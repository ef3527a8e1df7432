// What the fuzz targets share: an Env that keeps the machine's files out of
// reach, and the split of one input into the parts a target feeds in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env_wrapper.h"

namespace pelmar::testing {

// The real clock, but no file exists and none can be made, changed or
// removed, the environment is empty and the console is silent.
class QuietEnv : public EnvWrapper {
 public:
  QuietEnv() : EnvWrapper(PosixEnv()) {}
  OsResult Open(std::string_view, const OpenOptions&, std::unique_ptr<File>*) override {
    return OsResult::Error(kErrFileNotFound);
  }
  OsResult Remove(std::string_view) override { return OsResult::Error(kErrFileNotFound); }
  OsResult RenameNoReplace(std::string_view, std::string_view) override {
    return OsResult::Error(kErrFileNotFound);
  }
  OsResult RenameReplace(std::string_view, std::string_view) override {
    return OsResult::Error(kErrFileNotFound);
  }
  OsResult MakeDirectory(std::string_view) override { return OsResult::Error(kErrPathNotFound); }
  OsResult RemoveDirectory(std::string_view) override { return OsResult::Error(kErrPathNotFound); }
  OsResult Stat(std::string_view, FileInfo*) override { return OsResult::Error(kErrFileNotFound); }
  OsResult List(std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  OsResult ListMatching(std::string_view, std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  OsResult SetAttributes(std::string_view, std::uint8_t) override {
    return OsResult::Error(kErrFileNotFound);
  }
  OsResult SetModTime(std::string_view, std::int64_t) override {
    return OsResult::Error(kErrFileNotFound);
  }
  OsResult FreeSpace(std::string_view, std::uint64_t* bytes) override {
    *bytes = 1234;
    return OsResult::Ok();
  }
  std::optional<std::string> GetEnv(std::string_view) override { return std::nullopt; }
  void SleepMs(std::uint32_t) override {}
  void ConsoleWrite(std::string_view) override {}
  void ConsoleWriteError(std::string_view) override {}
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }
};

// The input cut at each "\n@@\n" into `count` parts (missing ones empty).
inline std::vector<std::string> Parts(std::string_view input, size_t count) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    size_t cut = input.find("\n@@\n");
    if (cut == std::string_view::npos) break;
    parts.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + 4);
  }
  parts.emplace_back(input);
  parts.resize(count);
  return parts;
}

}  // namespace pelmar::testing
