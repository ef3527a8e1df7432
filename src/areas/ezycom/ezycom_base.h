// An Ezycom message base behind the message-base interface: one area (1 to
// 1024) of a base directory B. The area's header file AREA<g>/MsgH<nnn>.BBS
// (g = (area - 1) div 100 + 1) holds one 186-byte record per message, the
// message number being the record number; its text file MsgT<nnn>.BBS the
// texts. B holds the files all areas share: MsgFast.Bbs (recipient CRCs for
// the BBS's mail check), MsgExprt.Bbs (a byte per area: mail to export) and
// MsgCount.Bbs (a 16-bit count per area).
//
// Writing and deleting hold the lock the BBS takes on the area's two bytes of
// MsgCount.Bbs. A new message's text is appended first, then its header
// record, which makes it exist, then its MsgFast record, the export mark and
// the count; a run killed in between leaves text no header names (lost
// space) or a message the mail check does not list, and a part of a header
// record that the next write overwrites. A deletion marks the header.
//
// Ezycom 1.10 and later name the area files MH<nnnnn>.BBS and MT<nnnnn>.BBS:
// a base holding such files is refused (logged), so that no base of the old
// layout is made beside one the BBS reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/base_file.h"
#include "areas/base_text.h"
#include "areas/ezycom/ezycom_format.h"
#include "areas/message_base.h"

namespace pelmar {

class Services;

class EzycomBase : public MessageBase {
 public:
  explicit EzycomBase(Services& services);
  ~EzycomBase() override;

  // Four digits of the area, then the base directory.
  void SetBaseName(std::string_view name) override;
  int OpenBase() override;
  int CloseBase() override;
  int CreateBase() override;
  bool BaseExists() override;

  void SetDestination(const FidoAddress& address) override { new_.destination = address; }
  void SetOrigin(const FidoAddress& address) override { new_.origin = address; }
  void SetSenderName(std::string_view name) override { new_.sender = name; }
  void SetRecipientName(std::string_view name) override { new_.recipient = name; }
  void SetSubject(std::string_view subject) override { new_.subject = subject; }
  void SetCost(std::uint16_t cost) override { new_.cost = cost; }
  void SetReplyTo(std::uint32_t number) override { new_.reply_to = Link(number); }
  void SetNextReply(std::uint32_t number) override { new_.see_also = Link(number); }
  void SetDateWritten(const DateRecord& date) override { new_date_ = date; }
  void SetAttributes(FlagSet flags) override;
  void SetExtraAttributes(std::uint32_t bits) override { SetEzycomOwnBits(bits, &new_); }
  void AppendText(std::string_view text) override { new_text_.append(text); }
  void AppendKludge(std::string_view line) override { AppendTextLine(&new_text_, line); }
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
  std::uint32_t NextReply() override { return header_.see_also; }
  std::int64_t CurrentNumber() override { return found_ ? current_ : -1; }
  FidoAddress Origin() override { return header_.origin; }
  FidoAddress Destination() override { return header_.destination; }
  FlagSet Attributes() override;
  std::uint32_t ExtraAttributes() override { return EzycomOwnBits(header_); }
  bool IsDeleted() override { return (header_.message_attributes & kEzycomMsgDeleted) != 0; }

  // Positions are message numbers.
  std::uint32_t Position() override { return static_cast<std::uint32_t>(current_); }
  void GoToPosition(std::uint32_t position) override { GoToFirst(position); }
  bool ReadCurrentHeader() override;
  void StartText() override;
  void StartNewMessage() override;
  void GoToFirst(std::uint32_t number) override;
  void GoToNext() override;
  bool HasCurrent() override { return found_; }
  std::uint32_t HighestNumber() override;
  void SetMessageKind(BaseMessageKind kind) override { kind_ = kind; }
  int DeleteCurrent() override;
  std::uint32_t WrittenNumber() override { return written_number_; }
  std::vector<std::string> FileNames() const override;

  // The files of the area and of the base.
  const std::string& header_name() const { return header_name_; }
  const std::string& text_name() const { return text_name_; }
  std::string SharedName(std::string_view name) const { return directory_ + std::string(name); }
  int area() const { return area_; }

 private:
  static std::uint16_t Link(std::uint32_t number) {
    return number <= 0xffff ? static_cast<std::uint16_t>(number) : 0;
  }
  // kBaseNewerLayout (logged) when an area directory of the base holds
  // files of the later layout.
  int CheckLayout();
  // The area's count record of MsgCount.Bbs, locked in `count`.
  int Lock(BaseFile* count);
  int Unlock(BaseFile* count);
  int RecordCount(std::uint32_t* count);
  // The MsgFast record, the export mark and the count of a message written
  // (failures logged: the message stands).
  void AddToSharedFiles(const EzycomHeader& h, std::uint16_t number, BaseFile* count);

  Services& services_;
  int area_ = 0;
  std::string directory_;  // B, with its trailing separator
  std::string group_;      // B + "AREA<g>/"
  std::string header_name_;
  std::string text_name_;
  BaseFile header_file_;
  BaseFile text_file_;
  DamageLog damage_;
  bool layout_logged_ = false;

  std::int64_t current_ = 0;  // the current message number
  bool found_ = false;
  std::uint32_t count_ = 0;  // header records last seen

  // The message read.
  EzycomHeader header_;
  bool header_valid_ = false;
  BaseText text_;

  // The message being made.
  EzycomHeader new_;
  DateRecord new_date_;
  std::string new_text_;
  BaseMessageKind kind_ = BaseMessageKind::kNetmail;
  std::uint32_t written_number_ = 0;
  bool export_written_ = false;
};

}  // namespace pelmar
