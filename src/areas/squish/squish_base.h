// A Squish message base (base name + .sqd, .sqi, .sql) behind the
// message-base interface. The .sqd holds the base header and the frames: the
// message frames in one doubly linked chain, the free frames in another; the
// .sqi holds one record per message (frame offset, number, hash) in number
// order, and that index is what readers go by; the message chain runs in the
// same order, so a message's neighbours in the chain are its neighbours in
// the index.
//
// Writing and deleting hold the lock on the first byte of the .sqd (as the
// other Squish programs on Linux take it) and order their updates so that a
// run killed at any moment leaves no index record pointing at a frame that
// is not a complete message and no frame chain that loops: a new frame is
// written whole before it is linked, linked before the base header counts
// it, and counted before its index record appears; a deleted message leaves
// the index first, then the message chain, and joins the free chain last; a
// free frame taken for a message leaves the free chain before it is written.
// A frame a killed run left unlinked is only lost space, and a link it left
// half-changed is mended by the next change next to it: the chains are
// followed by their next links (the index gives a message's neighbours, the
// walk of the free chain a free frame's), never by a back link, and a last
// free frame the header names one off is found again at the end of the walk.
// No link of the free chain leads into a frame that is in use, wherever a run
// stops. A damaged base is not written to: the operation fails and the damage
// is logged with the file and the offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/base_file.h"
#include "areas/base_text.h"
#include "areas/message_base.h"
#include "areas/squish/squish_format.h"

namespace pelmar {

class Services;

class SquishBase : public MessageBase {
 public:
  explicit SquishBase(Services& services);
  ~SquishBase() override;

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
  void SetCost(std::uint16_t) override {}
  void SetReplyTo(std::uint32_t number) override { new_.reply_to = number; }
  void SetNextReply(std::uint32_t number) override { new_.replies[0] = number; }
  void SetDateWritten(const DateRecord& date) override { new_date_ = date; }
  void SetAttributes(FlagSet flags) override;
  void SetExtraAttributes(std::uint32_t bits) override;
  void AppendText(std::string_view text) override { new_text_.append(text); }
  void AppendKludge(std::string_view line) override;
  int WriteNewMessage() override;

  bool EndOfText() override { return text_.AtEnd(); }
  std::string ReadTextLine(size_t limit) override { return text_.NextLine(limit); }
  bool LastLineWrapped() override { return text_.wrapped(); }

  std::string SenderName() override { return xmsg_.sender; }
  std::string RecipientName() override { return xmsg_.recipient; }
  std::string Subject() override { return xmsg_.subject; }
  std::uint16_t Cost() override { return 0; }
  DateRecord DateWritten() override;
  std::uint32_t ReplyTo() override { return xmsg_.reply_to; }
  std::uint32_t NextReply() override { return xmsg_.replies[0]; }
  std::int64_t CurrentNumber() override;
  FidoAddress Origin() override { return xmsg_.origin; }
  FidoAddress Destination() override { return xmsg_.destination; }
  FlagSet Attributes() override;
  std::uint32_t ExtraAttributes() override { return xmsg_.attributes & ~kSquishAttributeWord; }
  bool IsDeleted() override { return false; }

  std::uint32_t Position() override;
  void GoToPosition(std::uint32_t position) override;
  bool ReadCurrentHeader() override;
  void StartText() override;
  void StartNewMessage() override;
  void GoToFirst(std::uint32_t number) override;
  void GoToNext() override { ++position_; }
  bool HasCurrent() override { return CurrentNumber() >= 0; }
  std::uint32_t HighestNumber() override;
  void SetMessageKind(BaseMessageKind) override {}
  int DeleteCurrent() override;
  std::uint32_t WrittenNumber() override { return written_number_; }
  std::vector<std::string> FileNames() const override {
    return {FileName(".sqd"), FileName(".sqi")};
  }

  // The files of the base.
  std::string FileName(std::string_view extension) const;

 private:
  struct FreeFrame {
    std::uint32_t offset;
    std::uint32_t length;
  };

  int Lock();
  void Unlock();
  int ReadBaseHeader();
  int WriteBaseHeader();
  // The index from the file (index_damaged_ set, and logged, when its
  // numbers do not ascend). A last record equal to the one before it is the
  // trace of a deletion that was stopped, and is dropped. The index held is
  // kept while the base header and the size of the .sqi are as they were
  // when it was read (every writer changes the header), so a write does not
  // read the whole index again; a walk from the first message reads it anew.
  int LoadIndex();
  // After a change of our own: the index held is the one on disk.
  void IndexIsCurrent();
  // Checks the base header against the file before anything is written.
  int CheckForWriting();
  // The frame header at an offset; false when none is there (bad offset or
  // identifier; logged when `log`).
  bool FrameAt(std::uint32_t offset, SquishFrame* frame, bool log);
  int WriteFrameLink(std::uint32_t frame, size_t field, std::uint32_t value);
  // The free frames along the free chain in its order, at most 500; a chain
  // that loops or leads to something else is logged and not used. A walk
  // to the end of the chain sets the header's last free frame to that end.
  void LoadFreeTable();
  // The last frame of the free chain (0 when it is empty); false when the
  // chain there cannot be trusted.
  bool FreeChainEnd(std::uint32_t* end);
  int TakeFreeFrame(std::uint32_t needed, std::uint32_t* offset, std::uint32_t* length);
  int DeleteAt(size_t index_position);
  // The size of the .sqd, asked of the file system again only when `needed`
  // bytes are more than the size last seen.
  int DataSize(std::uint64_t needed, std::uint64_t* size);
  // The first message numbered at least `number` in the index as it is known.
  void Seek(std::uint32_t number);
  int Purge();

  Services& services_;
  std::string base_name_;
  BaseFile sqd_;
  BaseFile sqi_;
  std::string header_bytes_;  // as read, header length bytes
  SquishBaseHeader header_;
  bool locked_ = false;
  DamageLog damage_;

  std::vector<SquishIndexRecord> index_;
  bool index_damaged_ = false;
  bool index_valid_ = false;
  std::string index_header_;  // the base header when index_ was read
  std::uint64_t index_size_ = 0;
  size_t position_ = 0;  // 1-based in the index; 0 before the first

  std::vector<FreeFrame> free_table_;
  bool free_loaded_ = false;
  bool free_whole_ = false;  // the table holds the whole chain

  // The message read.
  std::uint32_t frame_offset_ = 0;
  SquishFrame frame_;
  std::string frame_bytes_;  // as read with the header
  std::uint64_t sqd_size_ = 0;
  SquishXmsg xmsg_;
  BaseText text_;

  // The message being made.
  SquishXmsg new_;
  DateRecord new_date_;
  std::string new_control_;  // ^A kludges one after the other
  std::string new_text_;
  std::uint32_t written_number_ = 0;
};

}  // namespace pelmar
