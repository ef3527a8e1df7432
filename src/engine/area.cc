/*
 * Gives the area operations neutral defaults (false, empty or nothing done) and reads the words
 * area statements have in common. Whole-message reading and writing hand the area itself, as
 * source or sink, to the generic functions of message_io. ReadLocation and ReadNameAndSystemList
 * consume the same input, so the order of the calls is the order of the words. For statements that
 * name an area, ReadAreaReference stores the command found, and AreaRef::get follows its bindings
 * anew at each call.
 */
#include "engine/area.h"

#include <string>

#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/program.h"
#include "message/message.h"
#include "message/message_io.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {

Area::Area(Program& program, std::uint16_t code, Command* previous)
    : Command(program, code, previous) {}

bool Area::BeginScan() { return false; }
void Area::EndScan() {}
bool Area::FirstMessage(const ScanWindow&) { return false; }
bool Area::MoreMessages(const ScanWindow&) { return false; }
bool Area::NextMessage(const ScanWindow&) { return false; }
bool Area::OpenMessage(Message&) { return false; }
bool Area::KillMessage() { return false; }
bool Area::CloseMessage() { return false; }
bool Area::BeginWrite() { return false; }
bool Area::EndWriteNew(Message&, CopyRole) { return false; }
bool Area::EndWriteUpdate(Message&) { return false; }
bool Area::ReadHeader(Message&) { return false; }
bool Area::ReadLine(std::string*) { return false; }
bool Area::WriteHeader(Message&) { return false; }
bool Area::WriteLine(std::string_view) { return false; }

bool Area::ReadMessage(Message& message, bool with_text) {
  return ReadMessageFrom(*this, this, message, with_text);
}

bool Area::WriteMessage(Message& message) { return WriteMessageTo(*this, message); }
bool Area::WriteNew(Message& message, CopyRole role) {
  return WriteNewMessage(*this, message, role);
}
bool Area::Rewrite(Message& message) { return RewriteMessage(*this, message); }
bool Area::Renumber() { return false; }
std::int32_t Area::GetCurrentNumber() { return current_number_; }
void Area::SetCurrentNumber(std::int32_t number) { current_number_ = number; }
void Area::IncrementCurrentNumber() { ++current_number_; }
Command* Area::GetSystemList() { return system_list_; }
void Area::SetSystemList(Command* list) { system_list_ = list; }
bool Area::FindNextFree() { return false; }
std::string Area::DirectoryPath() { return {}; }
std::string Area::MessageExtension(const Message&) { return {}; }
std::vector<MessageSummary> Area::Summarize(std::string_view, std::string_view) const { return {}; }

// Sets location_ only once every check has passed, so a failed read leaves the old value in place.
bool Area::ReadLocation(bool directory) {
  Program& p = program();
  Services& services = p.services();
  const std::string keyword(KeywordOf(code()));
  std::string word;
  if (!p.input().ReadText(&word, 255)) {
    services.ReportError(kPathMissing, keyword);
    return false;
  }
  if (directory) {
    // The separator goes on before the check, so the path checked is exactly the one stored.
    word = WithTrailingSeparator(word);
    if (!services.files().CheckPath(word)) {
      services.ReportError(kPathMissing, keyword);
      return false;
    }
  }
  location_ = word;
  return true;
}

// Only a missing name makes this fail; a missing or unknown SYSTEM list gives at most a warning,
// and the area is still built.
bool Area::ReadNameAndSystemList(const std::function<bool(const std::string&)>& is_option,
                                 std::string* option) {
  Program& p = program();
  ConfigInput& input = p.input();
  Services& services = p.services();
  const std::string keyword(KeywordOf(code()));
  if (option != nullptr) option->clear();
  if (!ReadName()) {
    services.ReportError(kAreaNameMissing, keyword);
    return false;
  }
  std::string list_name;
  static const CodeSet kSystemLists{kCodeSystem};
  bool named = input.ReadUpper(&list_name, 255);
  // Find is asked before is_option, so a SYSTEM list that bears the same name as an option word
  // wins, and *option then stays empty.
  if (named && option != nullptr && is_option && Find(list_name, &kSystemLists) == nullptr &&
      is_option(list_name)) {
    *option = list_name;
    // Sends control to the branch for "no list written", so an option word still brings the
    // missing-list warning while compiling.
    named = false;
  }
  if (named) {
    system_list_ = Find(list_name, &kSystemLists);
    if (system_list_ == nullptr) services.ShowError(kWarnNoSystemList, keyword + " " + list_name);
  } else if (p.configuration.compiling) {
    services.ShowError(kWarnNoSystemList, keyword + " " + GetName());
  }
  // Reached only after the name was read, so an area refused for a missing name does not become
  // the default.
  if (p.default_area == nullptr) p.default_area = this;
  return true;
}

Area* AsArea(Command* object) { return object != nullptr ? object->AsArea() : nullptr; }

Area* AreaRef::get() const {
  // A chain of parameters bound to parameters ends at an area or nothing;
  // its length is bounded by the nesting of calls, the bound keeps a loop of
  // bindings (never made by CALL) from hanging.
  Command* c = named_;
  // With parameter A bound to parameter B and B to an area, hop 0 looks at A, hop 1 at B, and hop
  // 2 returns the area. An unbound parameter makes c null and ends the walk.
  for (int hops = 0; c != nullptr && hops < 256; ++hops) {
    if (Area* area = c->AsArea()) return area;
    // Only an AREA parameter may lead further; any other command that is no area ends the search.
    if (c->code() != kCodeArea) return nullptr;
    c = c->bound();
  }
  return nullptr;
}

// Returns a reference, so the empty answer needs a static string that outlives the call.
const std::string& AreaRef::name() const {
  static const std::string kNone;
  return named_ != nullptr ? named_->GetName() : kNone;
}

bool ReadAreaReference(Command& statement, const CodeSet& allowed, AreaRef* area) {
  Program& p = statement.program();
  std::string name;
  if (!p.input().ReadUpper(&name, 255)) {
    p.services().ReportError(kAreaNameMissing, KeywordOf(statement.code()));
    return false;
  }
  Command* named = statement.Find(name, &allowed);
  // A name found among `allowed` is not enough: it must be a real area or an AREA parameter, since
  // AreaRef::get can resolve nothing else. On failure *area keeps its old value.
  if (named == nullptr || (named->AsArea() == nullptr && named->code() != kCodeArea)) {
    p.services().ReportError(kAreaNotDefined, name);
    return false;
  }
  *area = AreaRef(named);
  return true;
}

// The caller owns the returned object; *parameter is a second, non-owning view of it, valid only
// while that object lives and left unset when Build fails.
std::unique_ptr<Command> NewAreaParameter(Program& program, Command* previous,
                                          Parameter** parameter) {
  auto area = std::make_unique<AreaParameter>(program, kCodeArea, previous);
  if (!area->Build()) return nullptr;
  *parameter = area.get();
  return area;
}

}  // namespace pelmar
