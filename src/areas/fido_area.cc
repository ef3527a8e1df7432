#include "areas/fido_area.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "areas/fido_header.h"
#include "areas/residue.h"
#include "areas/summary.h"
#include "base/ascii.h"
#include "base/coding.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/file_search.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr std::uint8_t kScanAttributes = 33;      // read-only and archive
constexpr std::uint8_t kRenumberAttributes = 39;  // also hidden and system
constexpr std::uint8_t kArchiveOnly = 32;
constexpr std::uint8_t kReadOnlyArchive = 33;
constexpr std::int32_t kChunkSize = 1000;
constexpr size_t kReadBlock = 32768;
constexpr size_t kWriteBlock = 65536;
constexpr std::uint64_t kLastreadLimit = 65536;
constexpr std::string_view kPattern = "*.MSG";
constexpr size_t kZonePointsOffset = 176;  // where the header's dates lie
// How long a file too short for a message is left alone, in case another
// program is still writing it.
constexpr std::int64_t kShortFileGraceSeconds = 60;

// The number of a message file "N.msg" (any case, N of 1 to 8 digits), or 0.
std::int32_t MessageNumberOf(std::string_view name) {
  std::string_view stem = NamePart(name);
  if (!EqualsIgnoreCase(ExtensionPart(name), ".msg") || stem.empty() || stem.size() > 8) return 0;
  std::int32_t n = 0;
  for (char c : stem) {
    if (!IsAsciiDigit(c)) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Removes a message file, clearing read-only first where it is set.
bool RemoveMessageFile(FileServices& files, const std::string& name, bool read_only) {
  // Only a read-only file needs its attributes cleared before it can go.
  if (read_only && !files.SetAttributes(name, kArchiveOnly)) return false;
  return files.DeleteFile(name);
}

// A message's file removed once the batch holding its copy is durable.
// Steps hold no reference to their area: the batch may outlive it.
class RemoveStep final : public BarrierStep {
 public:
  RemoveStep(FileServices& files, std::string name, bool read_only)
      : files_(files), name_(std::move(name)), read_only_(read_only) {}
  void Complete() override { (void)RemoveMessageFile(files_, name_, read_only_); }
  void Abandon() override {}

 private:
  FileServices& files_;
  std::string name_;
  bool read_only_;
};

// A rewritten message: its new text, complete and durable under a temporary
// name, put in the place of the old file in one step.
class ReplaceStep final : public BarrierStep {
 public:
  ReplaceStep(Services& services, std::string temp, std::string target, bool read_only)
      : services_(services),
        temp_(std::move(temp)),
        target_(std::move(target)),
        read_only_(read_only) {}
  void Complete() override {
    FileServices& files = services_.files();
    // One step: a crash leaves the old message or the new one under its
    // number, never neither.
    if (!files.ReplaceFile(temp_, target_)) {
      Abandon();
      return;
    }
    if (read_only_) (void)files.SetAttributes(target_, kReadOnlyArchive);
  }
  void Abandon() override {
    FileServices& files = services_.files();
    if (files.FileExists(temp_, kAttrAll)) (void)files.DeleteFile(temp_);
  }

 private:
  Services& services_;
  std::string temp_;
  std::string target_;
  bool read_only_;
};

// A lastread file of the directory, loaded whole while renumbering.
struct Lastread {
  std::string name;
  std::unique_ptr<File> file;
  std::vector<std::uint32_t> entries;
};

}  // namespace

FidoArea::FidoArea(Program& program, std::uint16_t code, Command* previous)
    : Area(program, code, previous) {}

FidoArea::~FidoArea() {
  if (in_) (void)in_->Close();
  DropOutput();
}

bool FidoArea::Build() {
  if (!ReadLocation(/*directory=*/true)) return false;
  if (!ReadNameAndSystemList()) return false;
  program().input().NextLine();
  return true;
}

std::unique_ptr<FidoArea> FidoArea::Temporary(Program& program, std::string_view directory,
                                              Area* like) {
  auto area = std::make_unique<FidoArea>(program, kCodeFidoArea, nullptr);
  area->temporary_ = true;
  area->initialized_ = true;
  area->location_ = WithTrailingSeparator(directory);
  area->SetSystemList(like != nullptr ? like->GetSystemList() : nullptr);
  return area;
}

std::string FidoArea::MessageFile(std::int32_t number) const {
  return location_ + Decimal(number) + ".msg";
}

std::string FidoArea::NameOf(std::int32_t number) const {
  auto it = odd_names_.find(number);
  return it != odd_names_.end() ? location_ + it->second : MessageFile(number);
}

std::string FidoArea::CurrentFile() const {
  return temporary_ ? location_ + temp_name_ : NameOf(current_number_);
}

bool FidoArea::SearchNumbers(std::string_view pattern, const ScanWindow& window,
                             std::vector<std::int32_t>* numbers, std::vector<Named>* named) {
  numbers->clear();
  if (named != nullptr) named->clear();
  Services& services = program().services();
  Env& env = services.env();
  std::vector<DirEntry> found;
  std::vector<std::string> names;
  // For the whole window only the names matter: a large directory costs no
  // stat per file. (What is named like a message but is none, a directory or
  // a link, is passed over when it is opened.)
  OsResult r = window.all() ? FindNames(env, pattern, &names)
                            : FindFiles(env, pattern, search_attributes_, &found);
  if (!r.ok()) {
    if (r.code == kErrFileNotFound || r.code == 18) return true;  // no (more) files
    services.ReportError(r.code, pattern);
    return false;
  }
  if (window.all()) {
    numbers->reserve(names.size());
    for (std::string& name : names) {
      std::int32_t n = MessageNumberOf(name);
      if (n == 0) continue;
      numbers->push_back(n);
      if (named != nullptr) named->push_back({n, std::move(name)});
    }
    return true;
  }
  for (const DirEntry& e : found) {
    std::int32_t n = MessageNumberOf(e.name);
    // A *.MSG file is written in place by its writer, so its modification
    // time tells when it came. Its change time would make old messages new
    // again after a RENUMBER or a read-only mark (both change it without
    // changing the message).
    if (n == 0 || !window.Contains(e.info.ModifiedNs())) continue;
    numbers->push_back(n);
    if (named != nullptr) named->push_back({n, e.name});
  }
  return true;
}

void FidoArea::NoteNames(std::vector<Named>* named) {
  odd_names_.clear();
  // Nearly every name is "N.msg", written as this program writes it: only
  // the others (leading zeros, another letter case) and the numbers they
  // share need a closer look.
  auto exact = [](const Named& n) { return n.name == Decimal(n.number) + ".msg"; };
  std::vector<std::pair<std::int32_t, std::uint32_t>> order;  // number, index
  order.reserve(named->size());
  bool all_exact = true;
  for (size_t i = 0; i < named->size(); ++i) {
    order.emplace_back((*named)[i].number, static_cast<std::uint32_t>(i));
    if (all_exact && !exact((*named)[i])) all_exact = false;
  }
  if (all_exact) return;  // one name per number (names of one case are unique)
  // Plain names first, then those with leading zeros (00000001.MSG); between
  // letter cases the one as this program writes it, then the order of the
  // bytes, as the resolution finds them.
  auto plain = [](const Named& n) { return Decimal(n.number) == NamePart(n.name); };
  auto before = [&](std::uint32_t x, std::uint32_t y) {
    const Named& a = (*named)[x];
    const Named& b = (*named)[y];
    if (plain(a) != plain(b)) return plain(a);
    if (exact(a) != exact(b)) return exact(a);
    return a.name < b.name;
  };
  std::sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
    return x.first != y.first ? x.first < y.first : before(x.second, y.second);
  });
  Services& services = program().services();
  for (size_t i = 0; i < order.size(); ++i) {
    const Named& n = (*named)[order[i].second];
    if (i > 0 && order[i - 1].first == n.number) {
      // A second file of the number: left alone (never written over) for a
      // run after the first has gone.
      const std::string path = location_ + n.name;
      if (reported_twice_.insert(path).second)
        services.WriteLog("Message number twice, left for a later run : " + path, '!');
      continue;
    }
    if (!plain(n)) odd_names_[n.number] = n.name;
  }
}

bool FidoArea::FindNextFree() {
  if (temporary_) return initialized_ = true;
  // Every entry counts, hidden ones included: by name alone.
  std::vector<std::int32_t> numbers;
  if (!SearchNumbers(location_ + std::string(kPattern), {}, &numbers)) return false;
  std::int32_t highest = numbers.empty() ? 0 : *std::max_element(numbers.begin(), numbers.end());
  next_free_ = highest + 1;
  initialized_ = true;
  return true;
}

bool FidoArea::BeginScan() {
  // The outermost scan holds the area's lock: what runs killed in the
  // middle of a write left behind goes now, and what this run may remove is
  // known afresh.
  if (positions_.empty() && !temporary_) {
    RemoveResidue(program().services(), location_);
    residue_checked_ = true;
    access_known_ = program().services().env().AccessOf(location_, &access_).ok();
  }
  positions_.push_back({current_number_, highest_new_});
  return true;
}

bool FidoArea::CanRemoveCurrent() {
  if (temporary_ || in_name_.empty() || in_name_ != CurrentFile()) return true;
  Services& services = program().services();
  if (!access_known_) access_known_ = services.env().AccessOf(location_, &access_).ok();
  if (!access_known_ || access_.MayRemove(in_info_)) return true;
  services.ReportError(kErrAccessDenied, in_name_ + " cannot be removed by this run");
  return false;
}

std::vector<MessageSummary> FidoArea::Summarize(std::string_view name,
                                                std::string_view bytes) const {
  const std::int32_t number = MessageNumberOf(FileNamePart(name));
  if (number == 0 || bytes.size() < kFidoHeaderSize) return {};
  const FidoHeader h = DecodeFidoHeader(Bytes(bytes).first<kFidoHeaderSize>());
  const std::uint16_t zone = program().messages().main_address.zone;
  return {SummarizeMessage(number, h.from_name, {zone, h.orig_net, h.orig_node, 0}, h.to_name,
                           {zone, h.dest_net, h.dest_node, 0}, h.subject,
                           bytes.substr(kFidoHeaderSize))};
}

void FidoArea::EndScan() {
  if (positions_.empty()) return;
  // The highest number of the outer walk comes back too: an inner scan with
  // another threshold would otherwise end the outer walk early.
  current_number_ = positions_.back().current;
  highest_new_ = positions_.back().highest_new;
  positions_.pop_back();
  chunk_valid_ = false;
}

bool FidoArea::FirstMessage(const ScanWindow& window) {
  chunk_valid_ = false;
  // A walk up to a moment must see every message that came before it.
  if (window.up_to != 0) program().services().env().ForgetListing(location_);
  std::vector<std::int32_t> numbers;
  std::vector<Named> named;
  bool searched = SearchNumbers(location_ + std::string(kPattern), window, &numbers, &named);
  if (searched) NoteNames(&named);
  if (!searched || numbers.empty()) {
    current_number_ = 0;
    highest_new_ = 0;
    return false;
  }
  auto [lowest, highest] = std::minmax_element(numbers.begin(), numbers.end());
  current_number_ = *lowest;
  highest_new_ = *highest;
  return true;
}

bool FidoArea::MoreMessages(const ScanWindow& window) {
  const std::int32_t current = current_number_;
  FirstMessage(window);
  current_number_ = current;
  chunk_valid_ = false;
  return current_number_ < highest_new_;
}

bool FidoArea::ScanChunk(std::int32_t chunk, const ScanWindow& window) {
  chunk_map_.reset();
  chunk_ = chunk;
  chunk_valid_ = false;
  std::string pattern = location_ + (chunk == 0 ? std::string() : Decimal(chunk)) + "???.MSG";
  std::vector<std::int32_t> numbers;
  if (!SearchNumbers(pattern, window, &numbers)) return false;
  // "12???.MSG" also matches 12.MSG and 1200.MSG: only this thousand counts.
  for (std::int32_t n : numbers)
    if (n / kChunkSize == chunk) chunk_map_.set(static_cast<size_t>(n % kChunkSize));
  // Names with leading zeros do not match the pattern; the whole search
  // found them.
  for (const auto& [n, name] : odd_names_)
    if (n / kChunkSize == chunk) chunk_map_.set(static_cast<size_t>(n % kChunkSize));
  chunk_valid_ = true;
  return true;
}

bool FidoArea::NextMessage(const ScanWindow& window) {
  for (;;) {
    if (current_number_ >= highest_new_ || current_number_ > kHighestMessageNumber) return false;
    ++current_number_;
    if (!chunk_valid_ || current_number_ / kChunkSize != chunk_) {
      if (!ScanChunk(current_number_ / kChunkSize, window)) return false;
      // An empty thousand: one search for the first number of a later one.
      while (chunk_map_.none() && current_number_ <= highest_new_) {
        std::vector<std::int32_t> numbers;
        if (!SearchNumbers(location_ + std::string(kPattern), {}, &numbers)) return false;
        const std::int32_t start = (chunk_ + 1) * kChunkSize;
        std::int32_t next = 0;
        for (std::int32_t n : numbers)
          if (n >= start && (next == 0 || n < next)) next = n;
        if (next == 0 || next > highest_new_) {
          current_number_ = highest_new_;
          return false;
        }
        current_number_ = next;
        if (!ScanChunk(next / kChunkSize, window)) return false;
      }
    }
    if (chunk_map_.test(static_cast<size_t>(current_number_ % kChunkSize))) return true;
  }
}

bool FidoArea::OpenMessage(Message& message) {
  if (in_) (void)in_->Close();
  in_.reset();
  text_.clear();
  text_position_ = 0;
  Services& services = program().services();
  in_name_ = CurrentFile();
  const std::string detail = " - Opening Temporary Message : " + in_name_;
  // Gone since the search (another program's doing), or no plain file at
  // all (a link, a FIFO, a directory): passed over.
  const FileServices::Entry opened = services.files().OpenEntry(&in_, in_name_);
  if (opened != FileServices::Entry::kOpened) {
    if (temporary_)
      services.ReportError(opened == FileServices::Entry::kMissing ? kErrFileNotFound : kRunError,
                           detail);
    return false;
  }
  // Size and attributes as the open found them: no second look.
  FileInfo info;
  if (!in_->OpenedAs(&info) && !services.env().Stat(in_name_, &info).ok()) info = {};
  if (!AttributesAllowed(info.attributes, search_attributes_)) {
    (void)in_->Close();
    in_.reset();
    return false;
  }
  in_info_ = info;
  in_read_only_ = (info.attributes & kAttrReadOnly) != 0;
  if (in_read_only_) message.SetFlag(Flag::kLok);
  in_size_ = info.size;
  in_modified_ns_ = info.ModifiedNs();
  return true;
}

bool FidoArea::ReadWholeFile(std::uint64_t size) {
  // One read for the size the directory gave (at most a block); more only
  // while no NUL has ended the text yet (the file grew, or has none).
  size_t want = static_cast<size_t>(
      std::clamp<std::uint64_t>(size, kFidoHeaderSize, kFidoHeaderSize + kReadBlock));
  text_.resize(want);
  size_t have = 0;
  for (;;) {
    size_t got = 0;
    OsResult r = in_->Read(text_.data() + have, want - have, &got);
    if (!r.ok()) {
      program().services().ReportError(r.code, in_name_);
      return false;
    }
    const size_t text_from = std::max(have, kFidoHeaderSize);
    have += got;
    if (have < want) break;
    if (have > text_from && std::memchr(text_.data() + text_from, 0, have - text_from) != nullptr)
      break;
    want = have + kReadBlock;
    text_.resize(want);
  }
  text_.resize(have);
  return true;
}

bool FidoArea::ReadHeader(Message& message) {
  if (!in_) return false;
  Services& services = program().services();
  if (!ReadWholeFile(in_size_)) return false;
  if (text_.size() < kFidoHeaderSize) {
    (void)in_->Close();
    in_.reset();
    // Written a moment ago, it may be a message another program is still
    // writing: passed over, for a later run.
    const std::int64_t age = services.env().UnixNow() - in_modified_ns_ / 1'000'000'000;
    if (age < kShortFileGraceSeconds) return false;
    // A file this short cannot be a message; left in place it would stop
    // every scan at the same spot.
    services.WriteLog("Messageheader short deleting : " + services.env().ResolvePath(in_name_),
                      '!');
    (void)RemoveFile(in_name_, in_read_only_);
    return false;
  }
  FidoHeader h = DecodeFidoHeader(
      std::span<const std::uint8_t, kFidoHeaderSize>(Bytes(text_).first<kFidoHeaderSize>()));
  const std::uint16_t main_zone = program().messages().main_address.zone;
  message.from = {main_zone, h.orig_net, h.orig_node, 0};
  message.to = {main_zone, h.dest_net, h.dest_node, 0};
  message.times_read = h.times_read;
  message.cost = h.cost;
  // FTS-0001 writers keep zones and points in these bytes: what is not a
  // date there means no date, and the bytes are kept to be written back.
  auto no_date = [](std::uint32_t packed) {
    return packed != 0 && !IsValidDosTime((packed << 16) | (packed >> 16));
  };
  if (no_date(h.date_written) || no_date(h.date_arrived)) {
    std::array<std::uint8_t, 8> kept;
    std::copy_n(Bytes(text_).begin() + kZonePointsOffset, kept.size(), kept.begin());
    message.header_zone_points = kept;
  } else {
    message.date_written = h.date_written;
    message.date_arrived = h.date_arrived;
  }
  message.reply_to = h.reply_to;
  message.next_reply = h.next_reply;
  message.flags |= FromAttributeWord(h.attributes);
  message.from_name = std::move(h.from_name);
  message.to_name = std::move(h.to_name);
  message.subject = std::move(h.subject);
  message.date_text = std::move(h.date_text);

  // The text runs from the header to the first NUL (or the end of the file);
  // old writers end it with Ctrl-Z instead.
  size_t end = text_.find('\0', kFidoHeaderSize);
  if (end == std::string::npos) end = text_.size();
  while (end > kFidoHeaderSize && text_[end - 1] == '\x1a') --end;
  text_.resize(end);
  text_position_ = kFidoHeaderSize;
  return true;
}

bool FidoArea::ReadLine(std::string* line) { return TakeStoredLine(text_, &text_position_, line); }

bool FidoArea::CloseMessage() {
  text_.clear();
  text_position_ = 0;
  if (!in_) return true;
  bool closed = program().services().files().CloseFile(&in_, in_name_);
  in_.reset();
  return closed;
}

bool FidoArea::RemoveFile(const std::string& name, bool read_only) {
  return RemoveMessageFile(program().services().files(), name, read_only);
}

bool FidoArea::KillMessage() {
  const std::string name = CurrentFile();
  // The message read last is the one to go; of any other file nothing is known.
  const bool read_only = name == in_name_ ? in_read_only_ : true;
  WriteBarrier& barrier = program().barrier();
  // While written files wait for their sync, one of them may be this
  // message's copy: the original goes only after them.
  if (!temporary_ && barrier.HasWrites()) {
    barrier.AddStep(std::make_unique<RemoveStep>(program().services().files(), name, read_only),
                    this);
    return true;
  }
  return RemoveFile(name, read_only);
}

bool FidoArea::BeginWrite() {
  DropOutput();
  out_buffer_.clear();
  out_bytes_ = 0;
  header_flushed_ = false;
  // An area only written into is never scanned by this run: the residue of
  // killed writers goes the first time, when no other run holds the area.
  if (!temporary_ && !residue_checked_) {
    residue_checked_ = true;
    RemoveResidueUnlessHeld(program().services(), location_);
  }
  return program().services().files().CreateTempFile(&out_, location_, OpenMode::kWriteExclusive,
                                                     &temp_name_);
}

bool FidoArea::WriteHeader(Message& message) {
  if (!out_) return false;
  FidoHeader h;
  h.from_name = message.FromName();
  h.to_name = message.ToName();
  h.subject = message.Subject();
  h.date_text = message.DateText();
  h.times_read = message.times_read;
  h.dest_node = message.to.node;
  h.orig_node = message.from.node;
  h.cost = message.cost;
  h.orig_net = message.from.net;
  h.dest_net = message.to.net;
  h.date_written = message.date_written;
  h.date_arrived = message.date_arrived;
  if (const auto& kept = message.header_zone_points) {
    // Zones and points where the dates lie, as read while the addresses
    // are unchanged, else from the addresses now.
    std::array<std::uint8_t, 8> b = *kept;
    if (message.from != message.from_at_read || message.to != message.to_at_read) {
      std::string made;
      for (std::uint16_t v :
           {message.to.zone, message.from.zone, message.to.point, message.from.point})
        PutU16Le(&made, v);
      std::copy(made.begin(), made.end(), b.begin());
    }
    h.date_written = LoadU32Le(b, 0);
    h.date_arrived = LoadU32Le(b, 4);
  }
  h.reply_to = ReplyLinkField(message.reply_to);
  h.attributes = AttributeWord(message.flags);
  h.next_reply = ReplyLinkField(message.next_reply);
  std::array<std::uint8_t, kFidoHeaderSize> b{};
  EncodeFidoHeader(h, b);
  out_buffer_.append(reinterpret_cast<const char*>(b.data()), b.size());
  return true;
}

bool FidoArea::WriteLine(std::string_view line) {
  if (!out_) return false;
  out_buffer_.append(line);
  return out_buffer_.size() < kWriteBlock || FlushOutput();
}

bool FidoArea::FlushOutput() {
  if (out_buffer_.empty()) return true;
  OsResult r = out_->Write(out_buffer_.data(), out_buffer_.size());
  if (!r.ok()) {
    Services& services = program().services();
    if (!header_flushed_) {
      services.ReportError(kHeaderWriteError, location_ + temp_name_);
    } else {
      services.ReportError(r.code, " Fido_Write_textline");
    }
    return false;
  }
  header_flushed_ = true;
  out_bytes_ += out_buffer_.size();
  out_buffer_.clear();
  return true;
}

bool FidoArea::FinishOutput(std::unique_ptr<File>* kept) {
  Services& services = program().services();
  out_buffer_.push_back('\0');
  // The file keeps the time the file system gives it: time stamps compare
  // the file system's own times.
  bool ok = FlushOutput();
  if (ok && kept != nullptr) {
    *kept = std::move(out_);
    return true;
  }
  OsResult c = out_->Close();
  out_.reset();
  if (ok && !c.ok()) {
    services.ReportError(c.code, " in Fido Message Write");
    ok = false;
  }
  if (!ok) (void)services.files().DeleteFile(location_ + temp_name_);
  return ok;
}

void FidoArea::DropOutput() {
  if (!out_) return;
  // A write that was given up: its temporary file must not stay behind.
  (void)out_->Close();
  out_.reset();
  (void)program().services().files().DeleteFile(location_ + temp_name_);
}

bool FidoArea::EndWriteNew(Message& message, CopyRole /*role*/) {
  if (!out_) return false;
  if (temporary_) return FinishOutput(nullptr);
  // Every copy joins the batch of the barrier: a copy made beside the
  // original (COPYAREA) must be as safe as a moved one before a later
  // statement kills the original.
  std::unique_ptr<File> written;
  if (!FinishOutput(&written)) return false;
  const std::uint64_t bytes = out_bytes_;
  Services& services = program().services();
  FileServices& files = services.files();
  const std::string temp = location_ + temp_name_;
  auto give_up = [&] {
    // Closed first: its lock would keep the delete waiting.
    (void)written->Close();
    (void)files.DeleteFile(temp);
    return false;
  };
  if (!initialized_ && !FindNextFree()) return give_up();
  bool searched_again = false;
  std::string target;
  for (;;) {
    if (next_free_ > kHighestMessageNumber) {
      services.ReportError(kMessageNumberTooHigh, location_ + " : " + Decimal(next_free_));
      return give_up();
    }
    target = MessageFile(next_free_);
    bool taken = false;
    if (files.RenameToNew(temp, target, &taken)) break;
    if (!taken) return give_up();
    // Another program wrote this number meanwhile: never over it.
    if (!searched_again) {
      searched_again = true;
      if (!FindNextFree()) return give_up();
    } else {
      ++next_free_;
    }
    services.console().Line(" Message number taken, trying " + Decimal(next_free_));
  }
  program().barrier().AddWritten(std::move(written), target, this, bytes);
  if (message.HasFlag(Flag::kLok)) (void)files.SetAttributes(target, kReadOnlyArchive);
  services.WriteLog("   " + Decimal(next_free_) + " created in " + GetName(), 'W');
  if (Explainer* explainer = program().explainer())
    explainer->Wrote(*this, next_free_, /*rewritten=*/false);
  ++next_free_;
  return true;
}

bool FidoArea::EndWriteUpdate(Message& message) {
  if (!out_) return false;
  if (temporary_) {
    DropOutput();
    return false;
  }
  // The new text waits under its temporary name until the batch is durable;
  // only then does it take the old one's place (the barrier's step).
  std::unique_ptr<File> written;
  if (!FinishOutput(&written)) return false;
  const std::uint64_t bytes = out_bytes_;
  Services& services = program().services();
  const std::string temp = location_ + temp_name_;
  const std::string target = MessageFile(current_number_);
  // The new text keeps the permissions, owner and group of the old file
  // (the owner where this run may) and the time the message came: a
  // rewrite of this program does not make a message new for a time-stamped
  // scan.
  if (target == in_name_) {
    OsResult a = written->TakeAccessOf(in_info_);
    if (!a.ok()) services.ReportError(a.code, temp);
  }
  if (target == in_name_ && in_modified_ns_ > 0) {
    OsResult t =
        services.env().SetModTimeNs(temp, in_modified_ns_ / 1'000'000'000,
                                    static_cast<std::uint32_t>(in_modified_ns_ % 1'000'000'000));
    if (!t.ok()) services.ReportError(t.code, temp);
  }
  WriteBarrier& barrier = program().barrier();
  barrier.AddWritten(std::move(written), temp, this, bytes);
  barrier.AddStep(
      std::make_unique<ReplaceStep>(services, temp, target, message.HasFlag(Flag::kLok)), this);
  services.WriteLog("   " + Decimal(current_number_) + " updated in " + GetName(), 'U');
  if (Explainer* explainer = program().explainer())
    explainer->Wrote(*this, current_number_, /*rewritten=*/true);
  return true;
}

bool FidoArea::Renumber() {
  if (temporary_) return false;
  const std::int32_t remembered = current_number_;
  search_attributes_ = kRenumberAttributes;
  bool ok = true;
  if (FirstMessage({})) {
    ok = RenumberMessages(remembered);
  } else {
    current_number_ = remembered;
  }
  search_attributes_ = kScanAttributes;
  chunk_valid_ = false;
  return ok;
}

bool FidoArea::RenumberMessages(std::int32_t remembered) {
  Services& services = program().services();
  FileServices& files = services.files();

  std::vector<Lastread> lastreads;
  for (const char* file_name : {"lastread", "lastread.bbs"}) {
    Lastread l;
    l.name = location_ + file_name;
    if (!files.FileExists(l.name, kAttrAll & ~kAttrDirectory)) continue;
    if (!files.OpenFile(&l.file, l.name, OpenMode::kUpdateShared)) continue;
    std::uint64_t size = 0;
    OsResult r = l.file->Size(&size);
    if (r.ok() && size >= kLastreadLimit) {
      services.ReportError(kOutOfMemory, " Lastread check disabled ");
      (void)l.file->Close();
      continue;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    if (r.ok()) r = l.file->Read(bytes.data(), bytes.size(), &got);
    if (!r.ok()) {
      services.ReportError(r.code, l.name + "  disabling Lastread check");
      (void)l.file->Close();
      continue;
    }
    for (size_t i = 0; i + 1 < got; i += 2) l.entries.push_back(LoadU16Le(Bytes(bytes), i));
    lastreads.push_back(std::move(l));
  }

  services.WriteLog("Renumbering : " + GetName(), '@');
  std::int32_t target = 1;
  std::int32_t current = remembered;
  do {
    const std::int32_t number = current_number_;
    if (number > target) {
      services.console().Line("Renumbering " + Decimal(number) + " -> " + Decimal(target));
      bool taken = false;
      const std::string from = NameOf(number);
      if (!files.RenameToNew(from, MessageFile(target), &taken)) {
        if (taken) services.ReportError(kErrFileExists, from + " -> " + MessageFile(target));
        for (Lastread& l : lastreads) (void)l.file->Close();
        current_number_ = remembered;
        initialized_ = false;
        return false;
      }
    }
    if (remembered == number) current = target;
    for (Lastread& l : lastreads)
      for (std::uint32_t& e : l.entries)
        if (static_cast<std::int64_t>(e) >= target && static_cast<std::int64_t>(e) < number)
          e = static_cast<std::uint32_t>(target - 1);
    ++target;
  } while (NextMessage({}));
  const std::uint32_t last = static_cast<std::uint32_t>(target - 1);

  for (Lastread& l : lastreads) {
    std::string bytes;
    for (std::uint32_t& e : l.entries) {
      e = std::min(e, last);
      PutU16Le(&bytes, static_cast<std::uint16_t>(std::min<std::uint32_t>(e, 0xffff)));
    }
    OsResult r = l.file->Seek(0);
    if (r.ok()) r = l.file->Write(bytes.data(), bytes.size());
    if (!r.ok()) services.ReportError(r.code, l.name);
    (void)files.CloseFile(&l.file, l.name);
  }
  highest_new_ = static_cast<std::int32_t>(last);
  initialized_ = false;  // the next write looks for the free number again
  current_number_ = current;
  return true;
}

std::unique_ptr<Command> NewFidoArea(Program& program, std::uint16_t code, Command* previous) {
  auto area = std::make_unique<FidoArea>(program, code, previous);
  if (!area->Build()) return nullptr;
  return area;
}

bool FidoReloader::Reload(Message& message, std::string_view keyword) {
  Program& program = program_;
  Services& services = program.services();
  Area* area = message.area;
  std::unique_ptr<FidoArea> temporary = FidoArea::Temporary(program, program.paths.home, area);
  if (temporary == nullptr) {
    services.ReportError(kOutOfMemory, keyword);
    return false;
  }
  constexpr FlagSet kKept = Bit(Flag::kUser1) | Bit(Flag::kUser2) | Bit(Flag::kUser3) |
                            Bit(Flag::kChanged) | Bit(Flag::kRepeatScan) | Bit(Flag::kAddLf) |
                            Bit(Flag::kDummyAttach) | Bit(Flag::kIgnoreAttach);
  const FlagSet kept = message.flags & kKept;
  if (!temporary->WriteNew(message, CopyRole::kAdditional)) {
    services.ReportError(kRunError, " Writing Temporary Message Reloading");
    return false;
  }
  message.Clear();
  message.area = area;
  bool ok = temporary->ReadMessage(message, /*with_text=*/true);
  const std::string file = temporary->CurrentFile();
  if (services.files().FileExists(file, kAttrAll)) (void)temporary->KillMessage();
  if (ok) {
    services.WriteLog("   Reloaded Message", '@');
  } else {
    services.ReportError(kRunError, " Reading Temporary Message Reloading");
  }
  message.flags |= kept;
  message.area = area;
  return ok;
}

}  // namespace pelmar
