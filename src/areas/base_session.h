// What a message-base area does with its base, whatever the format: opening
// it on first use (creating a base that does not exist yet) and closing it
// when the last user is done, the walk over the messages a scan sees (those
// numbered up to the highest when the scan began, deleted ones passed over),
// positions saved by nested scans and writes, the mapping of the message
// record onto the base's fields and back, and rewriting a message as a new
// one followed by the deletion of the old. Failures of the format are
// reported as error 377 with its code, the step and the area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/message_base.h"
#include "message/message_io.h"

namespace pelmar {

class Message;
class Services;

// How a session's changes meet the run's write barrier (the area connects
// it): written base files join the batch that is made durable together, and
// a deletion waits for that batch when a copy of the message may be in it.
class BaseDurability {
 public:
  virtual ~BaseDurability() = default;
  virtual void Written(const std::vector<std::string>& files, std::uint64_t bytes) = 0;
  // True when the deletion of message `number` was put off until the batch
  // is durable (DeleteBaseMessage then does it).
  virtual bool DeferDeletion(std::int64_t number) = 0;
};

class BaseSession : public MessageSource, public MessageSink {
 public:
  // `type` a format letter (message_base.h); `base_name` as the format takes it. Without
  // `durability` every change is done at once.
  BaseSession(Services& services, char type, std::string base_name, std::string area_name,
              BaseDurability* durability = nullptr);
  ~BaseSession() override;
  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;

  // Saves the current number, the base position and the scan's bound; false
  // only when memory fails.
  bool BeginScan();
  // Restores them; an open base goes back to the saved position.
  void EndScan();
  // Opens the base and makes its first message current; false when there
  // is none (the base is closed again).
  bool FirstMessage();
  bool NextMessage();
  bool KillMessage();

  // Reading the current message (the generic reader's primitives).
  bool OpenMessage(Message&) override { return open_ != nullptr; }
  bool ReadHeader(Message& message) override;
  // The next line as stored, at most 254 characters with its line end.
  bool ReadLine(std::string* line) override;
  bool CloseMessage() override { return true; }

  // Writing: BeginWrite, WriteHeader, WriteLine..., then EndWriteNew or
  // EndWriteUpdate (the current message rewritten: the new one written,
  // then the old one deleted).
  bool BeginWrite() override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;

  // The number of the current message (as an area hands it on; a base may
  // number beyond 2^31).
  std::int32_t current_number() const { return static_cast<std::int32_t>(current_number_); }
  // The number the message written last got in the base.
  std::uint32_t written_number() const { return written_number_; }
  void set_current_number(std::int32_t n) { current_number_ = n; }
  bool is_open() const { return open_ != nullptr; }
  int open_count() const { return open_count_; }

 private:
  struct Saved {
    std::int64_t current_number;
    std::uint32_t base_position;
    std::uint32_t highest_at_start;
  };

  bool Open();
  bool Close();
  bool Find();
  void Report(int code, std::string_view step);
  // Deletes the current message, or has the deletion put off.
  bool DeleteCurrent(std::int64_t number);
  void NoteWritten();
  // Hands the kludge collected from pieces to the base.
  void FlushKludge();

  Services& services_;
  char type_;
  std::string base_name_;
  std::string area_name_;
  BaseDurability* durability_;
  std::unique_ptr<MessageBase> base_;
  MessageBase* open_ = nullptr;  // base_ while it is open
  int open_count_ = 0;
  std::vector<Saved> positions_;
  std::int64_t current_number_ = 0;
  std::uint32_t written_number_ = 0;
  std::uint32_t base_position_ = 0;
  std::uint32_t highest_at_start_ = 0;

  // The format's own bits of the message read, for its rewrite.
  std::int64_t extra_number_ = -1;
  std::uint32_t extra_bits_ = 0;

  // Writing: echomail (its SEEN-BY lines are control lines), and a kludge
  // line that came in pieces.
  bool writing_echomail_ = false;
  std::string pending_kludge_;
  std::uint64_t written_bytes_ = 0;  // of the message being written
};

// Deletes message `number` of a base, if it is still there (the deferred
// deletion of a session): error 377 when that fails. False when reported.
bool DeleteBaseMessage(Services& services, char type, const std::string& base_name,
                       const std::string& area_name, std::int64_t number);

}  // namespace pelmar
