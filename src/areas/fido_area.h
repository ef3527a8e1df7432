// FIDOAREA: a directory of Fido *.MSG files, one message per file named by
// its number (1.msg ... 99999999.msg; found in any letter case, created in
// lower case). Netmail lives here. Scans walk the numbers in ascending order
// a thousand at a time, so a sparse directory costs one search per thousand
// instead of one per number. New files are written under a temporary name
// and renamed onto a free number only when complete (a number another
// program took meanwhile is skipped); a rewritten message replaces its file
// in one step. RENUMBER closes the gaps and keeps both lastread files in step.
//
// The temporary variant is the scratch area of RELOAD: one temporary file in
// the home directory, written and read back, never renamed.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/area.h"
#include "engine/program.h"
#include "platform/env.h"

namespace pelmar {

inline constexpr std::int32_t kHighestMessageNumber = 99999999;

class FidoArea : public Area {
 public:
  FidoArea(Program& program, std::uint16_t code, Command* previous);
  ~FidoArea() override;

  // FIDOAREA path name [system list].
  bool Build();
  // The temporary variant over `directory`, with the SYSTEM list of `like`
  // (none when null).
  static std::unique_ptr<FidoArea> Temporary(Program& program, std::string_view directory,
                                             Area* like);

  bool BeginScan() override;
  void EndScan() override;
  bool FirstMessage(const ScanWindow& window) override;
  bool MoreMessages(const ScanWindow& window) override;
  bool NextMessage(const ScanWindow& window) override;
  bool OpenMessage(Message& message) override;
  bool KillMessage() override;
  bool CloseMessage() override;
  bool BeginWrite() override;
  bool EndWriteNew(Message& message, CopyRole role) override;
  bool EndWriteUpdate(Message& message) override;
  bool ReadHeader(Message& message) override;
  bool ReadLine(std::string* line) override;
  bool WriteHeader(Message& message) override;
  bool WriteLine(std::string_view line) override;
  bool Renumber() override;
  bool FindNextFree() override;
  std::string LockPath() const override { return temporary_ ? std::string() : location_; }
  bool CanRemoveCurrent() override;
  std::vector<MessageSummary> Summarize(std::string_view name,
                                        std::string_view bytes) const override;

  // Removes a message file (clearing read-only first where it is set).
  bool RemoveFile(const std::string& name, bool read_only);

  // The directory, ending in the separator.
  const std::string& path() const { return location_; }
  std::int32_t next_free() const { return next_free_; }
  // The file of a message number: path + number + ".msg".
  std::string MessageFile(std::int32_t number) const;
  // The file of the current message (the temporary file in the variant).
  std::string CurrentFile() const;

 private:
  struct Saved {
    std::int32_t current;
    std::int32_t highest_new;
  };

  // The numbered *.MSG files of the directory in `window` under the search
  // attributes (every one for the whole window, found by name alone). False
  // when the search failed (reported).
  struct Named {
    std::int32_t number;
    std::string name;
  };
  bool SearchNumbers(std::string_view pattern, const ScanWindow& window,
                     std::vector<std::int32_t>* numbers, std::vector<Named>* named = nullptr);
  // From the names of the whole search: the numbers only a name with leading
  // zeros has, and a second file of a number reported once.
  void NoteNames(std::vector<Named>* named);
  // The file of a number: its name as found when it has leading zeros.
  std::string NameOf(std::int32_t number) const;
  // Marks the numbers of one thousand that exist and are in `window`.
  bool ScanChunk(std::int32_t chunk, const ScanWindow& window);
  // Reads the open file whole into text_ (`size` is what it should hold).
  bool ReadWholeFile(std::uint64_t size);
  // Writes what is buffered for the file being written.
  bool FlushOutput();
  // Writes the closing NUL and gives the file its time, then closes it, or
  // with `kept` hands it over open (for the write barrier); the temporary
  // file is deleted when this fails.
  bool FinishOutput(std::unique_ptr<File>* kept);
  void DropOutput();
  bool RenumberMessages(std::int32_t remembered);

  bool temporary_ = false;
  bool initialized_ = false;
  std::string temp_name_;
  std::unique_ptr<File> in_;
  std::string in_name_;
  std::uint64_t in_size_ = 0;        // the size the directory gave for it
  bool in_read_only_ = false;        // as it was opened
  FileInfo in_info_;                 // what its open found
  std::int64_t in_modified_ns_ = 0;  // its modification time
  std::string text_;                 // the file being read; after the header, its text
  size_t text_position_ = 0;
  std::unique_ptr<File> out_;
  std::string out_buffer_;
  std::uint64_t out_bytes_ = 0;  // written to the file so far
  bool header_flushed_ = false;
  std::vector<Saved> positions_;
  std::int32_t highest_new_ = 0;
  std::int32_t next_free_ = 1;
  std::bitset<1000> chunk_map_;
  std::int32_t chunk_ = 0;
  bool chunk_valid_ = false;
  std::uint8_t search_attributes_ = 33;
  std::unordered_map<std::int32_t, std::string> odd_names_;  // with leading zeros
  std::unordered_set<std::string> reported_twice_;
  DirectoryAccess access_;  // of the directory, for CanRemoveCurrent
  bool access_known_ = false;
  bool residue_checked_ = false;  // RemoveResidue ran in this run
};

std::unique_ptr<Command> NewFidoArea(Program& program, std::uint16_t code, Command* previous);

// RELOAD: writes the message into a temporary *.MSG file in the home
// directory and reads it back into the cleared record, keeping its area and
// the flags USER1..3, CHANGED, REPEATSCAN, ADDLF, DUMMYATTACH and
// IGNOREATTACH. Errors name `keyword`; false when reported.
class FidoReloader : public MessageReloader {
 public:
  explicit FidoReloader(Program& program) : program_(program) {}
  bool Reload(Message& message, std::string_view keyword) override;

 private:
  Program& program_;
};

}  // namespace pelmar
