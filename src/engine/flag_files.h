// The busy flags this run makes in directories it shares with other
// programs: the .bsy files of a Binkley outbound, which binkd and every run
// of this program honour before they touch a node's mail. A flag is made new
// (never over an existing file, in any letter case: written under a
// temporary name and given its name by a rename that never replaces, so it
// never exists without its line) and holds one line: this process's id and
// the program's name ("4711 Pelmar"), as binkd writes its id into its own
// flags. A flag of this program whose process has ended
// (killed in the middle of a run) is stale: the next run that wants it
// removes it. A flag of any other program is never removed here.
//
// A flag this run takes twice is counted, not made again, and removed when
// the count returns to 0; the destructor removes what is still held. Every
// flag is named to the fatal-signal exit before it is made and until it is
// gone, so a fault in between leaves none behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelmar {

class Services;

class FlagFiles {
 public:
  explicit FlagFiles(Services& services);
  ~FlagFiles();
  FlagFiles(const FlagFiles&) = delete;
  FlagFiles& operator=(const FlagFiles&) = delete;

  enum class Result {
    kTaken,
    kBusy,    // another program (or another run) holds it
    kFailed,  // it could not be made (reported)
  };
  // Takes the flag `path` for this run.
  Result Take(std::string_view path);
  // Gives back one Take; the flag goes with the last.
  void Release(std::string_view path);
  // Whether this run holds the flag.
  bool Holds(std::string_view path) const;
  // Removes the existing flag `path` when it is one of this program's whose
  // run has ended (logged); true when it did.
  bool RemoveIfStale(const std::string& path);

  // The line a flag of this process holds, and whether `content` is a
  // flag this program wrote (then *pid is the process that wrote it).
  static std::string FlagLine(int pid);
  static bool IsOwnFlag(std::string_view content, int* pid);

 private:
  struct Held {
    std::string path;  // absolute, as resolved when it was made
    int count = 0;
  };
  std::string Key(std::string_view path) const;
  Held* Find(const std::string& key);
  bool OwnerOf(const std::string& path, int* pid);
  bool Make(const std::string& path);
  // Removes a flag this run made, unless it is no longer this process's.
  void Remove(const std::string& path);

  Services& services_;
  std::vector<Held> held_;
};

}  // namespace pelmar
