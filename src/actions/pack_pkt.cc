/*
 * Turns the loose packets of a directory into attaches for the mailer, packed into archives or as
 * they are. The statement object keeps the parsed parameters, and each execution makes a fresh
 * working object that collects the packets, adds them to files already attached, and makes new
 * attaches for the rest. These steps share the list of groups, whose done flags tell a later step
 * what is settled, so their order matters. With an outbound area a node's flags are held while its
 * list is worked on; with a message area the busy list is locked for each packet added to an
 * attach.
 */
#include "actions/pack_pkt.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/attach_names.h"
#include "actions/outbound_statement.h"
#include "actions/packer.h"
#include "actions/rest_of_line.h"
#include "areas/bink_area.h"
#include "areas/outbound/flow_file.h"
#include "areas/outbound/intermediate.h"
#include "areas/outbound/list_file.h"
#include "areas/outbound/node_flags.h"
#include "areas/outbound/outbound_merge.h"
#include "areas/packet/packet_writer.h"
#include "areas/pkt_area.h"
#include "base/ascii.h"
#include "base/crc32.h"
#include "base/marked_text.h"
#include "base/text_match.h"
#include "config/keywords.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/configured_directories.h"
#include "engine/data_list.h"
#include "engine/external_program.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/file_services.h"
#include "services/programs.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The from name of the attach messages PACKPKT writes into a FIDOAREA.
const std::string kAttachSender = std::string(kProductName) + "Mail";
// Where a packer gets its copy of a packet, below the packet directory (no
// packet search looks into it).
constexpr std::string_view kCopyDirectory = ".plmpack";
// Archive values tried for one destination before giving up.
constexpr int kMostArchiveValues = 1000;

// One loose packet, not all packets of a node: several groups may have the same destination and
// are brought together when they are added to one attached file.
struct PacketGroup {
  // Starts as the address in the packet's header and may be replaced by a routing target; attaches
  // are matched against this value.
  FidoAddress destination;
  std::string name;  // the packet's file name in the packet directory
  // Settled for this run: packed, merged, attached as it is, or put off because the node is busy.
  // A group left false after the scan gets a new attach.
  bool done = false;
};

// A text as one argument of a command line the configuration writes.
std::string Argument(const std::string& text) {
  // The quotes keep a path with blanks in one piece: /my mail/a.mo0 becomes "/my mail/a.mo0",
  // while a text without blank or tab goes in unchanged.
  return text.find_first_of(" \t") == std::string::npos ? text : "\"" + text + "\"";
}

// The flags of the items of a busy-flag list, held while the object lives.
class ListHold {
 public:
  // All or nothing: the first flag that can't be locked ends the loop, and the ones locked before
  // it are given back at once. Without a list there is nothing to lock and held() is true.
  ListHold(DataList* list, const FidoAddress& node) : node_(node) {
    if (list == nullptr) return;
    for (DataItem* item = list->First(); item != nullptr; item = item->next()) {
      BusyFlags* flags = item->Busy();
      if (flags == nullptr) continue;
      if (!flags->Lock(node)) {
        held_ = false;
        break;
      }
      // Recorded only after a successful lock, so Undo never unlocks a flag that somebody else
      // holds.
      locked_.push_back(flags);
    }
    if (!held_) Undo();
  }
  ~ListHold() { Undo(); }
  // A copy would unlock the same flags a second time when it goes.
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;
  bool held() const { return held_; }

 private:
  // Unlocks in the reverse order of locking. Emptying the list makes a second call do nothing,
  // which the destructor relies on after a failed constructor has already undone its locks.
  void Undo() {
    for (auto it = locked_.rbegin(); it != locked_.rend(); ++it) (*it)->Unlock(node_);
    locked_.clear();
  }
  FidoAddress node_;
  std::vector<BusyFlags*> locked_;
  bool held_ = true;
};

// Declared ahead because the two classes need each other: Packing keeps a reference to the
// statement, and the statement's Execute makes a Packing.
class PackPkt;

// One execution: the packet groups and what the statement works with.
class Packing {
 public:
  // A null `outbound` means that attaches are messages in a FIDOAREA; otherwise they are lines in
  // the file lists of that BINKAREA. The other methods choose their way by this pointer.
  Packing(PackPkt& statement, PktArea& packets, Area& attaches, BinkArea* outbound);
  void Run();

 private:
  Program& program() const;
  Services& services() const;
  void Log(const std::string& text, char level) const { services().WriteLog(text, level); }

  bool PrepareDirectory();
  void DeleteEmptyFiles();
  void CollectGroups();
  void ScanFidoAttaches();
  void ScanOutboundAttaches();
  // Adds the packets of the groups for `node` to the attached file `file`
  // (a packet or an archive of the packet directory); `held`: the node's
  // flags are held already.
  void AddPackets(const FidoAddress& node, const std::string& file, bool held);
  bool SessionBusy(PacketGroup& group);
  const Packer* PackerFor(const FidoAddress& node, const DataItem** item) const;
  bool RunPacker(const Packer& packer, const std::string& archive, PacketGroup& group);
  void CreateAttach(PacketGroup& group);
  std::string NewArchiveName(const FidoAddress& from, const FidoAddress& to) const;
  void AppendFlowLine(const Message& message, const std::string& line);
  bool SameFile(const std::string& a, const std::string& b) const;

  PackPkt& statement_;
  PktArea& packets_;
  Area& attaches_;
  BinkArea* outbound_;
  // This and flags_ are filled only when outbound_ is set, so they may be dereferenced only on the
  // outbound paths.
  std::optional<OutboundTree> tree_;
  std::optional<NodeFlags> flags_;
  std::string directory_;  // the packet directory, ending in the separator
  std::vector<PacketGroup> groups_;
};

class PackPkt : public Command {
 public:
  using Command::Command;

  // Reads the parameters by position, with one word of lookahead: an optional word that turns out
  // to be something else is not lost but tried as the next parameter. An error is reported before
  // each false return.
  bool Build() {
    Program& p = program();
    ConfigInput& input = p.input();
    Services& services = p.services();
    std::string word;
    if (!input.ReadUpper(&word, 255)) {
      services.ReportError(kAreaNameMissing, KeywordOf(code()));
      return false;
    }
    if (word == "INSESSIONSKIP") {
      in_session_skip_ = true;
      if (!input.ReadUpper(&word, 255)) {
        services.ReportError(kAreaNameMissing, KeywordOf(code()));
        return false;
      }
    }
    static const CodeSet kBusyKinds{kCodeFdSemaphor, kCodeBinkSemaphor};
    // Only a word that names a busy list is used up here. Any other word stays in `word` and is
    // looked up as the packet area below.
    if (Command* busy = Find(word, &kBusyKinds); busy != nullptr) {
      busy_list_ = AsDataList(busy);
      if (!input.ReadUpper(&word, 255)) {
        services.ReportError(kAreaNameMissing, KeywordOf(code()));
        return false;
      }
    }
    static const CodeSet kPacketAreas{kCodePktArea, kCodeArea};
    Command* packets = Find(word, &kPacketAreas);
    if (packets == nullptr) {
      services.ReportError(kPktAreaNotDefined, word);
      return false;
    }
    // Kept as a reference and not as a fixed area, since an AREA parameter may stand for an area
    // of another kind; Execute checks the kind when it runs.
    packets_ = AreaRef(packets);
    if (!input.ReadUpper(&word, 255)) {
      services.ReportError(kAreaNameMissing, KeywordOf(code()));
      return false;
    }
    static const CodeSet kAttachAreas{kCodeFidoArea, kCodeBinkArea, kCodeArea};
    Command* attaches = Find(word, &kAttachAreas);
    if (attaches == nullptr) {
      services.ReportError(kBlockNotDefined, word);
      return false;
    }
    attaches_ = AreaRef(attaches);
    // Then optionally the packers and the routing, each by its kind.
    static const CodeSet kPackers{kCodeAddressPacker};
    static const CodeSet kRouting{kCodeRouting};
    // Up to two more words in either order. Each place is filled once, so a second packer list
    // finds packers_ taken and, unless it also names a routing list, ends in the error.
    for (int n = 0; n < 2 && input.ReadUpper(&word, 255); ++n) {
      if (Command* list = Find(word, &kPackers); list != nullptr && packers_ == nullptr) {
        packers_ = AsDataList(list);
      } else if (Command* r = Find(word, &kRouting); r != nullptr && routing_ == nullptr) {
        routing_ = AsDataList(r);
      } else {
        services.ReportError(kBlockNotDefined, word);
        return false;
      }
    }
    input.NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    if (in_session_skip_) *out += " INSESSIONSKIP";
    if (busy_list_ != nullptr) *out += " busy:" + busy_list_->GetName();
    *out += " " + packets_.name() + " " + attaches_.name();
    if (packers_ != nullptr) *out += " packers:" + packers_->GetName();
    if (routing_ != nullptr) *out += " routing:" + routing_->GetName();
  }

  bool Execute(Message&) override {
    Program& p = program();
    Services& services = p.services();
    Area* packets = packets_.get();
    // This check is what makes the static_cast to PktArea further down valid.
    if (packets == nullptr || packets->code() != kCodePktArea) {
      services.ReportError(kPktAreaNotDefined, packets_.name());
      return true;
    }
    Area* attaches = attaches_.get();
    if (attaches == nullptr ||
        (attaches->code() != kCodeFidoArea && attaches->code() != kCodeBinkArea)) {
      services.ReportError(kBlockNotDefined, attaches_.name());
      return true;
    }
    services.console().Line("Packing packets of " + packets_.name());
    // The working object lives for this line only, so groups and node flags never carry over from
    // one execution to the next.
    Packing(*this, *static_cast<PktArea*>(packets), *attaches, AsBinkArea(attaches)).Run();
    return true;
  }

  bool in_session_skip() const { return in_session_skip_; }
  DataList* busy_list() const { return busy_list_; }
  DataList* packers() const { return packers_; }
  DataList* routing() const { return routing_; }

 private:
  bool in_session_skip_ = false;
  DataList* busy_list_ = nullptr;
  AreaRef packets_;
  AreaRef attaches_;
  DataList* packers_ = nullptr;
  DataList* routing_ = nullptr;
};

Packing::Packing(PackPkt& statement, PktArea& packets, Area& attaches, BinkArea* outbound)
    : statement_(statement), packets_(packets), attaches_(attaches), outbound_(outbound) {
  if (outbound_ != nullptr) {
    tree_ = outbound_->Tree();
    flags_.emplace(statement.program(), statement.busy_list());
  }
}

Program& Packing::program() const { return statement_.program(); }
Services& Packing::services() const { return statement_.program().services(); }

void Packing::Run() {
  Program& p = program();
  // What this run wrote into the packet directory is complete and durable
  // first, and no later message joins a packet that is being packed.
  p.barrier().Commit();
  packets_.ForgetCreatedPackets();
  if (!PrepareDirectory()) return;
  // Without the lock nothing has been changed yet and the run just ends. Past this point there is
  // no early return, and a halt only leaves the loop, so the Release at the end is reached.
  if (!p.area_locks().Acquire(packets_)) return;
  DeleteEmptyFiles();
  CollectGroups();
  Log("Scanning " + attaches_.GetName() + " for mail attaches", '@');
  if (outbound_ != nullptr) {
    ScanOutboundAttaches();
  } else {
    ScanFidoAttaches();
  }
  services().console().Line("Creating new attaches in " + attaches_.GetName());
  // Making an attach for one group can settle later groups for the same node, so done is looked at
  // anew for each. After a halt the remaining packets simply stay in the directory.
  for (PacketGroup& group : groups_) {
    if (p.halted()) break;
    if (!group.done) CreateAttach(group);
  }
  // Commits what the new attaches wrote while the packet area is still locked.
  p.barrier().Commit();
  p.area_locks().Release(packets_);
}

bool Packing::PrepareDirectory() {
  Env& env = services().env();
  // Full paths: the packer runs elsewhere, and the mailer opens a file
  // list's line as it stands.
  directory_ = WithTrailingSeparator(AbsolutePath(env, packets_.DirectoryPath()));
  FileInfo info;
  OsResult r = env.Stat(WithoutTrailingSeparators(directory_), &info);
  // A plain file of that name counts as a missing path, so both cases end in the same report.
  if (r.ok() && !info.is_directory()) r = OsResult::Error(kErrPathNotFound);
  if (!r.ok()) {
    services().ReportError(r.code, " changing to pack directory " + directory_);
    return false;
  }
  // The copies a run stopped in the middle left behind.
  const std::string copies = directory_ + std::string(kCopyDirectory);
  // Deleting these loses no mail, because RunPacker keeps the packet itself until its archive is
  // committed. A missing copy directory or a failed delete doesn't stop the run.
  std::vector<DirEntry> left;
  if (FindFiles(env, copies + "/*.*", 0, &left).ok())
    for (const DirEntry& e : left)
      if (e.info.regular) (void)services().files().DeleteFile(copies + "/" + e.name);
  return true;
}

void Packing::DeleteEmptyFiles() {
  Env& env = services().env();
  const std::string today = DayCode(env.Now().weekday);
  std::vector<DirEntry> found;
  if (!FindFiles(env, directory_ + "*.*", 0, &found).ok()) return;
  const std::int64_t now = env.UnixNow();
  for (const DirEntry& e : found) {
    if (!e.info.regular || e.info.size != 0) continue;
    // The extension includes its dot, which is cut off before the comparison: on a Monday ".mo0"
    // becomes "mo0", starts with "mo" and is kept. The std::min is for a name without extension,
    // where substr(1) on an empty text would throw.
    const std::string_view extension = ExtensionPart(e.name);
    // Today's archives keep their names taken; a file list asks for a poll.
    if (StartsWithIgnoreCase(extension.substr(std::min<size_t>(1, extension.size())), today))
      continue;
    // Four characters with the dot, the last two being "lo", as in ".flo" or ".clo".
    if (extension.size() == 4 && EqualsIgnoreCase(extension.substr(2), "lo")) continue;
    // The change time comes in nanoseconds and is brought to seconds first. With a limit of 600
    // seconds, a file 600 seconds old stays and one of 601 goes.
    if (now - e.info.LatestChangeNs() / 1'000'000'000 <= kQuietAge) continue;
    const std::string path = directory_ + e.name;
    if (services().files().DeleteFile(path)) Log("  DEL : " + path, '&');
  }
}

// Makes one group for each packet whose destination can be read. A packet whose header can't be
// read gets no group, so no later step touches it.
void Packing::CollectGroups() {
  Program& p = program();
  Env& env = services().env();
  std::vector<DirEntry> found;
  if (!FindFiles(env, directory_ + "*.pkt", 0, &found).ok()) return;
  for (const DirEntry& e : found) {
    if (!e.info.regular) continue;
    PacketGroup group;
    group.name = e.name;
    if (!ReadPacketDestination(services(), directory_ + e.name, p.messages().main_address.zone,
                               &group.destination))
      continue;
    if (DataList* routing = statement_.routing(); routing != nullptr) {
      Probe probe;
      probe.address = &group.destination;
      // Only the first matching entry is asked; if it has no target address, the packet keeps its
      // own destination and no further entry is tried.
      if (DataItem* item = routing->Match(probe, 0);
          item != nullptr && item->TargetAddress() != nullptr) {
        // Starts as a copy of the packet's own destination, so fields the target leaves undefined
        // keep their values.
        FidoAddress routed = group.destination;
        CopyDefinedFields(*item->TargetAddress(), &routed);
        group.destination = routed;
      }
    }
    groups_.push_back(std::move(group));
  }
}

// Both names are made absolute first, so that a relative path can equal the full path of the same
// file.
bool Packing::SameFile(const std::string& a, const std::string& b) const {
  Env& env = services().env();
  return AbsolutePath(env, a) == AbsolutePath(env, b);
}

// Looks for attach messages of earlier runs and offers their files to the groups. The area is
// locked for the whole scan, and each way out after Acquire releases it.
void Packing::ScanFidoAttaches() {
  Program& p = program();
  Area& area = attaches_;
  p.barrier().CommitIfTouches(&area);
  if (!p.area_locks().Acquire(area)) return;
  if (!area.BeginScan()) {
    p.area_locks().Release(area);
    return;
  }
  const ScanWindow all;
  Message message(p.messages());
  for (bool more = area.FirstMessage(all); more && !p.halted(); more = area.NextMessage(all)) {
    message.Clear();
    if (!area.ReadMessage(message, /*with_text=*/true)) continue;
    // Only unsent attaches under the statement's own sender name are used; file attaches from
    // others and those already sent are passed over.
    if (!message.HasFlag(Flag::kFile) || message.HasFlag(Flag::kSent) ||
        !TextMatch(kAttachSender, message.from_name))
      continue;
    const std::string subject = message.Subject();
    // The subject may carry a "#" or "^" before the path, as CreateAttach writes it, so the file
    // name is split off before it is compared.
    const AttachWord word = SplitAttachWord(TrimBlanks(subject), p.binkley_mode);
    if (!TextMatch(directory_ + "*", word.file)) continue;
    // The attached file is gone, so the message has nothing left to send and is removed where the
    // area permits. Packets for its node stay open for another attach.
    if (!services().files().FileExists(word.file, kAttrAll & ~kAttrDirectory)) {
      if (area.CanRemoveCurrent() && area.KillMessage())
        Log("Attach for non existant Bundle deleted : " + subject, '@');
      continue;
    }
    AddPackets(message.to, word.file, /*held=*/false);
  }
  area.EndScan();
  p.barrier().Commit();
  p.area_locks().Release(area);
}

void Packing::ScanOutboundAttaches() {
  Program& p = program();
  Services& services = p.services();
  // The lists an earlier run could not add to the outbound.
  std::vector<DirEntry> pending;
  // Done before the file lists are read, so that the lines merged here are already seen as
  // attaches below. In an extension such as ".cif" the character after the dot is the flavour
  // letter.
  if (FindFiles(services.env(), directory_ + "*.?if", 0, &pending).ok()) {
    for (const DirEntry& e : pending) {
      const std::string_view extension = ExtensionPart(e.name);
      if (!e.info.regular || extension.size() != 4) continue;
      const char letter = AsciiLower(extension[1]);
      if (std::string_view("fchid").find(letter) == std::string_view::npos) continue;
      MergeIntermediateList(p, *tree_, *flags_, directory_ + e.name, FlowExtension(letter), letter);
    }
  }
  // A node can have several lists, one for each flavour; this keeps the session message to one for
  // each address.
  std::set<std::string> busy_told;
  for (const OutboundFile& list : ListOutboundFiles(services, *tree_, OutboundKind::kFlowList)) {
    if (p.halted()) return;
    const FidoAddress& node = list.address;
    const std::string address = FormatAddress(node);
    HeldNode held(*flags_, *tree_, node);
    if (!held.held()) {
      // Unlike SessionBusy, this puts the packets off with or without INSESSIONSKIP, since a new
      // attach would have to change the lists of the same busy node.
      for (PacketGroup& group : groups_)
        if (group.destination == node) group.done = true;
      if (busy_told.insert(address).second)
        Log(" SESSION with " + address + " will be skipped", '@');
      continue;
    }
    std::string bytes;
    FileInfo info;
    if (ReadListFile(services, list.path, &bytes, &info) != ListRead::kRead) continue;
    std::vector<ListLine> gone;
    for (const ListLine& line : SplitListLines(bytes)) {
      std::optional<FlowEntry> entry = ParseFlowLine(line.text);
      if (!entry || entry->path.empty()) continue;
      // Lines for files outside the packet directory belong to other mail and are left alone.
      if (!SameFile(std::string(DirectoryPart(entry->path)), directory_)) continue;
      if (services.files().FileExists(entry->path, kAttrAll & ~kAttrDirectory)) {
        // The flags are already held by `held`, so AddPackets is told not to lock the busy list
        // again.
        AddPackets(node, entry->path, /*held=*/true);
        continue;
      }
      // Lines are only gathered here and taken out in one write after the loop; a list without
      // dead lines is not rewritten.
      gone.push_back(line);
      Log("Attach for non existant Bundle " + entry->path + " deleted", '@');
      Log(" Dest : " + address + "  FLO : " + list.path, '@');
    }
    if (!gone.empty()) WriteListFile(services, list.path, WithoutLines(bytes, gone), &info);
  }
}

// With INSESSIONSKIP the group is marked done and its packet waits for a later run. Without it the
// group stays open, so the packet isn't held up by the busy archive and CreateAttach can give it a
// new one.
bool Packing::SessionBusy(PacketGroup& group) {
  const bool skip = statement_.in_session_skip();
  Log(" SESSION with " + FormatAddress(group.destination) +
          (skip ? " will be skipped" : " will create new attach"),
      'P');
  if (skip) group.done = true;
  return false;
}

// Brings every open group for `node` into `file`: a packet is merged with packets, an archive goes
// through the packer. A group whose merge or packing fails stays open.
void Packing::AddPackets(const FidoAddress& node, const std::string& file, bool held) {
  const bool packet = EqualsIgnoreCase(ExtensionPart(file), ".pkt");
  for (PacketGroup& group : groups_) {
    if (group.done || group.destination != node) continue;
    const std::string path = directory_ + group.name;
    // The attached file is this very packet, so it is already on its way and must not be merged
    // into itself.
    if (packet && SameFile(path, file)) {
      group.done = true;
      continue;
    }
    const DataItem* item = nullptr;
    // Merging needs no packer. For an archive, a node without one is passed over here, and
    // CreateAttach later attaches its packet unpacked.
    const Packer* packer = packet ? nullptr : PackerFor(node, &item);
    if (!packet && packer == nullptr) continue;
    // Held for this one packet only, until the end of the loop's turn; a null list when the caller
    // holds the node's flags.
    ListHold hold(held ? nullptr : statement_.busy_list(), node);
    if (!hold.held()) {
      SessionBusy(group);
      continue;
    }
    if (packet) {
      if (MergePackets(services(), path, file, FormatAddress(node))) group.done = true;
    } else if (RunPacker(*packer, file, group)) {
      group.done = true;
    }
  }
}

// Sets `*item` only when it returns a packer, so a caller that starts with null can tell later
// whether an entry applies. The first matching entry decides, even when it has no packer.
const Packer* Packing::PackerFor(const FidoAddress& node, const DataItem** item) const {
  DataList* packers = statement_.packers();
  if (packers == nullptr) return nullptr;
  Probe probe;
  probe.address = &node;
  DataItem* found = packers->Match(probe, 0);
  if (found == nullptr || found->Packer() == nullptr) return nullptr;
  *item = found;
  return static_cast<const Packer*>(found->Packer());
}

// True only when the archive is committed and the packet deleted. The packer works on a copy in
// its own directory, so whatever it does to its input leaves the packet as it was.
bool Packing::RunPacker(const Packer& packer, const std::string& archive, PacketGroup& group) {
  Program& p = program();
  FileServices& files = services().files();
  const std::string packet = directory_ + group.name;
  const std::string copies = directory_ + std::string(kCopyDirectory);
  const std::string copy = copies + "/" + group.name;
  if (!files.FileExists(copies, kAttrAll, kAttrDirectory) && !files.MakePath(copies)) return false;
  if (!files.CopyFile(packet, copy)) return false;
  // The packer starts in the copy directory, so it gets the archive by full path but the packet by
  // bare name. With command "pack -m" it reads: pack -m /p/a1b2c3d4.mo0 1.pkt
  const std::string command =
      packer.command() + " " + Argument(archive) + " " + Argument(group.name);
  Log(" Calling : " + command, '@');
  bool assumed = false;
  const int code = RunProgram(p, MarkedText(command), copies, &assumed);
  bool packed = false;
  if (assumed) {
    // A dry run starts no packer: the packet stays where it is.
    Log(" Packer not started (dry run) : " + packet + " would go to " + archive, 'P');
  } else if (code == 0) {
    const bool have_archive = files.FileExists(archive, kAttrAll & ~kAttrDirectory);
    const bool have_copy = files.FileExists(copy, kAttrAll);
    // Exit code 0 is not enough: the archive must exist and the copy must be gone. The configured
    // command therefore has to move its input; one that leaves the copy in place counts as failed.
    if (have_archive && !have_copy) {
      packed = true;
    } else if (have_archive) {
      Log(" Error moving mail : " + packet + " to " + archive, 'P');
    } else {
      Log(" Error creating packed mail : " + archive, 'P');
    }
  } else if (code != kProgramNotStarted) {
    Log("Error packing  " + packet + " to " + archive, 'P');
    Log("Errorlevel : " + std::to_string(code), 'P');
  }
  // Clears the copy whatever the outcome, including a dry run and a packer that failed.
  if (files.FileExists(copy, kAttrAll)) (void)files.DeleteFile(copy);
  if (!packed) return false;
  // The packet goes only once the archive holding it is safe on disk.
  FileInfo info;
  (void)services().env().Stat(archive, &info);
  p.barrier().AddWrittenPath(archive, nullptr, info.size);
  if (!p.barrier().Commit()) return false;
  if (!files.DeleteFile(packet)) return false;
  Log(" Mail : " + packet + " moved to " + archive + " for " + FormatAddress(group.destination),
      'P');
  return true;
}

// Tries ten last digits for a value before going to the next: a1b2c3d4.mo0 to a1b2c3d4.mo9, then
// a1b2c3d5.mo0. An empty result means that all 1000 values, 10000 names, are taken. Today's
// emptied archives count as taken, as DeleteEmptyFiles keeps them.
std::string Packing::NewArchiveName(const FidoAddress& from, const FidoAddress& to) const {
  Env& env = services().env();
  const std::string day = DayCode(env.Now().weekday);
  std::uint32_t value = ArchiveNameValue(from, to);
  for (int tries = 0; tries < kMostArchiveValues; ++tries, ++value) {
    for (char last = '0'; last <= '9'; ++last) {
      std::string name = HexFixed(value, 8, /*upper=*/false) + "." + day + last;
      if (!services().files().FileExists(directory_ + name, kAttrAll)) return name;
    }
  }
  return {};
}

void Packing::CreateAttach(PacketGroup& group) {
  Program& p = program();
  const FidoAddress node = group.destination;
  const std::string address = FormatAddress(node);
  // Lives to the end of the method, so packing, adding further packets and writing the file list
  // all happen under the node's flags.
  std::optional<HeldNode> held;
  if (outbound_ != nullptr) {
    held.emplace(*flags_, *tree_, node);
    if (!held->held()) {
      Log(" SESSION with " + address + " will be skipped", 'P');
      return;
    }
  }
  Message message(p.messages());
  message.area = &attaches_;
  message.to = node;
  message.intl_destination = node;
  message.route_to = node;
  // Must come before the lines below, which copy the chosen address as the origin. The same
  // address is later hashed into the archive's name.
  message.ChooseOwnAddress();
  message.from = message.own_address;
  message.intl_origin = message.own_address;
  if (outbound_ == nullptr) {
    message.from_name = kAttachSender;
    message.to_name = "Sysop";
  }
  const DataItem* item = nullptr;
  const Packer* packer = PackerFor(node, &item);
  std::string attached;
  for (Flag f :
       {Flag::kPrivate, Flag::kFile, Flag::kKillSent, Flag::kLocal, Flag::kLastVia, Flag::kIntl})
    message.SetFlag(f);
  // An archive is marked to be truncated after sending, which leaves an empty file under its name;
  // a packet sent unpacked is marked to be deleted.
  if (packer != nullptr) {
    attached = NewArchiveName(message.own_address, node);
    if (!attached.empty() && RunPacker(*packer, directory_ + attached, group)) group.done = true;
    message.SetFlag(Flag::kTfs);
  } else {
    attached = group.name;
    group.done = true;
    message.SetFlag(Flag::kKfs);
  }
  Log("Creating Attach : " + attached + " for " + address, 'P');
  // Set comes before clear, so a flag in both sets ends up cleared. These changes can alter the
  // prefix put before the path and the flavour of the file list.
  if (item != nullptr) {
    if (const FlagSet* set = item->AttributeSet()) message.flags |= *set;
    if (const FlagSet* clear = item->ClearSet()) message.flags &= ~*clear;
  }
  if (outbound_ == nullptr) message.flags_at_read = message.flags;
  message.SetDateNow();
  message.MakeMsgid();
  // Reached with done false only when packing failed or no name was free: no attach is made, and
  // the packet waits for the next run.
  if (!group.done) return;
  const std::string file = directory_ + attached;
  std::string prefix;
  if (p.binkley_mode || outbound_ != nullptr)
    prefix = message.HasFlag(Flag::kTfs) ? "#" : message.HasFlag(Flag::kKfs) ? "^" : "";
  message.subject = prefix + file;
  // This group is done, so the call takes up the others for the same node. With three packets, the
  // first makes the file, the next two are added here, and Run then passes them over.
  AddPackets(node, file, /*held=*/outbound_ != nullptr);
  if (outbound_ == nullptr) {
    if (!attaches_.WriteNew(message, CopyRole::kAdditional))
      Log("Failed creating mail attach message for : " + address, '!');
    return;
  }
  AppendFlowLine(message, message.subject);
}

void Packing::AppendFlowLine(const Message& message, const std::string& line) {
  Program& p = program();
  Services& services = p.services();
  // The first flag in this order wins: a message with both Hold and Crash goes to the hold list,
  // and one with none of the three to 'f'.
  const char letter = message.HasFlag(Flag::kHold)    ? 'h'
                      : message.HasFlag(Flag::kCrash) ? 'c'
                      : message.HasFlag(Flag::kImm)   ? 'i'
                                                      : 'f';
  std::string stem;
  if (!OutboundStem(p, *tree_, message.to, &stem)) return;
  const std::string list = stem + "." + FlowExtension(letter);
  std::string bytes;
  FileInfo info;
  const ListRead read = ReadListFile(services, list, &bytes, &info);
  // A list that couldn't be read is not written, as that would replace its lines with the new one
  // alone.
  if (read != ListRead::kFailed) {
    // Ends an unfinished last line first; otherwise the new entry would run on from it and spoil
    // both.
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') bytes += "\r\n";
    bytes += line + "\r\n";
    if (WriteListFile(services, list, bytes, read == ListRead::kRead ? &info : nullptr)) return;
  }
  // The next run merges what could not be added now.
  IntermediateLists lists(p, packets_);
  if (!lists.Append(directory_, message.to, IntermediateListExtension(letter, false),
                    line + "\r\n"))
    services.ReportError(kErrWriteFault, " Creating Attach - Mail may be lost");
}

}  // namespace

// The remainder keeps the index inside the table: 1 gives "mo", and 7 wraps round to "su".
std::string DayCode(int weekday) {
  static constexpr std::string_view kDays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
  return std::string(kDays[static_cast<size_t>(weekday) % 7]);
}

// The same two addresses give the same value on each run, which is why NewArchiveName has to look
// for a free name. The sender's record comes first, so the order of the arguments matters.
std::uint32_t ArchiveNameValue(const FidoAddress& from, const FidoAddress& to) {
  return Crc32(EncodeAddressRecord(from) + EncodeAddressRecord(to));
}

std::unique_ptr<Command> NewPackPkt(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<PackPkt>(program, code, previous);
}

}  // namespace pelmar
