/*
 * Presents a message base as an area whose messages are scanned, read and written line by line.
 * FirstMessage and NextMessage walk it, with ReadHeader and then ReadLine for the message found. A
 * write runs BeginWrite, WriteHeader, WriteLine and one of the EndWrite calls, and may take place
 * inside a scan. For that the opens are counted and the scan's place is kept on a stack; both must
 * stay balanced, or the base closes too early or the walk resumes at the wrong message.
 */
#include "areas/base_session.h"

#include <utility>

#include "base/ascii.h"
#include "message/message.h"
#include "message/message_context.h"
#include "message/message_io.h"
#include "services/errors.h"
#include "services/services.h"

namespace pelmar {
namespace {

void ReportBaseError(Services& services, int code, std::string_view step, const std::string& area) {
  services.ReportError(kMessageBaseError, Decimal(code) + " " + std::string(step) + " : " + area);
}

}  // namespace

BaseSession::BaseSession(Services& services, char type, std::string base_name,
                         std::string area_name, BaseDurability* durability)
    : services_(services),
      type_(type),
      base_name_(std::move(base_name)),
      area_name_(std::move(area_name)),
      durability_(durability) {}

BaseSession::~BaseSession() {
  // Closes the base however many opens are still counted; a failure here is not reported.
  if (open_ != nullptr) (void)open_->CloseBase();
}

void BaseSession::Report(int code, std::string_view step) {
  ReportBaseError(services_, code, step, area_name_);
}

bool BaseSession::Open() {
  // Only the first open reaches the base; later ones just count. Each failure below sets the count
  // back to 0, so that the next call tries afresh instead of taking the base for open.
  if (open_count_++ > 0) return true;
  // The object lives on between opens: what it learnt of the base (the
  // Squish index) is checked, not read again, when the base is opened next.
  if (!base_) base_ = NewMessageBase(type_, services_);
  if (!base_) {
    open_count_ = 0;
    services_.ReportError(kOutOfMemory, " in Open MKAREA Msgbase");
    return false;
  }
  base_->SetBaseName(base_name_);
  if (!base_->BaseExists()) {
    if (int code = base_->CreateBase(); code != 0) {
      Report(code, "in Create Msgbase");
      open_count_ = 0;
      return false;
    }
  }
  if (int code = base_->OpenBase(); code != 0) {
    Report(code, "in Open Msgbase");
    open_count_ = 0;
    return false;
  }
  open_ = base_.get();
  return true;
}

bool BaseSession::Close() {
  if (open_count_ == 0) return true;
  // A scan holds one open and a write inside it a second: the write's Close goes from 2 to 1 and
  // the base stays open for the scan.
  if (--open_count_ > 0) return true;
  int code = open_->CloseBase();
  // Cleared even when closing failed: the session then counts as closed, while base_ lives on for
  // the next Open.
  open_ = nullptr;
  if (code != 0) {
    Report(code, "in Close Msgbase");
    return false;
  }
  return true;
}

bool BaseSession::BeginScan() {
  // With the base closed, the place noted by the last Find is saved instead.
  positions_.push_back(
      {current_number_, open_ ? open_->Position() : base_position_, highest_at_start_});
  return true;
}

void BaseSession::EndScan() {
  if (positions_.empty()) return;
  const Saved saved = positions_.back();
  positions_.pop_back();
  current_number_ = saved.current_number;
  base_position_ = saved.base_position;
  // The walk of an outer scan keeps its own bound.
  highest_at_start_ = saved.highest_at_start;
  // Moving the base needs it open, so EndScan has to come before the Close that may be the last.
  if (open_) open_->GoToPosition(saved.base_position);
}

bool BaseSession::FirstMessage() {
  if (!Open()) return false;
  current_number_ = 1;
  // The bound keeps the walk from meeting messages written during it: with a highest number of 50,
  // a copy written as 51 is not visited.
  highest_at_start_ = open_->HighestNumber();
  open_->GoToFirst(1);
  return Find();
}

bool BaseSession::NextMessage() {
  if (!open_) return false;
  // Steps on only while the base is not yet past the message last given. If message 7 was given
  // and the base already stands on 8, a step would skip 8.
  if (current_number_ >= open_->CurrentNumber()) open_->GoToNext();
  return Find();
}

// Finds the next readable message from where the base stands, that message included. A false
// answer has also given back the open taken by FirstMessage, so the caller must not close again;
// one who leaves the walk early still has to.
bool BaseSession::Find() {
  while (open_->HasCurrent() && open_->CurrentNumber() <= highest_at_start_) {
    // A header that cannot be read (the damage is logged) is passed over
    // like a deleted message.
    if (!open_->ReadCurrentHeader() || open_->IsDeleted()) {
      open_->GoToNext();
      continue;
    }
    current_number_ = open_->CurrentNumber();
    base_position_ = open_->Position();
    return true;
  }
  (void)Close();
  return false;
}

bool BaseSession::KillMessage() {
  if (!open_ || !open_->HasCurrent()) return false;
  return DeleteCurrent(open_->CurrentNumber());
}

bool BaseSession::DeleteCurrent(std::int64_t number) {
  // A deferred deletion counts as done for the caller, though the message is still in the base.
  if (durability_ != nullptr && durability_->DeferDeletion(number)) return true;
  if (int code = open_->DeleteCurrent(); code != 0) {
    Report(code, "in Delete Msg");
    return false;
  }
  return true;
}

void BaseSession::NoteWritten() {
  // written_bytes_ sums the lines given to WriteLine; the header fields are not in it.
  if (durability_ != nullptr) durability_->Written(open_->FileNames(), written_bytes_);
}

bool BaseSession::ReadHeader(Message& message) {
  if (!open_) return false;
  const std::uint16_t main_zone = message.context().main_address.zone;
  message.from = open_->Origin();
  // An address stored without a zone gets the main address's: with main zone 2, zone 0 becomes 2.
  if (message.from.zone == 0) message.from.zone = main_zone;
  message.to = open_->Destination();
  if (message.to.zone == 0) message.to.zone = main_zone;
  message.times_read = 0;
  message.cost = open_->Cost();
  // Added to the flags the message already has, not put in their place.
  message.flags |= open_->Attributes() & kBaseAttributeFlags;
  message.reply_to = open_->ReplyTo();
  message.next_reply = open_->NextReply();
  message.from_name = open_->SenderName();
  message.to_name = open_->RecipientName();
  message.subject = open_->Subject();
  const DateRecord written = open_->DateWritten();
  message.date_text = FormatFidoDate(written);
  message.date_written = PackMessage(written);
  message.date_arrived = 0;
  // The extra attributes are kept here with the number they belong to, for EndWriteUpdate to carry
  // over to the new copy.
  extra_number_ = open_->CurrentNumber();
  extra_bits_ = open_->ExtraAttributes();
  // ReadLine goes on from here, so the header must be read before the lines.
  open_->StartText();
  return true;
}

bool BaseSession::ReadLine(std::string* line) {
  if (!open_ || open_->EndOfText()) return false;
  *line = open_->ReadTextLine(kMaxLineLength);
  return true;
}

bool BaseSession::BeginWrite() {
  if (!Open()) return false;
  // The base is opened first so that the place saved is the one it stands at. Each success owes
  // one EndScan and one Close, which EndWriteNew and EndWriteUpdate pay.
  return BeginScan();
}

bool BaseSession::WriteHeader(Message& message) {
  if (!open_) return false;
  MessageBase& b = *open_;
  b.StartNewMessage();
  written_bytes_ = 0;
  writing_echomail_ = message.HasFlag(Flag::kEchomail);
  // Nothing held back from an earlier write may run into this message.
  pending_kludge_.clear();
  b.SetMessageKind(writing_echomail_ ? BaseMessageKind::kEchomail : BaseMessageKind::kNetmail);
  b.SetOrigin(message.from);
  b.SetDestination(message.to);
  b.SetCost(message.cost);
  b.SetAttributes(message.flags & kBaseAttributeFlags);
  b.SetReplyTo(message.reply_to);
  b.SetNextReply(message.next_reply);
  b.SetSenderName(message.FromName());
  b.SetRecipientName(message.ToName());
  b.SetSubject(message.Subject());
  MessageContext& context = message.context();
  const DateRecord now = NowLocal(*context.env).date;
  DateRecord written;
  (void)ParseFidoDate(message.DateText(), now, &written);  // a bad date gives now
  b.SetDateWritten(written);
  // The sign is turned and the value divided by 60: an offset of -3600 is passed as 60.
  b.SetWriterUtcOffset(-context.time_zone.offset / 60);
  return true;
}

bool BaseSession::WriteLine(std::string_view line) {
  if (!open_) return false;
  written_bytes_ += line.size();
  // A kludge longer than a line comes in pieces: it is one control line.
  if (!pending_kludge_.empty()) {
    // While a kludge is pending, the piece is not examined: later pieces lack the kludge mark and
    // would otherwise land in the body text.
    pending_kludge_.append(line);
    if (EndsWithLineEnd(line)) FlushKludge();
    return true;
  }
  // SEEN-BY lines are control lines in echomail only; in netmail they stay in the text.
  const bool control =
      IsKludgeLine(line) || (writing_echomail_ && StartsWithIgnoreCase(line, "SEEN-BY:"));
  if (!control) {
    open_->AppendText(line);
    return true;
  }
  pending_kludge_.assign(line);
  if (EndsWithLineEnd(line)) FlushKludge();
  return true;
}

void BaseSession::FlushKludge() {
  if (pending_kludge_.empty()) return;
  open_->AppendKludge(pending_kludge_);
  pending_kludge_.clear();
}

bool BaseSession::EndWriteNew(Message&, CopyRole) {
  if (!open_) return false;
  // A last kludge without a line end is still held back and would be missing from the message.
  FlushKludge();
  const int code = open_->WriteNewMessage();
  const std::uint32_t number = open_->WrittenNumber();
  written_number_ = number;
  if (code != 0) {
    Report(code, "in Close New");
  } else {
    NoteWritten();
  }
  // Run after a failed write too, so that a scan around this write finds its place again.
  EndScan();
  (void)Close();
  if (code != 0) return false;
  services_.WriteLog("   " + Decimal(number) + " created in " + area_name_, 'W');
  return true;
}

bool BaseSession::EndWriteUpdate(Message&) {
  if (!open_) return false;
  FlushKludge();
  const std::int64_t old_number = current_number_;
  // Only when the header last read was that of the message being replaced; otherwise the bits
  // belong to another one.
  if (extra_number_ == old_number) open_->SetExtraAttributes(extra_bits_);
  const int code = open_->WriteNewMessage();
  const std::uint32_t number = open_->WrittenNumber();
  written_number_ = number;
  if (code != 0) {
    Report(code, "in Close New");
    // The old message is left alone when the new one could not be written.
    EndScan();
    (void)Close();
    return false;
  }
  NoteWritten();
  EndScan();
  // The old message goes only once the new one is in the base (on stable
  // storage, when there is a barrier), and only if it is still the one
  // current (another program may have removed it).
  bool ok = true;
  if (open_->CurrentNumber() == old_number) ok = DeleteCurrent(old_number);
  (void)Close();
  services_.WriteLog(
      "   " + Decimal(old_number) + " update as " + Decimal(number) + " in " + area_name_, 'W');
  // False here means the new message was written but the old one could not be deleted, so the base
  // holds both.
  return ok;
}

// Deletes one message through a base object of its own, apart from any session's count and
// position. Unlike BaseSession::Open it does not create a missing base.
bool DeleteBaseMessage(Services& services, char type, const std::string& base_name,
                       const std::string& area_name, std::int64_t number) {
  std::unique_ptr<MessageBase> base = NewMessageBase(type, services);
  if (!base) return false;
  base->SetBaseName(base_name);
  if (int code = base->OpenBase(); code != 0) {
    ReportBaseError(services, code, "in Open Msgbase", area_name);
    return false;
  }
  int code = 0;
  base->GoToFirst(static_cast<std::uint32_t>(number));
  // Gone already (another program's doing) is no failure.
  if (base->CurrentNumber() == number) code = base->DeleteCurrent();
  // Closed even when the deletion failed; the deletion's code is then the one reported, else the
  // close's.
  int closed = base->CloseBase();
  if (code == 0) code = closed;
  if (code != 0) ReportBaseError(services, code, "in Delete Msg", area_name);
  return code == 0;
}

}  // namespace pelmar
