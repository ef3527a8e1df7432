// The kinds that ask the file system: directories holding the file a
// message names, files that exist, and the busy flags of semaphore
// directories.
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/crc32.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_kinds.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

using Entry = std::unique_ptr<DataItem>;

// Any attributes but directory.
constexpr std::uint8_t kAnyFile = 0x27;

// PATH and FILEAREAS: the file the subject names (its name and extension)
// lies in the directory.
class PathItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    const std::string* subject = probe.Text();
    if (subject == nullptr) return false;
    std::string_view s = TrimBlanks(*subject);
    size_t end = 0;
    while (end < s.size() && !IsBlankOrTab(s[end])) ++end;
    std::string_view file = FileNamePart(s.substr(0, end));
    if (file.empty()) return false;
    return program_.services().files().FileExists(*text + std::string(file), kAnyFile);
  }
};

// A directory ending in the separator, which it leaves room for within the
// text length.
bool ReadDirectory(EntryContext& c, std::optional<std::string>* directory) {
  if (!c.Text(directory, 254)) return false;
  *directory = WithTrailingSeparator(**directory);
  return true;
}

Entry ReadPathEntry(EntryContext& c) {
  auto item = std::make_unique<PathItem>(c.program, c.kind);
  if (!ReadDirectory(c, &item->text)) return nullptr;
  if (c.kind == kCodePath) {
    std::optional<std::string> ignored;
    c.Rest(&ignored);
    return item;
  }
  if (!c.Upper(&item->name, 79)) return nullptr;
  c.Upper(&item->second_text, 79);
  return item;
}

// FILES: the expanded name is an existing file.
class FilesItem final : public ColumnItem {
 public:
  using ColumnItem::ColumnItem;
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    std::string file = Expand(probe, *text);
    return !file.empty() && program_.services().files().FileExists(file, kAnyFile);
  }
};

Entry ReadFilesEntry(EntryContext& c) {
  auto item = std::make_unique<FilesItem>(c.program, c.kind);
  if (!c.Text(&item->text, 255)) return nullptr;
  return item;
}

// FDSEMAPHOR: busy flags in a directory shared with other tasks. A node's
// flags are named by the CRC-32 of its address (standard table, start value
// all ones, no final inversion) in eight hexadecimal digits, with the
// extension "`" and the task's code; the program makes them in lower case,
// and finds flags of other tasks in any case.
class SemaphoreItem final : public ColumnItem, public BusyFlags {
 public:
  using ColumnItem::ColumnItem;
  BusyFlags* Busy() override { return this; }

  // The busy test: the own flag is made; another task's flag beside it
  // means busy, and the own flag is taken back.
  bool Match(const DataItem& probe, MatchOption /*option*/) override {
    const Message* m = probe.GetMessage();
    const FidoAddress* a = m != nullptr ? &m->route_to : probe.Address();
    return a != nullptr && !Take(*a);
  }

  bool Take(const FidoAddress& node) override {
    std::string stem = Stem(node);
    std::string own = stem + own_code;
    if (!MakeFlag(own)) return false;
    if (OnlyFlags(stem, {own_code})) return true;
    RemoveFlag(own);
    return false;
  }

  bool CheckFree(const FidoAddress& node) override {
    std::string stem = Stem(node);
    MakeFlag(stem + other_code);
    return OnlyFlags(stem, {own_code, other_code});
  }

  void Release(const FidoAddress& node) override {
    std::string other = Stem(node) + other_code;
    if (program_.services().files().FileExists(other, kAnyFile)) RemoveFlag(other);
  }

  // Removes every flag of this task's two codes from the directory.
  void CleanUp() {
    for (const std::string& code : {own_code, other_code}) {
      std::vector<DirEntry> found;
      if (!FindFiles(program_.services().env(), *text + "*" + code, 0, &found).ok()) continue;
      for (const DirEntry& e : found) RemoveFlag(*text + e.name);
    }
  }

  void Extras(std::string* out) const override { *out += " " + own_code + " " + other_code; }

  // A flag of this task, which a run ended by a fatal fault removes too: it
  // is named for that before it exists and until it is gone, so a fault at
  // any moment between leaves none behind.
  bool MakeFlag(const std::string& flag) {
    Env& env = program_.services().env();
    env.HoldOnFatalExit(flag, true);
    if (program_.services().files().TouchFile(flag)) return true;
    env.HoldOnFatalExit(flag, false);
    return false;
  }
  void RemoveFlag(const std::string& flag) {
    program_.services().files().DeleteFile(flag);
    program_.services().env().HoldOnFatalExit(flag, false);
  }

  // ".`" and two hexadecimal digits.
  std::string own_code;
  std::string other_code;

 private:
  std::string Stem(const FidoAddress& node) const {
    std::uint32_t crc = ~Crc32(FormatAddress(node));
    return *text + HexFixed(crc, 8, false);
  }

  // True when every flag of the stem has one of `codes`.
  bool OnlyFlags(const std::string& stem, std::initializer_list<std::string> codes) {
    std::vector<DirEntry> found;
    if (!FindFiles(program_.services().env(), stem + ".`*", 0, &found).ok()) return true;
    for (const DirEntry& e : found) {
      bool known = false;
      for (const std::string& code : codes)
        known = known || EqualsIgnoreCase(ExtensionPart(e.name), code);
      if (!known) return false;
    }
    return true;
  }
};

// An optional task code: a number below 256; *code keeps it when none is
// written. False (355 reported) for anything else.
bool ReadTaskCode(EntryContext& c, std::string* code) {
  std::int16_t n = 0;
  bool at_end = false;
  if (c.input.ReadNumber(&n, &at_end)) {
    if (n < 0 || n > 255) {
      c.program.services().ReportError(kDataDefinitionError, std::to_string(n));
      return false;
    }
    *code = ".`" + HexFixed(static_cast<std::uint64_t>(n), 2, false);
    return true;
  }
  if (at_end) return true;
  std::string word;
  c.input.ReadText(&word, 255);
  c.program.services().ReportError(kDataDefinitionError, word);
  return false;
}

Entry ReadFdSemaphorEntry(EntryContext& c) {
  auto item = std::make_unique<SemaphoreItem>(c.program, c.kind);
  if (!ReadDirectory(c, &item->text) || !c.program.services().files().CheckPath(*item->text))
    return nullptr;
  item->own_code = ".`ff";
  item->other_code = ".`fe";
  if (!ReadTaskCode(c, &item->own_code) || !ReadTaskCode(c, &item->other_code)) return nullptr;
  // A debug run only reads the configuration: it must not take away flags
  // a running task of the same codes holds.
  if (!c.program.options.debug_run) item->CleanUp();
  return item;
}

constexpr KindReader kFileKinds[] = {
    {kCodePath, &ReadPathEntry},
    {kCodeFileAreas, &ReadPathEntry},
    {kCodeFiles, &ReadFilesEntry},
    {kCodeFdSemaphor, &ReadFdSemaphorEntry},
};

}  // namespace

std::span<const KindReader> FileKinds() { return kFileKinds; }

}  // namespace pelmar
