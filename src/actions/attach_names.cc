/*
 * Breaks the subject of a file attach into words and decides what may be done with the files they
 * name. Splitting a word takes off its Binkley prefix, and the bare name left over is what the
 * permission check and the truncation work on. Nothing is kept between calls.
 */
#include "actions/attach_names.h"

#include "actions/file_names.h"
#include "base/ascii.h"
#include "base/marked_text.h"
#include "engine/command.h"
#include "engine/configured_directories.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/env.h"
#include "platform/path.h"
#include "services/file_services.h"
#include "services/services.h"

namespace pelmar {

std::vector<std::string> SubjectWords(std::string_view subject) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < subject.size()) {
    while (i < subject.size() && IsBlankOrTab(subject[i])) ++i;
    size_t start = i;
    while (i < subject.size() && !IsBlankOrTab(subject[i])) ++i;
    // Blanks at the end leave start at the end of the text, which gives no word.
    if (i > start) words.emplace_back(subject.substr(start, i - start));
  }
  return words;
}

FlagSet AttachWord::PrefixFlags() const {
  if (prefix == '^') return Bit(Flag::kKfs);
  if (prefix == '#') return Bit(Flag::kTfs);
  return 0;
}

AttachWord SplitAttachWord(std::string_view word, bool binkley_mode) {
  AttachWord out;
  if (binkley_mode && !word.empty() && (word.front() == '^' || word.front() == '#')) {
    out.prefix = word.front();
    word.remove_prefix(1);
  }
  out.file = std::string(word);
  return out;
}

bool AttachFileAllowed(Command& statement, const Message& message, std::string_view file,
                       std::string_view target_directory) {
  if (message.HasFlag(Flag::kLocal)) return true;
  Env& env = statement.program().services().env();
  // The parent step test comes first, so a name with ".." cannot pass by way of the target
  // directory.
  if (!target_directory.empty() && !HasParentStep(file) &&
      IsInside(AbsolutePath(env, file), AbsolutePath(env, target_directory)))
    return true;
  return NameAllowed(statement, MarkedText(std::string(file), TextOrigin::kMessage));
}

bool TruncateToEmpty(FileServices& files, std::string_view file) {
  std::unique_ptr<File> f;
  if (files.OpenEntry(&f, file, OpenMode::kUpdateExclusive) != FileServices::Entry::kOpened)
    return false;
  OsResult r = f->Truncate(0);
  // The close stands first, so the file is closed even when the truncation failed.
  return files.CloseFile(&f, file) && r.ok();
}

}  // namespace pelmar
