#include "actions/file_actions.h"

#include <string>
#include <vector>

#include "actions/file_names.h"
#include "actions/rest_of_line.h"
#include "config/statement_codes.h"
#include "platform/env.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "platform/wildcard.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The errorlevels the file statements leave.
constexpr int kAllDone = 0;
constexpr int kOperationFailed = 1;
constexpr int kNoSourceFile = 2;
constexpr int kWrongWordCount = 3;

// Directory searches: any file but a directory (the sources), and plain
// files only, neither hidden nor system (what KILLFILE deletes).
constexpr std::uint8_t kAnyFile = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
constexpr std::uint8_t kPlainFile = kAttrArchive;

void TouchNamed(Command& statement, const MarkedText& name) {
  if (!NameAllowed(statement, name)) return;
  Services& services = statement.program().services();
  services.files().TouchFile(name.text());
  services.WriteLog("Touching " + name.text(), '@');
}

class Touch : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;
  bool Execute(Message& message) override {
    TouchNamed(*this, ExpandMarked(program(), &message, text()));
    return true;
  }
};

class TouchOnce : public OnceAtEnd {
 public:
  using OnceAtEnd::OnceAtEnd;

 protected:
  void DoOnce(const MarkedText& name) override { TouchNamed(*this, name); }
};

// The word without trailing separators (a root keeps its own).
MarkedText TrimTrailingSeparators(const MarkedText& word) {
  return word.Sub(0, WithoutTrailingSeparators(std::string_view(word.text())).size());
}

// The parts of a path: up to and including the last separator, and the rest.
MarkedText DirectoryOf(const MarkedText& path) {
  return path.Sub(0, DirectoryPart(path.text()).size());
}
MarkedText FileNameOf(const MarkedText& path) {
  return path.Sub(DirectoryPart(path.text()).size());
}

// What the three transfer statements differ in: the log line before each
// file (none for APPENDFILE) and the file operation.
struct TransferKind {
  std::string_view log_head;  // "" for no log line
  std::string_view arrow;
  bool (FileServices::*operation)(std::string_view source, std::string_view destination);
};

constexpr TransferKind kCopyFile = {"Copying file : ", " -> ", &FileServices::CopyFile};
constexpr TransferKind kMoveFile = {"Moving file : ", " => ", &FileServices::MoveFile};
constexpr TransferKind kAppendFile = {"", "", &FileServices::AppendFile};

// COPYFILE, MOVEFILE, APPENDFILE: the files the source matches, each to the
// destination directory under the name the destination's pattern gives it.
class FileTransfer : public RestOfLineStatement {
 public:
  FileTransfer(Program& program, std::uint16_t code, Command* previous)
      : RestOfLineStatement(program, code, previous),
        kind_(code == kCodeCopyFile   ? kCopyFile
              : code == kCodeMoveFile ? kMoveFile
                                      : kAppendFile) {}

  bool Execute(Message& message) override {
    Program& p = program();
    Services& services = p.services();
    MarkedText parameters = ExpandMarked(p, &message, text());
    services.WriteLog("Filing parameters : " + parameters.text(), '@');
    p.errorlevel = kWrongWordCount;
    std::vector<MarkedText> words = SplitWords(parameters);
    if (words.size() < 2) {
      services.WriteLog("Parameter Missing in Filefunction : " + parameters.text(), '!');
      return true;
    }
    if (words.size() > 2) {
      services.WriteLog("Too much parameters Filefunction : " + parameters.text(), 'C');
      return true;
    }
    // A directory the mail named as the source stays a name: its files are
    // not taken for it. As the destination it gets the files' own names.
    MarkedText source = TrimTrailingSeparators(words[0]);
    source = AllFilesOfDirectory(
        source, source.HasMessageText() ? TextOrigin::kMessage : TextOrigin::kConfiguration);
    MarkedText destination =
        AllFilesOfDirectory(TrimTrailingSeparators(words[1]), TextOrigin::kConfiguration);
    if (!NameAllowed(*this, source)) {
      p.errorlevel = kOperationFailed;
      return true;
    }
    std::vector<DirEntry> found;
    if (!FindFiles(services.env(), source, kAnyFile, &found).ok()) {
      p.errorlevel = kNoSourceFile;
      services.WriteLog("No File found : " + source.text(), 'C');
      return true;
    }
    p.errorlevel = kAllDone;
    std::string source_directory = DirectoryOf(source).text();
    MarkedText destination_name = FileNameOf(destination);
    // A destination without wildcards is the one file to write; a pattern
    // renames each source file.
    bool renames = HasWildcards(destination_name);
    std::string name_pattern(NamePart(destination_name.text()));
    std::string extension_pattern(ExtensionPart(destination_name.text()));
    TextOrigin name_origin =
        destination_name.HasMessageText() ? TextOrigin::kMessage : TextOrigin::kConfiguration;
    for (const DirEntry& file : found) {
      std::string name = renames ? ApplyRenamePattern(file.name, name_pattern, extension_pattern)
                                 : destination_name.text();
      MarkedText target = DirectoryOf(destination);
      target.Append(name.substr(0, kFileNameLength), name_origin);
      if (!NameAllowed(*this, target) ||
          !TransferFile(Cut(source_directory + file.name), Cut(target.text())))
        p.errorlevel = kOperationFailed;
    }
    return true;
  }

  // Logs and does the kind's operation; its result is the operation's.
  bool TransferFile(const std::string& source, const std::string& destination) {
    Services& services = program().services();
    if (!kind_.log_head.empty()) {
      services.WriteLog(
          std::string(kind_.log_head) + source + std::string(kind_.arrow) + destination, 'C');
    }
    return (services.files().*kind_.operation)(source, destination);
  }

 private:
  static std::string Cut(std::string path) { return path.substr(0, kFileNameLength); }

  // A name of an existing directory (without wildcards) stands for all its
  // files: "*.*" is appended, marked as `origin`.
  MarkedText AllFilesOfDirectory(MarkedText word, TextOrigin origin) {
    if (HasWildcards(std::string_view(word.text())) ||
        !program().services().files().FileExists(word.text(), kAttrArchive, kAttrDirectory))
      return word;
    word.Append(kPathSeparatorText, origin);
    word.Append("*.*", origin);
    word.Cut(kFileNameLength);
    return word;
  }

  const TransferKind& kind_;
};

// KILLFILE: every plain file each word matches.
class KillFile : public RestOfLineStatement {
 public:
  using RestOfLineStatement::RestOfLineStatement;

  bool Execute(Message& message) override {
    Program& p = program();
    Services& services = p.services();
    MarkedText parameters = ExpandMarked(p, &message, text());
    services.WriteLog("File killing parameters : " + parameters.text(), '@');
    p.errorlevel = kAllDone;
    for (const MarkedText& word : SplitWords(parameters)) {
      if (!NameAllowed(*this, word)) {
        p.errorlevel = kOperationFailed;
        continue;
      }
      std::vector<DirEntry> found;
      if (!FindFiles(services.env(), word, kPlainFile, &found).ok()) continue;
      std::string directory = DirectoryOf(word).text();
      for (const DirEntry& file : found) {
        services.WriteLog("Killing file : " + directory + file.name, 'C');
        if (!services.files().DeleteFile(directory + file.name)) p.errorlevel = kOperationFailed;
      }
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewTouch(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<Touch>(program, code, previous);
}

std::unique_ptr<Command> NewTouchOnce(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<TouchOnce>(program, code, previous);
}

std::unique_ptr<Command> NewFileTransfer(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<FileTransfer>(program, code, previous);
}

std::unique_ptr<Command> NewKillFile(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<KillFile>(program, code, previous);
}

}  // namespace pelmar
