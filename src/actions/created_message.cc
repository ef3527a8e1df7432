/*
 * Supplies the steps shared by statements that create messages: finding the target area, setting
 * the header, and running the body before the write. The order within the header work matters,
 * because the system's own address is chosen from the recipient's: `to` has to be final before
 * SendFromOwnAddress runs. RunBodyAndWrite comes after that, so the body works on a message with a
 * complete header.
 */
#include "actions/created_message.h"

#include "config/keywords.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "message/message.h"
#include "services/services.h"

namespace pelmar {

Progress::Progress(Program& program, std::string_view word)
    : console_(program.services().console()) {
  console_.ShowProgress(word);
}

// Being a destructor, this clears the word on every return path of an Execute.
Progress::~Progress() { console_.EraseProgress(); }

bool TargetArea::Read(Command& statement) {
  return ReadAreaReference(statement, AreaCodes(), &ref_);
}

Area* TargetArea::Get(Command& statement) const {
  Area* area = ref_.get();
  if (area == nullptr)
    statement.program().services().ReportError(
        kOutOfMemory, std::string(KeywordOf(statement.code())) + " " + ref_.name());
  return area;
}

bool AreaListStatement::Build() {
  if (!target_.Read(*this) || !ReadList()) return false;
  program().input().NextLine();
  return true;
}

void AreaListStatement::DumpParameters(std::string* out) const {
  target_.Dump(out);
  ListStatement::DumpParameters(out);
}

std::string RecipientName(const DataItem& item) {
  const std::string* name = item.Name();
  // An empty name counts as none.
  return name != nullptr && !name->empty() ? *name : "Sysop";
}

Area* AreaOfMessage(Command& statement, const Message& message) {
  if (message.area == nullptr)
    statement.program().services().ReportError(kOutOfMemory, KeywordOf(statement.code()));
  return message.area;
}

Made RunBodyAndWrite(Command& statement, Message& made, Area* area, CopyRole role) {
  if (!ExecuteChildren(statement, made)) return Made::kBodyFailed;
  // The kill is tested before the area, so a killed message gives kKilled even when there is no
  // area to write to.
  if (made.kill) return Made::kKilled;
  if (area == nullptr || !area->WriteNew(made, role)) return Made::kWriteFailed;
  return Made::kWritten;
}

void SendFromOwnAddress(Message& message) {
  message.ChooseOwnAddress();
  message.from = message.own_address;
  message.intl_origin = message.own_address;
}

void CompleteIntl(Message& message) {
  // Zone 0 marks an address as missing.
  if (message.intl_destination.zone == 0) message.intl_destination = message.to;
  if (message.intl_origin.zone == 0) message.intl_origin = message.from;
  // The flag is only ever set here: zones 2 and 1 set it, while equal zones leave it as it was.
  if (message.from.zone != message.to.zone) message.SetFlag(Flag::kIntl);
}

void DropFileActions(Message& message) {
  for (Flag f : {Flag::kFile, Flag::kRequest, Flag::kUpdate, Flag::kTfs, Flag::kKfs})
    message.ClearFlag(f);
}

// The steps read the old sender before they overwrite it. FROM2D is copied to TO2D and then
// cleared, and `to`, the INTL destination and the recipient's name are taken over before the
// sender fields change. Moving SendFromOwnAddress up would address the reply to this system.
void MakeReplyToSender(Message& message) {
  if (message.HasFlag(Flag::kFrom2d)) {
    message.SetFlag(Flag::kTo2d);
  } else {
    message.ClearFlag(Flag::kTo2d);
  }
  message.ClearFlag(Flag::kFrom2d);
  message.to = message.from;
  message.route_to = message.to;
  message.intl_destination = message.intl_origin;
  message.to_name = message.FromName();
  message.from_name = std::string(kProgramIdentification);
  message.pid_line = std::string(kOwnPidLine);
  for (Flag f : {Flag::kPrivate, Flag::kLocal, Flag::kIntl}) message.SetFlag(f);
  message.ClearFlag(Flag::kInTransit);
  message.SetDateNow();
  SendFromOwnAddress(message);
  CompleteIntl(message);
}

void ApplyCreatedDefaults(Message& message, Area* target, const FidoAddress& address) {
  const std::uint16_t main_zone = message.context().main_address.zone;
  CopyDefinedFields(address, &message.to);
  // The zone is filled in before `to` is copied to the INTL destination and the route, so all
  // three agree.
  if (message.to.zone == 0) message.to.zone = main_zone;
  message.intl_destination = message.to;
  message.route_to = message.to;
  message.area = target;
  SendFromOwnAddress(message);
  if (message.from.zone == 0) message.from.zone = main_zone;
  // Repeated because SendFromOwnAddress copied the address before a zone of 0 was replaced.
  message.intl_origin = message.from;
  // An assignment, so flags derived from the message in hand, such as file actions, do not
  // survive.
  message.flags = Bit(Flag::kPrivate) | Bit(Flag::kLocal) | Bit(Flag::kIntl);
  // The dates of the header are dates, not the zones some tossers keep there.
  message.header_zone_points.reset();
  message.pid_line = std::string(kOwnPidLine);
  message.SetDateNow();
  // Made only now that the sender address is final.
  message.MakeMsgid();
  message.continuation = nullptr;
}

void InheritOrCreatedSubject(Message& message) {
  if (message.Subject().empty())
    message.subject = "Mail created by " + std::string(kProgramIdentification);
}

}  // namespace pelmar
