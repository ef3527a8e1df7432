/*
 * Reads, adds to and deletes from a message base kept as five files in one directory. Record i of
 * the index, the recipient index and the header file describe the same message, and its header
 * names a run of blocks in the text file. Once OpenBase has succeeded, GoToFirst loads the index
 * into memory and GoToNext walks it; position_, has_current_ and last_found_ carry the walk, and
 * ReadCurrentHeader followed by StartText fetch the message it stands on. A new message is
 * gathered in new_ and new_text_ from StartNewMessage on and reaches the files in WriteNewMessage.
 * That method and DeleteCurrent change the files under a lock on MSGINFO.BBS, and a result of 0
 * means success.
 */
#include "areas/hudson/hudson_base.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/coding.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr std::string_view kInfoName = "MSGINFO.BBS";
constexpr std::string_view kIndexName = "MSGIDX.BBS";
constexpr std::string_view kToIndexName = "MSGTOIDX.BBS";
constexpr std::string_view kHeaderName = "MSGHDR.BBS";
constexpr std::string_view kTextName = "MSGTXT.BBS";
constexpr std::string_view kNetmailList = "NETMAIL.BBS";
constexpr std::string_view kEchomailList = "ECHOMAIL.BBS";
// Offset of the message attribute byte inside a header record, so that DeleteCurrent can rewrite
// this one byte.
constexpr size_t kMessageAttributesField = 24;
constexpr size_t kTailWindow = 250;           // index records read at once from the end
constexpr std::uint64_t kBlockLimit = 65536;  // block numbers are 16 bits

// The counters stop at their limits: 65535 stays 65535 instead of wrapping to 0, and Decrement
// keeps 0 instead of wrapping to 65535.
std::uint16_t Increment(std::uint16_t v) {
  return v == 0xffff ? v : static_cast<std::uint16_t>(v + 1);
}
std::uint16_t Decrement(std::uint16_t v) { return v == 0 ? v : static_cast<std::uint16_t>(v - 1); }

}  // namespace

HudsonBase::HudsonBase(Services& services)
    : services_(services),
      info_file_(services),
      index_file_(services),
      to_index_file_(services),
      header_file_(services),
      text_file_(services),
      damage_(services) {}

HudsonBase::~HudsonBase() {
  // The lock lies on info_file_, so it is given back while that file is still open.
  if (locked_) (void)Unlock();
  (void)CloseBase();
}

// The name is a board number of up to three digits followed directly by the directory: "007base"
// gives board 7 and the directory "base". A fourth digit already belongs to the directory, so
// "1234" gives board 123 and directory "4".
void HudsonBase::SetBaseName(std::string_view name) {
  int board = 0;
  size_t i = 0;
  for (; i < 3 && i < name.size() && IsAsciiDigit(name[i]); ++i)
    board = board * 10 + (name[i] - '0');
  // A number above kHudsonBoards becomes board 0, as does a name without leading digits. Board 0
  // has no counter of its own, which is why the counter updates test for board_ >= 1.
  board_ = board <= kHudsonBoards ? static_cast<std::uint8_t>(board) : 0;
  directory_ = WithTrailingSeparator(name.substr(i));
}

std::vector<std::string> HudsonBase::FileNames() const {
  std::vector<std::string> names = {FileName(kInfoName), FileName(kIndexName),
                                    FileName(kToIndexName), FileName(kHeaderName),
                                    FileName(kTextName)};
  // The export list is named only if the latest WriteNewMessage added to it; that method clears
  // export_written_ before it starts.
  if (!export_written_.empty()) names.push_back(FileName(export_written_));
  return names;
}

bool HudsonBase::BaseExists() { return BaseFileExists(services_, FileName(kInfoName)); }

int HudsonBase::CreateBase() {
  // MSGINFO.BBS makes the base exist and comes last. Messages without it are
  // another program's base that lost its counters: new counters would give
  // their numbers again.
  for (std::string_view name : {kIndexName, kToIndexName, kHeaderName, kTextName}) {
    // Only a file with content stops the creation; a missing or empty one does not.
    FileInfo info;
    if (services_.env().Stat(FileName(name), &info).ok() && info.size > 0) {
      damage_.Note(FileName(kInfoName), 0, "missing beside the messages of the base");
      return kBaseInconsistent;
    }
  }
  return CreateBaseFiles(services_, directory_, {kIndexName, kToIndexName, kHeaderName, kTextName},
                         kInfoName, EncodeHudsonInfo(HudsonInfo{}), /*show_directory=*/false);
}

int HudsonBase::OpenBase() {
  // A base that is already open keeps its loaded index and its place in the walk.
  if (info_file_.is_open()) return 0;
  if (int code = info_file_.Open(FileName(kInfoName), false); code != 0) return code;
  // The result is carried into the loop below, which opens no further file once an error is set.
  int code = ReadInfo();
  struct Part {
    BaseFile* file;
    std::string_view name;
  };
  const Part parts[] = {{&index_file_, kIndexName},
                        {&to_index_file_, kToIndexName},
                        {&header_file_, kHeaderName},
                        {&text_file_, kTextName}};
  for (const Part& p : parts) {
    if (code != 0) break;
    code = p.file->Open(FileName(p.name), false);
    // With MSGINFO.BBS present the base exists, so a missing companion is reported as an
    // inconsistent base. The caller can thus tell it from a base that is not there at all.
    if (code == kErrFileNotFound) {
      damage_.Note(FileName(p.name), 0, "missing beside MSGINFO.BBS");
      code = kBaseInconsistent;
    }
  }
  // Closing everything after a failure lets info_file_.is_open() stand for the whole set, which is
  // how the other methods test for an open base.
  if (code != 0) (void)CloseBase();
  index_.clear();
  position_ = -1;
  has_current_ = false;
  header_valid_ = false;
  return code;
}

// Goes on closing after an error and returns the first one. OpenBase also calls it when only some
// of the files have been opened.
int HudsonBase::CloseBase() {
  int first = 0;
  for (BaseFile* f : {&info_file_, &index_file_, &to_index_file_, &header_file_, &text_file_}) {
    const int code = f->Close();
    if (first == 0) first = code;
  }
  return first;
}

int HudsonBase::ReadInfo() {
  std::string bytes;
  if (int code = info_file_.ReadAt(0, kHudsonInfoSize, &bytes); code != 0) return code;
  // A short read leaves info_ as it was, since decoding needs the full record.
  if (bytes.size() < kHudsonInfoSize) {
    damage_.Note(info_file_, bytes.size(), "counters cut short");
    return kBaseNoInfo;
  }
  info_ = DecodeHudsonInfo(Bytes(bytes));
  return 0;
}

int HudsonBase::WriteInfo() { return info_file_.WriteAt(0, EncodeHudsonInfo(info_)); }

// Locks one byte of MSGINFO.BBS. Calls do not nest: a second Lock returns 0 without counting, and
// a single Unlock releases the lock.
int HudsonBase::Lock() {
  if (locked_) return 0;
  int code = info_file_.Lock(kHudsonLockOffset, 1);
  if (code == kErrLockViolation) return kBaseLocked;
  if (code != 0) return code;
  locked_ = true;
  // What another program changed before the lock was had.
  code = ReadInfo();
  // A failed read gives the lock back, so a nonzero result means that the lock is not held.
  if (code != 0) (void)Unlock();
  return code;
}

int HudsonBase::Unlock() {
  if (!locked_) return 0;
  // Cleared before the release is tried, so a failure is reported once and the destructor does not
  // try again.
  locked_ = false;
  return info_file_.Unlock(kHudsonLockOffset, 1) == 0 ? 0 : kBaseLocked;
}

int HudsonBase::ReadSizes(Sizes* s) {
  if (int code = index_file_.Size(&s->index); code != 0) return code;
  if (int code = to_index_file_.Size(&s->to_index); code != 0) return code;
  if (int code = header_file_.Size(&s->headers); code != 0) return code;
  return text_file_.Size(&s->text);
}

// Refuses to add to a base whose header or recipient file has fewer records than the index,
// because the new record would then land beyond a gap. Longer files pass here; WriteNewMessage
// cuts them to length.
int HudsonBase::CheckForWriting(const Sizes& s) {
  const std::uint64_t count = s.index / kHudsonIndexSize;
  if (s.headers / kHudsonHeaderSize < count) {
    // The offset noted is that of the first index record without a partner: with 10 index records
    // and 7 headers it is record 7, counted from 0.
    damage_.Note(index_file_, s.headers / kHudsonHeaderSize * kHudsonIndexSize,
                 "index records without their headers");
    return kBaseInconsistent;
  }
  if (s.to_index / kHudsonToIndexSize < count) {
    damage_.Note(index_file_, s.to_index / kHudsonToIndexSize * kHudsonIndexSize,
                 "index records without their recipients");
    return kBaseInconsistent;
  }
  return 0;
}

// Finds the number of the last undeleted record in file order, which is not necessarily the
// highest number in the index. It reads backwards in windows: of 600 records it takes 350 to 599
// first, then 100 to 349, then 0 to 99. An empty index, or one with deleted records only, gives 0
// and no error.
int HudsonBase::LastIndexNumber(std::uint16_t* number) {
  *number = 0;
  std::uint64_t size = 0;
  if (int code = index_file_.Size(&size); code != 0) return code;
  std::uint64_t end = size / kHudsonIndexSize;
  std::string bytes;
  while (end > 0) {
    const std::uint64_t from = end > kTailWindow ? end - kTailWindow : 0;
    const size_t n = static_cast<size_t>(end - from);
    if (int code = index_file_.ReadAt(from * kHudsonIndexSize, n * kHudsonIndexSize, &bytes);
        code != 0)
      return code;
    // Counts from the bytes that arrived rather than from n, so a short read is not decoded past
    // its end.
    for (size_t i = bytes.size() / kHudsonIndexSize; i-- > 0;) {
      const HudsonIndexRecord r = DecodeHudsonIndex(Bytes(bytes), i * kHudsonIndexSize);
      if (r.number != kHudsonDeletedNumber) {
        *number = r.number;
        return 0;
      }
    }
    end = from;
  }
  return 0;
}

int HudsonBase::LoadIndex() {
  index_.clear();
  std::uint64_t size = 0;
  if (int code = index_file_.Size(&size); code != 0) return code;
  std::string bytes;
  // The division drops an incomplete record at the end of the file.
  const size_t count = static_cast<size_t>(size / kHudsonIndexSize);
  if (int code = index_file_.ReadAt(0, count * kHudsonIndexSize, &bytes); code != 0) return code;
  index_.reserve(bytes.size() / kHudsonIndexSize);
  for (size_t at = 0; at + kHudsonIndexSize <= bytes.size(); at += kHudsonIndexSize)
    index_.push_back(DecodeHudsonIndex(Bytes(bytes), at));
  return 0;
}

std::uint32_t HudsonBase::HighestNumber() {
  if (!info_file_.is_open()) return 0;
  // Under the lock info_ was already read by Lock; without it, another program may have moved the
  // counters since.
  if (!locked_) (void)ReadInfo();
  std::uint16_t last = 0;
  (void)LastIndexNumber(&last);
  // The counter still covers numbers whose messages were deleted, while the index covers messages
  // the counter has missed. The larger of the two is therefore the answer.
  return std::max(info_.high, last);
}

std::int64_t HudsonBase::CurrentNumber() {
  return has_current_ ? index_[static_cast<size_t>(position_)].number : -1;
}

// Without a current message the result is the end of the index, whatever position_ holds.
std::uint32_t HudsonBase::Position() {
  return static_cast<std::uint32_t>(has_current_ ? position_
                                                 : static_cast<std::int64_t>(index_.size()));
}

// GoToNext accepts only numbers above last_found_, so one less than the wanted number is stored: 5
// is kept as 4 and the walk begins at the first qualifying message numbered 5 or higher. If the
// base is closed or the index cannot be read, the walk is over at once.
void HudsonBase::GoToFirst(std::uint32_t number) {
  if (!info_file_.is_open() || LoadIndex() != 0) index_.clear();
  last_found_ = static_cast<std::int32_t>(number) - 1;
  position_ = -1;
  has_current_ = false;
  GoToNext();
}

void HudsonBase::GoToNext() {
  // Starting from -1 this begins at record 0. For qualifying numbers 5, 9, 7, 12 the walk gives 5,
  // 9 and 12.
  for (size_t i = static_cast<size_t>(position_ + 1); i < index_.size(); ++i) {
    const HudsonIndexRecord& r = index_[i];
    // A record whose number is not above the last one found is passed over:
    // the board's messages come in rising numbers.
    if (!Qualifies(r) || r.number <= last_found_) continue;
    position_ = static_cast<std::int64_t>(i);
    last_found_ = r.number;
    has_current_ = true;
    return;
  }
  // Standing at the end of the index, further calls find nothing and leave the walk there.
  position_ = static_cast<std::int64_t>(index_.size());
  has_current_ = false;
}

// Works on the index already in memory and does not reload it. A position beyond the end is taken
// as the end.
void HudsonBase::GoToPosition(std::uint32_t position) {
  position_ = std::min<std::int64_t>(position, static_cast<std::int64_t>(index_.size()));
  if (position < index_.size() && Qualifies(index_[position])) {
    has_current_ = true;
    last_found_ = index_[position].number;
    return;
  }
  // The message there is gone: the walk goes on after the last one before it.
  has_current_ = false;
  last_found_ = 0;
  // Suppose the numbers are 5, 9, 12 and record 1 no longer qualifies. Then position_ stays 1,
  // last_found_ becomes 5, and the next GoToNext finds 12 in record 2. With no qualifying record
  // before the position, last_found_ stays 0.
  for (size_t i = static_cast<size_t>(position_); i-- > 0;) {
    if (!Qualifies(index_[i])) continue;
    last_found_ = index_[i].number;
    break;
  }
}

bool HudsonBase::ReadCurrentHeader() {
  // Everything of the previous message is dropped first, so after a failure the header is empty
  // and StartText, which tests header_valid_, yields no text.
  header_valid_ = false;
  header_ = HudsonHeader{};
  text_.Clear();
  if (!has_current_) return false;
  const std::uint64_t at = static_cast<std::uint64_t>(position_) * kHudsonHeaderSize;
  std::string bytes;
  if (header_file_.ReadAt(at, kHudsonHeaderSize, &bytes) != 0) return false;
  if (bytes.size() < kHudsonHeaderSize) {
    damage_.Note(index_file_, static_cast<std::uint64_t>(position_) * kHudsonIndexSize,
                 "index record without its header");
    return false;
  }
  HudsonHeader h = DecodeHudsonHeader(Bytes(bytes), 0);
  const HudsonIndexRecord& r = index_[static_cast<size_t>(position_)];
  // The place of the header follows from the record number alone. Comparing number and board
  // catches files that have fallen out of step before another message's header is shown.
  if (h.number != r.number || h.board != r.board) {
    damage_.Note(header_file_, at, "header is not the one its index record names");
    return false;
  }
  header_ = std::move(h);
  header_valid_ = true;
  return true;
}

DateRecord HudsonBase::DateWritten() {
  DateRecord d;
  // A date that cannot be parsed is replaced by the present local time, so the caller gets a
  // usable date either way.
  if (ParseHudsonDate(header_.date, header_.time, &d)) return d;
  return NowLocal(services_.env()).date;
}

FlagSet HudsonBase::Attributes() {
  return FlagsOfAttributeBytes(kHudsonAttributeBits, header_.message_attributes,
                               header_.network_attributes);
}

// Needs a successful ReadCurrentHeader before it; otherwise the text stays empty.
void HudsonBase::StartText() {
  text_.Clear();
  if (!header_valid_ || header_.block_count == 0) return;
  // Every block the header names, as far as the file holds them.
  const std::uint64_t start = std::uint64_t{header_.first_block} * kHudsonBlockSize;
  std::uint64_t length = std::uint64_t{header_.block_count} * kHudsonBlockSize;
  std::uint64_t size = 0;
  if (text_file_.Size(&size) != 0) return;
  if (start + length > size) {
    damage_.Note(header_file_, static_cast<std::uint64_t>(position_) * kHudsonHeaderSize,
                 "text blocks run past the end of MSGTXT.BBS");
    // With first block 10, a count of 4 and a file of 12 blocks, the length shrinks from 4 blocks
    // to 2. If the start lies at or past the end of the file, it becomes 0.
    length = size > start ? size - start : 0;
  }
  std::string blocks;
  if (text_file_.ReadAt(start, static_cast<size_t>(length), &blocks) != 0) return;
  text_.Append(HudsonTextOfBlocks(blocks));
}

// Has to come before the setters and the text lines of a message, because it wipes what they
// store. The present time is filled in for a message that gets no date of its own.
void HudsonBase::StartNewMessage() {
  new_ = HudsonHeader{};
  new_origin_ = new_destination_ = FidoAddress{};
  new_extra_ = 0;
  new_text_.clear();
  SetDateWritten(NowLocal(services_.env()).date);
}

void HudsonBase::SetDateWritten(const DateRecord& date) {
  new_.date = HudsonDateText(date);
  new_.time = HudsonTimeText(date);
}

// Changes new_ only. The bits for deleted, netmail and export set here do not survive, since
// WriteNewMessage clears them and puts in its own.
void HudsonBase::SetAttributes(FlagSet flags) {
  AttributeBytesOf(kHudsonAttributeBits, flags, &new_.message_attributes, &new_.network_attributes);
}

void HudsonBase::SetExtraAttributes(std::uint32_t bits) {
  // Bits outside kHudsonMsgOwnBits are dropped without notice.
  new_extra_ = static_cast<std::uint8_t>(bits & kHudsonMsgOwnBits);
}

// No place of their own: the kludges are lines of the text.
void HudsonBase::AppendKludge(std::string_view line) { AppendTextLine(&new_text_, line); }

void HudsonBase::LogFull(const BaseFile& file, std::string_view what) {
  services_.WriteLog(
      "Message base full : " + services_.env().ResolvePath(file.name()) + " : " + std::string(what),
      '!');
}

// Stores the gathered message and, on success, leaves its number in written_number_. The text is
// used up even when writing fails, so another try needs the text again; only the refusal of a
// closed base leaves it in place.
int HudsonBase::WriteNewMessage() {
  if (!info_file_.is_open()) return kErrInvalidHandle;
  export_written_.clear();
  std::string text = std::move(new_text_);
  new_text_.clear();
  EndWithReturn(&text);
  // Rounds up, so one character more than a full block takes a second block.
  const size_t blocks = (text.size() + kHudsonBlockText - 1) / kHudsonBlockText;
  // Depends on the text alone and is therefore settled before other programs are kept waiting by
  // the lock.
  if (blocks > kHudsonMaxBlocks) {
    services_.WriteLog(
        "Message too long for the base : " + services_.env().ResolvePath(directory_) + " : " +
            Decimal(static_cast<long long>(text.size())) + " characters, at most " +
            Decimal(kHudsonMaxBlocks * kHudsonBlockText) + " fit",
        '!');
    return kBaseTextTooLong;
  }
  if (int code = Lock(); code != 0) return code;
  // The steps under the lock sit in a lambda so that each early return still passes through the
  // Unlock after it.
  const int code = [&] {
    Sizes s;
    if (int c = ReadSizes(&s); c != 0) return c;
    if (int c = CheckForWriting(s); c != 0) return c;
    std::uint16_t last = 0;
    if (int c = LastIndexNumber(&last); c != 0) return c;
    // Taking the larger of counter and index keeps a stale counter from giving out the number of
    // the last message again.
    const std::uint16_t high = std::max(info_.high, last);
    // Tested before 1 is added: a high of 65533 still allows message 65534, after which the base
    // takes no more.
    if (high >= kHudsonLastNumber) {
      LogFull(info_file_, "message numbers end at 65534");
      return kBaseNumbersUsedUp;
    }
    // A part of a block a stopped writer left is not written over.
    const std::uint64_t first = (s.text + kHudsonBlockSize - 1) / kHudsonBlockSize;
    // The sum may reach the limit itself: 6 blocks from block 65530 end at block 65535 and fit,
    // while 7 are refused.
    if (first + blocks > kBlockLimit) {
      LogFull(text_file_, "no text block numbers left");
      return kBaseTextBlocksFull;
    }
    // This record number is the new message's place in index, header and recipient file alike.
    // CheckForWriting has ruled out shorter files, so after the cuts below both companions end
    // exactly where the new record goes.
    const std::uint64_t record = s.index / kHudsonIndexSize;
    // Records a stopped writer left beyond the index belong to no message.
    if (s.headers > record * kHudsonHeaderSize) {
      if (int c = header_file_.Truncate(record * kHudsonHeaderSize); c != 0) return c;
    }
    if (s.to_index > record * kHudsonToIndexSize) {
      if (int c = to_index_file_.Truncate(record * kHudsonToIndexSize); c != 0) return c;
    }

    // A copy is filled in, so new_ keeps what the setters stored.
    HudsonHeader h = new_;
    h.number = static_cast<std::uint16_t>(high + 1);
    h.board = board_;
    h.first_block = static_cast<std::uint16_t>(first);
    h.block_count = static_cast<std::uint16_t>(blocks);
    h.times_read = 0;
    // The header's zones are one byte: a zone beyond it is left to INTL.
    h.orig_zone = static_cast<std::uint8_t>(new_origin_.zone <= 0xff ? new_origin_.zone : 0);
    h.orig_net = new_origin_.net;
    h.orig_node = new_origin_.node;
    h.dest_zone =
        static_cast<std::uint8_t>(new_destination_.zone <= 0xff ? new_destination_.zone : 0);
    h.dest_net = new_destination_.net;
    h.dest_node = new_destination_.node;
    // An export bit counts only for its own kind of message: a netmail message with just the echo
    // export bit is not exported. Netmail carries the netmail bit in either case, and other kinds
    // get none of these bits.
    bool exported = false;
    std::uint8_t kind_bits = 0;
    if (kind_ == BaseMessageKind::kNetmail) {
      exported = (new_extra_ & kHudsonMsgNetExport) != 0;
      kind_bits = kHudsonMsgNetmail | (exported ? kHudsonMsgNetExport : 0);
    } else if (kind_ == BaseMessageKind::kEchomail) {
      exported = (new_extra_ & kHudsonMsgEchoExport) != 0;
      kind_bits = exported ? kHudsonMsgEchoExport : 0;
    }
    const std::uint8_t group = new_extra_ & ~(kHudsonMsgNetExport | kHudsonMsgEchoExport);
    // Clears the four bits in what SetAttributes stored before kind_bits and group are merged, so
    // flags copied from another message cannot carry its deleted or export state over.
    h.message_attributes = static_cast<std::uint8_t>(
        (h.message_attributes &
         ~(kHudsonMsgDeleted | kHudsonMsgNetExport | kHudsonMsgNetmail | kHudsonMsgEchoExport)) |
        kind_bits | group);

    // Text, header and recipient first; then the counters; the index record
    // last makes the message exist.
    if (int c = text_file_.WriteAt(first * kHudsonBlockSize, HudsonBlocksOf(text)); c != 0)
      return c;
    if (int c = header_file_.WriteAt(record * kHudsonHeaderSize, EncodeHudsonHeader(h)); c != 0)
      return c;
    if (int c =
            to_index_file_.WriteAt(record * kHudsonToIndexSize, EncodeHudsonToIndex(h.recipient));
        c != 0)
      return c;
    // Kept so that the counters can be put back if the index record cannot be written.
    const HudsonInfo counted = info_;
    info_.high = h.number;
    info_.active = Increment(info_.active);
    // Board 1 is counted in element 0.
    if (board_ >= 1) info_.boards[board_ - 1] = Increment(info_.boards[board_ - 1]);
    if (int c = WriteInfo(); c != 0) return c;
    std::string entry;
    // If the program stops before this record is written, the number is counted but has no
    // message. The next writer cuts off the leftover header and recipient and takes a higher
    // number.
    AppendHudsonIndex({h.number, board_}, &entry);
    if (int c = index_file_.WriteAt(record * kHudsonIndexSize, entry); c != 0) {
      // No message came of it: the counters as they were.
      (void)index_file_.Truncate(record * kHudsonIndexSize);
      info_ = counted;
      (void)WriteInfo();
      return c;
    }
    // Set only now that the index record is in place, so a failed write does not announce a
    // number.
    written_number_ = h.number;
    // Marked for export by the program that wrote it: listed for the tosser
    // (the message stands whatever becomes of the list).
    if (exported && record <= 0xffff) {
      const std::string_view list =
          kind_ == BaseMessageKind::kNetmail ? kNetmailList : kEchomailList;
      // The entry is the record's place in the index, not the message number. A failure here is
      // logged and does not change the result.
      if (int c = AddToExportList(list, static_cast<std::uint16_t>(record)); c != 0) {
        LogNotUpdated(services_, FileName(list), c);
      } else {
        export_written_ = std::string(list);
      }
    }
    return 0;
  }();
  // The lock is released on success and failure alike, and an error in writing outranks one in
  // unlocking. A failed release is returned even though the message has been stored.
  const int unlocked = Unlock();
  return code != 0 ? code : unlocked;
}

// Marks the message deleted in place; no record is removed, so the positions of the others do not
// shift. The index in memory stays unchanged too, and GoToNext can go on from here. Without a
// current message there is nothing to do and the result is 0.
int HudsonBase::DeleteCurrent() {
  if (!has_current_) return 0;
  const std::uint64_t record = static_cast<std::uint64_t>(position_);
  const HudsonIndexRecord held = index_[static_cast<size_t>(position_)];
  if (int code = Lock(); code != 0) return code;
  const int code = [&] {
    // The record as it is now: another program may have removed the
    // message meanwhile.
    std::string bytes;
    if (int c = index_file_.ReadAt(record * kHudsonIndexSize, kHudsonIndexSize, &bytes); c != 0)
      return c;
    // An index that has become shorter, or a record that now holds another number or board, means
    // the message is already gone. That counts as success, and nothing is touched.
    if (bytes.size() < kHudsonIndexSize) return 0;
    const HudsonIndexRecord now = DecodeHudsonIndex(Bytes(bytes), 0);
    if (now.number != held.number || now.board != held.board) return 0;
    if (int c = header_file_.ReadAt(record * kHudsonHeaderSize, kHudsonHeaderSize, &bytes); c != 0)
      return c;
    if (bytes.size() < kHudsonHeaderSize) {
      damage_.Note(index_file_, record * kHudsonIndexSize, "index record without its header");
      return kBaseInconsistent;
    }
    const HudsonHeader h = DecodeHudsonHeader(Bytes(bytes), 0);
    if (h.number != now.number || h.board != now.board) {
      damage_.Note(header_file_, record * kHudsonHeaderSize,
                   "header is not the one its index record names");
      return kBaseDamaged;
    }
    // The last check before the first write. Without it, writing the recipient could lengthen the
    // file, and a later failure would leave the message half deleted.
    std::uint64_t to_size = 0;
    if (int c = to_index_file_.Size(&to_size); c != 0) return c;
    if (to_size < (record + 1) * kHudsonToIndexSize) {
      damage_.Note(index_file_, record * kHudsonIndexSize, "index record without its recipient");
      return kBaseInconsistent;
    }
    // The header marked first: a reader that still finds the index record
    // sees a deleted message.
    const bool was_deleted = (h.message_attributes & kHudsonMsgDeleted) != 0;
    // Only the attribute byte is written back; the rest of the header stays as it is on disk.
    const char attributes = static_cast<char>(h.message_attributes | kHudsonMsgDeleted);
    if (int c = header_file_.WriteAt(record * kHudsonHeaderSize + kMessageAttributesField,
                                     std::string_view(&attributes, 1));
        c != 0)
      return c;
    if (int c = to_index_file_.WriteAt(record * kHudsonToIndexSize,
                                       EncodeHudsonToIndex(kHudsonDeletedName));
        c != 0)
      return c;
    // Only the first two bytes of the index record, its number, are replaced; what follows them is
    // kept.
    std::string number;
    PutU16Le(&number, kHudsonDeletedNumber);
    if (int c = index_file_.WriteAt(record * kHudsonIndexSize, number); c != 0) return c;
    // A header that already bore the mark is taken as no longer counted, so the counters are not
    // lowered twice for one message.
    if (!was_deleted) {
      info_.active = Decrement(info_.active);
      if (board_ >= 1) info_.boards[board_ - 1] = Decrement(info_.boards[board_ - 1]);
      if (int c = WriteInfo(); c != 0) return c;
    }
    // List entries are 16 bits wide, so a record above 65535 cannot be in a list. Both lists are
    // searched because the kind of the message is not looked at here.
    if (record <= 0xffff) {
      for (std::string_view list : {kNetmailList, kEchomailList})
        if (int c = RemoveFromExportList(list, static_cast<std::uint16_t>(record)); c != 0)
          LogNotUpdated(services_, FileName(list), c);
    }
    return 0;
  }();
  const int unlocked = Unlock();
  return code != 0 ? code : unlocked;
}

// Appends one two-byte entry and creates the list if needed. WriteNewMessage calls it with the
// lock held, which keeps two writers from choosing the same offset.
int HudsonBase::AddToExportList(std::string_view list, std::uint16_t record) {
  BaseFile f(services_);
  if (int code = f.Open(FileName(list), /*create=*/true); code != 0) return code;
  std::uint64_t size = 0;
  if (int code = f.Size(&size); code != 0) return code;
  // A file of 5 bytes holds two whole entries, so the new one goes to offset 4; with 6 bytes it
  // goes to offset 6.
  std::string entry;
  PutU16Le(&entry, record);
  // A byte a stopped writer left is written over.
  if (int code = f.WriteAt(size / 2 * 2, entry); code != 0) return code;
  // The result of closing is passed on, so an error that shows only then is not lost.
  return f.Close();
}

// Drops the entries equal to record and succeeds when there is no list or no such entry.
int HudsonBase::RemoveFromExportList(std::string_view list, std::uint16_t record) {
  const std::string name = FileName(list);
  if (!BaseFileExists(services_, name)) return 0;
  std::string bytes;
  {
    // The inner scope ends the life of this file object before the list is removed or replaced
    // below.
    BaseFile f(services_);
    // The list can vanish between the test above and this call, which is the same as having no
    // entry to remove.
    if (int code = f.Open(name, false); code != 0) return code == kErrFileNotFound ? 0 : code;
    std::uint64_t size = 0;
    if (int code = f.Size(&size); code != 0) return code;
    if (int code = f.ReadAt(0, static_cast<size_t>(size), &bytes); code != 0) return code;
  }
  std::string kept;
  bool found = false;
  // Repeated entries go together: 3, 7, 3 without 3 leaves 7. An odd byte at the end is not
  // carried over.
  for (size_t at = 0; at + 2 <= bytes.size(); at += 2) {
    if (LoadU16Le(Bytes(bytes), at) == record) {
      found = true;
      continue;
    }
    kept.append(bytes, at, 2);
  }
  // Without a match the file is left untouched rather than rewritten with the same content.
  if (!found) return 0;
  // A list that would become empty is deleted; AddToExportList creates it anew when it is next
  // needed.
  if (kept.empty()) return services_.env().Remove(name).code;
  // The shorter list takes the old one's place whole.
  return WriteWholeFile(services_, directory_, name, kept, /*replace=*/true);
}

}  // namespace pelmar
