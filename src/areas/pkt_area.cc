#include "areas/pkt_area.h"

#include <algorithm>

#include "areas/packet/packet_writer.h"
#include "areas/residue.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/message.h"
#include "message/message_context.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

// Read-only, hidden, system and archive: every file, no directory.
constexpr std::uint8_t kSearchAttributes = 39;
constexpr std::string_view kPattern = "*.PKT";
constexpr std::string_view kExtension = "PKT";

}  // namespace

PktArea::PktArea(Program& program, std::uint16_t code, Command* previous)
    : Area(program, code, previous), reader_(program.services()), output_(program, *this) {}

PktArea::~PktArea() {
  if (reader_.is_open()) (void)reader_.Close();
}

bool PktArea::Build() {
  if (!ReadLocation(/*directory=*/true)) return false;
  if (!ReadNameAndSystemList()) return false;
  Program& p = program();
  static const CodeSet kPasswordLists{kCodePasswordAddress, kCodeVersion7};
  static const CodeSet kSemaphoreLists{kCodeFdSemaphor, kCodeBinkSemaphor};
  std::string word;
  while (p.input().ReadUpper(&word, 255)) {
    Command* found = nullptr;
    if (semaphore_list_ != nullptr) {
      p.services().ReportError(kUnexpectedData, word);
      return false;
    }
    if (password_list_ == nullptr && (found = Find(word, &kPasswordLists)) != nullptr) {
      password_list_ = AsDataList(found);
    } else if ((found = Find(word, &kSemaphoreLists)) != nullptr) {
      semaphore_list_ = AsDataList(found);
    }
    if (found == nullptr || AsDataList(found) == nullptr) {
      p.services().ReportError(kDataNotDefined, word);
      return false;
    }
  }
  p.input().NextLine();
  return true;
}

void PktArea::DumpParameters(std::string* out) const {
  *out += " '" + location_ + "'";
  for (const DataList* list : {password_list_, semaphore_list_})
    *out += " " + (list != nullptr ? list->GetName() : std::string("-"));
}

std::string PktArea::MessageExtension(const Message&) { return std::string(kExtension); }

std::vector<MessageSummary> PktArea::Summarize(std::string_view name,
                                               std::string_view bytes) const {
  if (!EqualsIgnoreCase(ExtensionPart(name), "." + std::string(kExtension))) return {};
  return SummarizePacket(bytes, program().messages().main_address.zone);
}

std::string PktArea::PasswordFor(const FidoAddress& address) {
  return PacketPassword(password_list_, address);
}

bool PktArea::BeginScan() {
  if (busy_) return false;
  busy_ = true;
  // Under the area's lock: what a run killed in the middle of a write or a
  // cut left behind goes now, and what this run may change is known afresh.
  RemoveResidue(program().services(), location_);
  residue_checked_ = true;
  access_known_ = program().services().env().AccessOf(location_, &access_).ok();
  return true;
}

void PktArea::EndScan() {
  if (reading_) FinishPacket();
  to_read_.clear();
  busy_ = false;
}

bool PktArea::FirstMessage(const ScanWindow& window) {
  if (reading_) FinishPacket();
  to_read_.clear();
  Services& services = program().services();
  Env& env = services.env();
  const std::string pattern = location_ + std::string(kPattern);
  std::vector<DirEntry> found;
  OsResult r = FindFiles(env, pattern, kSearchAttributes, &found);
  if (!r.ok()) {
    if (r.code != kErrFileNotFound && r.code != 18) services.ReportError(r.code, pattern);
    return false;
  }
  for (const DirEntry& e : found) {
    if (e.info.is_directory()) continue;
    // A received packet keeps the sender's modification time; its change
    // time tells when it came.
    if (!window.Contains(e.info.LatestChangeNs())) continue;
    to_read_.push_back(e.name);
  }
  // The last one found is read first.
  return NextMessage(window);
}

bool PktArea::MoreMessages(const ScanWindow&) { return false; }

bool PktArea::NextMessage(const ScanWindow&) {
  for (;;) {
    if (reading_) {
      if (next_ < layout_.messages.size()) {
        current_number_ = static_cast<std::int32_t>(
            std::min<std::uint64_t>(layout_.messages[next_].offset, 0x7fffffff));
        ++next_;
        return true;
      }
      FinishPacket();
    }
    if (!OpenNextPacket()) return false;
  }
}

bool PktArea::OpenNextPacket() {
  while (!to_read_.empty()) {
    std::string name = location_ + to_read_.back();
    to_read_.pop_back();
    if (AcceptPacket(name)) return true;
  }
  return false;
}

bool PktArea::AcceptPacket(const std::string& name) {
  Services& services = program().services();
  MessageContext& context = program().messages();
  // Gone since the search (a mailer took it), or no regular file (logged):
  // passed over.
  if (reader_.OpenEntry(name) != FileServices::Entry::kOpened) return false;
  PacketLayout& l = layout_;
  const bool walked = reader_.Walk(&l);
  auto leave = [&] {
    (void)reader_.Close();
    return false;
  };
  if (!walked) return leave();
  if (l.damage == PacketDamage::kShort || l.damage == PacketDamage::kBadHeader) {
    leave();
    (void)SetAsidePacket(services, name, DamageReason(l));
    return false;
  }
  const FidoAddress& main = context.main_address;
  origin_ = PacketOrigin(l.header, main.zone);
  destination_ = PacketDestination(l.header, main.zone);
  services.WriteLog(std::string(IsType2Plus(l.header) ? "Opening 2+ Pkt " : "Opening Type 2 Pkt ") +
                        name + " from " + FormatAddress(origin_) + " to " +
                        FormatAddress(destination_),
                    '@');
  if (destination_.net == context.pointnet && context.pointnet != 65535)
    destination_ = {main.zone, main.net, main.node, destination_.node};
  if (semaphore_list_ != nullptr) {
    // A node in a session: its packet is left for a later run.
    Probe probe;
    probe.address = &destination_;
    if (semaphore_list_->Match(probe, 0) != nullptr) return leave();
  }
  if (!l.whole()) {
    leave();
    (void)SetAsidePacket(services, name, DamageReason(l));
    return false;
  }
  const std::string password = PasswordFor(origin_);
  if (!password.empty() && !EqualsIgnoreCase(l.header.password, password)) {
    leave();
    (void)SetAsidePacket(services, name, "password mismatch from " + FormatAddress(origin_));
    return false;
  }
  if (l.messages.empty()) {
    leave();
    if (services.files().DeleteFile(name)) {
      services.WriteLog("Deleted empty Pkt " + name + " from " + FormatAddress(origin_) + " to " +
                            FormatAddress(destination_),
                        '@');
    }
    return false;
  }
  if (!reader_.OpenedAs(&packet_info_) && !services.env().Stat(name, &packet_info_).ok())
    packet_info_ = FileInfo{};
  packet_ = name;
  cuts_.clear();
  next_ = 0;
  reading_ = true;
  return true;
}

// The messages killed or rewritten out of a packet go once the copies made
// of them are durable: all in one cut, or, when none is left and nothing
// was added since the walk, with the packet itself. Steps hold no
// reference to their area: the batch may outlive it.
class CutStep final : public BarrierStep {
 public:
  CutStep(Services& services, std::string packet, std::vector<MessageRange> cuts,
          bool every_message, std::uint64_t size, std::string description)
      : services_(services),
        packet_(std::move(packet)),
        cuts_(std::move(cuts)),
        every_message_(every_message),
        size_(size),
        description_(std::move(description)) {}

  void Complete() override {
    FileInfo info;
    const bool unchanged = services_.env().Stat(packet_, &info).ok() && info.size == size_;
    if (every_message_ && unchanged) {
      if (services_.files().DeleteFile(packet_))
        services_.WriteLog("Deleted empty Pkt " + packet_ + description_, '@');
      return;
    }
    (void)CutFromPacket(services_, packet_, cuts_);
  }
  // The messages stay in their packet beside their copies.
  void Abandon() override {}

 private:
  Services& services_;
  std::string packet_;
  std::vector<MessageRange> cuts_;
  bool every_message_;
  std::uint64_t size_;
  std::string description_;
};

void PktArea::FinishPacket() {
  reading_ = false;
  if (reader_.is_open()) (void)reader_.Close();
  if (cuts_.empty()) return;
  std::vector<MessageRange> cuts;
  cuts.swap(cuts_);
  std::sort(cuts.begin(), cuts.end(),
            [](const MessageRange& a, const MessageRange& b) { return a.offset < b.offset; });
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const bool every_message = cuts.size() == layout_.messages.size();
  auto step = std::make_unique<CutStep>(
      program().services(), packet_, std::move(cuts), every_message, layout_.size,
      " from " + FormatAddress(origin_) + " to " + FormatAddress(destination_));
  WriteBarrier& barrier = program().barrier();
  // While written files wait for their sync, the copies of these messages
  // may be among them.
  if (barrier.HasWrites()) {
    barrier.AddStep(std::move(step), this);
  } else {
    step->Complete();
  }
}

bool PktArea::ReopenForReading() {
  return reader_.OpenEntry(packet_) == FileServices::Entry::kOpened;
}

bool PktArea::CanRemoveCurrent() {
  if (!reading_ || next_ == 0) return true;
  Services& services = program().services();
  if (!access_known_) access_known_ = services.env().AccessOf(location_, &access_).ok();
  if (!access_known_ || access_.MayRemove(packet_info_)) return true;
  services.ReportError(kErrAccessDenied, packet_ + " cannot be changed by this run");
  return false;
}

bool PktArea::OpenMessage(Message&) { return reading_ && next_ > 0; }

bool PktArea::ReadHeader(Message& message) {
  if (!reading_ || next_ == 0) return false;
  if (!reader_.is_open() && !ReopenForReading()) return false;
  message_ = PackedMessage{};
  text_position_ = 0;
  if (!reader_.Read(layout_.messages[next_ - 1], &message_)) return false;
  TakePackedHeader(message_, destination_.zone, destination_, message);
  return true;
}

bool PktArea::ReadLine(std::string* line) {
  return TakeStoredLine(message_.text, &text_position_, line);
}

bool PktArea::CloseMessage() {
  message_ = PackedMessage{};
  text_position_ = 0;
  return true;
}

bool PktArea::KillMessage() {
  if (!reading_ || next_ == 0) return false;
  cuts_.push_back(layout_.messages[next_ - 1]);
  return true;
}

bool PktArea::BeginWrite() {
  // An area only written into is never scanned by this run: the residue of
  // killed writers goes the first time, when no other run holds the area.
  if (!residue_checked_) {
    residue_checked_ = true;
    RemoveResidueUnlessHeld(program().services(), location_);
  }
  writing_ = true;
  out_.clear();
  return true;
}

bool PktArea::WriteHeader(Message& message) {
  if (!writing_) return false;
  target_ = message.route_to;
  extension_ = MessageExtension(message);
  out_ = PackedHeadOf(message);
  return true;
}

bool PktArea::WriteLine(std::string_view line) {
  if (!writing_) return false;
  AppendPackedLine(&out_, line);
  return true;
}

bool PktArea::EndWriteNew(Message& message, CopyRole /*role*/) {
  if (!writing_) return false;
  // Every copy joins the barrier's batch, a copy beside its original too
  // (a later statement may kill that).
  return Deliver(message);
}

bool PktArea::EndWriteUpdate(Message& message) {
  if (!writing_ || !reading_ || next_ == 0) return false;
  // The new copy first: the old one is cut out only once it is in a packet.
  const MessageRange old = layout_.messages[next_ - 1];
  if (!Deliver(message)) return false;
  cuts_.push_back(old);
  return true;
}

bool PktArea::Deliver(Message&) {
  writing_ = false;
  out_.push_back('\0');
  const PacketOutput::Target target{location_, target_, extension_, PasswordFor(target_)};
  // The packet being read may be the one written to: the reading handle
  // would keep the writer out; it is opened again for the next message.
  return output_.Deliver(target, out_, [&](const std::string& file) {
    if (reading_ && reader_.is_open() && file == packet_) (void)reader_.Close();
  });
}

std::unique_ptr<Command> NewPktArea(Program& program, std::uint16_t code, Command* previous) {
  auto area = std::make_unique<PktArea>(program, code, previous);
  if (!area->Build()) return nullptr;
  return area;
}

}  // namespace pelmar
