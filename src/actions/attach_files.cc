/*
 * Carries out the statements that work on the files attached to a message, whose names are words
 * of its subject. One class copies or moves each file into a directory and writes the new names
 * into the subject; the other deletes or truncates the files and leaves the subject alone. Both
 * split off a word's prefix, ask AttachFileAllowed and treat a file of size 0 as not found. They
 * share DeleteOrTruncate, which a copy reaches only after the barrier has committed.
 */
#include "actions/attach_files.h"

#include <optional>
#include <string>

#include "actions/attach_names.h"
#include "actions/rest_of_line.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/command.h"
#include "engine/program.h"
#include "engine/settings.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {
namespace {

// The size of the file a word names, or nothing for a missing one.
std::optional<std::uint64_t> SizeOf(Env& env, std::string_view file) {
  FileInfo info;
  if (!env.Stat(file, &info).ok() || info.is_directory()) return std::nullopt;
  return info.size;
}

// Deletes (KFS) or truncates (TFS) a source whose file was sent elsewhere,
// with the log lines of both attach statements.
void DeleteOrTruncate(Services& services, const std::string& file, FlagSet flags) {
  // kKfs wins when both flags are set; with neither, the file is left alone.
  if (Has(flags, Flag::kKfs)) {
    if (services.files().DeleteFile(file)) services.WriteLog("   " + file + " deleted ", '&');
  } else if (Has(flags, Flag::kTfs)) {
    if (TruncateToEmpty(services.files(), file))
      services.WriteLog("   " + file + " truncated ", '&');
    else
      services.WriteLog("   ERROR truncating" + file, '&');
  }
}

// The statement code makes two independent choices: kCodeMoveTick sets both move_ and tick_,
// kCodeCopyTick only tick_, and a code not tested here means a plain copy.
class AttachTransfer : public Command {
 public:
  AttachTransfer(Program& program, std::uint16_t code, Command* previous)
      : Command(program, code, previous),
        move_(code == kCodeMoveAttach || code == kCodeMoveTick),
        tick_(code == kCodeCopyTick || code == kCodeMoveTick) {}

  bool Build() {
    if (ReadDirectoryParameter(program(), &target_) == DirectoryParameter::kFailed) return false;
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override { *out += " '" + target_ + "'"; }

  bool Execute(Message& message) override {
    if (!message.HasFlag(Flag::kFile) || message.Subject().empty() || target_.empty() ||
        message.HasFlag(Flag::kIgnoreAttach))
      return true;
    Program& p = program();
    Services& services = p.services();
    // These flags apply to every word of the subject; a word's own prefix adds to them for that
    // word only.
    const FlagSet remembered = message.flags & (Bit(Flag::kKfs) | Bit(Flag::kTfs));
    bool ok = true;
    std::string subject;
    for (const std::string& word : SubjectWords(message.Subject())) {
      AttachWord w = SplitAttachWord(word, p.binkley_mode);
      if (!subject.empty()) subject += ' ';
      if (!AttachFileAllowed(*this, message, w.file, target_)) {
        subject += word;
        continue;
      }
      // The file name is joined on directly, so target_ must already end in a separator.
      std::string target = target_ + std::string(FileNamePart(w.file));
      std::optional<std::uint64_t> size = SizeOf(services.env(), w.file);
      // A missing or empty file is only logged: its word still becomes the target path and ok
      // stays true.
      if (!size || *size == 0) {
        services.WriteLog("   Copy/Move_Attach/Tick : " + w.file + " not found", '&');
      } else if (!Transfer(w.file, &target, remembered | w.PrefixFlags(), *size)) {
        // The word stays as it was and the loop goes on. With target_ "/new/", the subject
        // "/out/a.zip /out/b.zip" becomes "/new/a.zip /out/b.zip" when the second transfer fails,
        // and Execute returns false.
        ok = false;
        subject += word;
        continue;
      }
      if (w.prefix != 0) subject += w.prefix;
      // Transfer may have changed target to a free name, so the subject can take it only now.
      subject += target;
    }
    message.subject = subject;
    message.SetFlag(Flag::kChanged);
    return ok;
  }

 private:
  // Copies or moves one file to a free name beside `*target`; false when it
  // failed (reported) and the file stays where it was.
  bool Transfer(const std::string& file, std::string* target, FlagSet flags, std::uint64_t size) {
    Program& p = program();
    Services& services = p.services();
    FileServices& files = services.files();
    services.WriteLog("   Copy/Move_Attach/Tick : " + file + " to", '&');
    // A move ignores flags, since it leaves no source to delete or truncate.
    if (move_) {
      // No free name moves nothing, which the file services count as done.
      if (!files.MoveWithRename(file, target, tick_) || SizeOf(services.env(), file)) return false;
      services.WriteLog("   " + *target, '&');
      return true;
    }
    if (!files.CopyWithRename(file, target, tick_)) return false;
    services.WriteLog("   " + *target, '&');
    if ((flags & (Bit(Flag::kKfs) | Bit(Flag::kTfs))) == 0) return true;
    // The source goes only once its copy is safe on disk.
    p.barrier().AddWrittenPath(*target, nullptr, size);
    // After a failed commit the source is kept, but the result is still true, so the subject names
    // the copy.
    if (!p.barrier().Commit()) return true;
    DeleteOrTruncate(services, file, flags);
    return true;
  }

  bool move_;
  bool tick_;
  std::string target_;
};

class DelTruncAttach : public Command {
 public:
  using Command::Command;
  bool Build() {
    program().input().NextLine();
    return true;
  }

  bool Execute(Message& message) override {
    const FlagSet kinds = Bit(Flag::kKfs) | Bit(Flag::kTfs);
    // A word's prefix cannot start this by itself: the message must carry kKfs or kTfs.
    if (!message.HasFlag(Flag::kFile) || message.Subject().empty() || (message.flags & kinds) == 0)
      return true;
    Program& p = program();
    Services& services = p.services();
    for (const std::string& word : SubjectWords(message.Subject())) {
      AttachWord w = SplitAttachWord(word, p.binkley_mode);
      if (!AttachFileAllowed(*this, message, w.file)) continue;
      std::optional<std::uint64_t> size = SizeOf(services.env(), w.file);
      if (!size || *size == 0) {
        services.WriteLog("   DelTruncAttach : " + w.file + " not found", '&');
        continue;
      }
      // A prefix that gives kKfs turns a message's truncation into deletion for that one word.
      DeleteOrTruncate(services, w.file, (message.flags & kinds) | w.PrefixFlags());
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Command> NewAttachTransfer(Program& program, std::uint16_t code,
                                           Command* previous) {
  return MakeStatement<AttachTransfer>(program, code, previous);
}

std::unique_ptr<Command> NewDelTruncAttach(Program& program, std::uint16_t code,
                                           Command* previous) {
  return MakeStatement<DelTruncAttach>(program, code, previous);
}

}  // namespace pelmar
