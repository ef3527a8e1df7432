#include "nodelist/nodelist_entry.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "nodelist/nodelist.h"
#include "nodelist/version7.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {

namespace {

constexpr size_t kWordLength = 255;
constexpr size_t kDirectoryLength = 254;

const char* ModeName(FailureMode mode) {
  switch (mode) {
    case FailureMode::kDisable:
      return "DISABLE";
    case FailureMode::kIgnore:
      return "IGNORE";
    case FailureMode::kAbort:
      break;
  }
  return "ABORT";
}

// A NODELIST or NODELIST4D entry: one nodelist. Its Match is whether the
// probe's address is listed; a nodelist that could not be made ready
// accepts every address when its failure mode is DISABLE and none
// otherwise.
class NodelistItem final : public DataItem {
 public:
  NodelistItem(Program& program, std::uint16_t kind, NodelistDefinition definition)
      : DataItem(kind), program_(program), nodelist_(program.services(), std::move(definition)) {}

  ~NodelistItem() override {
    for (auto* list : {&program_.all_nodelists, &program_.active_nodelists})
      std::erase(*list, static_cast<NodelistLookup*>(&nodelist_));
  }

  void Prepare() {
    if (!nodelist_.Prepare(program_.options.force_nodelist_compile)) return;
    program_.all_nodelists.push_back(&nodelist_);
    program_.active_nodelists.push_back(&nodelist_);
  }

  bool Match(const DataItem& probe, MatchOption option) override {
    if (nodelist_.disabled()) return nodelist_.definition().failure_mode == FailureMode::kDisable;
    const FidoAddress* a = probe.Address();
    if (a == nullptr || !nodelist_.IsListed(*a, option != 0)) return false;
    // Mail for another zone (its INTL destination) must be listed as well;
    // zone 0 is a message without INTL.
    const FidoAddress* t = probe.TargetAddress();
    return t == nullptr || t->zone == 0 || t->zone == a->zone ||
           nodelist_.IsListed(*t, option != 0);
  }

  void Dump(std::string* out) const override {
    const NodelistDefinition& d = nodelist_.definition();
    *out += " c=" + d.index_code + " z=" + std::to_string(d.default_zone);
    if (d.compile_allowed) *out += std::string(" m=") + ModeName(d.failure_mode);
    *out += " d='" + d.directory + "'";
    for (const std::string& f : d.file_names) *out += " " + f;
  }

  Nodelist& nodelist() { return nodelist_; }

 private:
  Program& program_;
  Nodelist nodelist_;
};

// A VERSION7 entry: the .NDX/.DAT pair of a Version 7 nodelist. A probe
// matches when its address is found (a point, with the match option, as
// its boss node); the found node's session password is then the entry's
// Text until the next match.
class Version7Item final : public DataItem {
 public:
  Version7Item(Program& program, std::string directory, std::string base)
      : DataItem(kCodeVersion7),
        program_(program),
        directory_(std::move(directory)),
        base_(std::move(base)) {}

  const std::string* Text() const override { return matched_ ? &password_ : nullptr; }

  bool Match(const DataItem& probe, MatchOption option) override {
    matched_ = false;
    const FidoAddress* a = probe.Address();
    Version7Node node;
    if (a == nullptr ||
        !LookupVersion7(program_.services(), directory_, base_, *a, option != 0, &node))
      return false;
    password_ = node.password;
    matched_ = true;
    return true;
  }

  void Dump(std::string* out) const override { *out += " d='" + directory_ + "' b=" + base_; }

 private:
  Program& program_;
  std::string directory_;
  std::string base_;
  bool matched_ = false;
  std::string password_;
};

std::unique_ptr<DataItem> ReadNodelist(Program& program, std::uint16_t kind) {
  ConfigInput& input = program.input();
  NodelistDefinition d;
  d.four_dimensional = kind == kCodeNodelist4D;
  if (!input.ReadUpper(&d.index_code, kWordLength)) return nullptr;
  std::int16_t zone = 0;
  bool at_end = false;
  if (input.ReadNumber(&zone, &at_end)) d.default_zone = static_cast<std::uint16_t>(zone);
  std::string word;
  if (input.ReadText(&word, kWordLength)) {
    for (FailureMode mode : {FailureMode::kAbort, FailureMode::kIgnore, FailureMode::kDisable}) {
      if (!EqualsIgnoreCase(word, ModeName(mode))) continue;
      d.failure_mode = mode;
      d.compile_allowed = true;
      word.clear();
      input.ReadText(&word, kDirectoryLength);
    }
    // An entry that ends before its directory is kept, and neither compiled
    // nor loaded.
    if (!word.empty()) {
      d.directory = WithTrailingSeparator(word);
      std::uint16_t count = 0;
      if (input.CountWords(&count)) {
        for (std::uint16_t i = 0; i < count; ++i) {
          std::string name;
          if (!input.ReadText(&name, kWordLength)) break;
          d.file_names.push_back(std::move(name));
        }
      }
    }
  }
  auto item = std::make_unique<NodelistItem>(program, kind, std::move(d));
  item->Prepare();
  return item;
}

std::unique_ptr<DataItem> ReadVersion7(Program& program) {
  ConfigInput& input = program.input();
  std::string directory;
  std::string base;
  if (!input.ReadText(&directory, kDirectoryLength) || !input.ReadText(&base, kWordLength))
    return nullptr;
  directory = WithTrailingSeparator(directory);
  FileServices& files = program.services().files();
  for (const char* extension : {".NDX", ".DAT"}) {
    const std::string name = directory + base + extension;
    if (!files.FileExists(name, kAttrAll & ~kAttrDirectory))
      program.services().ReportError(kErrFileNotFound, name);
  }
  return std::make_unique<Version7Item>(program, std::move(directory), std::move(base));
}

}  // namespace

std::unique_ptr<DataItem> NodelistEntryReader::ReadEntry(Program& program, Command& /*list*/,
                                                         std::uint16_t kind, bool /*one_line*/) {
  if (kind == kCodeNodelist || kind == kCodeNodelist4D) return ReadNodelist(program, kind);
  if (kind == kCodeVersion7) return ReadVersion7(program);
  return nullptr;
}

Nodelist* NodelistOf(DataItem& entry) {
  if (entry.kind() != kCodeNodelist && entry.kind() != kCodeNodelist4D) return nullptr;
  return &static_cast<NodelistItem&>(entry).nodelist();
}

}  // namespace pelmar
