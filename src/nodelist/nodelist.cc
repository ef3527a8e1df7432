#include "nodelist/nodelist.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/ascii.h"
#include "base/coding.h"
#include "nodelist/line_reader.h"
#include "nodelist/nodelist_line.h"
#include "platform/file_search.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {

namespace {

constexpr std::uint8_t kAnyButDirectory = kAttrAll & ~kAttrDirectory;

std::uint32_t NetKey(std::uint16_t zone, std::uint16_t net) {
  return static_cast<std::uint32_t>(zone) << 16 | net;
}
std::uint64_t NodeKey(const FidoAddress& a) {
  return static_cast<std::uint64_t>(a.zone) << 32 | static_cast<std::uint64_t>(a.net) << 16 |
         a.node;
}

// The whole file, opened with `mode`; *missing (not reported) when it is not
// there; a read error or a short read is shown with the name.
bool ReadWholeFile(Services& services, const std::string& name, OpenMode mode, std::string* bytes,
                   bool* missing) {
  std::unique_ptr<File> file;
  if (!services.files().OpenFile(&file, name, mode, missing)) return false;
  std::uint64_t size = 0;
  OsResult r = file->Size(&size);
  size_t got = 0;
  if (r.ok()) {
    bytes->resize(static_cast<size_t>(size));
    r = file->Read(bytes->data(), bytes->size(), &got);
  }
  bool closed = services.files().CloseFile(&file, name);
  if (!r.ok()) {
    services.ShowError(r.code, name);
    return false;
  }
  if (got != bytes->size()) {
    services.ShowError(kUnexpectedEndOfFile, name);
    return false;
  }
  return closed;
}

// The extension of a nodelist file name as a day or issue number: digits
// only; nullopt for any other extension.
std::optional<unsigned> NumericExtension(std::string_view name) {
  std::string_view ext = ExtensionPart(name);
  if (ext.size() < 2 || ext.size() > 6) return std::nullopt;
  unsigned v = 0;
  for (char c : ext.substr(1)) {
    if (!IsAsciiDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

bool Newer(const FileInfo& a, const FileInfo& b) {
  return a.mtime != b.mtime ? a.mtime > b.mtime : a.mtime_ns > b.mtime_ns;
}

// Hands a completed temporary file the place of `name`, whether or not a
// file of that name exists (another run may be making it at the same time).
bool PutInPlace(FileServices& files, const std::string& temp, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (files.FileExists(name, kAnyButDirectory)) {
      if (files.ReplaceFile(temp, name)) return true;
      if (files.FileExists(name, kAnyButDirectory)) return false;  // reported
      continue;
    }
    bool taken = false;
    if (files.RenameToNew(temp, name, &taken)) return true;
    if (!taken) return false;  // reported
  }
  return false;
}

}  // namespace

Nodelist::Nodelist(Services& services, NodelistDefinition definition)
    : services_(services), definition_(std::move(definition)) {}

std::string Nodelist::IndexFileName() const {
  return definition_.directory + "nodeidx." + AsciiToLower(definition_.index_code);
}

std::string Nodelist::FileListName() const {
  return definition_.directory + "nodeinc." + AsciiToLower(definition_.index_code);
}

std::string Nodelist::PathOf(std::uint8_t file) const {
  return definition_.directory + files_[file - 1].name;
}

std::vector<std::string> Nodelist::FileNames() const {
  std::vector<std::string> names;
  for (const ListedFile& f : files_) names.push_back(f.name);
  return names;
}

// --- Preparing: file list, currency, compile, load. ---

bool Nodelist::Prepare(bool force_compile) {
  usable_ = false;
  disabled_ = false;
  if (definition_.directory.empty()) return false;
  const bool from_line = !definition_.file_names.empty();
  bool old_list = false;
  if (from_line ? !ListFromLine() : !ListFromFileList(&old_list)) {
    disabled_ = true;
    FailureWarning();
    return false;
  }
  std::string why;
  IndexState state = ReadIndex(&why);
  bool current = false;
  bool out_of_date = false;
  if (from_line) {
    current = NamedFilesCurrent(state);
  } else if (!RecordedDatesCurrent()) {
    services_.ShowError(kWarnNodelistInit, "Nodeidx out of date");
    out_of_date = true;
  } else {
    // An empty list is current; an index of the older form or a damaged one
    // is rebuilt when it may be (an empty or missing one is told by Load).
    current = files_.empty() ||
              (!old_list && state != IndexState::kOldForm && state != IndexState::kDamaged);
  }
  const bool compile = !current || (force_compile && definition_.compile_allowed);
  if (compile) {
    // An index that may not be rebuilt: say what is wrong with it.
    if (!definition_.compile_allowed &&
        (state == IndexState::kOldForm || state == IndexState::kDamaged))
      Load(state, why);
    if (!definition_.compile_allowed || !Compile() || disabled_ || out_of_date) {
      // A nodelist found out of date stays out for this run even when it
      // was rebuilt; the rebuilt list carries the files' present dates, so
      // the next run takes it.
      disabled_ = true;
      FailureWarning();
      return false;
    }
    state = IndexState::kOk;
  }
  if (!Load(state, why)) {
    disabled_ = true;
    FailureWarning();
    return false;
  }
  usable_ = true;
  return true;
}

bool Nodelist::ListedFileFor(const std::string& name, ListedFile* file) {
  std::vector<DirEntry> found;
  std::string path = definition_.directory + name;
  if (!FindFiles(services_.env(), path, kAnyButDirectory, &found).ok() || found.empty())
    return false;
  file->name = found.front().name;
  file->packed_time = PackedTimeOf(services_.env(), found.front().info.mtime);
  file->stamp = services_.files().FileStamp(definition_.directory + file->name);
  return true;
}

bool Nodelist::ListFromLine() {
  files_.clear();
  if (definition_.file_names.size() > kMaxListedFiles) {
    services_.ShowError(kWarnNodelistInit, "more than 255 files");
    return false;
  }
  for (const std::string& name : definition_.file_names) {
    const std::string shown = definition_.directory + name;
    if (!DirectoryPart(name).empty()) {
      services_.ShowError(kFileNameError, name);
      return false;
    }
    std::string_view ext = ExtensionPart(name);
    ListedFile file;
    if (ext == ".*" || ext == ".#") {
      // Of the files with this name and a number as extension (".#": a day
      // number, 1 to 366), the newest.
      const bool day_numbers = ext == ".#";
      std::vector<DirEntry> found;
      OsResult r =
          FindFiles(services_.env(), definition_.directory + std::string(NamePart(name)) + ".*",
                    kAnyButDirectory, &found);
      const DirEntry* newest = nullptr;
      for (const DirEntry& e : found) {
        std::optional<unsigned> n = NumericExtension(e.name);
        if (!n || (day_numbers && (*n < 1 || *n > 366))) continue;
        if (newest == nullptr || Newer(e.info, newest->info)) newest = &e;
      }
      if (newest == nullptr) {
        services_.ShowError(r.ok() ? kErrFileNotFound : r.code, shown);
        services_.ShowError(kWarnNodelistInit, shown);
        return false;
      }
      if (!ListedFileFor(newest->name, &file)) {
        services_.ShowError(kWarnNodelistInit, shown);
        return false;
      }
    } else if (!ListedFileFor(name, &file)) {
      services_.ShowError(kWarnNodelistInit, shown);
      return false;
    }
    files_.push_back(std::move(file));
  }
  return true;
}

bool Nodelist::ListFromFileList(bool* old_form) {
  files_.clear();
  std::string bytes;
  bool missing = false;
  const std::string name = FileListName();
  if (!ReadWholeFile(services_, name, OpenMode::kReadShared, &bytes, &missing)) return missing;
  if (bytes.empty()) return true;
  std::string why;
  switch (DecodeFileList(Bytes(bytes), &files_, &why)) {
    case IndexDecode::kOk:
      return true;
    case IndexDecode::kOldForm:
      *old_form = true;
      return true;
    case IndexDecode::kDamaged:
      break;
  }
  services_.ShowError(kWarnNodelistInit, name + " " + why);
  return false;
}

Nodelist::IndexState Nodelist::ReadIndex(std::string* why) {
  std::string bytes;
  bool missing = false;
  if (!ReadWholeFile(services_, IndexFileName(), OpenMode::kReadShared, &bytes, &missing))
    return missing ? IndexState::kMissing : IndexState::kUnreadable;
  if (bytes.empty()) return IndexState::kEmpty;
  switch (DecodeNodelistIndex(Bytes(bytes), files_.size(), &index_, why)) {
    case IndexDecode::kOk:
      return IndexState::kOk;
    case IndexDecode::kOldForm:
      return IndexState::kOldForm;
    case IndexDecode::kDamaged:
      break;
  }
  return IndexState::kDamaged;
}

bool Nodelist::NamedFilesCurrent(IndexState state) {
  if (state != IndexState::kOk) return false;
  std::string bytes;
  bool missing = false;
  if (!ReadWholeFile(services_, FileListName(), OpenMode::kReadShared, &bytes, &missing))
    return false;
  std::vector<ListedFile> recorded;
  std::string why;
  if (DecodeFileList(Bytes(bytes), &recorded, &why) != IndexDecode::kOk) return false;
  if (recorded.size() != files_.size()) return false;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!EqualsIgnoreCase(recorded[i].name, files_[i].name) ||
        recorded[i].packed_time != files_[i].packed_time || recorded[i].stamp != files_[i].stamp)
      return false;
  }
  return true;
}

bool Nodelist::RecordedDatesCurrent() {
  FileServices& files = services_.files();
  bool same = true;
  for (ListedFile& f : files_) {
    const std::string path = definition_.directory + f.name;
    const std::uint32_t packed = files.FileTime(path);
    const std::uint32_t stamp = files.FileStamp(path);
    // A list of the older form has no stamps.
    same = same && packed == f.packed_time && (f.stamp == 0 || stamp == f.stamp);
    // A rebuild writes the files' present dates.
    f.packed_time = packed;
    f.stamp = stamp;
  }
  return same;
}

bool Nodelist::Load(IndexState state, const std::string& why) {
  const std::string name = IndexFileName();
  switch (state) {
    case IndexState::kOk:
      BuildNetMap();
      return true;
    case IndexState::kMissing:
      services_.ShowError(kErrFileNotFound, name);
      return false;
    case IndexState::kEmpty:
      services_.ShowError(kWarnNodelistInit, name + " 0 Length");
      return false;
    case IndexState::kOldForm:
      services_.ShowError(kWarnNodelistInit, name + " older index form, not rebuilt");
      return false;
    case IndexState::kDamaged:
      services_.ShowError(kWarnNodelistInit, name + " damaged: " + why);
      return false;
    case IndexState::kUnreadable:
      return false;  // shown by the read
  }
  return false;
}

void Nodelist::FailureWarning() {
  switch (definition_.failure_mode) {
    case FailureMode::kAbort:
      services_.ReportError(kWarnNodelistInit, "Aborting");
      break;
    case FailureMode::kIgnore:
      services_.ShowError(kWarnNodelistInit, "Nodelist ignored");
      break;
    case FailureMode::kDisable:
      services_.ShowError(kWarnNodelistInit, "Nodelist disabled");
      break;
  }
}

// --- Compiling. ---

bool Nodelist::Compile() {
  NodelistIndex index;
  bool ok = true;
  for (size_t i = 0; i < files_.size() && ok; ++i) ok = CompileFile(i + 1, &index);
  if (ok) ok = WriteIndexFiles(index);
  if (!ok) {
    services_.WriteLog(
        "Deleting IDX : " + definition_.directory + "NodeINC/IDX" + definition_.index_code, '#');
    for (const std::string& name : {FileListName(), IndexFileName()})
      if (services_.files().FileExists(name, kAnyButDirectory))
        (void)services_.files().DeleteFile(name);
    return false;
  }
  index_ = std::move(index);
  return true;
}

bool Nodelist::CompileFile(size_t number, NodelistIndex* index) {
  Console& console = services_.console();
  const std::string path = definition_.directory + files_[number - 1].name;
  const std::string text = "Compiling Nodelist : " + path;
  console.EmptyLine();
  console.Line(text);
  services_.WriteLog(text, '#');
  NodelistTextReader reader(services_, kCompileBuffer);
  bool missing = false;
  if (!reader.Open(path, OpenMode::kReadShared, 0, &missing)) {
    // Shown, not reported: the failure mode decides what it costs the run.
    if (missing) services_.ShowError(kErrFileNotFound, path);
    return false;
  }
  const auto file = static_cast<std::uint8_t>(number);
  std::uint16_t zone = definition_.default_zone;
  std::string line;
  std::uint64_t start = 0;
  while (reader.ReadLine(&line, &start)) {
    if (start > 0xFFFFFFFFu) break;  // beyond what a record can point at
    const auto offset = static_cast<std::uint32_t>(start);
    NodelistLine l = ClassifyLine(line);
    if (l.kind == LineKind::kBoss) {
      BossRecord boss;
      if (ParseBossLine(line, zone, &boss.boss)) {
        boss.file = file;
        boss.offset = offset;
        index->bosses.push_back(boss);
      }
      continue;
    }
    if (!StartsNet(l.kind) || !l.has_number) continue;
    const std::string n = Decimal(l.number);
    switch (l.kind) {
      case LineKind::kZone:
        index->sections.push_back({RecordKind::kZone, l.number, file, offset});
        zone = l.number;
        console.Write("\n    Zone : " + n + "\n");
        break;
      case LineKind::kRegion:
        index->sections.push_back({RecordKind::kRegion, l.number, file, offset});
        console.Write("\r    Region  : " + n + "       \n");
        break;
      default:
        index->sections.push_back({RecordKind::kHost, l.number, file, offset});
        // The net counter overwrites itself; where nothing can be
        // overwritten (a log of the console) it would be a line per net.
        if (console.is_terminal()) console.Write("\r       Net  : " + n + "       ");
        break;
    }
  }
  const bool read_ok = !reader.failed();
  return reader.Close() && read_ok;
}

bool Nodelist::WriteIndexFiles(const NodelistIndex& index) {
  // Each file is written whole under a temporary name and then put in
  // place, so a reader (or a run after a crash) sees the old index or the
  // new one, never a part. The file list goes last: it tells which files
  // the index in place was built from.
  FileServices& files = services_.files();
  auto write = [&](const std::string& name, const std::string& bytes, bool* created) {
    std::unique_ptr<File> file;
    std::string temp;
    *created = files.CreateTempFile(&file, definition_.directory, OpenMode::kWriteExclusive, &temp);
    if (!*created) return false;
    temp = definition_.directory + temp;
    OsResult r = file->Write(bytes.data(), bytes.size());
    if (r.ok()) r = file->Sync();
    if (!r.ok()) {
      services_.ShowError(r.code, name);
      (void)file->Close();
      (void)files.DeleteFile(temp);
      return false;
    }
    if (!files.CloseFile(&file, temp) || !PutInPlace(files, temp, name)) {
      if (files.FileExists(temp, kAnyButDirectory)) (void)files.DeleteFile(temp);
      return false;
    }
    return true;
  };
  bool created = false;
  if (!write(IndexFileName(), EncodeNodelistIndex(index), &created)) return false;
  // Without a file list the index is used in this run and rebuilt in the
  // next; a list that was begun and not finished disables the nodelist.
  if (!write(FileListName(), EncodeFileList(files_), &created) && created) disabled_ = true;
  return true;
}

// --- Lookups. ---

void Nodelist::BuildNetMap() {
  nets_.clear();
  bosses_.clear();
  net_cache_.clear();
  boss_cache_.clear();
  std::uint8_t file = 0;
  std::uint16_t zone = 0;
  std::uint16_t region = 0;
  for (size_t i = 0; i < index_.sections.size(); ++i) {
    const SectionRecord& r = index_.sections[i];
    if (r.file != file) {
      // Every file starts in the default zone: a pointlist or a segment
      // without Zone line belongs to it, not to the zone another file ended in.
      file = r.file;
      zone = region = definition_.default_zone;
    }
    if (r.kind == RecordKind::kZone) zone = region = r.number;
    if (r.kind == RecordKind::kRegion) region = r.number;
    nets_.try_emplace(NetKey(zone, r.number), NetEntry{i, region});
  }
  for (size_t i = 0; i < index_.bosses.size(); ++i)
    bosses_.emplace(NodeKey(index_.bosses[i].boss), i);
}

const Nodelist::NetEntry* Nodelist::FindNet(std::uint16_t zone, std::uint16_t net) const {
  auto it = nets_.find(NetKey(zone, net));
  return it == nets_.end() ? nullptr : &it->second;
}

namespace {

// Opens `path` at `offset` for a lookup: ReadDenyWrite, a missing file
// not reported (it only gives no answer).
bool OpenAt(NodelistTextReader* reader, const std::string& path, std::uint64_t offset) {
  bool missing = false;
  return reader->Open(path, OpenMode::kReadDenyWrite, offset, &missing);
}

}  // namespace

// Reads the net whose Zone, Region or Host line the record names: that line
// (node 0), then its node lines (",", Hub, Pvt, Down, Hold) with the hub in
// force and the Point lines under each, up to the next Zone, Region or Host
// line. Comments and other lines are passed over. Null when the file cannot
// be read or the line at the offset is not the net's (the file changed since
// its index was built); such a net is asked again next time.
const Nodelist::Net* Nodelist::ReadNet(size_t record) {
  if (auto it = net_cache_.find(record); it != net_cache_.end()) return &it->second;
  const SectionRecord& r = index_.sections[record];
  NodelistTextReader reader(services_, kWalkBuffer);
  if (!OpenAt(&reader, PathOf(r.file), r.offset)) return nullptr;
  std::string line;
  std::uint64_t start = 0;
  if (!reader.ReadLine(&line, &start)) return nullptr;
  NodelistLine first = ClassifyLine(line);
  if (!StartsNet(first.kind) || !first.has_number || first.number != r.number) return nullptr;
  Net net;
  net.nodes.push_back({0, 0, 0, 0, line});
  std::uint16_t hub = 0;
  while (reader.ReadLine(&line, &start)) {
    NodelistLine l = ClassifyLine(line);
    if (StartsNet(l.kind)) break;
    if (!l.has_number) continue;
    if (l.kind == LineKind::kPoint) {
      net.points.push_back(l.number);
      ++net.nodes.back().point_count;
    } else if (l.kind == LineKind::kNode || l.kind == LineKind::kHub) {
      if (l.kind == LineKind::kHub) hub = l.number;
      net.nodes.push_back({l.number, hub, static_cast<std::uint32_t>(net.points.size()), 0, line});
    }
  }
  if (reader.failed()) return nullptr;
  return &net_cache_.emplace(record, std::move(net)).first->second;
}

// The point numbers under the Boss line the record names (",n", "Point,n",
// and the Pvt, Down and Hold forms), up to the next Boss, Zone, Region or
// Host line.
const std::vector<std::uint16_t>* Nodelist::ReadBoss(size_t record) {
  if (auto it = boss_cache_.find(record); it != boss_cache_.end()) return &it->second;
  const BossRecord& b = index_.bosses[record];
  NodelistTextReader reader(services_, kWalkBuffer);
  if (!OpenAt(&reader, PathOf(b.file), b.offset)) return nullptr;
  std::string line;
  std::uint64_t start = 0;
  FidoAddress boss;
  if (!reader.ReadLine(&line, &start) || !ParseBossLine(line, b.boss.zone, &boss) || boss != b.boss)
    return nullptr;
  std::vector<std::uint16_t> points;
  while (reader.ReadLine(&line, &start)) {
    NodelistLine l = ClassifyLine(line);
    if (StartsNet(l.kind) || l.kind == LineKind::kBoss) break;
    if ((l.kind == LineKind::kNode || l.kind == LineKind::kPoint) && l.has_number)
      points.push_back(l.number);
  }
  if (reader.failed()) return nullptr;
  return &boss_cache_.emplace(record, std::move(points)).first->second;
}

const Nodelist::NetNode* Nodelist::FindNode(std::uint16_t zone, std::uint16_t net,
                                            std::uint16_t node, const Net** in) {
  const NetEntry* e = FindNet(zone, net);
  if (e == nullptr) return nullptr;
  const Net* n = ReadNet(e->record);
  if (n == nullptr) return nullptr;
  *in = n;
  // The net's own line is node 0; the first line of a number counts.
  for (const NetNode& candidate : n->nodes)
    if (candidate.number == node) return &candidate;
  return nullptr;
}

bool Nodelist::RegionOf(std::uint16_t zone, std::uint16_t net, std::uint16_t* region) {
  const NetEntry* e = FindNet(zone, net);
  if (e == nullptr) return false;
  *region = e->region;
  return true;
}

bool Nodelist::HubOf(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                     std::uint16_t* hub) {
  if (node == 0) {
    if (FindNet(zone, net) == nullptr) return false;
    *hub = 0;
    return true;
  }
  const Net* n = nullptr;
  const NetNode* found = FindNode(zone, net, node, &n);
  if (found == nullptr) return false;
  *hub = found->hub;
  return true;
}

bool Nodelist::EntryLine(std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                         std::string* line) {
  const Net* n = nullptr;
  const NetNode* found = FindNode(zone, net, node, &n);
  if (found == nullptr) return false;
  *line = found->line;
  return true;
}

bool Nodelist::IsListed(const FidoAddress& a, bool boss_suffices) {
  if (!usable_ || a.zone == 0) return false;
  const Net* net = nullptr;
  const NetNode* node = FindNode(a.zone, a.net, a.node, &net);
  const bool points = definition_.four_dimensional && a.point != 0 && !boss_suffices;
  if (!points) return node != nullptr;
  if (node != nullptr) {
    auto first = net->points.begin() + node->first_point;
    if (std::find(first, first + node->point_count, a.point) != first + node->point_count)
      return true;
  }
  // A pointlist in Boss form: the points of a node under its Boss line.
  auto [from, to] = bosses_.equal_range(NodeKey({a.zone, a.net, a.node, 0}));
  for (auto it = from; it != to; ++it) {
    const std::vector<std::uint16_t>* listed = ReadBoss(it->second);
    if (listed != nullptr && std::find(listed->begin(), listed->end(), a.point) != listed->end())
      return true;
  }
  return false;
}

}  // namespace pelmar
