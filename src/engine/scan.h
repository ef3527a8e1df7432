// SCAN: walks the messages of one area, reads each into a message record
// and runs its nested statements on it (again, up to three passes, while the
// message asks for a repeat with REPEATSCAN), then deletes the message when
// a statement set its kill mark, or writes it back when it has CHANGED. With
// a time-stamp name only the messages newer than the end of the previous
// walk are looked at; the time-stamp file remembers that moment. Scans nest:
// an inner scan gives the outer message its context line back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/area.h"
#include "engine/command.h"
#include "message/address.h"
#include "services/log.h"

namespace pelmar {

class Area;
class Message;
class Program;

class Scan : public Command {
 public:
  using Command::Command;
  // SCAN areaname [timestamp]: error 342 without a name, 343 for a name
  // that is not a scannable area, 366 for a time-stamp name that is not a
  // plain file name.
  bool Build();
  // Always true: what fails inside a scan stops at the scan.
  bool Execute(Message& message) override;

  // The area the scan walks now (null: an AREA parameter with nothing bound).
  Area* area() const { return area_.get(); }
  // The time-stamp file: TIMESTAMPPATH, the name in lower case, ".tim".
  std::string TimestampFile() const;

 private:
  // Runs the statements on a message read, up to three passes; false when a
  // statement (or the re-reading of a repeat pass) failed.
  bool RunPasses(Message& message, std::int32_t number);
  // One walk over the messages of `window`, from the current one (the area's
  // FirstMessage found it): each read, its statements run,
  // killed or written back; the batch committed at the end of the walk.
  // With `more`, what arrived during the walk after the last number is
  // walked too. With `seen` (sorted), the numbers in it are passed over and
  // those looked at are added.
  void Walk(Area& area, const ScanWindow& window, Message& message, bool more,
            std::vector<std::int32_t>* seen);
  void ShowCounter(std::int32_t number);

  // The log's context line of the message in hand.
  struct PassContext : ContextSource {
    std::string ContextLine() const override;
    std::int32_t number = 0;
    bool repeat = false;
    std::string from_name;
    std::string to_name;
    FidoAddress from;
    FidoAddress to;
  };

  std::string timestamp_name_;
  AreaRef area_;
  PassContext context_;
};

// How the log's context line names a message: "From (address) To To (address)",
// a missing name given as "Unknown".
std::string MessageDescription(const Message& message);

std::unique_ptr<Command> NewScan(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
