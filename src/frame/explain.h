// --explain: for every message a scan reads, one block of lines on standard
// output, written when the scan is done with it: the message, every
// statement it reached (with its line in the configuration), the value of
// each data list a condition asked (the entry that matched, or that none
// did), what each statement did to it (written into which area as which
// number, changed fields, a line added, the kill mark set) and how it left
// the scan. With --explain=json the same as one JSON object per line.
//
// The trail also notes, for a dry run's report, the decisions that asked
// the clock and the files named from it; it is wired for every dry run
// (printing nothing without --explain).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/explainer.h"
#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

class Env;
class OverlayEnv;
class Secrets;

enum class ExplainMode { kOff, kText, kJson };

// A text as a JSON string, quotes included: bytes above 127 are taken as
// Latin-1 (messages carry no declared character set), control characters
// escaped.
std::string JsonString(std::string_view text);

class ExplainTrail final : public Explainer {
 public:
  // Writes to `out`'s standard output, every text through `secrets`.
  // `overlay` (a dry run's, or null) tells which programs a statement would
  // have started.
  ExplainTrail(Env& out, ExplainMode mode, const Secrets& secrets, const OverlayEnv* overlay);

  void MessageRead(const Area& area, std::int32_t number, const Message& message) override;
  void MessageDone(const Message& message, Outcome outcome) override;
  void Entered(const Command& statement, const Message& message) override;
  void Left(const Command& statement, const Message& message, bool result) override;
  void Asked(const Command& statement, DataList& list, std::string_view side, const DataItem* entry,
             bool negated, bool value) override;
  void Decided(const Command& statement, bool value) override;
  void Wrote(const Area& area, std::int32_t number, bool rewritten) override;
  void AskedClock(std::string_view what) override;
  void NamedByClock(std::string_view path) override;

  // The kinds of list whose decisions asked the clock, in the order first met.
  const std::vector<std::string>& clock_kinds() const { return clock_kinds_; }
  // Whether the run made the file `path` (absolute, as the overlay names it)
  // under a name from the clock.
  bool ClockNamed(const std::string& path) const { return clock_named_.count(path) != 0; }
  // Messages explained so far.
  std::uint64_t messages() const { return messages_; }

 private:
  // What the trail compares before and after a statement.
  struct Snapshot {
    FidoAddress from, to, route_to;
    std::string from_name, to_name, subject;
    FlagSet flags = 0;
    bool kill = false;
    size_t lines = 0;
    std::uint64_t text_size = 0;
  };
  struct Step {
    int depth = 0;
    std::uint16_t line = 0;
    std::string statement;           // keyword and name
    std::vector<std::string> asked;  // text lines
    std::vector<std::string> asked_json;
    std::vector<std::string> did;  // what it did, in words
    std::string value;             // the condition's value: "", "true", "false"
    bool failed = false;
    size_t programs_before = 0;  // programs the overlay had recorded when it began
  };
  struct Block {
    std::string area;
    std::int32_t number = 0;
    const Message* message = nullptr;
    std::string from, to, subject;
    std::vector<Step> steps;
    std::vector<size_t> open;  // indexes of the steps being run, innermost last
    std::map<const Message*, Snapshot> snapshots;
  };

  static Snapshot Take(const Message& message);
  // The differences, in words; `copy` marks a record other than the scan's.
  static void Describe(const Snapshot& before, const Snapshot& after, bool copy,
                       std::vector<std::string>* did);
  Step* Innermost();
  void Print(const Block& block, Outcome outcome);

  Env& out_;
  ExplainMode mode_;
  const Secrets& secrets_;
  const OverlayEnv* overlay_;
  std::vector<std::unique_ptr<Block>> blocks_;  // scans nest
  std::vector<std::string> clock_kinds_;
  std::set<std::string> clock_named_;
  std::uint64_t messages_ = 0;
};

}  // namespace pelmar
