/*
 * Reads, writes and deletes the messages of a JAM base through three open files: .jhr for headers,
 * .jdt for text and .jdx for the index. A reader moves position_ with GoToFirst and GoToNext,
 * loads that message with ReadCurrentHeader, and then StartText lays out its control lines and
 * text for reading. A writer calls StartNewMessage, fills the new_ fields through the setters, and
 * WriteNewMessage appends the result under the lock. The index window, the record count and the
 * file sizes are cached between calls, so the steps that change or reopen the files also reset or
 * advance these caches.
 */
#include "areas/jam/jam_base.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"
#include "base/coding.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kIndexWindow = 512;             // index records read at once
constexpr size_t kFirstHeaderRead = 1024;        // header and subfields read at once
constexpr size_t kSubfieldReadLimit = 1u << 22;  // beyond this a header is damaged
// Must agree with the place EncodeJamHeader gives the attribute, as DeleteCurrent overwrites those
// four bytes alone.
constexpr std::uint32_t kAttributeOffset = 52;   // of the attribute in a message header

std::span<const std::uint8_t> Span(const std::string& s) { return Bytes(s); }

std::span<std::uint8_t> MutableSpan(std::string& s) {
  return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()};
}

// Seconds of a local date and time as JAM stores them (the wall clock read
// as if it were UTC), within the 32 bits of the field.
std::uint32_t JamSeconds(const DateRecord& d) {
  // A date before 1970 becomes 0 and one beyond the field becomes 0xffffffff, where a plain cast
  // would wrap round to an unrelated date.
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(LocalToSeconds(d, 0), 0, std::int64_t{0xffffffff}));
}

// "0100", "-0500": minutes east of UTC as a TZUTC value.
std::string TzutcValue(std::int32_t minutes) {
  std::string value = minutes < 0 ? "-" : "";
  const std::int32_t m = minutes < 0 ? -minutes : minutes;
  // For 330 minutes the hours are 330 / 60 = 5 and the rest is 30, giving "0530". The sign is
  // taken off first, so -300 gives "-" and then "0500"; a positive offset gets no plus sign.
  value += TwoDigits(m / 60 % 100);
  value += TwoDigits(m % 60);
  return value;
}

std::string_view WithoutControlMarks(std::string_view line) {
  // Hard and soft line ends (0x8d) go in any number, but at most one leading control mark is
  // removed, so a second one would stay as part of the line.
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\x8d'))
    line.remove_suffix(1);
  if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
  return line;
}

bool EndsInLineEnd(std::string_view text) {
  return !text.empty() && (text.back() == '\r' || text.back() == '\n');
}

// The file names of an attach or request subfield (name NUL alias, mask NUL
// password): the part before the NUL.
std::string_view FileNameOf(std::string_view data) { return UpToNul(data); }

}  // namespace

JamBase::JamBase(Services& services)
    : services_(services), jhr_(services), jdt_(services), jdx_(services), damage_(services) {}

// Nested locks are unwound down to zero while the .jhr is still open, as the lock is on that file.
JamBase::~JamBase() {
  while (lock_count_ > 0) Unlock();
  (void)CloseBase();
}

void JamBase::SetBaseName(std::string_view name) { base_name_ = std::string(name); }

std::string JamBase::FileName(std::string_view extension) const {
  return base_name_ + std::string(extension);
}

// The .jhr alone decides; a missing .jdt or .jdx shows up when OpenBase fails.
bool JamBase::BaseExists() { return BaseFileExists(services_, FileName(".jhr")); }

int JamBase::CreateBase() {
  // The buffer starts as zeros because EncodeJamBaseHeader fills just the first 24 bytes; the rest
  // of the header stays zero.
  std::string header(kJamBaseHeaderSize, '\0');
  JamBaseHeader h;
  h.date_created = JamSeconds(NowLocal(services_.env()).date);
  EncodeJamBaseHeader(h, MutableSpan(header));
  return CreateBaseFiles(services_, base_name_, {".jdt", ".jdx", ".jlr"}, ".jhr", header,
                         /*show_directory=*/false);
}

int JamBase::OpenBase() {
  // An open base keeps its position and caches: a second call changes nothing.
  if (jhr_.is_open()) return 0;
  int code = jhr_.Open(FileName(".jhr"), false);
  if (code == 0) code = jdt_.Open(FileName(".jdt"), false);
  if (code == 0) code = jdx_.Open(FileName(".jdx"), false);
  if (code == 0) code = ReadBaseHeader();
  // The files opened before the failure are closed again, and the caller gets the code of the
  // failure, not that of the closing.
  if (code != 0) (void)CloseBase();
  // Counts, sizes and window may come from an earlier opening or another base name, so they are
  // forgotten here. Position 0 is only a starting value; GoToFirst or GoToPosition sets the real
  // one.
  window_.clear();
  count_known_ = false;
  jhr_size_ = jdt_size_ = 0;
  position_ = 0;
  return code;
}

int JamBase::CloseBase() {
  // All three files are closed even when one of them fails; the first error in the order .jhr,
  // .jdt, .jdx is returned.
  int code = jhr_.Close();
  int d = jdt_.Close();
  int x = jdx_.Close();
  window_.clear();
  return code != 0 ? code : d != 0 ? d : x;
}

int JamBase::ReadBaseHeader() {
  std::string bytes;
  if (int code = jhr_.ReadAt(0, kJamBaseHeaderSize, &bytes); code != 0) return code;
  if (!DecodeJamBaseHeader(Span(bytes), &base_header_)) {
    damage_.Note(jhr_, 0, "no JAM base header");
    return kBaseDamaged;
  }
  // The raw bytes are replaced only once they have decoded, so WriteBaseHeader has a full header
  // to encode into.
  base_header_bytes_ = std::move(bytes);
  return 0;
}

int JamBase::WriteBaseHeader() {
  // The known fields are laid over the bytes last read, so whatever another program keeps in the
  // rest of the header goes back unchanged. ReadBaseHeader must have succeeded before; Lock sees
  // to that for the callers here.
  EncodeJamBaseHeader(base_header_, MutableSpan(base_header_bytes_));
  return jhr_.WriteAt(0, base_header_bytes_);
}

int JamBase::Lock() {
  // An inner call relies on the header read by the outermost one and does not read it again, which
  // would lose counters changed in memory but not yet written.
  if (lock_count_++ > 0) return 0;
  int code = jhr_.Lock(0, 1);
  if (code == 0) {
    // Another program may have written since the header was last read. Its counters are fetched
    // under the lock, so that the increments made later start from the current values.
    code = ReadBaseHeader();
    if (code != 0) (void)jhr_.Unlock(0, 1);
  } else if (code == kErrLockViolation) {
    code = kBaseLocked;
  }
  // A failed call holds nothing and needs no Unlock. Failure is possible only at the outermost
  // level, so setting the count to 0 drops no other holder.
  if (code != 0) lock_count_ = 0;
  return code;
}

void JamBase::Unlock() {
  // A call without a matching Lock is ignored, and only the outermost Unlock releases the file.
  if (lock_count_ == 0 || --lock_count_ > 0) return;
  (void)jhr_.Unlock(0, 1);
}

int JamBase::IndexCount(std::uint32_t* count, bool fresh) {
  if (fresh || !count_known_) {
    std::uint64_t size = 0;
    if (int code = jdx_.Size(&size); code != 0) return code;
    // The division leaves out an incomplete record at the end of the file: with 8-byte records, 20
    // bytes count as 2.
    count_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size / kJamIndexRecordSize, 0xffffffffu));
    count_known_ = true;
  }
  *count = count_;
  return 0;
}

int JamBase::FileSize(BaseFile& file, std::uint64_t* cached, std::uint64_t needed,
                      std::uint64_t* size) {
  // Files only grow while a base is in use: the size known serves until
  // something lies beyond it.
  if (*cached < needed) {
    // The size may still be below what is needed after this, so callers compare the result
    // themselves; success means only that a size is known.
    if (int code = file.Size(cached); code != 0) return code;
  }
  *size = *cached;
  return 0;
}

// Message numbers start at the base number, so with base 1 message 5 is index record 4. False
// means the number lies before the base, past the end of the index, or could not be read.
bool JamBase::IndexRecord(std::int64_t number, JamIndexRecord* record) {
  const std::int64_t index = number - base_header_.base_message_number;
  if (index < 0) return false;
  const std::int64_t held = static_cast<std::int64_t>(window_.size() / kJamIndexRecordSize);
  if (window_.empty() || number < window_first_ || number >= window_first_ + held) {
    // The window starts at the wanted record and runs forward, which suits GoToNext: up to 512
    // steps are served by one read. A step backwards out of the window reads a new one.
    if (jdx_.ReadAt(static_cast<std::uint64_t>(index) * kJamIndexRecordSize,
                    kIndexWindow * kJamIndexRecordSize, &window_) != 0) {
      window_.clear();
      return false;
    }
    // A read near the end of the file can stop inside a record; only whole ones stay, so the
    // decoding below cannot run past the window.
    window_.resize(window_.size() / kJamIndexRecordSize * kJamIndexRecordSize);
    window_first_ = number;
    if (window_.empty()) return false;
  }
  *record = DecodeJamIndexRecord(Span(window_),
                                 static_cast<size_t>(number - window_first_) * kJamIndexRecordSize);
  return true;
}

std::uint32_t JamBase::HighestNumber() {
  std::uint32_t count = 0;
  if (!jdx_.is_open() || IndexCount(&count, /*fresh=*/true) != 0) return 0;
  // With base number 1 and 3 records this is 1 + 3 - 1 = 3. Deleted messages count too, since
  // their records keep their places.
  return static_cast<std::uint32_t>(std::int64_t{base_header_.base_message_number} + count - 1);
}

bool JamBase::HasCurrent() {
  if (!jdx_.is_open()) return false;
  std::uint32_t count = 0;
  if (IndexCount(&count) != 0) return false;
  const std::int64_t first = base_header_.base_message_number;
  // The range is first up to but not including first + count. It says that a record exists, not
  // that the message is undeleted; the count is the cached one.
  return position_ >= first && position_ < first + count;
}

std::int64_t JamBase::CurrentNumber() { return HasCurrent() ? position_ : -1; }

void JamBase::GoToPosition(std::uint32_t position) {
  // Records held may have been changed by another program since, so a jump reads the index anew.
  // The position is not checked here; HasCurrent tells whether it lies in the base.
  window_.clear();
  position_ = position;
}

void JamBase::GoToFirst(std::uint32_t number) {
  window_.clear();
  std::uint32_t count = 0;
  (void)IndexCount(&count, /*fresh=*/true);
  // The position is set one before the wanted number because GoToNext starts at the following one.
  // With base 1, asking for 5 sets 4 and the search begins at 5; asking for 0 sets 0 and it begins
  // at 1.
  position_ = std::max<std::int64_t>(number, base_header_.base_message_number) - 1;
  GoToNext();
}

void JamBase::GoToNext() {
  std::uint32_t count = 0;
  // The count cached by GoToFirst bounds the walk, so messages other programs add meanwhile are
  // not met until a fresh count is taken.
  if (!jdx_.is_open() || IndexCount(&count) != 0) return;
  const std::int64_t end = std::int64_t{base_header_.base_message_number} + count;
  for (std::int64_t n = position_ + 1; n < end; ++n) {
    JamIndexRecord r;
    if (!IndexRecord(n, &r)) break;
    // Deleted records, and offsets no header can have (negative in the
    // signed reading other programs make of them), are passed over.
    if (r.deleted() || r.header_offset >= 0x80000000u) continue;
    position_ = n;
    return;
  }
  // One past the last record: HasCurrent is false from here on, which is how a loop over the base
  // ends. An index read that fails ends the walk in the same way.
  position_ = end;
}

// Reads one message header with its subfields. Damage in the subfields is logged and what can be
// decoded is kept; only an unreachable offset, a failed read or a missing signature gives false.
bool JamBase::HeaderAt(std::uint32_t offset, JamHeader* header,
                       std::vector<JamSubfield>* subfields) {
  std::uint64_t size = 0;
  if (FileSize(jhr_, &jhr_size_, std::uint64_t{offset} + kJamHeaderSize, &size) != 0) return false;
  if (offset < kJamBaseHeaderSize || std::uint64_t{offset} + kJamHeaderSize > size) {
    // The place logged is that of the record at position_, so callers must pass the offset taken
    // from that record, as ReadCurrentHeader and DeleteCurrent do.
    damage_.Note(jdx_, (position_ - base_header_.base_message_number) * kJamIndexRecordSize,
                 "index record points outside the header file");
    return false;
  }
  std::string bytes;
  // A short read is checked for here because the fixed-size span below needs a full header.
  if (jhr_.ReadAt(offset, kFirstHeaderRead, &bytes) != 0 || bytes.size() < kJamHeaderSize)
    return false;
  const auto fixed =
      std::span<const std::uint8_t, kJamHeaderSize>(Span(bytes).first<kJamHeaderSize>());
  if (!DecodeJamHeader(fixed, header)) {
    damage_.Note(jhr_, offset, "no message header where the index points");
    return false;
  }
  std::uint64_t wanted = header->subfield_length;
  if (FileSize(jhr_, &jhr_size_, std::uint64_t{offset} + kJamHeaderSize + wanted, &size) != 0)
    return false;
  // The check of the offset above has shown that the header fits in the file, so this subtraction
  // does not wrap.
  const std::uint64_t available = size - offset - kJamHeaderSize;
  if (wanted > available) {
    damage_.Note(jhr_, offset, "subfields run past the end of the file");
    wanted = available;
  }
  // The length comes from the file and decides how much memory is read into, so it is held to 4
  // MiB even when the file is large enough to supply more.
  if (wanted > kSubfieldReadLimit) {
    damage_.Note(jhr_, offset, "subfield length beyond any message");
    wanted = kSubfieldReadLimit;
  }
  // Most of the header may already be here from the first read. With a 76-byte header and 2000
  // bytes of subfields, 2076 are wanted, 1024 are held and 1052 more are read from where the first
  // read stopped.
  if (bytes.size() < kJamHeaderSize + wanted) {
    std::string rest;
    if (jhr_.ReadAt(offset + bytes.size(), kJamHeaderSize + wanted - bytes.size(), &rest) != 0)
      return false;
    bytes += rest;
  }
  // The first read takes its full size whatever the message needs, so bytes of the next header may
  // follow; they are cut off before the subfields are decoded.
  bytes.resize(std::min<size_t>(bytes.size(), kJamHeaderSize + wanted));
  bool complete = true;
  *subfields = DecodeJamSubfields(std::string_view(bytes).substr(kJamHeaderSize), &complete);
  if (!complete) damage_.Note(jhr_, offset, "a subfield is cut short");
  return true;
}

bool JamBase::ReadCurrentHeader() {
  // Everything about the previous message is cleared before the first return, so a failed read
  // does not show its names, addresses or text.
  header_ = JamHeader{};
  subfields_.clear();
  sender_.clear();
  recipient_.clear();
  subject_.clear();
  origin_ = destination_ = FidoAddress{};
  text_.Clear();
  if (!HasCurrent()) return false;
  JamIndexRecord r;
  if (!IndexRecord(position_, &r)) return false;
  if (r.deleted() || r.header_offset >= 0x80000000u) {
    // A deleted record has no header to read. It still counts as read, with the deleted bit set so
    // that IsDeleted reports it and the other fields left empty.
    header_.attribute = kJamDeleted;
    return true;
  }
  if (!HeaderAt(r.header_offset, &header_, &subfields_)) return false;
  header_offset_ = r.header_offset;
  bool have_origin = false, have_destination = false;
  std::string files, requests;
  auto add = [](std::string* list, std::string_view name) {
    if (!list->empty()) *list += ' ';
    list->append(name);
  };
  // Where a subfield is repeated, the first address that parses and the first non-empty name or
  // subject win. File names are collected from all their subfields, joined by blanks.
  for (const JamSubfield& f : subfields_) {
    switch (f.id) {
      case kJamOAddress:
        if (!have_origin) have_origin = ParseAddressWithDefaults(f.data, {}, &origin_);
        break;
      case kJamDAddress:
        if (!have_destination)
          have_destination = ParseAddressWithDefaults(f.data, {}, &destination_);
        break;
      case kJamSenderName:
        if (sender_.empty()) sender_ = f.data;
        break;
      case kJamReceiverName:
        if (recipient_.empty()) recipient_ = f.data;
        break;
      case kJamSubject:
        if (subject_.empty()) subject_ = f.data;
        break;
      case kJamEnclosedFile:
      case kJamEnclosedFileWithAlias:
      case kJamEnclosedFileWildcard:
        add(&files, FileNameOf(f.data));
        break;
      case kJamEnclosedFreq:
        add(&requests, FileNameOf(f.data));
        break;
      default:
        break;
    }
  }
  // Without a successful parse the address is the empty one, whatever a failed attempt left in it;
  // AddressKludges then sees zone 0 and adds nothing.
  if (!have_origin) origin_ = {};
  if (!have_destination) destination_ = {};
  // The files of an attach or request stand in the subject, as elsewhere.
  if ((header_.attribute & kJamFileAttach) != 0 && !files.empty()) {
    // The attribute and the subfields must agree before the subject is replaced. When both attach
    // and request apply, the attached files win.
    subject_ = files;
  } else if ((header_.attribute & kJamFileRequest) != 0 && !requests.empty()) {
    subject_ = requests;
  }
  return true;
}

// Offset 0 on both sides: JamSeconds stores the wall clock as if it were UTC, and this reads it
// back the same way.
DateRecord JamBase::DateWritten() { return SecondsToLocal(header_.date_written, 0); }

// Works from the header and subfields ReadCurrentHeader left behind, so that must come first. The
// reader gets the address lines, the leading control lines, the stored text and then SEEN-BY, PATH
// and Via.
void JamBase::StartText() {
  text_.Clear();
  std::string front, tail;
  JamKludgeLines(subfields_, &front, &tail);
  text_.Append(AddressKludges());
  text_.Append(front);
  std::string body;
  if (header_.text_length != 0) {
    std::uint64_t size = 0;
    if (FileSize(jdt_, &jdt_size_, std::uint64_t{header_.text_offset} + header_.text_length,
                 &size) == 0) {
      std::uint64_t length = header_.text_length;
      if (std::uint64_t{header_.text_offset} + length > size) {
        damage_.Note(jdt_, header_.text_offset, "text runs past the end of the file");
        // Only the part inside the file is read. Text at 1000 with length 500 in a file of 1200
        // bytes gives 200; an offset past the end gives 0 and not a wrapped difference.
        length = size > header_.text_offset ? size - header_.text_offset : 0;
      }
      if (jdt_.ReadAt(header_.text_offset, static_cast<size_t>(length), &body) != 0) body.clear();
    }
  }
  std::string_view stored = UpToNul(body);
  text_.Append(stored);
  // The lines kept after the text begin on a line of their own.
  if (!tail.empty() && !stored.empty() && !EndsInLineEnd(stored)) text_.Append("\r");
  text_.Append(tail);
}

std::string JamBase::AddressKludges() const {
  // A netmail's INTL, FMPT and TOPT are not stored (the address subfields
  // hold zones and points); readers of the message get them back, as a
  // netmail elsewhere carries them.
  if ((header_.attribute & kJamTypeEcho) != 0) return {};
  // A zone of 0 means the address is absent or has no zone, and an INTL line cannot be made from
  // it.
  if (origin_.zone == 0 || destination_.zone == 0) return {};
  // An INTL kept among the stored control lines already reaches the reader through JamKludgeLines;
  // a second one is not added.
  for (const JamSubfield& f : subfields_)
    if (f.id == kJamFtsKludge && StartsWithIgnoreCase(f.data, "INTL")) return {};
  FidoAddress to = destination_, from = origin_;
  // The points are taken out of the INTL addresses because TOPT and FMPT carry them. An origin
  // with point 5 and a destination with point 0 give INTL and FMPT 5, without TOPT.
  to.point = from.point = 0;
  std::string lines = "\x01INTL " + FormatAddressFull(to) + " " + FormatAddressFull(from) + "\r";
  if (destination_.point != 0) lines += "\x01TOPT " + Decimal(destination_.point) + "\r";
  // The literal is split because F is a hexadecimal digit and would otherwise be taken into the
  // \x01 escape.
  if (origin_.point != 0)
    lines +=
        "\x01"
        "FMPT " +
        Decimal(origin_.point) + "\r";
  return lines;
}

// Must come before the setters of each message, since WriteNewMessage leaves the new_ fields
// filled and kludges or text would otherwise add up. The writer's UTC offset and the number last
// written are kept.
void JamBase::StartNewMessage() {
  new_header_ = JamHeader{};
  new_origin_ = new_destination_ = FidoAddress{};
  new_sender_.clear();
  new_recipient_.clear();
  new_subject_.clear();
  new_date_ = NowLocal(services_.env()).date;
  new_flags_ = 0;
  new_extra_ = 0;
  new_word_bits_ = 0;
  new_kind_ = BaseMessageKind::kNetmail;
  new_kludges_.clear();
  new_text_.clear();
}

void JamBase::AppendKludge(std::string_view line) {
  // A line may yield no subfield and still count: FLAGS words with a JAM bit are gathered in
  // new_word_bits_ and reach the attribute on writing.
  if (auto f = JamSubfieldOfKludge(WithoutControlMarks(line), &new_word_bits_)) {
    new_kludges_.push_back(std::move(*f));
  }
}

int JamBase::Append(BaseFile& file, std::string_view bytes, std::uint64_t offset) {
  int code = file.WriteAt(offset, bytes);
  // Whatever part reached the file goes again: nothing half-written stays
  // between the messages.
  if (code != 0) (void)file.Truncate(offset);
  return code;
}

int JamBase::WriteNewMessage() {
  if (!jhr_.is_open()) return kErrInvalidHandle;
  // Done before the lock, as it touches only memory; a retry finds the line end in place and adds
  // no second one.
  if (!new_text_.empty() && !EndsInLineEnd(new_text_)) new_text_.push_back('\r');
  if (int code = Lock(); code != 0) return code;
  // The steps run in a lambda so that each early return still passes the Unlock below.
  int code = [&] {
    std::uint32_t count = 0;
    // The count is taken from the file under the lock, because another program may have appended
    // since. It gives both the message number and the place of the index record: with base 1 and
    // 41 records, number 42 goes into record 41.
    if (int c = IndexCount(&count, /*fresh=*/true); c != 0) return c;
    const std::uint64_t number = std::uint64_t{base_header_.base_message_number} + count;
    if (number > 0xffffffffu) {
      damage_.Note(jdx_, 0, "no message number left");
      return kBaseDamaged;
    }
    std::string subfields;
    if (!new_recipient_.empty()) AppendJamSubfield(kJamReceiverName, new_recipient_, &subfields);
    if (!new_sender_.empty()) AppendJamSubfield(kJamSenderName, new_sender_, &subfields);
    // A file request keeps its names in a request subfield instead of a subject; ReadCurrentHeader
    // puts them back into the subject.
    if (!new_subject_.empty())
      AppendJamSubfield(Has(new_flags_, Flag::kRequest) ? kJamEnclosedFreq : kJamSubject,
                        new_subject_, &subfields);
    if (new_destination_ != FidoAddress{})
      AppendJamSubfield(kJamDAddress, FormatAddressFull(new_destination_), &subfields);
    if (new_origin_ != FidoAddress{})
      AppendJamSubfield(kJamOAddress, FormatAddressFull(new_origin_), &subfields);
    JamHeader& h = new_header_;
    bool has_tzutc = false;
    for (const JamSubfield& f : new_kludges_) {
      AppendJamSubfield(f.id, f.data, &subfields);
      // The CRC is taken from the first MSGID, as later ones find the field already set; the same
      // holds for the reply below.
      if (f.id == kJamMsgid && h.msgid_crc == kJamNone) h.msgid_crc = JamCrc(f.data);
      if (f.id == kJamReplyId && h.reply_crc == kJamNone) h.reply_crc = JamCrc(f.data);
      has_tzutc = has_tzutc || f.id == kJamTzutc;
    }
    // A TZUTC line supplied with the message goes first; the writer's own offset is used when
    // there is none.
    if (!has_tzutc) AppendJamSubfield(kJamTzutc, TzutcValue(writer_utc_minutes_), &subfields);

    std::uint64_t text_offset = 0;
    if (int c = jdt_.Size(&text_offset); c != 0) return c;
    // Offsets in the header are 32 bits wide, so the end of the text must fit before anything is
    // written.
    if (text_offset + new_text_.size() > 0xffffffffu) {
      damage_.Note(jdt_, text_offset, "the text file is full (4 GiB)");
      return kBaseDamaged;
    }
    h.revision = 1;
    h.subfield_length = static_cast<std::uint32_t>(subfields.size());
    h.times_read = 0;
    h.next_reply = 0;
    h.date_written = JamSeconds(new_date_);
    h.date_received = 0;
    h.date_processed = JamSeconds(NowLocal(services_.env()).date);
    h.message_number = static_cast<std::uint32_t>(number);
    std::uint32_t kind = new_kind_ == BaseMessageKind::kEchomail  ? kJamTypeEcho
                         : new_kind_ == BaseMessageKind::kNetmail ? kJamTypeNet
                                                                  : kJamTypeLocal;
    h.attribute = JamAttributesOf(new_flags_) | new_word_bits_ | new_extra_ | kind;
    h.attribute2 = 0;
    h.text_length = static_cast<std::uint32_t>(new_text_.size());
    h.password_crc = kJamNone;

    // The text, then the header, then the index record that makes the
    // message exist: a run stopped in between leaves unused bytes, never an
    // index record without its header.
    if (!new_text_.empty()) {
      if (int c = Append(jdt_, new_text_, text_offset); c != 0) return c;
    }
    h.text_offset = static_cast<std::uint32_t>(text_offset);
    std::string record(kJamHeaderSize, '\0');
    EncodeJamHeader(
        h, std::span<std::uint8_t, kJamHeaderSize>(MutableSpan(record).first<kJamHeaderSize>()));
    record += subfields;
    std::uint64_t header_offset = 0;
    if (int c = jhr_.Size(&header_offset); c != 0) return c;
    // GoToNext and ReadCurrentHeader treat header offsets from 0x80000000 up as deleted, so a
    // message placed there would not be found. The text is already in the .jdt by now and stays as
    // unused bytes.
    if (header_offset + record.size() > 0x80000000u) {
      damage_.Note(jhr_, header_offset, "the header file is full (2 GiB)");
      return kBaseDamaged;
    }
    if (int c = Append(jhr_, record, header_offset); c != 0) return c;
    std::string index;
    AppendJamIndexRecord({JamCrc(new_recipient_), static_cast<std::uint32_t>(header_offset)},
                         &index);
    // Computed from the count and not from the file size, so an incomplete record at the end is
    // overwritten: a file of 20 bytes holds 2 records and the new one goes to offset 16.
    const std::uint64_t index_offset = std::uint64_t{count} * kJamIndexRecordSize;
    if (int c = jdx_.WriteAt(index_offset, index); c != 0) {
      (void)jdx_.Truncate(index_offset);
      return c;
    }
    // The caches follow once the index record is written, so the new message can be reached
    // without asking for the sizes again.
    window_.clear();
    count_ = count + 1;
    jhr_size_ = header_offset + record.size();
    jdt_size_ = text_offset + new_text_.size();
    written_number_ = static_cast<std::uint32_t>(number);
    ++base_header_.active_messages;
    ++base_header_.mod_counter;
    return WriteBaseHeader();
  }();
  Unlock();
  return code;
}

int JamBase::DeleteCurrent() {
  if (!HasCurrent()) return 0;
  if (int code = Lock(); code != 0) return code;
  int code = [&] {
    // The window may date from before the lock; dropping it makes the record be read again in its
    // present state.
    window_.clear();
    JamIndexRecord r;
    if (!IndexRecord(position_, &r)) return 0;
    if (r.deleted() || r.header_offset >= 0x80000000u) return 0;  // gone already
    JamHeader h;
    std::vector<JamSubfield> subfields;
    if (!HeaderAt(r.header_offset, &h, &subfields)) return kBaseDamaged;
    // The header is marked first: a run stopped before the index record is
    // cleared leaves a deleted message that readers pass over.
    if ((h.attribute & kJamDeleted) == 0) {
      h.attribute |= kJamDeleted;
      std::string bits;
      PutU32Le(&bits, h.attribute);
      // Only the attribute is written back, so the rest of the header stays byte for byte as it
      // was.
      if (int c = jhr_.WriteAt(std::uint64_t{r.header_offset} + kAttributeOffset, bits); c != 0)
        return c;
      // Tied to setting the bit, so finishing a deletion that stopped after marking the header
      // does not count the message twice. The check against 0 keeps a counter that is already too
      // low from wrapping.
      if (base_header_.active_messages > 0) --base_header_.active_messages;
    }
    std::string cleared;
    AppendJamIndexRecord({}, &cleared);
    // The record is cleared in place and not removed, since a message number is its place in the
    // index and removal would renumber the messages after it.
    const std::uint64_t index_offset =
        static_cast<std::uint64_t>(position_ - base_header_.base_message_number) *
        kJamIndexRecordSize;
    if (int c = jdx_.WriteAt(index_offset, cleared); c != 0) return c;
    window_.clear();
    // The message held in memory is marked too, so IsDeleted answers correctly without another
    // read.
    header_.attribute |= kJamDeleted;
    ++base_header_.mod_counter;
    return WriteBaseHeader();
  }();
  Unlock();
  return code;
}

}  // namespace pelmar
