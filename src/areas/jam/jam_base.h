// A JAM message base (base name + .jhr, .jdt, .jdx, .jlr) behind the
// message-base interface. Message n is index record n - base number of the
// .jdx; its header and subfields lie in the .jhr, its text in the .jdt.
//
// Writing and deleting hold the lock on the first byte of the .jhr (as the
// other JAM programs on Linux take it) and order their file updates so that
// a run killed at any moment never leaves an index record pointing at a
// missing or partial header: a new message's text, then its header, then its
// index record, then the base header's counters; a deletion marks the header
// first and clears the index record after. Dates are the writer's local
// wall-clock time, as JAM readers take them, with a TZUTC subfield saying
// which. A damaged base is never written to: the operation fails and the
// damage is logged with the file and the offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/base_file.h"
#include "areas/base_text.h"
#include "areas/jam/jam_format.h"
#include "areas/message_base.h"

namespace pelmar {

class Services;

class JamBase : public MessageBase {
 public:
  explicit JamBase(Services& services);
  ~JamBase() override;

  void SetBaseName(std::string_view name) override;
  int OpenBase() override;
  int CloseBase() override;
  int CreateBase() override;
  bool BaseExists() override;

  void SetDestination(const FidoAddress& address) override { new_destination_ = address; }
  void SetOrigin(const FidoAddress& address) override { new_origin_ = address; }
  void SetSenderName(std::string_view name) override { new_sender_ = name; }
  void SetRecipientName(std::string_view name) override { new_recipient_ = name; }
  void SetSubject(std::string_view subject) override { new_subject_ = subject; }
  void SetCost(std::uint16_t cost) override { new_header_.cost = cost; }
  void SetReplyTo(std::uint32_t number) override { new_header_.reply_to = number; }
  void SetNextReply(std::uint32_t number) override { new_header_.first_reply = number; }
  void SetDateWritten(const DateRecord& date) override { new_date_ = date; }
  void SetAttributes(FlagSet flags) override { new_flags_ = flags & kBaseAttributeFlags; }
  void SetExtraAttributes(std::uint32_t bits) override { new_extra_ = JamExtraBits(bits); }
  void AppendText(std::string_view text) override { new_text_.append(text); }
  void AppendKludge(std::string_view line) override;
  int WriteNewMessage() override;

  bool EndOfText() override { return text_.AtEnd(); }
  std::string ReadTextLine(size_t limit) override { return text_.NextLine(limit); }
  bool LastLineWrapped() override { return text_.wrapped(); }

  std::string SenderName() override { return sender_; }
  std::string RecipientName() override { return recipient_; }
  std::string Subject() override { return subject_; }
  std::uint16_t Cost() override { return static_cast<std::uint16_t>(header_.cost); }
  DateRecord DateWritten() override;
  std::uint32_t ReplyTo() override { return header_.reply_to; }
  std::uint32_t NextReply() override { return header_.first_reply; }
  std::int64_t CurrentNumber() override;
  FidoAddress Origin() override { return origin_; }
  FidoAddress Destination() override { return destination_; }
  FlagSet Attributes() override { return FlagsOfJamAttributes(header_.attribute); }
  std::uint32_t ExtraAttributes() override { return JamExtraBits(header_.attribute); }
  bool IsDeleted() override { return (header_.attribute & kJamDeleted) != 0; }

  std::uint32_t Position() override { return static_cast<std::uint32_t>(position_); }
  void GoToPosition(std::uint32_t position) override;
  bool ReadCurrentHeader() override;
  void StartText() override;
  void StartNewMessage() override;
  void GoToFirst(std::uint32_t number) override;
  void GoToNext() override;
  bool HasCurrent() override;
  std::uint32_t HighestNumber() override;
  void SetMessageKind(BaseMessageKind kind) override { new_kind_ = kind; }
  int DeleteCurrent() override;
  std::uint32_t WrittenNumber() override { return written_number_; }
  std::vector<std::string> FileNames() const override {
    return {FileName(".jhr"), FileName(".jdt"), FileName(".jdx")};
  }

  void SetWriterUtcOffset(std::int32_t minutes) override { writer_utc_minutes_ = minutes; }

  // The files of the base.
  std::string FileName(std::string_view extension) const;

 private:
  // The lock on the first byte of the .jhr, nested; the first reads the base
  // header again.
  int Lock();
  void Unlock();
  int ReadBaseHeader();
  int WriteBaseHeader();
  // The number of index records: the one last seen unless `fresh`.
  int IndexCount(std::uint32_t* count, bool fresh = false);
  // The size of a file, asked of the file system again only when `needed`
  // bytes are more than the size last seen.
  int FileSize(BaseFile& file, std::uint64_t* cached, std::uint64_t needed, std::uint64_t* size);
  // The index record of a message number, from the window around it.
  bool IndexRecord(std::int64_t number, JamIndexRecord* record);
  // Writes bytes at the end of a file (its size); the file is cut back when
  // the write fails.
  int Append(BaseFile& file, std::string_view bytes, std::uint64_t offset);
  // The header at an offset of the .jhr; false (damage logged) when there is none.
  bool HeaderAt(std::uint32_t offset, JamHeader* header, std::vector<JamSubfield>* subfields);
  // INTL, TOPT and FMPT of the netmail read, from its addresses.
  std::string AddressKludges() const;

  Services& services_;
  std::string base_name_;
  BaseFile jhr_;
  BaseFile jdt_;
  BaseFile jdx_;
  std::string base_header_bytes_;  // the 1024 bytes as read
  JamBaseHeader base_header_;
  int lock_count_ = 0;
  DamageLog damage_;

  // Moving through the base: the current message number, and a window of
  // index records.
  std::int64_t position_ = 0;
  std::uint32_t count_ = 0;
  bool count_known_ = false;
  std::uint64_t jhr_size_ = 0;
  std::uint64_t jdt_size_ = 0;
  std::int64_t window_first_ = 0;  // message number of the first record held
  std::string window_;

  // The message read.
  JamHeader header_;
  std::uint32_t header_offset_ = 0;
  std::vector<JamSubfield> subfields_;
  std::string sender_, recipient_, subject_;
  FidoAddress origin_, destination_;
  BaseText text_;

  // The message being made.
  JamHeader new_header_;
  FidoAddress new_origin_, new_destination_;
  std::string new_sender_, new_recipient_, new_subject_;
  DateRecord new_date_;
  FlagSet new_flags_ = 0;
  std::uint32_t new_extra_ = 0;
  std::uint32_t new_word_bits_ = 0;  // from FLAGS words with a JAM bit
  BaseMessageKind new_kind_ = BaseMessageKind::kNetmail;
  std::vector<JamSubfield> new_kludges_;
  std::string new_text_;
  std::uint32_t written_number_ = 0;
  std::int32_t writer_utc_minutes_ = 0;
};

}  // namespace pelmar
