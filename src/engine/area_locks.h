// The areas this run holds locked. Several runs at once are normal (cron and
// the mailer's hook after every session), so a run that may change an area
// (scans it, and so may kill, move or rewrite its messages; renumbers it)
// holds the lock of the area's directory while it does: two runs never
// process one message. Writing a new message into an area needs no lock (new
// numbers are taken without ever replacing a file). The lock is an advisory
// lock on the directory itself: other programs see nothing of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelmar {

class Area;
class File;
class Services;

class AreaLocks {
 public:
  explicit AreaLocks(Services& services);
  ~AreaLocks();
  AreaLocks(const AreaLocks&) = delete;
  AreaLocks& operator=(const AreaLocks&) = delete;

  // Takes the area's lock (again, when this run holds it already: locks
  // nest), waiting with the file services' retries for a run that holds it.
  // False when it stays held by another run past the wait: then a log line
  // says the area is left for the next run (no error), or when the
  // directory could not be locked (reported). An area without a directory
  // of its own is never locked.
  bool Acquire(Area& area);
  // Gives back one Acquire.
  void Release(Area& area);

 private:
  struct Held {
    const Area* area;
    std::unique_ptr<File> lock;
    int count;
  };
  Services& services_;
  std::vector<Held> held_;
};

}  // namespace pelmar
