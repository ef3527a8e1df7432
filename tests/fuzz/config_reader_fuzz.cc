// Fuzz target for the configuration source reader. The input is split at
// each "\n@@\n" into the source and up to three files it may include
// (A.CFG, B.CFG, C.CFG), all served from memory; the reader is driven the way
// statement constructors drive it, every operation in turn, until the source
// ends or an error stops it. Whatever the bytes, it must neither crash, hang
// nor recurse without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "platform/env_wrapper.h"
#include "services/services.h"

namespace pelmar {
namespace {

class MemoryFile : public File {
 public:
  explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
  OsResult Read(void* buffer, size_t n, size_t* got) override {
    *got = position_ < bytes_.size() ? std::min(n, bytes_.size() - position_) : 0;
    if (*got != 0) std::memcpy(buffer, bytes_.data() + position_, *got);
    position_ += *got;
    return OsResult::Ok();
  }
  OsResult Write(const void*, size_t) override { return OsResult::Error(kErrAccessDenied); }
  OsResult Seek(std::uint64_t offset) override {
    position_ = static_cast<size_t>(offset);
    return OsResult::Ok();
  }
  OsResult Position(std::uint64_t* offset) override {
    *offset = position_;
    return OsResult::Ok();
  }
  OsResult Size(std::uint64_t* size) override {
    *size = bytes_.size();
    return OsResult::Ok();
  }
  OsResult Truncate(std::uint64_t) override { return OsResult::Error(kErrAccessDenied); }
  OsResult Sync() override { return OsResult::Ok(); }
  OsResult SetModTime(std::int64_t) override { return OsResult::Ok(); }
  OsResult LockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult UnlockRange(std::uint64_t, std::uint64_t) override { return OsResult::Ok(); }
  OsResult Close() override { return OsResult::Ok(); }

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

// Files by upper-case name under "/MEM/"; no other file exists, and the
// console and the environment are fixed.
class MemoryEnv : public EnvWrapper {
 public:
  MemoryEnv() : EnvWrapper(PosixEnv()) {}
  OsResult Open(std::string_view path, const OpenOptions& options,
                std::unique_ptr<File>* file) override {
    auto it = files.find(AsciiToUpper(path));
    if (it == files.end() || options.access != Access::kRead)
      return OsResult::Error(kErrFileNotFound);
    *file = std::make_unique<MemoryFile>(it->second);
    return OsResult::Ok();
  }
  OsResult Stat(std::string_view, FileInfo*) override { return OsResult::Error(kErrFileNotFound); }
  OsResult List(std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  OsResult ListMatching(std::string_view, std::string_view, std::vector<DirEntry>*) override {
    return OsResult::Error(kErrPathNotFound);
  }
  std::string ResolvePath(std::string_view path) override { return AsciiToUpper(path); }
  std::optional<std::string> GetEnv(std::string_view name) override {
    if (name == "HOME") return std::string("/home/sysop");
    return std::nullopt;
  }
  void ConsoleWrite(std::string_view) override {}
  void ConsoleFlush() override {}
  bool ConsoleIsTerminal() override { return false; }
  void SleepMs(std::uint32_t) override {}

  std::map<std::string, std::string> files;
};

void ReadParameters(ConfigInput& input, unsigned variant) {
  std::string text;
  bool at_end = false;
  bool flag = false;
  std::int16_t number = 0;
  std::int32_t long_number = 0;
  std::uint16_t count = 0;
  std::uint64_t positive = 0;
  std::uint64_t negated = 0;
  FidoAddress address;
  DatePattern date;
  int day = 0;
  for (unsigned step = 0; step < 4; ++step) {
    switch ((variant + step) % 16) {
      case 0:
        input.ReadUpper(&text, 79);
        break;
      case 1:
        input.ReadText(&text, 8);
        break;
      case 2:
        input.ReadAddress(&address, &at_end);
        break;
      case 3:
        input.ReadDate(&date);
        break;
      case 4:
        input.ReadTime(&count);
        break;
      case 5:
        input.ReadWeekday(&day, &at_end);
        break;
      case 6:
        input.ReadNumber(&number, &at_end);
        break;
      case 7:
        input.ReadNextNumber(&number, &at_end);
        break;
      case 8:
        input.ReadLong(&long_number, &at_end);
        break;
      case 9:
        input.CountNumbers(&count);
        break;
      case 10:
        input.CountWords(&count);
        break;
      case 11:
        input.ReadYesNo(&flag);
        break;
      case 12:
        input.ReadAttribute(&positive, &negated, &at_end);
        break;
      case 13:
        input.ReadDimension(&flag);
        break;
      case 14:
        input.ReadWords(&text);
        break;
      default:
        input.PushStringReader(input.current_line());
        input.ReadRest(&text);
        input.NextLine();
        break;
    }
  }
}

}  // namespace
}  // namespace pelmar

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace pelmar;
  MemoryEnv env;
  std::string_view input_text(reinterpret_cast<const char*>(data), size);
  const char* kNames[] = {"/MEM/MAIN.CFG", "/MEM/A.CFG", "/MEM/B.CFG", "/MEM/C.CFG"};
  for (const char* name : kNames) {
    size_t cut = input_text.find("\n@@\n");
    env.files[name] = std::string(input_text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input_text.remove_prefix(cut + 4);
  }
  Services services(env);
  ConfigInput input(services);
  Recorder recorder;
  input.set_recorder(&recorder);
  input.set_include_path("/mem/");
  if (!input.PushFileReader("/mem/main.cfg")) return 0;
  input.NextLine();
  // Every NextLine either moves on or stops the reading with an error.
  for (unsigned lines = 0; lines < 100000; ++lines) {
    if (input.configuration_complete() || input.abort() != InputAbort::kNone ||
        services.run_failed())
      break;
    std::uint16_t code = 0;
    bool else_flag = false;
    if (!input.ExpectEnd(code, &else_flag)) input.ReadKeyword(NestedCodes(), &code);
    ReadParameters(input, code + input.line_number());
    std::string rest;
    input.ReadRest(&rest);
    if (input.current_line().size() > 254 || rest.size() > 255) __builtin_trap();
    input.NextLine();
  }
  return 0;
}
