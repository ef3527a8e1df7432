// The data-list kinds the nodelist layer reads for the engine: NODELIST and
// NODELIST4D entries (one nodelist each, compiled and loaded when the entry
// is read) and VERSION7 entries (a Version 7 index pair, looked up when the
// entry is asked). The frame registers the reader for the three kinds.
//
//   DATA NODELIST NODELISTS
//   NL1 2 IGNORE /var/fido/nodelist NODELIST.# POINTS24.#
//   #END# DATA
#pragma once

#include <cstdint>
#include <memory>

#include "engine/program.h"

namespace pelmar {

class Nodelist;

class NodelistEntryReader final : public EntryReader {
 public:
  // NODELIST and NODELIST4D: index code, optional default zone, optional
  // failure mode (ABORT, IGNORE, DISABLE), directory, file names. The
  // nodelist is made ready at once (compiled when it must and may be) and,
  // when usable, joins the program's nodelists. VERSION7: directory and
  // base name of the .NDX/.DAT pair (missing files are reported).
  std::unique_ptr<DataItem> ReadEntry(Program& program, Command& list, std::uint16_t kind,
                                      bool one_line) override;
};

// The nodelist of a NODELIST (or NODELIST4D) entry; null for other entries.
Nodelist* NodelistOf(DataItem& entry);

}  // namespace pelmar
