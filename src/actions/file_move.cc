/*
 * Moves the files named in a message's subject into a configured file area and can add a
 * description line for each. Build reads the list reference, the area name and an optional
 * description. For each subject word Execute checks the file, finds the area's entry, picks a free
 * name, moves the file and then appends the line. A word that fails a step is skipped and the next
 * one is tried.
 */
#include "actions/file_move.h"

#include <optional>

#include "actions/attach_names.h"
#include "actions/list_reference.h"
#include "actions/rest_of_line.h"
#include "base/text_match.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/expand.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kDescriptionColumn = 13;
// Made in lower case when there is none yet; an existing one is found in any case.
constexpr std::string_view kDefaultDescriptionFile = "files.bbs";

// A plain file: not read-only, hidden, system or a directory (a name of the
// mail is a name, never a pattern).
bool IsOrdinaryFile(Env& env, std::string_view file) {
  // A file that cannot be examined, such as a missing one, counts as not ordinary and is skipped
  // by Execute.
  FileInfo info;
  if (!env.Stat(file, &info).ok() || !info.regular) return false;
  return (info.attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory)) == 0;
}

class FileMove : public Command {
 public:
  using Command::Command;

  bool Build() {
    ConfigInput& input = program().input();
    if (!ReadListReference(*this, CodeSet{kCodeFileAreas}, true, &list_)) return false;
    input.NextLine();
    // The description is looked for only after an area name. Without a name Build still succeeds,
    // and Execute then does nothing.
    if (input.ReadRest(&area_name_)) {
      input.NextLine();
      std::string description;
      if (input.ReadRest(&description)) {
        description_ = description;
        input.NextLine();
      }
    }
    return true;
  }

  void DumpParameters(std::string* out) const override {
    list_.Dump(out);
    *out += " '" + area_name_ + "'";
    if (description_) *out += " '" + *description_ + "'";
  }

  bool Execute(Message& message) override {
    if (!message.HasFlag(Flag::kFile) || message.Subject().empty() || !list_ || area_name_.empty())
      return true;
    Program& p = program();
    Services& services = p.services();
    const std::string area = ExpandText(p, &message, area_name_);
    std::optional<std::string> description;
    if (description_) description = ExpandText(p, &message, *description_);
    for (const std::string& word : SubjectWords(message.Subject())) {
      if (!AttachFileAllowed(*this, message, word) || !IsOrdinaryFile(services.env(), word))
        continue;
      const DataItem* item = AreaItem(area);
      if (item == nullptr) {
        services.WriteLog("   Moving " + word + " -> " + area + " failed", '&');
        continue;
      }
      if (item->Text() == nullptr || item->Text()->empty()) {
        services.WriteLog("   Moving - Path not defined", '&');
        continue;
      }
      const std::string directory = WithTrailingSeparator(*item->Text());
      services.WriteLog("   Moving " + word, '&');
      std::string name(FileNamePart(word));
      // This may change name, so both the target and the description line below use the name the
      // file really gets.
      const bool free = FreeFileAreaName(services.files(), directory, &name);
      const std::string target = directory + name;
      if (!free) {
        services.WriteLog("   already exists : " + target, '&');
        continue;
      }
      services.WriteLog("   To " + target, '&');
      // A failed move ends the work on this word here, so the list gets no line for a file that
      // did not arrive.
      if (!services.files().MoveFile(word, target) || !description) continue;
      message.SetFlag(Flag::kReceived);
      const std::string* list_file = item->SecondText();
      // A list file given without a directory is placed in the area's directory; one with a
      // directory is used as written. With no list file, the default name in the area's directory
      // serves.
      std::string file = list_file == nullptr || list_file->empty()
                             ? directory + std::string(kDefaultDescriptionFile)
                         : DirectoryPart(*list_file).empty() ? directory + *list_file
                                                             : *list_file;
      const std::string line = DescriptionLine(name, *description);
      if (services.files().AppendLine(file, line)) services.WriteLog("   Descr.: " + line, '&');
    }
    return true;
  }

 private:
  // The first entry whose area name matches.
  const DataItem* AreaItem(const std::string& area) {
    // The order of the list decides when several entries match, and entries without a name are
    // passed over. Execute has already made sure that the list is there.
    for (DataItem* item = list_.list->First(); item != nullptr; item = item->next()) {
      const std::string* name = item->Name();
      if (name != nullptr && TextMatch(*name, area)) return item;
    }
    return nullptr;
  }

  ListReference list_;
  std::string area_name_;
  // Unset means that no description was configured, and then no description list is written.
  std::optional<std::string> description_;
};

}  // namespace

// If "A.ZIP" is taken, ".ZI1" to ".ZI9" are tried. Short extensions are filled up first: ".Z"
// becomes ".Z_1", and a name without an extension gets ".__1".
bool FreeFileAreaName(FileServices& files, const std::string& directory, std::string* name) {
  if (!files.FileExists(directory + *name, kAttrAll)) return true;
  std::string extension(ExtensionPart(*name));
  name->resize(name->size() - extension.size());
  if (extension.empty()) extension = ".";
  // The varied character is the last: after "__" or "_" for short extensions.
  if (extension.size() <= 3)
    extension.append(3 - extension.size(), '_').push_back('1');
  else
    extension.back() = '1';
  // The loop also stops at "9" without knowing whether that name is free, hence the final test
  // below.
  while (files.FileExists(directory + *name + extension, kAttrAll) && extension.back() != '9')
    ++extension.back();
  *name += extension;
  return !files.FileExists(directory + *name, kAttrAll);
}

std::string DescriptionLine(std::string_view name, std::string_view description) {
  std::string line(name);
  // "A.ZIP" is padded from 5 to 13 characters, and a name of 12 gets one blank. A name of 20 grows
  // to 21, so name and description never run together.
  line.resize(std::max(line.size() + 1, kDescriptionColumn), ' ');
  line += description;
  return line;
}

std::unique_ptr<Command> NewFileMove(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<FileMove>(program, code, previous);
}

}  // namespace pelmar
