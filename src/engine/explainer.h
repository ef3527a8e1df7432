// What a run can tell of each message as it goes, for --explain and a dry
// run's report: which message a scan read, the statements it reached, the
// value of every data list a condition asked (the entry that matched, or
// none), what was written where, and how the message left the scan; and
// the decisions that took the clock into account, which a later run may
// take otherwise. The frame wires an implementation; in a usual run there
// is none and every hook is one test of a null pointer:
//
//   if (Explainer* explainer = program().explainer())
//     explainer->Wrote(*this, number, /*rewritten=*/false);
#pragma once

#include <cstdint>
#include <string_view>

namespace pelmar {

class Area;
class Command;
class DataItem;
class DataList;
class Message;

class Explainer {
 public:
  virtual ~Explainer() = default;

  // A scan read message `number` of `area` into `message`; what follows up
  // to MessageDone is about it (scans nest).
  virtual void MessageRead(const Area& area, std::int32_t number, const Message& message) = 0;
  enum class Outcome {
    kLeft,       // as it was
    kKilled,     // deleted from its area (after its copy, when it was moved)
    kRewritten,  // written back in place
    kFailed,     // a statement failed, or the kill or rewrite did
  };
  virtual void MessageDone(const Message& message, Outcome outcome) = 0;

  // A statement is to run on `message`, and has run (what it answered).
  virtual void Entered(const Command& statement, const Message& message) = 0;
  virtual void Left(const Command& statement, const Message& message, bool result) = 0;

  // A condition of `statement` asked `list` about one side of the message
  // ("to", "from" or "route"): the entry that matched (null: none did) and
  // the value the reference gave, after a "!".
  virtual void Asked(const Command& statement, DataList& list, std::string_view side,
                     const DataItem* entry, bool negated, bool value) = 0;
  // The value of a selection's whole condition.
  virtual void Decided(const Command& statement, bool value) = 0;

  // A message was written into `area` as its number `number` (0 where the
  // area numbers nothing): a new one, or the current one written back.
  virtual void Wrote(const Area& area, std::int32_t number, bool rewritten) = 0;

  // A decision took the clock into account (`what`: the kind of list).
  virtual void AskedClock(std::string_view what) = 0;
  // The run made the file `path` under a name taken from the clock (a new
  // packet's): a later run names it otherwise.
  virtual void NamedByClock(std::string_view path) = 0;
};

}  // namespace pelmar
