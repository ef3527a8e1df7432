// BINKSEMAPHOR: busy flags in a Binkley-style outbound, for the areas and
// outbound statements that must leave a node alone while a mailer (binkd)
// or another run works on it, and that hold it while they change its mail.
// An entry names a directory (which must exist) and the outbound whose
// busy files it makes ("<node>.bsy" by the outbound naming rule, with
// NOMAINZONE a zone directory for every zone):
//
//   DATA BINKSEMAPHOR BUSY
//   /var/spool/ftn/flags /var/spool/ftn/outb
//   #END# DATA
//
// The entry counts the nodes it holds; the last release removes the flag,
// and the entry gives back whatever it still holds when it goes. The flags
// themselves are the run's (engine/flag_files.h): they hold this process's
// id, a flag of a run that has ended is stale, another program's is never
// removed. The frame registers the reader for the kind.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/program.h"

namespace pelmar {

class BinkSemaphorReader final : public EntryReader {
 public:
  std::unique_ptr<DataItem> ReadEntry(Program& program, Command& list, std::uint16_t kind,
                                      bool one_line) override;
};

}  // namespace pelmar
