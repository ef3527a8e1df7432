/*
 * Reads and writes mail for other nodes in an outbound directory tree. A scan walks the bundles
 * first and the flow lists after them, takes the node's flags for each file it opens, and hands
 * out packed messages or flow lines one at a time. Killing only notes what goes; closing the file
 * turns the notes into a step that edits the files and gives the flags back, at once or with the
 * write barrier's batch. New messages and list lines go to intermediate files in a work directory,
 * which is held under a shared lock from the first write on.
 */
#include "areas/bink_area.h"

#include <algorithm>
#include <functional>

#include "areas/outbound/list_file.h"
#include "areas/packet/packet_output.h"
#include "areas/packet/packet_writer.h"
#include "areas/residue.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/configured_directories.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/date_time.h"
#include "message/message.h"
#include "message/message_context.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The flags that tell a message's flavour. ReadMessage clears them as a group before it sets the
// bundle's, so that no flavour stored in the message itself is left beside it.
constexpr FlagSet kFlavourBits =
    Bit(Flag::kCrash) | Bit(Flag::kHold) | Bit(Flag::kImm) | Bit(Flag::kDir) | Bit(Flag::kNormal);
// The longest subject a file attach takes its flow lines into.
constexpr size_t kAttachSubjectLimit = 70;
// The longest name a word of an attach or request subject gives.
constexpr size_t kWordLimit = 255;

// Splits at blanks and tabs and yields no empty words, which lets callers look at a word's first
// character unasked. Of a word of 300 characters the first 255 are kept and the other 45 dropped;
// they do not become a word of their own.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlankOrTab(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlankOrTab(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, std::min(i - start, kWordLimit)));
  }
  return words;
}

// What the close of an outbound file leaves to do: the lines of killed
// messages taken out of the lists, the messages cut out of the bundle, lists
// and bundles left empty deleted, and the node's flags given back. Done once
// the copies of what goes are durable; abandoned, only the flags go back.
class FinishStep final : public BarrierStep {
 public:
  FinishStep(Program& program, NodeFlags& flags, OutboundTree tree, OutboundFile file,
             std::string extension, bool bundle, bool kill_empty_flo)
      : program_(program),
        flags_(flags),
        tree_(std::move(tree)),
        file_(std::move(file)),
        extension_(std::move(extension)),
        bundle_(bundle),
        kill_empty_flo_(kill_empty_flo) {}

  // Filled in by FinishFile after construction. The number of messages and the size are those
  // found when the bundle was walked; FinishBundle compares the size with the file as it is when
  // the step runs.
  BinkArea::ListState flow;
  BinkArea::ListState request;
  std::vector<MessageRange> cuts;
  size_t messages = 0;
  std::uint64_t size = 0;

  void Complete() override {
    const std::string address = FormatAddress(file_.address);
    if (bundle_) {
      // Two blanks in the companions' lines, one in the list's own.
      Edit(flow, /*request=*/false, kill_empty_flo_, "Deleted empty FLO  to " + address + " ");
      // An emptied request list is deleted whatever KILLEMPTYFLO says; the option governs flow
      // lists only.
      Edit(request, /*request=*/true, true, "Deleted empty REQ  to " + address + " ");
      FinishBundle(address);
    } else {
      Edit(flow, /*request=*/false, kill_empty_flo_,
           "Deleted empty FLO to " + address + " type " + extension_, /*with_path=*/false);
    }
    // The flags go back last, so the node stays claimed until both its lists and its bundle are
    // done.
    flags_.Release(tree_, file_.address);
  }
  void Abandon() override { flags_.Release(tree_, file_.address); }

 private:
  // Reads the list afresh and takes the noted lines out of what it holds now, instead of writing
  // back the bytes seen at opening. Emptiness is judged on what is left, so a list that held no
  // entry from the start is deleted too when `delete_empty` is set. A list that cannot be read is
  // left alone, and one from which nothing went is not rewritten.
  void Edit(const BinkArea::ListState& list, bool is_request, bool delete_empty,
            const std::string& deleted, bool with_path = true) {
    if (!list.present) return;
    Services& services = program_.services();
    std::string bytes;
    FileInfo info;
    if (ReadListFile(services, list.path, &bytes, &info) != ListRead::kRead) return;
    const std::string left = WithoutLines(bytes, list.remove);
    const bool empty = is_request ? HoldsNoRequest(left) : HoldsNoFlowEntry(left);
    if (empty && delete_empty) {
      if (services.files().DeleteFile(list.path))
        services.WriteLog(with_path ? deleted + list.path : deleted, '@');
      return;
    }
    if (left != bytes) (void)WriteListFile(services, list.path, left, &info);
  }

  void FinishBundle(const std::string& address) {
    Services& services = program_.services();
    FileInfo info;
    // The whole file may go only while it has the size it had at the walk. If 3 messages were
    // found and all 3 cut, but the file has grown from 900 to 1200 bytes since, deleting it would
    // lose what was added; then only the three ranges are cut out.
    const bool unchanged = services.env().Stat(file_.path, &info).ok() && info.size == size;
    // Nothing but the header left (or nothing but the header to begin with).
    if (unchanged && cuts.size() == messages) {
      if (services.files().DeleteFile(file_.path))
        services.WriteLog("Deleted empty Bundle  to " + address + " type " + extension_, '@');
      return;
    }
    if (!cuts.empty()) (void)CutFromPacket(services, file_.path, cuts);
  }

  Program& program_;
  NodeFlags& flags_;
  OutboundTree tree_;
  OutboundFile file_;
  std::string extension_;
  bool bundle_;
  bool kill_empty_flo_;
};

}  // namespace

// The node flags start without a busy list, because the statement is not read yet; Build hands
// them the list once the options are known.
BinkArea::BinkArea(Program& program, std::uint16_t code, Command* previous)
    : Area(program, code, previous),
      node_flags_(program, nullptr),
      packets_(program, *this),
      lists_(program, *this),
      reader_(program.services()) {
  // The work directory's lock keeps every other run out of the packets this
  // run makes there.
  packets_.set_keep_open(true);
}

// The commit has to stand in this body: node_flags_, which each waiting FinishStep refers to, is
// destroyed as soon as the body ends.
BinkArea::~BinkArea() {
  if (reader_.is_open()) (void)reader_.Close();
  if (work_lock_ != nullptr) (void)work_lock_->Close();
  // Steps of this area still waiting hold its node flags: they are done
  // while the area is there.
  program().barrier().CommitIfTouches(this);
}

// Reads the statement in its order: path, name and system list, options. The directories are seen
// to before the options are read, so a statement refused for a wrong option may already have
// created them. After false the area must not be used; NewBinkArea drops it.
bool BinkArea::Build() {
  Program& p = program();
  Services& services = p.services();
  const std::string keyword(KeywordOf(code()));
  std::string path;
  if (!p.input().ReadText(&path, 255)) {
    services.ReportError(kPathMissing, keyword);
    return false;
  }
  const std::string base(WithoutTrailingSeparators(path));
  if (base.empty()) {
    services.ReportError(kPathMissing, keyword);
    return false;
  }
  // An extension is refused because the tree's other directories are named by adding one to this
  // base: "out" gives the work directory "out.plm".
  if (!ExtensionPart(base).empty()) {
    services.ReportError(kInvalidPath, "no Extension valid for Binkley Outbound");
    return false;
  }
  // The main zone's directory (the lock of a scan) and the work directory.
  for (const std::string& directory : {base, base + ".plm"}) {
    FileInfo info;
    // Something of that name that is no directory is not accepted here; it goes on to the creation
    // like a missing one.
    if (services.env().Stat(directory, &info).ok() && info.is_directory()) continue;
    bool made = false;
    if (services.files().create_paths()) {
      made = services.files().MakePath(directory);
    } else {
      OsResult r = services.env().MakeDirectory(directory);
      made = r.ok();
      if (!made) services.ReportError(r.code, "Creating Directory : " + directory);
    }
    if (!made) return false;
    services.WriteLog("Created directory : " + directory, '@');
  }
  location_ = WithTrailingSeparator(base);
  work_directory_ = WithTrailingSeparator(base + ".plm");
  static const CodeSet kLists{kCodePasswordAddress, kCodeVersion7, kCodeFdSemaphor,
                              kCodeBinkSemaphor};
  std::string first;
  // Tells the reader of the name and system list which words belong to the options already. The
  // word it stopped at comes back in `first`, and ReadOptions begins with it.
  auto is_option = [&](const std::string& word) {
    return word == "NOMAINZONE" || word == "KILLEMPTYFLO" || Find(word, &kLists) != nullptr;
  };
  if (!ReadNameAndSystemList(is_option, &first)) return false;
  if (!ReadOptions(first)) return false;
  node_flags_.set_list(busy_list_);
  p.input().NextLine();
  return true;
}

bool BinkArea::ReadOptions(std::string word) {
  Program& p = program();
  static const CodeSet kPasswordLists{kCodePasswordAddress, kCodeVersion7};
  static const CodeSet kBusyLists{kCodeFdSemaphor, kCodeBinkSemaphor};
  // The words may stand only in this order, each at most once.
  int stage = 0;
  // The word handed in is taken before anything is read; clearing it at the end of a turn makes
  // the next turn read from the input. "NOMAINZONE KILLEMPTYFLO" moves the stage to 3 and then 4.
  // The other way round fails: KILLEMPTYFLO sets 4, and NOMAINZONE needs a stage below 3.
  while (!word.empty() || p.input().ReadUpper(&word, 255)) {
    Command* found = nullptr;
    if (stage < 1 && (found = Find(word, &kPasswordLists)) != nullptr && AsDataList(found)) {
      password_list_ = AsDataList(found);
      stage = 1;
    } else if (stage < 2 && (found = Find(word, &kBusyLists)) != nullptr && AsDataList(found)) {
      busy_list_ = AsDataList(found);
      stage = 2;
    } else if (stage < 3 && word == "NOMAINZONE") {
      no_main_zone_ = true;
      stage = 3;
    } else if (stage < 4 && word == "KILLEMPTYFLO") {
      kill_empty_flo_ = true;
      stage = 4;
    } else {
      p.services().ReportError(kUnexpectedData, word);
      return false;
    }
    word.clear();
  }
  return true;
}

void BinkArea::DumpParameters(std::string* out) const {
  *out += " '" + location_ + "'";
  // A missing list is shown as "-", so that the busy list keeps its second place when there is no
  // password list.
  for (const DataList* list : {password_list_, busy_list_})
    *out += " " + (list != nullptr ? list->GetName() : std::string("-"));
  if (no_main_zone_) *out += " NOMAINZONE";
  if (kill_empty_flo_) *out += " KILLEMPTYFLO";
}

OutboundTree BinkArea::Tree() const {
  return MakeOutboundTree(const_cast<BinkArea*>(this)->program(), location_, no_main_zone_);
}

void BinkArea::ForgetMade() {
  packets_.ForgetCreated();
  lists_.Forget();
}

// What is remembered of the files goes before the lock does: once it is released another run may
// merge them away. With the lock gone, the next BeginWrite takes it anew.
void BinkArea::ForgetIntermediates() {
  ForgetMade();
  if (work_lock_ != nullptr) (void)work_lock_->Close();
  work_lock_.reset();
}

// The flavour comes from the flags as they were at reading, as it does for the lists in
// WriteLists, so changing message.flags alone does not move a message to a packet of another
// flavour.
std::string BinkArea::MessageExtension(const Message& message) {
  return IntermediatePacketExtension(PacketLetter(message.flags_at_read));
}

// ---- Reading ----

bool BinkArea::BeginScan() {
  // Scans of one area do not nest: a second one is refused until EndScan has cleared the mark.
  if (busy_) return false;
  busy_ = true;
  // Numbers hold for one scan. The table survives each FirstMessage and starts over only here.
  numbers_.clear();
  // Under the area's lock: what killed runs left goes.
  RemoveResidueOfEndedRuns(program(), Tree());
  return true;
}

// The open file is finished first, since that may add the very step the commit below has to carry
// out. The area counts as busy until this is done.
void BinkArea::EndScan() {
  if (reading_.open) FinishFile();
  to_read_.clear();
  next_file_ = 0;
  // The steps of this scan hold node flags: binkd waits for them.
  program().barrier().CommitIfTouches(this);
  busy_ = false;
}

void BinkArea::ListFiles(const ScanWindow& window) {
  Services& services = program().services();
  const OutboundTree tree = Tree();
  to_read_ = ListOutboundFiles(services, tree, OutboundKind::kBundle, window);
  std::vector<OutboundFile> lists =
      ListOutboundFiles(services, tree, OutboundKind::kFlowList, window);
  // The lists stand behind the bundles on purpose. A flow line killed together with a bundle's
  // message has to be gone before its list is walked, or it would be handed out once more as a
  // file message.
  to_read_.insert(to_read_.end(), lists.begin(), lists.end());
  next_file_ = 0;
  flow_phase_started_ = false;
}

// Starts the walk over: the open file is finished with the kills noted so far, and the tree is
// searched again. Messages met in an earlier walk of the same scan get their old numbers back
// through NumberFor.
bool BinkArea::FirstMessage(const ScanWindow& window) {
  if (reading_.open) FinishFile();
  ListFiles(window);
  return NextMessage(window);
}

bool BinkArea::MoreMessages(const ScanWindow&) { return false; }

std::int32_t BinkArea::NumberFor(std::string_view bytes) {
  // The file, what the message is, and which of its equals in the file: a
  // later walk of the scan finds it again under the same number, whatever
  // was cut out before it meanwhile.
  std::string key = reading_.file.path;
  key.push_back('\0');
  key += HexFixed(std::hash<std::string_view>{}(bytes), 16, false);
  key.push_back('\0');
  // The count tells equal messages of one file apart: the first gets 0 at the end of its key, the
  // second 1, and so each has a number of its own. It belongs to the reading and starts at 0 when
  // the file is opened again.
  key += Decimal(reading_.seen[key]++);
  // A key already known keeps its number, as emplace leaves an existing entry alone. A new one
  // gets the next number from 1 up: with 4 keys in the table it becomes 5.
  auto [it, made] = numbers_.emplace(key, static_cast<std::int32_t>(numbers_.size() + 1));
  return it->second;
}

// A flow line is handed out as a message only when it can be parsed and the size found for the
// file it names is not 0. Other lines are passed over and stay in the list.
bool BinkArea::IsFileLine(size_t i) const {
  const ListLine& line = reading_.flow.lines[i];
  std::optional<FlowEntry> entry = ParseFlowLine(line.text);
  if (!entry) return false;
  const std::string name(FirstWord(entry->path));
  Program& p = const_cast<BinkArea*>(this)->program();
  return p.services().files().TotalSize(name) != 0;
}

// Hands out the next item of the open file and, when there is none left, finishes that file and
// opens the next. The index moves on before the item is looked at, so an item passed over is not
// tried again. After false there is no current message.
bool BinkArea::NextMessage(const ScanWindow&) {
  have_current_ = false;
  for (;;) {
    if (reading_.open) {
      if (reading_.kind == OutboundKind::kBundle) {
        if (reading_.next < reading_.layout.messages.size()) {
          current_ = reading_.next++;
          const MessageRange& range = reading_.layout.messages[current_];
          std::string bytes;
          // When the bundle cannot be opened again or a message not read, the file is finished
          // early: cuts noted so far are still carried out, the messages not reached stay, and the
          // walk goes on with the next file.
          if (!reader_.is_open() &&
              reader_.OpenEntry(reading_.file.path) != FileServices::Entry::kOpened) {
            FinishFile();
            continue;
          }
          if (!reader_.ReadBytes(range.offset, static_cast<size_t>(range.size), &bytes)) {
            FinishFile();
            continue;
          }
          current_number_ = NumberFor(bytes);
          have_current_ = true;
          return true;
        }
      } else {
        while (reading_.next < reading_.flow.lines.size()) {
          current_ = reading_.next++;
          if (!IsFileLine(current_)) continue;
          current_number_ = NumberFor(reading_.flow.lines[current_].text);
          have_current_ = true;
          return true;
        }
      }
      FinishFile();
    }
    // A halt is looked at between files; it keeps further ones from being opened.
    if (program().halted() || !OpenNextFile()) return false;
  }
}

// Opens the next file that can be had, claiming its node's flags before looking into it. On
// success the flags stay taken until the FinishStep gives them back. A file whose node is in
// session is logged and passed over for the rest of this walk.
bool BinkArea::OpenNextFile() {
  Services& services = program().services();
  while (next_file_ < to_read_.size()) {
    const OutboundFile file = to_read_[next_file_++];
    if (file.path.empty()) continue;
    const OutboundKind kind = file.kind;
    if (kind == OutboundKind::kFlowList && !flow_phase_started_) {
      // What the bundles' closes left to do to the lists is done before the
      // lists are read.
      flow_phase_started_ = true;
      program().barrier().CommitIfTouches(this);
    }
    const OutboundTree tree = Tree();
    if (!node_flags_.Take(tree, file.address)) {
      if (program().halted()) return false;
      services.WriteLog(
          "Session with " + FormatAddress(file.address) + " in progress, " + file.path + " left",
          '@');
      continue;
    }
    reading_ = Reading{};
    reading_.open = true;
    reading_.kind = kind;
    reading_.file = file;
    // ExtensionPart includes the dot, which is cut off here: ".CUT" becomes "cut".
    reading_.extension = AsciiToLower(ExtensionPart(file.path).substr(1));
    const bool opened = kind == OutboundKind::kBundle ? OpenBundle() : OpenFlowList();
    if (opened) return true;
    // Nothing of this file was handed out, so there is nothing to finish: the reading is dropped
    // without a FinishStep, and the flags have to be given back right here.
    reading_ = Reading{};
    if (reader_.is_open()) (void)reader_.Close();
    node_flags_.Release(tree, file.address);
  }
  return false;
}

// A list that is missing or cannot be read is no error here. It is marked as not present, and then
// MatchCompanions looks for no lines in it and FinishStep leaves it alone.
void BinkArea::ReadList(const std::string& path, ListState* list) {
  list->path = path;
  list->present =
      ReadListFile(program().services(), path, &list->bytes, &list->info) == ListRead::kRead;
  if (list->present) list->lines = SplitListLines(list->bytes);
}

// Walks the whole bundle before any message is handed out, and leaves the reader open for
// NextMessage and ReadHeader. The companion lists are read now as well, so that each message can
// be matched with its lines.
bool BinkArea::OpenBundle() {
  Services& services = program().services();
  // Gone since the search (binkd sent it), or no regular file (logged).
  if (reader_.OpenEntry(reading_.file.path) != FileServices::Entry::kOpened) return false;
  PacketLayout& l = reading_.layout;
  if (!reader_.Walk(&l)) return false;
  if (!l.whole()) {
    // A bundle is mail on its way: what cannot be read whole is left to the
    // mailer and the other side, never cut into.
    services.WriteLog(
        "Damaged Bundle " + reading_.file.path + " left as it is : " + DamageReason(l), '!');
    return false;
  }
  const std::string address = FormatAddress(reading_.file.address);
  services.WriteLog("Opening Bundle to " + address + " type " + reading_.extension, '@');
  // Drops the dot and the three characters after it: "00010002.cut" gives "00010002". The flow
  // list of the same flavour letter and the node's request list share this stem.
  const std::string stem(reading_.file.path.substr(0, reading_.file.path.size() - 4));
  ReadList(stem + "." + FlowExtension(reading_.file.letter), &reading_.flow);
  ReadList(stem + "." + std::string(kRequestExtension), &reading_.request);
  return true;
}

// Here the list is the file being walked, not a companion, so one that cannot be read makes the
// opening fail.
bool BinkArea::OpenFlowList() {
  Services& services = program().services();
  ReadList(reading_.file.path, &reading_.flow);
  if (!reading_.flow.present) return false;
  services.WriteLog(
      "Opening FLO to " + FormatAddress(reading_.file.address) + " type " + reading_.extension,
      '@');
  return true;
}

void BinkArea::FinishFile() {
  if (!reading_.open) return;
  if (reader_.is_open()) (void)reader_.Close();
  have_current_ = false;
  // The reading is moved out and reset before anything else is done, so a further call finds no
  // open file and cannot make a second step for this one.
  Reading done = std::move(reading_);
  reading_ = Reading{};
  const bool bundle = done.kind == OutboundKind::kBundle;
  auto step = std::make_unique<FinishStep>(program(), node_flags_, Tree(), done.file,
                                           done.extension, bundle, kill_empty_flo_);
  step->flow = std::move(done.flow);
  step->request = std::move(done.request);
  // A message may be noted twice, for instance rewritten and then killed. FinishBundle compares
  // the number of cuts with the number of messages, so doubles must go: with 3 messages and the
  // cuts 1, 0, 1 an uncleaned count of 3 would delete the bundle with message 2 still in it.
  // Sorting puts the doubles side by side, as std::unique needs.
  std::sort(done.cuts.begin(), done.cuts.end(),
            [](const MessageRange& a, const MessageRange& b) { return a.offset < b.offset; });
  done.cuts.erase(std::unique(done.cuts.begin(), done.cuts.end()), done.cuts.end());
  step->cuts = std::move(done.cuts);
  step->messages = done.layout.messages.size();
  step->size = done.layout.size;
  WriteBarrier& barrier = program().barrier();
  // While written files wait for their sync, the copies of what goes may
  // be among them.
  if (barrier.HasWrites()) {
    // The step is filed under this area, which is how CommitIfTouches finds it from EndScan, from
    // the start of the flow lists and from the destructor.
    barrier.AddStep(std::move(step), this);
  } else {
    step->Complete();
  }
}

bool BinkArea::OpenMessage(Message&) { return reading_.open && have_current_; }

bool BinkArea::ReadMessage(Message& message, bool with_text) {
  if (!reading_.open || !have_current_) return false;
  // Only the address of the caller's record is kept. RemoveCurrent looks at its kIgnoreAttach flag
  // later, so the record has to live until the message has been killed or rewritten.
  current_record_ = &message;
  // A flow line has no stored header or text to go through; its record is made up as a whole.
  if (reading_.kind == OutboundKind::kFlowList) return ReadFileMessage(message);
  if (!Area::ReadMessage(message, with_text)) return false;
  // The flavour is the bundle's.
  message.flags_at_read =
      (message.flags_at_read & ~kFlavourBits) | FlavourOfLetter(reading_.file.letter);
  return true;
}

bool BinkArea::ReadHeader(Message& message) {
  if (!reading_.open || !have_current_ || reading_.kind != OutboundKind::kBundle) return false;
  if (!reader_.is_open() && reader_.OpenEntry(reading_.file.path) != FileServices::Entry::kOpened)
    return false;
  // The message read before goes first, together with the position in its text: ReadLine cuts its
  // lines from message_.text, beginning at text_position_.
  message_ = PackedMessage{};
  text_position_ = 0;
  if (!reader_.Read(reading_.layout.messages[current_], &message_)) return false;
  // The node the bundle is for, by its name: a type 2 header holds no zone
  // and no point.
  const FidoAddress& node = reading_.file.address;
  TakePackedHeader(message_, node.zone, node, message);
  MatchCompanions(message);
  return true;
}

// Finds the list lines that belong to the message and keeps them for RemoveCurrent. An attach owns
// the flow lines whose file name is a word of its subject, with directories and case left aside; a
// request owns the request lines equal to its wanted names. It needs the subject and flags that
// TakePackedHeader fills in, so it has to run after that.
void BinkArea::MatchCompanions(Message& message) {
  current_flow_lines_.clear();
  current_request_lines_.clear();
  // Split before the subject is replaced below: a message that both attaches and requests still
  // has to match its requests against the original words.
  const std::vector<std::string> words = Words(message.subject);
  if (message.HasFlag(Flag::kFile) && reading_.flow.present) {
    std::string subject;
    for (const ListLine& line : reading_.flow.lines) {
      std::optional<FlowEntry> entry = ParseFlowLine(line.text);
      if (!entry) continue;
      const std::string_view file = FileNamePart(FirstWord(entry->path));
      const bool named = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return EqualsIgnoreCase(FileNamePart(w), file);
      });
      if (!named) continue;
      current_flow_lines_.push_back(line);
      const std::string_view whole = TrimBlanks(line.text);
      // The length with this line and the blank before it: 40 characters in the subject and a line
      // of 30 make 71, over the limit of 70, and the line is left out. It still belongs to the
      // message, having been noted above, and a shorter line after it may fit.
      const size_t longer = subject.size() + (subject.empty() ? 0 : 1) + whole.size();
      if (longer > kAttachSubjectLimit) continue;
      if (!subject.empty()) subject.push_back(' ');
      subject.append(whole);
    }
    message.subject = std::move(subject);
    // While this flag stays set, WriteLists writes no lines for the message and RemoveCurrent
    // leaves the matched ones in their lists. Both act on them only if the flag is taken off in
    // between.
    message.SetFlag(Flag::kIgnoreAttach);
  }
  if (message.HasFlag(Flag::kRequest) && reading_.request.present) {
    std::vector<std::string> wanted;
    for (size_t i = 0; i < words.size(); ++i) {
      // A word beginning with "!" is the password of the name before it and is used up with it:
      // "FILES !pw NODELIST" wants "FILES !pw" and "NODELIST".
      if (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1].front() == '!') {
        wanted.push_back(words[i] + " " + words[i + 1]);
        ++i;
      } else {
        wanted.push_back(words[i]);
      }
    }
    for (const ListLine& line : reading_.request.lines) {
      std::optional<RequestEntry> entry = ParseRequestLine(line.text);
      if (!entry) continue;
      const std::string text = RequestLineText(*entry);
      if (std::any_of(wanted.begin(), wanted.end(),
                      [&](const std::string& w) { return EqualsIgnoreCase(w, text); }))
        current_request_lines_.push_back(line);
    }
  }
}

// Makes up a message for one flow line, from this system to the node the list is for, with the
// path as its subject. What is to happen to the file after sending becomes a flag, kTfs for
// truncating and kKfs for deleting, from which WriteLists can make the same action again.
bool BinkArea::ReadFileMessage(Message& message) {
  Program& p = program();
  const ListLine& line = reading_.flow.lines[current_];
  std::optional<FlowEntry> entry = ParseFlowLine(line.text);
  if (!entry) return false;
  const FidoAddress& node = reading_.file.address;
  message.area = this;
  message.route_to = node;
  message.to = node;
  message.intl_destination = node;
  message.to_name = "Sysop";
  message.from_name = std::string(kProgramIdentification);
  message.subject = entry->path;
  // kDummyAttach makes the write calls put out a flow line and no packed message. kLocal lets
  // AttachAllowed pass the file without looking at where it lies.
  message.flags = Bit(Flag::kPrivate) | Bit(Flag::kFile) | Bit(Flag::kLocal) | Bit(Flag::kNull) |
                  Bit(Flag::kIntl) | Bit(Flag::kDummyAttach) |
                  FlavourOfLetter(reading_.file.letter);
  if (entry->action == FlowAction::kTruncate) message.SetFlag(Flag::kTfs);
  if (entry->action == FlowAction::kDelete) message.SetFlag(Flag::kKfs);
  // Has to come before the two origin fields, which copy the address it chooses.
  message.ChooseOwnAddress();
  message.from = message.own_address;
  message.intl_origin = message.own_address;
  // The message is dated by its file; where the time comes back as 0, the present time is used.
  const std::uint32_t packed = p.services().files().FileTime(FirstWord(entry->path));
  if (packed != 0) {
    const DateRecord date = UnpackSerial(packed);
    message.date_text = FormatFidoDate(date);
    message.date_written = message.date_arrived = PackMessage(date);
  } else {
    message.SetDateNow();
  }
  message.MakeMsgid();
  // Copied only now that the flags and addresses are final: the flavour of a copy is later taken
  // from flags_at_read.
  message.flags_at_read = message.flags;
  message.from_at_read = message.from;
  message.to_at_read = message.to;
  ++message.context().messages_read;
  // Nothing of it is stored but its line: it is never written back.
  current_flow_lines_.clear();
  current_request_lines_.clear();
  return true;
}

bool BinkArea::ReadLine(std::string* line) {
  return TakeStoredLine(message_.text, &text_position_, line);
}

bool BinkArea::CloseMessage() {
  message_ = PackedMessage{};
  text_position_ = 0;
  return true;
}

// Only notes what is to go. The files on disk stay as they are until the step made by FinishFile
// runs, so the offsets found by the walk stay good for the messages still to be read.
void BinkArea::RemoveCurrent() {
  if (reading_.kind == OutboundKind::kFlowList) {
    reading_.flow.remove.push_back(reading_.flow.lines[current_]);
    return;
  }
  reading_.cuts.push_back(reading_.layout.messages[current_]);
  // Lines go with the message only when a copy of it takes them along:
  // with IGNOREATTACH it writes none, and they stay (a file attach that
  // also requests keeps its requests too).
  const bool ignore = current_record_ != nullptr && current_record_->HasFlag(Flag::kIgnoreAttach);
  if (ignore) return;
  for (const ListLine& l : current_request_lines_) reading_.request.remove.push_back(l);
  for (const ListLine& l : current_flow_lines_) reading_.flow.remove.push_back(l);
}

bool BinkArea::KillMessage() {
  if (!reading_.open || !have_current_) return false;
  RemoveCurrent();
  return true;
}

std::string BinkArea::ReportPlace() const {
  return std::string(WithoutTrailingSeparators(location_));
}

std::vector<MessageSummary> BinkArea::Summarize(std::string_view name,
                                                std::string_view bytes) const {
  // Bundles "?ut", intermediate packets "?ip" (of any flavour letter).
  const std::string_view extension = ExtensionPart(FileNamePart(name));
  // The extension counts with its dot, so in ".cut" the flavour letter is at index 1 and the
  // comparison begins at index 2. Any other name gives an empty result.
  if (extension.size() != 4 ||
      !(EqualsIgnoreCase(extension.substr(2), "ut") || EqualsIgnoreCase(extension.substr(2), "ip")))
    return {};
  return SummarizePacket(bytes, program().messages().main_address.zone);
}

// Refuses only when the answer is a clear no, and reports that. With no current message, or when
// the directory or the file cannot be examined, it returns true and leaves the outcome to the
// removal itself.
bool BinkArea::CanRemoveCurrent() {
  if (!reading_.open || !have_current_) return true;
  Services& services = program().services();
  DirectoryAccess access;
  if (!services.env().AccessOf(DirectoryPart(reading_.file.path), &access).ok()) return true;
  FileInfo info;
  if (!services.env().Stat(reading_.file.path, &info).ok() || access.MayRemove(info)) return true;
  services.ReportError(kErrAccessDenied, reading_.file.path + " cannot be changed by this run");
  return false;
}

// ---- Writing ----

bool BinkArea::BeginWrite() {
  Services& services = program().services();
  // A DOBINKOUTBOUND merges and removes intermediate files under the work
  // directory's lock: while this run holds it shared, the files it made and
  // adds to stay where they are, its own. Held from the first write until
  // the files are forgotten.
  if (work_lock_ == nullptr) {
    switch (services.files().LockDirectory(work_directory_, &work_lock_, /*exclusive=*/false)) {
      case FileServices::Lock::kHeld:
        break;
      case FileServices::Lock::kBusy:
        services.WriteLog(
            "Work directory in use by another run, message not written : " + work_directory_, '!');
        return false;
      case FileServices::Lock::kFailed:
        return false;
    }
    // A file made before it was held may have been merged meanwhile.
    ForgetMade();
  }
  // Done once in the area's life, with its first write, and only after the lock on the work
  // directory has been obtained.
  if (!residue_checked_) {
    residue_checked_ = true;
    RemoveResidueUnlessHeld(services, work_directory_);
  }
  writing_ = true;
  out_.clear();
  return true;
}

bool BinkArea::WriteHeader(Message& message) {
  if (!writing_) return false;
  // For a dummy attach the buffer gets no packed head. Lines that WriteLine adds to it all the
  // same are thrown away by EndWriteNew.
  if (!message.HasFlag(Flag::kDummyAttach)) out_ = PackedHeadOf(message);
  return true;
}

bool BinkArea::WriteLine(std::string_view line) {
  if (!writing_) return false;
  AppendPackedLine(&out_, line);
  return true;
}

// Delivers the packed message and then its list lines. The lists are touched only when the
// delivery worked, so a failed one leaves no flow or request line behind without its message. The
// write is over in either case, and another needs BeginWrite first.
bool BinkArea::EndWriteNew(Message& message, CopyRole /*role*/) {
  if (!writing_) return false;
  writing_ = false;
  bool ok = true;
  if (!message.HasFlag(Flag::kDummyAttach)) {
    // A packed message's text ends with a byte 0.
    out_.push_back('\0');
    // The packet and its password go by route_to, not by the final addressee: mail for one node
    // sent by way of another lands in the packet of the node it is routed through.
    const PacketOutput::Target target{work_directory_, message.route_to, MessageExtension(message),
                                      PacketPassword(password_list_, message.route_to)};
    ok = packets_.Deliver(target, out_);
  }
  if (ok) {
    size_t lines = 0;
    ok = WriteLists(message, &lines);
    // A file message is nothing but its line: with none written (every name
    // refused) it has no copy, and must not leave where it is.
    if (ok && lines == 0 && message.HasFlag(Flag::kDummyAttach)) {
      program().services().WriteLog(
          "No flow line written, the message stays : " + message.Subject(), '!');
      ok = false;
    }
  }
  out_.clear();
  return ok;
}

// The new copy goes into the intermediate files, not back into the bundle or list being read; the
// old one is only noted for removal. When the new copy fails, nothing is noted and the original
// stays. Without a current message the write begun is given up.
bool BinkArea::EndWriteUpdate(Message& message) {
  if (!reading_.open || !have_current_) {
    writing_ = false;
    return false;
  }
  // The new copy first: the old one goes only once it is written.
  if (!EndWriteNew(message, CopyRole::kReplacesOriginal)) return false;
  RemoveCurrent();
  return true;
}

// Goes back through the statements from the current one, or from this area when there is none, and
// tests the path against each area of this kind it meets.
bool BinkArea::InsideAnOutbound(std::string_view path) {
  Program& p = program();
  Command* from = p.current_statement != nullptr ? p.current_statement : this;
  for (Command* o = from; o != nullptr; o = o->previous()) {
    if (o->code() != kCodeBinkArea) continue;
    auto* area = static_cast<BinkArea*>(o);
    // Compared as absolute paths, and with a separator or dot after the base: for "/out", both
    // "/out/a" and "/out.plm/a" are inside, "/outbox/a" is not.
    const std::string base =
        AbsolutePath(p.services().env(), WithoutTrailingSeparators(area->location()));
    // The tree's zone directories, its point directories and its work
    // directory all begin with the base's name.
    if (path.starts_with(base + "/") || path.starts_with(base + ".")) return true;
  }
  return false;
}

// Decides whether a word of the subject may become a flow line. A local message may name any file.
// For others the word must hold no parent step, and the path must lie in a configured directory
// and outside every outbound found, so that mail from elsewhere cannot have other files of this
// system sent out.
bool BinkArea::AttachAllowed(const Message& message, std::string_view word) {
  if (message.HasFlag(Flag::kLocal)) return true;
  Program& p = program();
  const std::string path = AbsolutePath(p.services().env(), word);
  Command& where = p.current_statement != nullptr ? *p.current_statement : *this;
  if (!HasParentStep(PosixPath(word)) && InsideConfiguredDirectory(where, path) &&
      !InsideAnOutbound(path))
    return true;
  p.services().WriteLog(
      "File attach from another system refused, no flow line : " + std::string(word), '!');
  return false;
}

// Makes one list line of each file or request in the subject and sets `written` to the number of
// lines. True with 0 written is no failure: there was nothing to write, or each name was refused.
// EndWriteNew decides whether that matters.
bool BinkArea::WriteLists(Message& message, size_t* written) {
  *written = 0;
  if (message.HasFlag(Flag::kIgnoreAttach)) return true;
  const bool request = message.HasFlag(Flag::kRequest);
  if (!request && !message.HasFlag(Flag::kFile) && !message.HasFlag(Flag::kDummyAttach))
    return true;
  const std::string& subject = message.Subject();
  if (TrimBlanks(subject).empty()) return true;
  Services& services = program().services();
  Env& env = services.env();
  const std::string extension =
      IntermediateListExtension(ListLetter(message.flags_at_read), request);
  const std::vector<std::string> words = Words(subject);
  std::string lines;
  // A request takes precedence: with both flags set, the words of the subject become request lines
  // and no flow lines are written.
  if (request) {
    for (size_t i = 0; i < words.size(); ++i) {
      RequestEntry entry;
      entry.name = words[i];
      if (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1].front() == '!')
        entry.password = words[++i];
      lines += RequestLineText(entry) + "\r\n";
      services.WriteLog("   Written to " + extension + " : " + RequestLineForLog(entry), '@');
    }
  } else {
    for (const std::string& word : words) {
      FlowEntry entry;
      std::string_view name = word;
      // A sign before the name beats the message's flags: "^/a/x.zip" is deleted after sending and
      // "#/a/x.zip" truncated, whatever the flags say. Without a sign the flags decide, kTfs
      // before kKfs.
      if (name.front() == '^' || name.front() == '#') {
        entry.action = name.front() == '^' ? FlowAction::kDelete : FlowAction::kTruncate;
        name.remove_prefix(1);
      } else if (message.HasFlag(Flag::kTfs)) {
        entry.action = FlowAction::kTruncate;
      } else if (message.HasFlag(Flag::kKfs)) {
        entry.action = FlowAction::kDelete;
      }
      // A sign standing alone leaves an empty name. Such a word or a refused one is skipped, and
      // the rest of the subject is still written.
      if (name.empty() || !AttachAllowed(message, name)) continue;
      // binkd opens the name as it stands: the file's own path, with the
      // letters it has on disk.
      entry.path = AbsolutePath(env, name);
      const std::string line = FlowLineText(entry);
      lines += line + "\r\n";
      services.WriteLog("   " + extension + " : " + line, '@');
    }
  }
  if (lines.empty()) return true;
  if (!lists_.Append(work_directory_, message.route_to, extension, lines)) return false;
  *written = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  return true;
}

// When Build fails the area is destroyed here and null handed back, so a caller never gets one
// that is half set up.
std::unique_ptr<Command> NewBinkArea(Program& program, std::uint16_t code, Command* previous) {
  auto area = std::make_unique<BinkArea>(program, code, previous);
  if (!area->Build()) return nullptr;
  return area;
}

// Null gives null. The cast itself checks nothing: it rests on kCodeBinkArea being the code of
// BinkArea objects alone, as the walk in InsideAnOutbound does too.
BinkArea* AsBinkArea(Area* area) {
  return area != nullptr && area->code() == kCodeBinkArea ? static_cast<BinkArea*>(area) : nullptr;
}

}  // namespace pelmar
