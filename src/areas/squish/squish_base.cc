#include "areas/squish/squish_base.h"

#include <algorithm>
#include <set>

#include "base/ascii.h"
#include "base/coding.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kFreeTableSize = 500;
constexpr size_t kNextField = 4;
constexpr size_t kPreviousField = 8;
constexpr std::uint32_t kUmsgidValid = 0x00020000;
constexpr std::uint64_t kOffsetLimit = 0xffffffffu;
constexpr size_t kTextReadAhead = 2048;  // read with a header: most messages are shorter

std::span<std::uint8_t> MutableSpan(std::string& s) {
  return {reinterpret_cast<std::uint8_t*>(s.data()), s.size()};
}

std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == '\x8d'))
    line.remove_suffix(1);
  return line;
}

}  // namespace

SquishBase::SquishBase(Services& services)
    : services_(services), sqd_(services), sqi_(services), damage_(services) {}

SquishBase::~SquishBase() {
  if (locked_) Unlock();
  (void)CloseBase();
}

void SquishBase::SetBaseName(std::string_view name) {
  // A name given with one of the base's extensions stands for the base.
  std::string_view extension = ExtensionPart(name);
  for (std::string_view own : {".sqd", ".sqi", ".sql"})
    if (EqualsIgnoreCase(extension, own)) name.remove_suffix(extension.size());
  base_name_ = std::string(name);
}

std::string SquishBase::FileName(std::string_view extension) const {
  return base_name_ + std::string(extension);
}

bool SquishBase::BaseExists() { return BaseFileExists(services_, FileName(".sqd")); }

int SquishBase::CreateBase() {
  if (sqd_.is_open()) return kBaseOpenWhileCreate;
  SquishBaseHeader h;
  h.base_name = base_name_;
  std::string bytes(kSquishBaseHeaderSize, '\0');
  EncodeSquishBaseHeader(h, MutableSpan(bytes));
  return CreateBaseFiles(services_, base_name_, {".sqi", ".sql"}, ".sqd", bytes,
                         /*show_directory=*/true);
}

int SquishBase::OpenBase() {
  if (sqd_.is_open()) return 0;
  if (sqi_.Open(FileName(".sqi"), false) != 0) return kBaseNoIndexFile;
  int code = sqd_.Open(FileName(".sqd"), false);
  if (code == 0) code = ReadBaseHeader();
  if (code != 0) (void)CloseBase();
  position_ = 0;
  sqd_size_ = 0;
  return code;
}

int SquishBase::CloseBase() {
  // The index held stays: the next open checks it against the files.
  int d = sqd_.Close();
  int i = sqi_.Close();
  return d != 0 ? d : i;
}

int SquishBase::ReadBaseHeader() {
  std::string bytes;
  if (int code = sqd_.ReadAt(0, kSquishBaseHeaderLimit - 1, &bytes); code != 0) return code;
  if (bytes.size() < 2) {
    damage_.Note(sqd_, 0, "no Squish base header");
    return kBaseDamaged;
  }
  std::uint16_t length = LoadU16Le(Bytes(bytes), 0);
  if (length == 0) length = kSquishBaseHeaderSize;
  if (length >= kSquishBaseHeaderLimit) return kBaseBadHeader;
  if (length < kSquishBaseHeaderSize || bytes.size() < length) {
    damage_.Note(sqd_, 0, "base header cut short");
    return kBaseDamaged;
  }
  bytes.resize(length);
  SquishBaseHeader h = DecodeSquishBaseHeader(Bytes(bytes));
  if (h.frame_header_size < kSquishFrameHeaderSize) {
    damage_.Note(sqd_, 130, "frame header size below 28");
    return kBaseDamaged;
  }
  header_ = std::move(h);
  header_bytes_ = std::move(bytes);
  return 0;
}

int SquishBase::WriteBaseHeader() {
  EncodeSquishBaseHeader(header_, MutableSpan(header_bytes_));
  return sqd_.WriteAt(0, header_bytes_);
}

int SquishBase::Lock() {
  if (locked_) return 0;
  int code = sqd_.Lock(0, 1);
  if (code == kErrLockViolation) return kBaseLocked;
  if (code != 0) return code;
  locked_ = true;
  free_loaded_ = false;
  code = ReadBaseHeader();
  if (code == 0) code = LoadIndex();
  if (code != 0) Unlock();
  return code;
}

void SquishBase::Unlock() {
  if (!locked_) return;
  (void)sqd_.Unlock(0, 1);
  locked_ = false;
}

int SquishBase::LoadIndex() {
  std::uint64_t size = 0;
  if (int code = sqi_.Size(&size); code != 0) {
    index_valid_ = false;
    return code;
  }
  if (index_valid_ && size == index_size_ && header_bytes_ == index_header_) return 0;
  // The message the position stood on keeps it in the index read anew (other
  // programs may have removed messages before it).
  const std::int64_t current = CurrentNumber();
  index_.clear();
  index_damaged_ = false;
  index_valid_ = false;
  std::string bytes;
  const size_t count = static_cast<size_t>(size / kSquishIndexRecordSize);
  if (int code = sqi_.ReadAt(0, count * kSquishIndexRecordSize, &bytes); code != 0) return code;
  const auto b = Bytes(bytes);
  index_.reserve(bytes.size() / kSquishIndexRecordSize);
  for (size_t at = 0; at + kSquishIndexRecordSize <= bytes.size(); at += kSquishIndexRecordSize)
    index_.push_back(DecodeSquishIndexRecord(b, at));
  if (index_.size() >= 2 && index_.back() == index_[index_.size() - 2]) index_.pop_back();
  for (size_t i = 1; i < index_.size(); ++i) {
    if (index_[i].number > index_[i - 1].number) continue;
    damage_.Note(sqi_, i * kSquishIndexRecordSize, "message numbers out of order");
    index_damaged_ = true;
    break;
  }
  index_valid_ = true;
  index_header_ = header_bytes_;
  index_size_ = size;
  if (current >= 0) {
    auto it =
        std::lower_bound(index_.begin(), index_.end(), current,
                         [](const SquishIndexRecord& r, std::int64_t n) { return r.number < n; });
    position_ = static_cast<size_t>(it - index_.begin()) + 1;
  }
  return 0;
}

void SquishBase::IndexIsCurrent() {
  index_valid_ = true;
  index_header_ = header_bytes_;
  index_size_ = std::uint64_t{index_.size()} * kSquishIndexRecordSize;
}

int SquishBase::CheckForWriting() {
  if (index_damaged_) return kBaseDamaged;
  std::uint64_t size = 0;
  if (int code = sqd_.Size(&size); code != 0) return code;
  if (header_.end_of_file >= header_.header_length && header_.end_of_file <= size) return 0;
  damage_.Note(sqd_, 120, "end of file beyond the file");
  return kBaseDamaged;
}

bool SquishBase::FrameAt(std::uint32_t offset, SquishFrame* frame, bool log) {
  std::uint64_t size = 0;
  if (sqd_.Size(&size) != 0) return false;
  if (offset < header_.header_length || std::uint64_t{offset} + header_.frame_header_size > size) {
    if (log) damage_.Note(sqd_, offset, "frame offset outside the file");
    return false;
  }
  std::string bytes;
  if (sqd_.ReadAt(offset, kSquishFrameHeaderSize, &bytes) != 0 ||
      bytes.size() < kSquishFrameHeaderSize)
    return false;
  *frame = DecodeSquishFrame(Bytes(bytes), 0);
  if (frame->id != kSquishFrameId) {
    if (log) damage_.Note(sqd_, offset, "no frame identifier");
    return false;
  }
  return true;
}

int SquishBase::WriteFrameLink(std::uint32_t frame, size_t field, std::uint32_t value) {
  std::string bytes;
  PutU32Le(&bytes, value);
  return sqd_.WriteAt(std::uint64_t{frame} + field, bytes);
}

void SquishBase::SetAttributes(FlagSet flags) {
  new_.attributes = (new_.attributes & ~kSquishAttributeWord) | AttributeWord(flags);
}

void SquishBase::SetExtraAttributes(std::uint32_t bits) {
  // The unique id of the old message is not this message's.
  bits &= ~(kSquishAttributeWord | kUmsgidValid);
  new_.attributes = (new_.attributes & kSquishAttributeWord) | bits;
}

FlagSet SquishBase::Attributes() {
  return FromAttributeWord(static_cast<std::uint16_t>(xmsg_.attributes & kSquishAttributeWord));
}

void SquishBase::AppendKludge(std::string_view line) {
  std::string_view kludge = WithoutLineEnd(line);
  if (BelongsInSquishControl(kludge)) {
    if (kludge.empty() || kludge.front() != '\x01') new_control_.push_back('\x01');
    new_control_.append(kludge);
    return;
  }
  new_text_.append(line);
  if (kludge.size() == line.size()) new_text_.push_back('\r');
}

std::int64_t SquishBase::CurrentNumber() {
  if (position_ == 0 || position_ > index_.size()) return -1;
  return index_[position_ - 1].number;
}

std::uint32_t SquishBase::Position() {
  std::int64_t n = CurrentNumber();
  return n < 0 ? 0 : static_cast<std::uint32_t>(n);
}

void SquishBase::GoToFirst(std::uint32_t number) {
  // A walk reads the index afresh: its cost is the walk's own.
  if (!locked_) index_valid_ = false;
  Seek(number);
}

void SquishBase::GoToPosition(std::uint32_t position) {
  // Back to a message of a walk: the index held serves while the files show
  // no change.
  Seek(position);
}

void SquishBase::Seek(std::uint32_t number) {
  if (!sqd_.is_open() || (!locked_ && ReadBaseHeader() != 0) || LoadIndex() != 0) {
    index_.clear();
    index_valid_ = false;
  }
  auto it =
      std::lower_bound(index_.begin(), index_.end(), number,
                       [](const SquishIndexRecord& r, std::uint32_t n) { return r.number < n; });
  position_ = static_cast<size_t>(it - index_.begin()) + 1;
}

std::uint32_t SquishBase::HighestNumber() {
  if (!sqd_.is_open()) return 0;
  if (!locked_) (void)ReadBaseHeader();
  std::uint32_t highest = header_.next_number > 0 ? header_.next_number - 1 : 0;
  if (!index_.empty()) highest = std::max(highest, index_.back().number);
  return highest;
}

int SquishBase::DataSize(std::uint64_t needed, std::uint64_t* size) {
  // The .sqd only grows while a base is in use: the size known serves until
  // something lies beyond it.
  if (sqd_size_ < needed) {
    if (int code = sqd_.Size(&sqd_size_); code != 0) return code;
  }
  *size = sqd_size_;
  return 0;
}

bool SquishBase::ReadCurrentHeader() {
  xmsg_ = SquishXmsg{};
  frame_ = SquishFrame{};
  frame_bytes_.clear();
  text_.Clear();
  if (!HasCurrent()) return false;
  const std::uint32_t offset = index_[position_ - 1].offset;
  const std::uint64_t fixed = header_.frame_header_size + kSquishXmsgSize;
  std::uint64_t size = 0;
  if (DataSize(offset + fixed, &size) != 0) return false;
  if (offset < header_.header_length || offset + fixed > size) {
    damage_.Note(sqi_, (position_ - 1) * kSquishIndexRecordSize,
                 "index record points outside the file");
    return false;
  }
  // The header and, most often, the whole message in one read.
  if (sqd_.ReadAt(offset, static_cast<size_t>(fixed) + kTextReadAhead, &frame_bytes_) != 0 ||
      frame_bytes_.size() < fixed)
    return false;
  SquishFrame f = DecodeSquishFrame(Bytes(frame_bytes_), 0);
  if (f.id != kSquishFrameId) {
    damage_.Note(sqd_, offset, "no frame identifier where the index points");
    return false;
  }
  // A frame freed or being changed by another program since the index was
  // read is no message any more.
  if (f.type != static_cast<std::uint16_t>(SquishFrameType::kMessage)) return false;
  if (f.message_length < kSquishXmsgSize || f.control_length > f.message_length - kSquishXmsgSize) {
    damage_.Note(sqd_, offset, "message length does not hold the message header");
    return false;
  }
  if (f.message_length > f.frame_length)
    damage_.Note(sqd_, offset, "message longer than its frame");
  frame_ = f;
  frame_offset_ = offset;
  xmsg_ = DecodeSquishXmsg(Bytes(frame_bytes_), header_.frame_header_size);
  return true;
}

DateRecord SquishBase::DateWritten() {
  const std::uint32_t packed = xmsg_.date_written;
  if (IsValidDosTime((packed << 16) | (packed >> 16))) return UnpackMessage(packed);
  DateRecord d;
  DateRecord now = NowLocal(services_.env()).date;
  (void)ParseFidoDate(xmsg_.date_text, now, &d);
  return d;
}

void SquishBase::StartText() {
  text_.Clear();
  if (frame_.message_length < kSquishXmsgSize) return;
  // The text is what the message length leaves after the header and the
  // control information, and never more than the frame and the file hold.
  std::uint64_t length = std::min(frame_.message_length, frame_.frame_length);
  length = length > kSquishXmsgSize ? length - kSquishXmsgSize : 0;
  const std::uint64_t skip = header_.frame_header_size + kSquishXmsgSize;
  const std::uint64_t start = std::uint64_t{frame_offset_} + skip;
  std::uint64_t size = 0;
  if (DataSize(start + length, &size) != 0) return;
  if (start + length > size) {
    damage_.Note(sqd_, frame_offset_, "message runs past the end of the file");
    length = size > start ? size - start : 0;
  }
  std::string read;
  std::string_view bytes;
  if (frame_bytes_.size() >= skip + length) {
    bytes = std::string_view(frame_bytes_).substr(skip, length);
  } else {
    if (sqd_.ReadAt(start, static_cast<size_t>(length), &read) != 0) return;
    bytes = read;
  }
  const size_t control = std::min<size_t>(frame_.control_length, bytes.size());
  text_.Append(SquishControlLines(bytes.substr(0, control)));
  text_.Append(UpToNul(bytes.substr(control)));
}

void SquishBase::StartNewMessage() {
  new_ = SquishXmsg{};
  new_date_ = NowLocal(services_.env()).date;
  new_control_.clear();
  new_text_.clear();
}

void SquishBase::LoadFreeTable() {
  free_table_.clear();
  free_loaded_ = true;
  free_whole_ = false;
  std::set<std::uint32_t> seen;
  std::uint32_t at = header_.first_free;
  while (at != 0 && free_table_.size() < kFreeTableSize) {
    SquishFrame f;
    const char* what = nullptr;
    if (!seen.insert(at).second) {
      what = "free chain loops";
    } else if (!FrameAt(at, &f, false)) {
      what = "free chain leads outside the frames";
    } else if (f.type != static_cast<std::uint16_t>(SquishFrameType::kFree)) {
      what = "free chain leads to a frame in use";
    }
    if (what != nullptr) {
      // A free chain that cannot be trusted is not used: new frames go to
      // the end of the file.
      damage_.Note(sqd_, at, what);
      free_table_.clear();
      return;
    }
    free_table_.push_back({at, f.frame_length});
    at = f.next;
  }
  if (at != 0) return;  // longer than the table
  free_whole_ = true;
  // A run stopped between a link at the end of the chain and the header's
  // last free frame left the header one frame off; the end of the walk is
  // the last.
  header_.last_free = free_table_.empty() ? 0 : free_table_.back().offset;
}

bool SquishBase::FreeChainEnd(std::uint32_t* end) {
  *end = 0;
  if (free_loaded_ && free_whole_) {
    if (!free_table_.empty()) *end = free_table_.back().offset;
    return true;
  }
  if (header_.first_free == 0) return true;
  // From the header's last free frame on to the frame whose next link is 0
  // (one further when a stopped run linked a frame after it).
  std::set<std::uint32_t> seen;
  std::uint32_t at = header_.last_free != 0 ? header_.last_free : header_.first_free;
  while (seen.size() < kFreeTableSize && seen.insert(at).second) {
    SquishFrame f;
    if (!FrameAt(at, &f, true) || f.type != static_cast<std::uint16_t>(SquishFrameType::kFree))
      return false;
    if (f.next == 0) {
      *end = at;
      return true;
    }
    at = f.next;
  }
  return false;
}

int SquishBase::TakeFreeFrame(std::uint32_t needed, std::uint32_t* offset, std::uint32_t* length) {
  *offset = 0;
  if (!free_loaded_) LoadFreeTable();
  auto best = free_table_.end();
  for (auto it = free_table_.begin(); it != free_table_.end(); ++it)
    if (it->length > needed && (best == free_table_.end() || it->length < best->length)) best = it;
  if (best == free_table_.end()) return 0;
  const std::uint32_t at = best->offset;
  // The table runs in the order of the chain from its first frame: the
  // entry before is the frame whose next link leads here (a back link a
  // stopped run left unchanged is never followed).
  const std::uint32_t previous = best == free_table_.begin() ? 0 : std::prev(best)->offset;
  free_table_.erase(best);
  SquishFrame f, p, n;
  const auto free_type = static_cast<std::uint16_t>(SquishFrameType::kFree);
  const bool linked =
      FrameAt(at, &f, true) && f.type == free_type &&
      (previous == 0 ? header_.first_free == at
                     : FrameAt(previous, &p, true) && p.type == free_type && p.next == at) &&
      (f.next == 0 || (FrameAt(f.next, &n, true) && n.type == free_type));
  if (!linked) {
    // Not as the table has it: no frame is reused under this lock.
    free_table_.clear();
    free_whole_ = false;
    return 0;
  }
  // Out of the free chain before it becomes a message, so that a run
  // stopped on the way leaves it on the chain (still a free frame) or on
  // neither, and no link that still leads to it once it is a message.
  if (previous == 0) {
    // The first: the frame after it is first from now on.
    if (f.next != 0) {
      if (int code = WriteFrameLink(f.next, kPreviousField, 0); code != 0) return code;
    }
    header_.first_free = f.next;
    if (f.next == 0) header_.last_free = 0;
    if (int code = WriteBaseHeader(); code != 0) return code;
  } else if (f.next != 0) {
    // In the middle: the back link past it first, then the link that leads
    // the chain past it.
    if (int code = WriteFrameLink(f.next, kPreviousField, previous); code != 0) return code;
    if (int code = WriteFrameLink(previous, kNextField, f.next); code != 0) return code;
  } else {
    // The last: the header names the frame before it first, then that
    // frame's link to it goes (stopped between, the chain runs one free
    // frame past the header's last, as when a frame is freed).
    header_.last_free = previous;
    if (int code = WriteBaseHeader(); code != 0) return code;
    if (int code = WriteFrameLink(previous, kNextField, 0); code != 0) return code;
  }
  *offset = at;
  *length = f.frame_length;
  return 0;
}

int SquishBase::WriteNewMessage() {
  if (!sqd_.is_open()) return kErrInvalidHandle;
  // A byte 0 ends the text for the readers that look for it.
  new_text_.push_back('\0');
  const std::string control = new_control_.empty() ? std::string() : SquishControlOf(new_control_);
  new_.date_written = PackMessage(new_date_);
  new_.date_text = FormatFidoDate(new_date_);
  new_.date_arrived = PackMessage(NowLocal(services_.env()).date);
  new_.utc_offset = 0;
  new_.umsgid = 0;
  if (int code = Lock(); code != 0) return code;
  int code = [&] {
    if (int c = CheckForWriting(); c != 0) return c;
    index_valid_ = false;
    // The message chain runs in number order, as the index does: the new
    // frame follows the last message of the index (a frame a stopped writer
    // linked after it without indexing it is passed by).
    const std::uint32_t last = index_.empty() ? 0 : index_.back().offset;
    SquishFrame last_frame;
    if (last != 0 && (!FrameAt(last, &last_frame, true) ||
                      last_frame.type != static_cast<std::uint16_t>(SquishFrameType::kMessage))) {
      damage_.Note(sqi_, (index_.size() - 1) * kSquishIndexRecordSize,
                   "last message of the index is no message frame");
      return kBaseDamaged;
    }
    if (last != 0 && std::uint64_t{last} + header_.frame_header_size + last_frame.frame_length >
                         header_.end_of_file) {
      damage_.Note(sqd_, 120, "end of file before the last message");
      return kBaseDamaged;
    }
    const std::uint64_t needed = kSquishXmsgSize + control.size() + new_text_.size();
    std::uint32_t number = header_.next_number == 0 ? 1 : header_.next_number;
    if (!index_.empty() && index_.back().number >= number) number = index_.back().number + 1;
    if (number == 0 || needed > kOffsetLimit) return kBaseDamaged;
    std::uint32_t offset = 0, frame_length = 0;
    if (int c = TakeFreeFrame(static_cast<std::uint32_t>(needed), &offset, &frame_length); c != 0)
      return c;
    const bool appended = offset == 0;
    if (appended) {
      offset = header_.end_of_file;
      frame_length = static_cast<std::uint32_t>(needed);
      if (std::uint64_t{offset} + header_.frame_header_size + needed > kOffsetLimit) {
        damage_.Note(sqd_, offset, "the data file is full (4 GiB)");
        return kBaseDamaged;
      }
    }
    SquishFrame f;
    f.previous = last;
    f.frame_length = frame_length;
    f.message_length = static_cast<std::uint32_t>(needed);
    f.control_length = static_cast<std::uint32_t>(control.size());
    f.type = static_cast<std::uint16_t>(SquishFrameType::kMessage);
    std::string bytes;
    bytes.reserve(header_.frame_header_size + needed);
    AppendSquishFrame(f, &bytes);
    bytes.resize(header_.frame_header_size, '\0');
    AppendSquishXmsg(new_, &bytes);
    bytes += control;
    bytes += new_text_;
    // The whole frame first; then the chain leads to it, the base header
    // counts it, and last its index record makes it a message.
    if (int c = sqd_.WriteAt(offset, bytes); c != 0) {
      if (appended) (void)sqd_.Truncate(offset);
      return c;
    }
    if (last != 0) {
      if (int c = WriteFrameLink(last, kNextField, offset); c != 0) return c;
    }
    header_.first_frame = index_.empty() ? offset : index_.front().offset;
    header_.last_frame = offset;
    if (appended) header_.end_of_file = static_cast<std::uint32_t>(offset + bytes.size());
    header_.message_count = static_cast<std::uint32_t>(index_.size() + 1);
    header_.highest_message = header_.message_count;
    header_.next_number = number + 1;
    if (int c = WriteBaseHeader(); c != 0) return c;
    SquishIndexRecord record{offset, number,
                             SquishHash(new_.recipient, (new_.attributes & kSquishRead) != 0)};
    std::string entry;
    AppendSquishIndexRecord(record, &entry);
    const std::uint64_t at = std::uint64_t{index_.size()} * kSquishIndexRecordSize;
    if (int c = sqi_.WriteAt(at, entry); c != 0) {
      (void)sqi_.Truncate(at);
      return c;
    }
    index_.push_back(record);
    position_ = index_.size();
    written_number_ = number;
    IndexIsCurrent();
    return Purge();
  }();
  Unlock();
  return code;
}

int SquishBase::Purge() {
  if (header_.max_messages == 0 || header_.skip_count >= header_.max_messages) return 0;
  while (index_.size() > header_.max_messages && header_.skip_count < index_.size()) {
    const std::uint32_t current = static_cast<std::uint32_t>(CurrentNumber());
    if (int code = DeleteAt(header_.skip_count); code != 0) return code;
    position_ = 1;
    while (position_ <= index_.size() && index_[position_ - 1].number < current) ++position_;
  }
  return 0;
}

int SquishBase::DeleteCurrent() {
  const std::int64_t number = CurrentNumber();
  if (number < 0) return 0;
  if (int code = Lock(); code != 0) return code;
  int code = [&] {
    if (int c = CheckForWriting(); c != 0) return c;
    auto it =
        std::lower_bound(index_.begin(), index_.end(), number,
                         [](const SquishIndexRecord& r, std::int64_t n) { return r.number < n; });
    position_ = static_cast<size_t>(it - index_.begin()) + 1;
    if (it == index_.end() || it->number != number) return 0;  // gone already
    return DeleteAt(static_cast<size_t>(it - index_.begin()));
  }();
  Unlock();
  return code;
}

int SquishBase::DeleteAt(size_t i) {
  index_valid_ = false;
  const std::uint32_t at = index_[i].offset;
  const auto message_type = static_cast<std::uint16_t>(SquishFrameType::kMessage);
  const auto free_type = static_cast<std::uint16_t>(SquishFrameType::kFree);
  SquishFrame f;
  if (!FrameAt(at, &f, true) || f.type != message_type) {
    damage_.Note(sqi_, i * kSquishIndexRecordSize, "index record points at no message frame");
    return kBaseDamaged;
  }
  // The neighbours in the chain are the neighbours in the index (the chain
  // runs in number order), so a link a stopped run left half-changed is
  // mended here, never followed.
  const std::uint32_t previous = i > 0 ? index_[i - 1].offset : 0;
  const std::uint32_t next = i + 1 < index_.size() ? index_[i + 1].offset : 0;
  for (std::uint32_t neighbour : {previous, next}) {
    SquishFrame g;
    if (neighbour != 0 && (!FrameAt(neighbour, &g, true) || g.type != message_type)) {
      damage_.Note(sqd_, neighbour, "a message of the index is no message frame");
      return kBaseDamaged;
    }
  }
  std::uint32_t free_end = 0;
  const bool free_chain_sound = FreeChainEnd(&free_end);

  // Out of the index first: from then on no reader finds it.
  const std::uint64_t from = std::uint64_t{i} * kSquishIndexRecordSize;
  std::string tail;
  for (size_t k = i + 1; k < index_.size(); ++k) AppendSquishIndexRecord(index_[k], &tail);
  if (!tail.empty()) {
    if (int code = sqi_.WriteAt(from, tail); code != 0) return code;
  }
  if (int code = sqi_.Truncate(from + tail.size()); code != 0) return code;
  index_.erase(index_.begin() + static_cast<std::ptrdiff_t>(i));

  // Then out of the message chain.
  if (previous != 0) {
    if (int code = WriteFrameLink(previous, kNextField, next); code != 0) return code;
  }
  if (next != 0) {
    if (int code = WriteFrameLink(next, kPreviousField, previous); code != 0) return code;
  }
  header_.first_frame = index_.empty() ? 0 : index_.front().offset;
  header_.last_frame = index_.empty() ? 0 : index_.back().offset;
  header_.message_count = static_cast<std::uint32_t>(index_.size());
  header_.highest_message = header_.message_count;
  if (int code = WriteBaseHeader(); code != 0) return code;

  // Last onto the end of the free chain: the frame whole as a free frame
  // first, then the link to it, then the header names it.
  if (!free_chain_sound) {
    // A free chain that cannot be trusted gets nothing more; the frame stays unused.
    damage_.Note(sqd_, 116, "last free frame is no free frame");
    IndexIsCurrent();
    return 0;
  }
  SquishFrame freed = f;
  freed.type = free_type;
  freed.next = 0;
  freed.previous = free_end;
  std::string bytes;
  AppendSquishFrame(freed, &bytes);
  if (int code = sqd_.WriteAt(at, bytes); code != 0) return code;
  if (free_end != 0) {
    if (int code = WriteFrameLink(free_end, kNextField, at); code != 0) return code;
  } else {
    header_.first_free = at;
  }
  header_.last_free = at;
  if (free_loaded_ && free_whole_) {
    if (free_table_.size() < kFreeTableSize) {
      free_table_.push_back({at, f.frame_length});
    } else {
      free_whole_ = false;
    }
  }
  int code = WriteBaseHeader();
  if (code == 0) IndexIsCurrent();
  return code;
}

}  // namespace pelmar
