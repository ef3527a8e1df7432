/*
 * Rewrites the subject of a file attach so that its words carry directories from configured lists.
 * One statement searches the disk for each word and writes a new message in place of the old one;
 * the other looks up a directory for a word and edits the subject in hand. Both feed the resulting
 * words to an AttachSplit, which may send off messages on the way, and take the subject it still
 * holds at the end. Build fills the lists before Execute reads them.
 */
#include "actions/attach_paths.h"

#include <string>
#include <vector>

#include "actions/attach_names.h"
#include "actions/attach_split.h"
#include "actions/list_reference.h"
#include "actions/rest_of_line.h"
#include "base/ascii.h"
#include "config/reader.h"
#include "config/statement_codes.h"
#include "engine/area.h"
#include "engine/command.h"
#include "engine/data_list.h"
#include "engine/program.h"
#include "message/message.h"
#include "platform/file_search.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr size_t kFAttachLimit = 70;
constexpr size_t kCheckPathLimit = 71;

// Shows the statement's progress word while it runs.
class ProgressWord {
 public:
  ProgressWord(Program& program, std::string_view word) : console_(program.services().console()) {
    console_.ShowProgress(word);
  }
  ~ProgressWord() { console_.EraseProgress(); }
  ProgressWord(const ProgressWord&) = delete;
  ProgressWord& operator=(const ProgressWord&) = delete;

 private:
  Console& console_;
};

// A subject word as the key of a list lookup: the subject of an otherwise
// empty probe.
struct WordProbe {
  // probe.text points at this object's own text, so the probe holds only while the object lives,
  // and a copy would still point into the original.
  explicit WordProbe(std::string_view word) : text(word) { probe.text = &text; }
  std::string text;
  Probe probe;
};

void WriteSubjectChange(Program& program, std::string_view heading, std::string_view old_subject,
                        std::string_view new_subject) {
  Services& services = program.services();
  services.WriteLog(heading, '/');
  services.WriteLog("   Old : " + std::string(old_subject), '/');
  services.WriteLog("   New : " + std::string(new_subject), '/');
}

class FAttach : public Command {
 public:
  using Command::Command;

  bool Build() {
    ConfigInput& input = program().input();
    bool at_end = false;
    std::int16_t count = 0;
    if (input.ReadNumber(&count, &at_end)) {
      // The cast wraps a negative count: -1 becomes 65535, the same as the default. A size is read
      // only after a count.
      max_count_ = static_cast<std::uint16_t>(count);
      std::int32_t size = 0;
      if (input.ReadLong(&size, &at_end)) max_size_ = static_cast<std::uint32_t>(size);
    }
    const CodeSet kinds{kCodePath, kCodeAlias, kCodeFileAreas};
    for (;;) {
      ListReference list;
      if (!ReadListReference(*this, kinds, lists_.empty(), &list)) return false;
      if (!list) break;
      lists_.push_back(list);
    }
    input.NextLine();
    return true;
  }

  void DumpParameters(std::string* out) const override {
    *out += " " + std::to_string(max_count_) + " " + std::to_string(max_size_);
    for (const ListReference& list : lists_) list.Dump(out);
  }

  bool Execute(Message& message) override {
    if (message.Subject().empty() || lists_.empty()) return true;
    ProgressWord progress(program(), " Fattach");
    std::vector<std::string> entries = Resolve(message.Subject());
    if (entries.empty()) return true;
    std::string old_subject = message.Subject();
    // A subject that is already what resolving gives stays as it is: the
    // message written in its place would be resolved again by a scan that
    // finds it, and again, without end.
    std::string joined;
    for (const std::string& e : entries) joined += (joined.empty() ? "" : " ") + e;
    // Only a subject within the limit may stay: a longer one, though equal, still has to be split.
    if (joined == old_subject && joined.size() <= kFAttachLimit && message.HasFlag(Flag::kFile) &&
        message.HasFlag(Flag::kKillSent))
      return true;
    // The message is replaced: it must be able to go before anything is written.
    if (message.area != nullptr && !message.area->CanRemoveCurrent()) return false;
    AttachSplit split(*this, message, kFAttachLimit, "   Fattach creating new attach ",
                      "   New : ");
    for (const std::string& entry : entries)
      if (!split.Add(entry)) return false;
    // The flags and the subject are set before the body runs, so its statements see the message as
    // it will be written.
    message.SetFlag(Flag::kFile);
    message.SetFlag(Flag::kKillSent);
    message.subject = split.subject();
    if (!ExecuteChildren(*this, message)) return false;
    // A body that killed the message only drops the replacement; the original is marked killed
    // below all the same.
    if (!message.kill) {
      if (message.area == nullptr) {
        program().services().ReportError(kOutOfMemory, KeywordOf(code()));
        return false;
      }
      // This write comes before kill is set, so when it fails the original has not been marked for
      // removal by this statement.
      if (!message.area->WriteNew(message, CopyRole::kReplacesOriginal)) return false;
      WriteSubjectChange(program(), "   Fattach changing attach ", old_subject, message.subject);
    }
    message.kill = true;
    return true;
  }

 private:
  // The paths of the files the subject's words match, up to the limits (the
  // file that reaches one is still taken).
  std::vector<std::string> Resolve(const std::string& subject) {
    Env& env = program().services().env();
    std::vector<std::string> entries;
    // Count and total run over all words and lists together. The total has 64 bits, so adding up
    // sizes does not wrap before it is compared with the 32-bit limit.
    std::uint32_t count = 0;
    std::uint64_t total = 0;
    bool limit = false;
    for (const std::string& word : SubjectWords(subject)) {
      WordProbe key(word);
      for (const ListReference& list : lists_) {
        // Until a limit is reached, each matching entry adds its files, not just the first one. A
        // file found through two entries is listed twice.
        for (DataItem* item = list.Match(key.probe); item != nullptr && !limit;
             item = list.MatchNext(key.probe, item->next())) {
          std::string directory;
          std::string pattern;
          if (!SearchOf(*item, word, &directory, &pattern)) continue;
          std::vector<DirEntry> found;
          // A failed search skips this entry only; the files found so far are kept.
          if (!FindFiles(env, directory + pattern, 0, &found).ok()) continue;
          for (const DirEntry& file : found) {
            ++count;
            total += file.info.size;
            // With a count of 2 the second file sets limit and is still added; a count of 0
            // likewise lets one file through. With 1000 bytes, files of 600 and 400 do not stop
            // the search, since 1000 is not above the limit; one more byte does.
            if (count >= max_count_ || total > max_size_) limit = true;
            entries.push_back(directory + file.name);
            if (limit) break;
          }
        }
        if (limit) break;
      }
      if (limit) break;
    }
    return entries;
  }

  // Where an entry's files are searched, and for what: a directory entry's
  // path and the word's name; an alias stands for the files its value names.
  static bool SearchOf(const DataItem& item, std::string_view word, std::string* directory,
                       std::string* pattern) {
    const std::string* text = item.Text();
    if (text == nullptr) return false;
    // For an alias the word only selects the entry. For a directory entry the word's own directory
    // is dropped: a/b.zip with the entry /files is searched as b.zip in /files.
    if (item.kind() == kCodeAlias) {
      std::string_view value = TrimBlanks(*text);
      *directory = std::string(DirectoryPart(value));
      *pattern = std::string(FileNamePart(value));
    } else {
      *directory = WithTrailingSeparator(*text);
      *pattern = std::string(FileNamePart(word));
    }
    // A word or alias value that ends in a separator names no file and is not searched for.
    return !pattern->empty();
  }

  std::uint16_t max_count_ = 65535;
  std::uint32_t max_size_ = 2147483647;
  std::vector<ListReference> lists_;
};

class CheckPath : public Command {
 public:
  using Command::Command;

  bool Build() {
    if (!ReadListReference(*this, CodeSet{kCodePath, kCodeFileAreas}, true, &list_)) return false;
    program().input().NextLine();
    return true;
  }
  void DumpParameters(std::string* out) const override { list_.Dump(out); }

  bool Execute(Message& message) override {
    if (!message.HasFlag(Flag::kFile) || message.Subject().empty() || !list_) return true;
    Program& p = program();
    ProgressWord progress(p, " Check  ");
    // Wildcards of the sender are never searched for.
    std::string working = message.Subject();
    for (char& c : working) {
      if (c == '*') c = '&';
      if (c == '?') c = '#';
    }
    const bool binkley = p.binkley_mode;
    // This is a reference, so flags set for one word are seen by the words after it and passed on
    // to the messages split off on the way.
    FlagSet& flags = message.flags;
    auto add = [&flags](Flag f) { flags |= Bit(f); };
    AttachSplit split(*this, message, kCheckPathLimit, "   Checkpath creating new attach ",
                      "  New : ");
    for (const std::string& word : SubjectWords(working)) {
      AttachWord w = SplitAttachWord(word, binkley);
      if (binkley) {
        if (w.prefix == '^' && !Has(flags, Flag::kKfs)) {
          add(Flag::kKfs);
          add(Flag::kCheckedPath);
          add(Flag::kChanged);
        } else if (w.prefix == '#' && !Has(flags, Flag::kTfs)) {
          add(Flag::kTfs);
          add(Flag::kCheckedPath);
          add(Flag::kChanged);
        } else if (w.prefix == 0 && (Has(flags, Flag::kTfs) || Has(flags, Flag::kKfs))) {
          add(Flag::kCheckedPath);
          add(Flag::kChanged);
        }
      }
      std::string file = w.file;
      // A name without a directory is looked up even when such a file exists; a name with one only
      // when the file is not found there.
      if (DirectoryPart(file).empty() ||
          !p.services().files().FileExists(file, kAttrReadOnly | kAttrArchive)) {
        WordProbe key(file);
        // Only the first matching entry counts. Without a match the word keeps the name it came
        // with.
        if (DataItem* item = list_.Match(key.probe); item != nullptr && item->Text() != nullptr) {
          file = WithTrailingSeparator(*item->Text()) + std::string(FileNamePart(file));
          add(Flag::kCheckedPath);
          add(Flag::kChanged);
        }
      }
      // The prefix goes back on only now, as the file check and the lookup need the bare name. It
      // follows the message's flags, not the word's own mark.
      if (binkley) {
        if (Has(flags, Flag::kKfs))
          file.insert(0, "^");
        else if (Has(flags, Flag::kTfs))
          file.insert(0, "#");
      }
      if (!split.Add(file)) return false;
    }
    // A subject split up has changed even when each word stayed as it was:
    // the words sent off must not stay with this message too.
    if (split.split()) flags |= Bit(Flag::kCheckedPath) | Bit(Flag::kChanged);
    // Without this flag the subject keeps its exact text, the blanks between words included.
    if (message.HasFlag(Flag::kCheckedPath)) {
      WriteSubjectChange(p, "   Checkpath Subject changed ", working, split.subject());
      message.subject = split.subject();
    }
    return true;
  }

 private:
  ListReference list_;
};

}  // namespace

std::unique_ptr<Command> NewFAttach(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<FAttach>(program, code, previous);
}
std::unique_ptr<Command> NewCheckPath(Program& program, std::uint16_t code, Command* previous) {
  return MakeStatement<CheckPath>(program, code, previous);
}

}  // namespace pelmar
