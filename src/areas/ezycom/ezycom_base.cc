/*
 * Reads and writes one area of an Ezycom message base, whose header file holds fixed-size records
 * that point by start and length into a text file. SetBaseName settles the paths and OpenBase the
 * two files; GoToFirst and GoToNext then move current_, ReadCurrentHeader loads that record, and
 * the date, attributes and text are taken from it. A new message gathers in new_, new_date_ and
 * new_text_ after StartNewMessage, until WriteNewMessage appends it and updates the files all
 * areas share. Writing and deleting both hold a lock on the area's two bytes of the count file.
 */
#include "areas/ezycom/ezycom_base.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/coding.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr std::string_view kFastName = "MsgFast.Bbs";
constexpr std::string_view kExportName = "MsgExprt.Bbs";
constexpr std::string_view kCountName = "MsgCount.Bbs";
constexpr std::uint64_t kOffsetLimit = 0xffffffffu;  // text starts are 32 bits

// MH<5 digits>.BBS or MT<5 digits>.BBS: an area file of Ezycom 1.10 and later.
bool IsNewerLayoutName(std::string_view name) {
  // Length alone can't tell the layouts apart: "MsgH001.BBS" also has 11 characters and falls out
  // at its second letter, while "mh00012.bbs" passes.
  const std::string n = AsciiToUpper(name);
  if (n.size() != 11 || n[0] != 'M' || (n[1] != 'H' && n[1] != 'T')) return false;
  for (size_t i = 2; i < 7; ++i)
    if (!IsAsciiDigit(n[i])) return false;
  return n.substr(7) == ".BBS";
}

// Pads to at least three digits: 7 gives "007", 1234 stays "1234". The test before the subtraction
// keeps the unsigned difference from wrapping for longer numbers.
std::string AreaDigits(int area) {
  std::string digits = Decimal(area);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

}  // namespace

EzycomBase::EzycomBase(Services& services)
    : services_(services), header_file_(services), text_file_(services), damage_(services) {}

EzycomBase::~EzycomBase() { (void)CloseBase(); }

// Splits a name into up to four leading digits, the area, and the directory after them. Areas lie
// in groups of a hundred: "101/ezy/" gives area 101, and (101 - 1) / 100 + 1 = 2 puts its files in
// /ezy/AREA2/, while area 100 is still in AREA1. Without digits the area is 0, which
// WriteNewMessage and DeleteCurrent turn away.
void EzycomBase::SetBaseName(std::string_view name) {
  int area = 0;
  size_t i = 0;
  for (; i < 4 && i < name.size() && IsAsciiDigit(name[i]); ++i) area = area * 10 + (name[i] - '0');
  area_ = area;
  directory_ = WithTrailingSeparator(name.substr(i));
  group_ = directory_ + "AREA" + Decimal(area_ >= 1 ? (area_ - 1) / 100 + 1 : 0) + "/";
  header_name_ = group_ + "MsgH" + AreaDigits(area_) + ".BBS";
  text_name_ = group_ + "MsgT" + AreaDigits(area_) + ".BBS";
}

std::vector<std::string> EzycomBase::FileNames() const {
  std::vector<std::string> names = {header_name_, text_name_, SharedName(kFastName),
                                    SharedName(kCountName)};
  // Named only when the last write set a mark there.
  if (export_written_) names.push_back(SharedName(kExportName));
  return names;
}

bool EzycomBase::BaseExists() { return BaseFileExists(services_, header_name_); }

// One file with a newer name in any AREA directory rules out the whole base, not just the area it
// belongs to. Directories that can't be listed count as holding none.
int EzycomBase::CheckLayout() {
  Env& env = services_.env();
  std::vector<std::string> areas;
  if (!env.ListNames(directory_, "AREA*", &areas).ok()) return 0;
  for (const std::string& area : areas) {
    std::vector<std::string> names;
    if (!env.ListNames(directory_ + area, "M*.BBS", &names).ok()) continue;
    for (const std::string& name : names) {
      if (!IsNewerLayoutName(name)) continue;
      // Opening and creating both come through here, so the log line is written once per object;
      // the error code is returned each time.
      if (!layout_logged_) {
        services_.WriteLog(
            "Message base of a newer layout : " + env.ResolvePath(directory_ + area + "/" + name) +
                " : Ezycom 1.10 and later name their files so; only bases of "
                "MsgH and MsgT files are read and written",
            '!');
        layout_logged_ = true;
      }
      return kBaseNewerLayout;
    }
  }
  return 0;
}

int EzycomBase::CreateBase() {
  if (int code = CheckLayout(); code != 0) return code;
  // The area directories are the BBS's: an area it has no directory for is
  // not made here.
  FileInfo info;
  if (!services_.env().Stat(group_, &info).ok() || !info.is_directory()) return kErrPathNotFound;
  // The shared files are seen to before the area's own, so a failure here returns while the header
  // file is still untouched. The export file has one byte per area and the count file two, hence
  // the zero-filled starting contents.
  if (int code = CreateBaseFiles(services_, directory_, {kFastName}, kExportName,
                                 std::string(kEzycomExportSize, '\0'), false);
      code != 0)
    return code;
  if (int code = CreateBaseFiles(services_, directory_, {}, kCountName,
                                 std::string(kEzycomCountSize, '\0'), false);
      code != 0)
    return code;
  // The header file makes the area exist and comes last.
  return CreateBaseFiles(services_, group_, {FileNamePart(text_name_)}, FileNamePart(header_name_),
                         "", false);
}

int EzycomBase::OpenBase() {
  // A base already open keeps its position; the reset below belongs to a fresh opening.
  if (header_file_.is_open()) return 0;
  if (int code = CheckLayout(); code != 0) return code;
  int code = header_file_.Open(header_name_, false);
  if (code == 0) code = text_file_.Open(text_name_, false);
  // Both files are open or neither: a text file that fails to open closes the header file again.
  if (code != 0) (void)CloseBase();
  current_ = 0;
  found_ = false;
  header_valid_ = false;
  return code;
}

// The text file is closed even if closing the header file failed; the header file's error is the
// one reported first.
int EzycomBase::CloseBase() {
  const int h = header_file_.Close();
  const int t = text_file_.Close();
  return h != 0 ? h : t;
}

int EzycomBase::RecordCount(std::uint32_t* count) {
  std::uint64_t size = 0;
  if (int code = header_file_.Size(&size); code != 0) return code;
  // The division drops an incomplete record at the end, so a file of two and a half records counts
  // as 2 and the next message is written over the half.
  count_ =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(size / kEzycomHeaderSize, 0xffffffffu));
  *count = count_;
  return 0;
}

// Numbers are record positions counted from 1, and deleting only marks a record, so the highest
// number equals the record count.
std::uint32_t EzycomBase::HighestNumber() {
  std::uint32_t count = 0;
  return header_file_.is_open() && RecordCount(&count) == 0 ? count : 0;
}

void EzycomBase::GoToFirst(std::uint32_t number) {
  // Stands one before the wanted message and lets GoToNext step onto it: for number 5, current_
  // becomes 4 and then 5. Number 0 starts at the first message, as 1 does.
  current_ = number > 0 ? std::int64_t{number} - 1 : 0;
  std::uint32_t count = 0;
  if (!header_file_.is_open() || RecordCount(&count) != 0) count_ = 0;
  GoToNext();
}

void EzycomBase::GoToNext() {
  std::uint32_t count = count_;
  // Messages another program added since the count was taken.
  if (current_ >= count && header_file_.is_open()) (void)RecordCount(&count);
  // At the end current_ stays on the last message, so a later call can still go on to one added
  // meanwhile.
  found_ = current_ < count;
  if (found_) ++current_;
}

bool EzycomBase::ReadCurrentHeader() {
  // Everything from the previous message is dropped first, so a failed read can't leave its header
  // or text to be taken for this one's.
  header_valid_ = false;
  header_ = EzycomHeader{};
  text_.Clear();
  if (!found_ || current_ < 1) return false;
  std::string bytes;
  if (header_file_.ReadAt(static_cast<std::uint64_t>(current_ - 1) * kEzycomHeaderSize,
                          kEzycomHeaderSize, &bytes) != 0 ||
      bytes.size() < kEzycomHeaderSize)
    return false;
  header_ = DecodeEzycomHeader(Bytes(bytes), 0);
  header_valid_ = true;
  return true;
}

DateRecord EzycomBase::DateWritten() {
  // A stored time that isn't a valid DOS time is replaced by the present local time.
  if (IsValidDosTime(header_.written)) return UnpackSerial(header_.written);
  return NowLocal(services_.env()).date;
}

FlagSet EzycomBase::Attributes() {
  return FlagsOfAttributeBytes(kEzycomAttributeBits, header_.message_attributes,
                               header_.network_attributes);
}

// Damage is noted and as much text as possible still read. With a text file of 1000 bytes, a start
// of 900 and a length of 200 gives the last 100 bytes; a start of 1001 gives no text.
void EzycomBase::StartText() {
  text_.Clear();
  if (!header_valid_) return;
  const std::uint64_t at = static_cast<std::uint64_t>(current_ - 1) * kEzycomHeaderSize;
  std::uint64_t size = 0;
  if (text_file_.Size(&size) != 0) return;
  // Held in 64 bits so that start plus length below can't wrap around.
  std::uint64_t length = header_.text_length;
  if (header_.text_start > size) {
    damage_.Note(header_file_, at, "text starts outside the text file");
    return;
  }
  if (header_.text_start + length > size) {
    damage_.Note(header_file_, at, "text runs past the end of the text file");
    length = size - header_.text_start;
  }
  std::string bytes;
  if (text_file_.ReadAt(header_.text_start, static_cast<size_t>(length), &bytes) != 0) return;
  // The stored length includes the closing zero byte WriteNewMessage adds, which is not part of
  // the text.
  text_.Append(UpToNul(bytes));
}

void EzycomBase::StartNewMessage() {
  new_ = EzycomHeader{};
  new_date_ = NowLocal(services_.env()).date;
  new_text_.clear();
}

void EzycomBase::SetAttributes(FlagSet flags) {
  // The format's own bits are taken out before the conversion fills both attribute bytes, and put
  // back after it, so they outlast a change of flags.
  const std::uint32_t own = EzycomOwnBits(new_);
  AttributeBytesOf(kEzycomAttributeBits, flags, &new_.message_attributes, &new_.network_attributes);
  SetEzycomOwnBits(own, &new_);
}

// Locks the area's two bytes in the count file, bytes 4 and 5 for area 3, so writers of different
// areas don't hold each other up. The area must be at least 1, or the offset wraps. On success the
// file stays open for the caller, who must end with Unlock; on failure it is closed here.
int EzycomBase::Lock(BaseFile* count) {
  if (int code = count->Open(SharedName(kCountName), /*create=*/true); code != 0) return code;
  const int code = count->Lock(static_cast<std::uint64_t>(area_ - 1) * 2, 2);
  if (code == 0) return 0;
  (void)count->Close();
  return code == kErrLockViolation ? kBaseLocked : code;
}

// Closes the file even when the unlock fails.
int EzycomBase::Unlock(BaseFile* count) {
  const int unlocked = count->Unlock(static_cast<std::uint64_t>(area_ - 1) * 2, 2);
  const int closed = count->Close();
  if (unlocked != 0) return kBaseLocked;
  return closed;
}

int EzycomBase::WriteNewMessage() {
  if (!header_file_.is_open() || area_ < 1) return kErrInvalidHandle;
  export_written_ = false;
  // The text is used up whether or not the write succeeds; another attempt has to supply it again.
  std::string text = std::move(new_text_);
  new_text_.clear();
  EndWithReturn(&text);
  // Checked before the lock is taken and before the zero byte is added, so a text of exactly the
  // limit still fits.
  if (text.size() > kEzycomMaxText) {
    services_.WriteLog(
        "Message too long for the base : " + services_.env().ResolvePath(text_name_) + " : " +
            Decimal(static_cast<long long>(text.size())) + " characters, at most " +
            Decimal(kEzycomMaxText) + " fit",
        '!');
    return kBaseTextTooLong;
  }
  // A byte 0 ends the text for the BBS.
  text.push_back('\0');
  BaseFile count(services_);
  if (int code = Lock(&count); code != 0) return code;
  // The steps under the lock sit in a lambda so that each early return still reaches Unlock below.
  const int code = [&] {
    std::uint32_t records = 0;
    if (int c = RecordCount(&records); c != 0) return c;
    // With 65534 records the new message gets number 65535, the last that fits the 16-bit number
    // in the shared files.
    if (records >= 0xffff) {
      services_.WriteLog("Message base full : " + services_.env().ResolvePath(header_name_) +
                             " : message numbers end at 65535",
                         '!');
      return kBaseNumbersUsedUp;
    }
    std::uint64_t start = 0;
    if (int c = text_file_.Size(&start); c != 0) return c;
    if (start + text.size() > kOffsetLimit) {
      services_.WriteLog("Message base full : " + services_.env().ResolvePath(text_name_) +
                             " : texts end at 4 GiB",
                         '!');
      return kBaseTextBlocksFull;
    }
    EzycomHeader h = new_;
    h.text_start = static_cast<std::uint32_t>(start);
    h.text_length = static_cast<std::uint32_t>(text.size());
    h.written = PackSerial(new_date_);
    h.received = h.written;
    // A new message is never stored as already deleted, whatever flags it was given.
    h.message_attributes &= static_cast<std::uint8_t>(~kEzycomMsgDeleted);
    // The text first; the header record, written over a part of one a
    // stopped writer left, makes the message exist.
    if (int c = text_file_.WriteAt(start, text); c != 0) {
      (void)text_file_.Truncate(start);
      return c;
    }
    // If this fails, the file is cut back to the old record count, so no half-written record is
    // left to build on.
    if (int c =
            header_file_.WriteAt(std::uint64_t{records} * kEzycomHeaderSize, EncodeEzycomHeader(h));
        c != 0) {
      (void)header_file_.Truncate(std::uint64_t{records} * kEzycomHeaderSize);
      return c;
    }
    // Keeps the cached count in step, so a walk in progress can reach the new message.
    count_ = records + 1;
    written_number_ = records + 1;
    // The message stands whatever becomes of the shared files.
    AddToSharedFiles(h, static_cast<std::uint16_t>(records + 1), &count);
    return 0;
  }();
  const int unlocked = Unlock(&count);
  return code != 0 ? code : unlocked;
}

// Runs while the caller holds the area's lock, with the count file open. Failures are logged, not
// returned, and one file's failure doesn't stop the others.
void EzycomBase::AddToSharedFiles(const EzycomHeader& h, std::uint16_t number, BaseFile* count) {
  const auto area = static_cast<std::uint16_t>(area_);
  // The BBS's mail check lists what is yet to be received.
  if ((h.message_attributes & kEzycomMsgReceived) == 0) {
    BaseFile fast(services_);
    std::uint64_t size = 0;
    int c = fast.Open(SharedName(kFastName), /*create=*/true);
    if (c == 0) c = fast.Size(&size);
    // Rounding the size down to whole records writes over an incomplete one at the end, which
    // would otherwise shift every later record.
    if (c == 0)
      c = fast.WriteAt(size / kEzycomFastSize * kEzycomFastSize,
                       EncodeEzycomFast(EzycomCrc(h.recipient), area, number));
    if (c == 0) c = fast.Close();
    if (c != 0) LogNotUpdated(services_, SharedName(kFastName), c);
  }
  // Echomail is judged by its own export bit, every other kind by the netmail one.
  const bool exported = kind_ == BaseMessageKind::kEchomail
                            ? (h.message_attributes & kEzycomMsgEchoExport) != 0
                            : (h.message_attributes & kEzycomMsgNetExport) != 0;
  if (exported) {
    BaseFile marks(services_);
    int c = marks.Open(SharedName(kExportName), /*create=*/true);
    if (c == 0) c = marks.WriteAt(static_cast<std::uint64_t>(area_ - 1), "\x01");
    if (c == 0) c = marks.Close();
    if (c != 0) LogNotUpdated(services_, SharedName(kExportName), c);
    export_written_ = c == 0;
  }
  const std::uint64_t at = static_cast<std::uint64_t>(area_ - 1) * 2;
  std::string bytes;
  int c = count->ReadAt(at, 2, &bytes);
  if (c == 0) {
    // A count file too short to hold this area's entry counts as 0.
    std::uint16_t n = bytes.size() == 2 ? LoadU16Le(Bytes(bytes), 0) : 0;
    // Stops at 65535 instead of wrapping to 0.
    if (n < 0xffff) ++n;
    bytes.clear();
    PutU16Le(&bytes, n);
    c = count->WriteAt(at, bytes);
  }
  if (c != 0) LogNotUpdated(services_, SharedName(kCountName), c);
}

// Only marks the record as deleted; header and text stay in place, so other messages keep their
// numbers. Having no current message counts as success.
int EzycomBase::DeleteCurrent() {
  if (!found_ || current_ < 1 || area_ < 1) return 0;
  const std::uint64_t at = static_cast<std::uint64_t>(current_ - 1) * kEzycomHeaderSize;
  BaseFile count(services_);
  if (int code = Lock(&count); code != 0) return code;
  const int code = [&] {
    // The attributes are read again under the lock, since another program may have changed them
    // after header_ was loaded.
    std::string bytes;
    if (int c = header_file_.ReadAt(at, kEzycomHeaderSize, &bytes); c != 0) return c;
    if (bytes.size() < kEzycomHeaderSize) return 0;  // not there (any more)
    const std::uint8_t attributes = Bytes(bytes)[kEzycomMessageAttributesField];
    if ((attributes & kEzycomMsgDeleted) != 0) return 0;
    const char marked = static_cast<char>(attributes | kEzycomMsgDeleted);
    // Writes back the single attribute byte, leaving the rest of the record as it is on disk.
    return header_file_.WriteAt(at + kEzycomMessageAttributesField, std::string_view(&marked, 1));
  }();
  const int unlocked = Unlock(&count);
  return code != 0 ? code : unlocked;
}

}  // namespace pelmar
