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
bool Area::FirstMessage(std::uint32_t) { return false; }
bool Area::MoreMessages(std::uint32_t) { return false; }
bool Area::NextMessage(std::uint32_t) { return false; }
bool Area::OpenMessage(Message&) { return false; }
bool Area::KillMessage() { return false; }
bool Area::CloseMessage() { return false; }
bool Area::BeginWrite() { return false; }
bool Area::EndWriteNew(Message&) { return false; }
bool Area::EndWriteUpdate(Message&) { return false; }
bool Area::ReadHeader(Message&) { return false; }
bool Area::ReadLine(std::string*) { return false; }
bool Area::WriteHeader(Message&) { return false; }
bool Area::WriteLine(std::string_view) { return false; }

bool Area::ReadMessage(Message& message, bool with_text) {
  return ReadMessageFrom(*this, this, message, with_text);
}

bool Area::WriteMessage(Message& message) { return WriteMessageTo(*this, message); }
bool Area::WriteNew(Message& message) { return WriteNewMessage(*this, message); }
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
    word = WithTrailingSeparator(word);
    if (!services.files().CheckPath(word)) {
      services.ReportError(kPathMissing, keyword);
      return false;
    }
  }
  location_ = word;
  return true;
}

bool Area::ReadNameAndSystemList() {
  Program& p = program();
  ConfigInput& input = p.input();
  Services& services = p.services();
  const std::string keyword(KeywordOf(code()));
  if (!ReadName()) {
    services.ReportError(kAreaNameMissing, keyword);
    return false;
  }
  std::string list_name;
  if (input.ReadUpper(&list_name, 255)) {
    static const CodeSet kSystemLists{kCodeSystem};
    system_list_ = Find(list_name, &kSystemLists);
    if (system_list_ == nullptr) services.ShowError(kWarnNoSystemList, keyword + " " + list_name);
  } else if (p.compiling) {
    services.ShowError(kWarnNoSystemList, keyword + " " + GetName());
  }
  if (p.default_area == nullptr) p.default_area = this;
  return true;
}

Area* AsArea(Command* object) { return dynamic_cast<Area*>(object); }

Area* ReadAreaReference(Command& statement, const CodeSet& allowed) {
  Program& p = statement.program();
  std::string name;
  if (!p.input().ReadUpper(&name, 255)) {
    p.services().ReportError(kAreaNameMissing, KeywordOf(statement.code()));
    return nullptr;
  }
  Area* area = AsArea(statement.Find(name, &allowed));
  if (area == nullptr) p.services().ReportError(kAreaNotDefined, name);
  return area;
}

bool AreaParameter::BeginScan() {
  return Forward([](Area& a) { return a.BeginScan(); });
}
void AreaParameter::EndScan() {
  Forward([](Area& a) { a.EndScan(); });
}
bool AreaParameter::FirstMessage(std::uint32_t threshold) {
  return Forward([=](Area& a) { return a.FirstMessage(threshold); });
}
bool AreaParameter::MoreMessages(std::uint32_t threshold) {
  return Forward([=](Area& a) { return a.MoreMessages(threshold); });
}
bool AreaParameter::NextMessage(std::uint32_t threshold) {
  return Forward([=](Area& a) { return a.NextMessage(threshold); });
}
bool AreaParameter::OpenMessage(Message& message) {
  return Forward([&](Area& a) { return a.OpenMessage(message); });
}
bool AreaParameter::KillMessage() {
  return Forward([](Area& a) { return a.KillMessage(); });
}
bool AreaParameter::CloseMessage() {
  return Forward([](Area& a) { return a.CloseMessage(); });
}
bool AreaParameter::BeginWrite() {
  return Forward([](Area& a) { return a.BeginWrite(); });
}
bool AreaParameter::EndWriteNew(Message& message) {
  return Forward([&](Area& a) { return a.EndWriteNew(message); });
}
bool AreaParameter::EndWriteUpdate(Message& message) {
  return Forward([&](Area& a) { return a.EndWriteUpdate(message); });
}
bool AreaParameter::ReadHeader(Message& message) {
  return Forward([&](Area& a) { return a.ReadHeader(message); });
}
bool AreaParameter::ReadLine(std::string* line) {
  return Forward([=](Area& a) { return a.ReadLine(line); });
}
bool AreaParameter::WriteHeader(Message& message) {
  return Forward([&](Area& a) { return a.WriteHeader(message); });
}
bool AreaParameter::WriteLine(std::string_view line) {
  return Forward([=](Area& a) { return a.WriteLine(line); });
}
bool AreaParameter::ReadMessage(Message& message, bool with_text) {
  return Forward([&](Area& a) { return a.ReadMessage(message, with_text); });
}
bool AreaParameter::WriteMessage(Message& message) {
  return Forward([&](Area& a) { return a.WriteMessage(message); });
}
bool AreaParameter::WriteNew(Message& message) {
  return Forward([&](Area& a) { return a.WriteNew(message); });
}
bool AreaParameter::Rewrite(Message& message) {
  return Forward([&](Area& a) { return a.Rewrite(message); });
}
bool AreaParameter::Renumber() {
  return Forward([](Area& a) { return a.Renumber(); });
}
std::int32_t AreaParameter::GetCurrentNumber() {
  return Forward([](Area& a) { return a.GetCurrentNumber(); });
}
void AreaParameter::SetCurrentNumber(std::int32_t number) {
  Forward([=](Area& a) { a.SetCurrentNumber(number); });
}
void AreaParameter::IncrementCurrentNumber() {
  Forward([](Area& a) { a.IncrementCurrentNumber(); });
}
Command* AreaParameter::GetSystemList() {
  Area* a = target();
  Area::SetSystemList(a != nullptr ? a->GetSystemList() : nullptr);
  return Area::GetSystemList();
}
void AreaParameter::SetSystemList(Command* list) {
  Forward([=](Area& a) { a.SetSystemList(list); });
}

std::unique_ptr<Command> NewAreaParameter(Program& program, Command* previous,
                                          Parameter** parameter) {
  auto area = std::make_unique<AreaParameter>(program, kCodeArea, previous);
  if (!area->Build()) return nullptr;
  *parameter = area.get();
  return area;
}

}  // namespace pelmar
