// The intermediate files of a Binkley outbound area: what is written to the
// area goes into its work directory (the outbound's path + ".plm"), never
// into the outbound itself, and DOBINKOUTBOUND merges it into the outbound
// later, while it holds the nodes' busy flags. Intermediate packets ("?ip")
// are mail packets; intermediate lists ("?if" file lists, "?ir" requests)
// begin with the destination's address record, then the lines:
//
//   0 zone   2 net   4 node   6 point    16-bit unsigned little-endian each
//   8 ...    lines, each ended by CR LF
//
// Names are 8 hexadecimal digits of the run's counter (which starts at the
// packed date and time of the start) and the kind's extension, lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/address.h"

namespace pelmar {

class Area;
class Program;

inline constexpr size_t kAddressRecordSize = 8;

std::string EncodeAddressRecord(const FidoAddress& address);
// The address of a record; nothing when fewer than 8 bytes are given.
std::optional<FidoAddress> DecodeAddressRecord(std::string_view bytes);

// Extensions (lower case, no "."): a packet "?ip" (normal mail: o), a file
// list "?if" and a request list "?ir" (normal: f).
std::string IntermediatePacketExtension(char letter);
std::string IntermediateListExtension(char letter, bool request);

// The intermediate lists one area made in this run, one per destination and
// extension, added to until Forget.
class IntermediateLists {
 public:
  IntermediateLists(Program& program, Area& area) : program_(program), area_(area) {}

  // Appends `lines` (each ended by CR LF) to the list for the destination
  // and extension made earlier in this run, while it still holds the
  // destination's record, or to a new one: written under a temporary name,
  // record first, and renamed to a counter name, logged (mark "|") "   ",
  // the path, "  created for " and the destination. The file joins the
  // write barrier's batch. False: reported (with " in BINK Message Write"
  // for a failed write or close), nothing of the lines left in any list.
  bool Append(const std::string& work_directory, const FidoAddress& destination,
              const std::string& extension, std::string_view lines);

  void Forget() { made_.clear(); }

 private:
  struct Made {
    FidoAddress destination;
    std::string path;
    std::string extension;
  };
  enum class AddResult { kAdded, kGone, kFailed };
  // Appends to a list made earlier.
  AddResult AddTo(const Made& made, std::string_view lines);
  bool MakeNew(const std::string& work_directory, const FidoAddress& destination,
               const std::string& extension, std::string_view lines);

  Program& program_;
  Area& area_;
  std::vector<Made> made_;
};

}  // namespace pelmar
