/*
 * Collects subject words up to a length limit and sends each full subject off as a message of its
 * own. Add joins the words and calls SendOff when the next one does not fit; the caller takes the
 * rest from subject() after the last Add.
 */
#include "actions/attach_split.h"

#include <memory>

#include "config/keywords.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {

AttachSplit::AttachSplit(Command& statement, Message& message, size_t limit,
                         std::string_view creating, std::string_view written)
    : statement_(statement),
      message_(message),
      limit_(limit),
      creating_(creating),
      written_(written) {}

bool AttachSplit::Add(std::string_view entry) {
  // The 1 is the joining blank: at a limit of 70, a subject of 40 characters takes an entry of 29
  // but not one of 30.
  if (!subject_.empty() && subject_.size() + 1 + entry.size() > limit_) {
    if (!SendOff()) return false;
    subject_.clear();
  }
  if (!subject_.empty()) subject_ += ' ';
  subject_ += entry;
  return true;
}

bool AttachSplit::SendOff() {
  Program& program = statement_.program();
  Services& services = program.services();
  split_ = true;
  services.WriteLog(creating_, '|');
  std::unique_ptr<Message> part = Message::Derive(message_);
  part->continuation = nullptr;
  part->subject = subject_;
  part->SetFlag(Flag::kFile);
  part->SetFlag(Flag::kKillSent);
  part->MakeMsgid();
  if (!ExecuteChildren(statement_, *part)) return false;
  // A part killed by the body is no failure, so collecting goes on.
  if (part->kill) return true;
  Area* area = message_.area;
  if (area == nullptr) {
    services.ReportError(kOutOfMemory, KeywordOf(statement_.code()));
    return false;
  }
  if (!area->WriteNew(*part, CopyRole::kAdditional)) return false;
  services.WriteLog(written_ + part->Subject(), '/');
  return true;
}

}  // namespace pelmar
