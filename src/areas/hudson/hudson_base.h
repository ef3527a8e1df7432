// A Hudson message base behind the message-base interface: one board (1 to
// 200) of a directory holding MSGINFO.BBS (counters), MSGIDX.BBS (number and
// board of every message), MSGTOIDX.BBS (recipients), MSGHDR.BBS (headers)
// and MSGTXT.BBS (256-byte text blocks). Record r of the index, the
// recipients and the headers belong together; the index is what readers go
// by, and a record number 65535 marks a deleted message.
//
// Writing and deleting hold the lock the mail editors and tossers of this
// platform take on the byte at offset 407 of MSGINFO.BBS, and order their
// updates so that a run killed at any moment never leaves an index record
// without its header: a new message's text blocks, header and recipient go
// first, then the counters, and the index record that makes the message
// exist last; a deletion marks the header deleted first. What a killed run
// leaves (header and recipient records beyond the index, a part of a text
// block) is cleared by the next write. A base whose files do not fit
// together (an index longer than the headers, a header that is not the one
// its index record names) is not written to: the operation fails and the
// damage is logged with the file and the offset.
//
// Limits of the format, refused with a log line instead of losing anything:
// message numbers end at 65534, a message holds at most 64 text blocks
// (16320 characters), block numbers end at 65535.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/base_file.h"
#include "areas/base_text.h"
#include "areas/hudson/hudson_format.h"
#include "areas/message_base.h"

namespace pelmar {

class Services;

// The most text blocks a message gets: what the readers of this format hold.
inline constexpr size_t kHudsonMaxBlocks = 64;

class HudsonBase : public MessageBase {
 public:
  explicit HudsonBase(Services& services);
  ~HudsonBase() override;

  // Three digits of the board, then the directory.
  void SetBaseName(std::string_view name) override;
  int OpenBase() override;
  int CloseBase() override;
  int CreateBase() override;
  bool BaseExists() override;

  void SetDestination(const FidoAddress& address) override { new_destination_ = address; }
  void SetOrigin(const FidoAddress& address) override { new_origin_ = address; }
  void SetSenderName(std::string_view name) override { new_.sender = name; }
  void SetRecipientName(std::string_view name) override { new_.recipient = name; }
  void SetSubject(std::string_view subject) override { new_.subject = subject; }
  void SetCost(std::uint16_t cost) override { new_.cost = cost; }
  void SetReplyTo(std::uint32_t number) override { new_.reply_to = Link(number); }
  void SetNextReply(std::uint32_t number) override { new_.next_reply = Link(number); }
  void SetDateWritten(const DateRecord& date) override;
  void SetAttributes(FlagSet flags) override;
  void SetExtraAttributes(std::uint32_t bits) override;
  void AppendText(std::string_view text) override { new_text_.append(text); }
  void AppendKludge(std::string_view line) override;
  int WriteNewMessage() override;

  bool EndOfText() override { return text_.AtEnd(); }
  std::string ReadTextLine(size_t limit) override { return text_.NextLine(limit); }
  bool LastLineWrapped() override { return text_.wrapped(); }

  std::string SenderName() override { return header_.sender; }
  std::string RecipientName() override { return header_.recipient; }
  std::string Subject() override { return header_.subject; }
  std::uint16_t Cost() override { return header_.cost; }
  DateRecord DateWritten() override;
  std::uint32_t ReplyTo() override { return header_.reply_to; }
  std::uint32_t NextReply() override { return header_.next_reply; }
  std::int64_t CurrentNumber() override;
  // Points are not in a Hudson header: FMPT and TOPT in the text carry them.
  FidoAddress Origin() override {
    return {header_.orig_zone, header_.orig_net, header_.orig_node, 0};
  }
  FidoAddress Destination() override {
    return {header_.dest_zone, header_.dest_net, header_.dest_node, 0};
  }
  FlagSet Attributes() override;
  std::uint32_t ExtraAttributes() override {
    return header_.message_attributes & kHudsonMsgOwnBits;
  }
  bool IsDeleted() override { return (header_.message_attributes & kHudsonMsgDeleted) != 0; }

  // Positions are record numbers of the index.
  std::uint32_t Position() override;
  void GoToPosition(std::uint32_t position) override;
  bool ReadCurrentHeader() override;
  void StartText() override;
  void StartNewMessage() override;
  void GoToFirst(std::uint32_t number) override;
  void GoToNext() override;
  bool HasCurrent() override { return has_current_; }
  std::uint32_t HighestNumber() override;
  void SetMessageKind(BaseMessageKind kind) override { kind_ = kind; }
  int DeleteCurrent() override;
  std::uint32_t WrittenNumber() override { return written_number_; }
  std::vector<std::string> FileNames() const override;

  // A file of the base's directory.
  std::string FileName(std::string_view name) const { return directory_ + std::string(name); }
  int board() const { return board_; }

 private:
  struct Sizes {
    std::uint64_t index = 0, to_index = 0, headers = 0, text = 0;
  };

  // A reply link: 16 bits, 0 for a number that does not fit.
  static std::uint16_t Link(std::uint32_t number) {
    return number <= 0xffff ? static_cast<std::uint16_t>(number) : 0;
  }
  int Lock();
  int Unlock();
  // MSGINFO.BBS into info_ (1 when its record is not whole).
  int ReadInfo();
  int WriteInfo();
  int ReadSizes(Sizes* sizes);
  // The index and header records must be there for every index record
  // before anything is written (kBaseInconsistent, logged, otherwise).
  int CheckForWriting(const Sizes& sizes);
  // The highest number of the index's last live record (0 for none).
  int LastIndexNumber(std::uint16_t* number);
  int LoadIndex();
  bool Qualifies(const HudsonIndexRecord& r) const {
    return r.board == board_ && r.number != kHudsonDeletedNumber && r.number != 0;
  }
  // The export list (NETMAIL.BBS, ECHOMAIL.BBS): a header record number
  // added, or one taken out (the file goes when nothing is left).
  int AddToExportList(std::string_view list, std::uint16_t record);
  int RemoveFromExportList(std::string_view list, std::uint16_t record);
  void LogFull(const BaseFile& file, std::string_view what);

  Services& services_;
  std::uint8_t board_ = 0;
  std::string directory_;  // with its trailing separator
  BaseFile info_file_;
  BaseFile index_file_;
  BaseFile to_index_file_;
  BaseFile header_file_;
  BaseFile text_file_;
  bool locked_ = false;
  HudsonInfo info_;
  DamageLog damage_;

  // The index as read by the last walk from a first message, and where the
  // walk stands in it.
  std::vector<HudsonIndexRecord> index_;
  std::int64_t position_ = -1;  // record number; -1 before the first
  bool has_current_ = false;
  std::int32_t last_found_ = 0;  // number of the last message found

  // The message read.
  HudsonHeader header_;
  bool header_valid_ = false;
  BaseText text_;

  // The message being made.
  HudsonHeader new_;
  FidoAddress new_origin_, new_destination_;
  std::uint8_t new_extra_ = 0;
  std::string new_text_;
  BaseMessageKind kind_ = BaseMessageKind::kNetmail;
  std::uint32_t written_number_ = 0;
  std::string export_written_;  // the export list the last write added to
};

}  // namespace pelmar
