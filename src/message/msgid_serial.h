// MSGID serials that stay unique across runs: the end of the block of
// serials a run has taken is kept in the home directory, so a serial is never
// below the last one plus one, whatever the clock does and however many
// messages a second are made. A run takes a block of kReservedSerials at a
// time (one synced write per block, not per message); the serials of a block
// it does not use are never used.
//
// Files (names in lower case, as the program makes them):
//   plmsgid.lck  held with an exclusive lock while the serial is read and
//                replaced, so concurrent runs never hand out one serial twice
//   plmsgid.dat  the last serial taken: eight hexadecimal digits, CR LF
//   plmsgid.tmp  the next contents, written and synced in full, then renamed
//                onto plmsgid.dat (which is removed first: renames never
//                replace); a run that stops between the two leaves only the
//                temporary file, which the next run reads as well
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/message_context.h"

namespace pelmar {

class Services;

class FileSerialSource : public SerialSource {
 public:
  static constexpr std::uint32_t kReservedSerials = 64;

  // `directory` is the home directory (with or without a trailing separator).
  FileSerialSource(Services& services, std::string_view directory);

  // Never fails: when the files cannot be used (the failure is reported),
  // the serial comes from the clock and the serials of this run.
  std::uint32_t NextSerial() override;

 private:
  // The larger serial of the data file and the temporary file, 0 for none.
  std::uint32_t ReadStored();
  bool Store(std::uint32_t serial);

  Services& services_;
  std::string lock_name_;
  std::string data_name_;
  std::string temp_name_;
  std::uint32_t last_ = 0;
  std::uint32_t reserved_end_ = 0;  // the last serial of the block this run holds
};

}  // namespace pelmar
