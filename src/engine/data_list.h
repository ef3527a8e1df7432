// Data lists: the named tables of entries that selection statements ask
// whether the message in hand matches, and that actions look entries up in
// to use their other columns (a routing target, a password, a packer, a
// template, a directory).
//
// Every list offers the same interface (DataList): the lists DATA builds
// (one kind each), REFERDATA and block parameters (which forward to the list
// they stand for) and the groups ANDGROUP and ORGROUP. An entry (DataItem)
// offers its columns through accessors that answer null where the kind has no
// such column, and decides by itself whether it accepts a probe. A probe is a
// DataItem too: the values of one side of the message in hand (Probe).
//
//   DataList* list = AsDataList(command);          // a statement found by name
//   Probe probe = Probe::To(message);               // or From, Route, or a key
//   if (DataItem* entry = list->Match(probe, 0))    // the first accepting entry
//     UseTarget(*entry->TargetAddress());
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/command.h"
#include "message/address.h"
#include "message/attributes.h"

namespace pelmar {

class Message;
class Parameter;
class Program;
struct OwnAddress;

// The byte a statement hands down to Match: for address comparisons the 2D
// option; some kinds read it as "narrow the test" (the "~" marker sets it).
using MatchOption = std::uint8_t;

// The busy flags of a semaphore entry (FDSEMAPHOR, BINKSEMAPHOR): the
// outbound area and actions hold a node's flags while they change its mail
// (Lock) and give them back after (Unlock).
class BusyFlags {
 public:
  virtual ~BusyFlags() = default;
  // Takes the flags of `address`; false when another task holds them.
  virtual bool Take(const FidoAddress& address) = 0;
  // True when no other task holds the flags, without keeping them.
  virtual bool CheckFree(const FidoAddress& address) = 0;
  // Gives back what this task left for `address`: the flag CheckFree made
  // (FDSEMAPHOR), one Take (BINKSEMAPHOR, which counts them).
  virtual void Release(const FidoAddress& address) = 0;
  // Holds the node while this run changes its outbound files; false (and
  // nothing held) when another task has it. Every Lock that answered true
  // is given back by one Unlock. By default the flag CheckFree makes is the
  // one held, so nothing of the node stays flagged once it is given back.
  virtual bool Lock(const FidoAddress& address) {
    if (CheckFree(address)) return true;
    Release(address);
    return false;
  }
  virtual void Unlock(const FidoAddress& address) { Release(address); }
};

// One entry of a data list, or a probe. The accessors answer the entry's
// columns (null: the kind has none); an entry's Match reads the probe only
// through them.
class DataItem {
 public:
  explicit DataItem(std::uint16_t kind) : kind_(kind) {}
  virtual ~DataItem();
  DataItem(const DataItem&) = delete;
  DataItem& operator=(const DataItem&) = delete;

  // An address (pattern), and a second one (readdressing or routing target).
  virtual const FidoAddress* Address() const { return nullptr; }
  virtual const FidoAddress* TargetAddress() const { return nullptr; }
  // A name (pattern), and a second text (the new name of a RENAME entry, a
  // template file, ...).
  virtual const std::string* Name() const { return nullptr; }
  virtual const std::string* SecondText() const { return nullptr; }
  // Attribute and flag codes (message/attributes.h): the set to have or to
  // set, and the set written with "!" (to lack or to clear).
  virtual const FlagSet* AttributeSet() const { return nullptr; }
  virtual const FlagSet* ClearSet() const { return nullptr; }
  // A text column: password, directory, value, domain.
  virtual const std::string* Text() const { return nullptr; }
  // The message a probe stands for.
  virtual Message* GetMessage() const { return nullptr; }
  // True when the entry accepts the probe. Entries keep no state between
  // questions, except ROUTING (the target resolved for the last match) and
  // the semaphore kinds.
  virtual bool Match(const DataItem& probe, MatchOption option) = 0;

  // Operations of single kinds: the PACKER statement an ADDRESSPACKER entry
  // names; the busy flags of an FDSEMAPHOR entry; the 2D flag of a POINT
  // entry; the zones of a SYSTEM entry.
  virtual Command* Packer() const { return nullptr; }
  virtual BusyFlags* Busy() { return nullptr; }
  virtual bool TwoDimensional() const { return false; }
  // SYSTEM entries: true when the entry's zones contain `zone`.
  virtual bool ServesZone(std::uint16_t /*zone*/) const { return false; }

  // Appends the entry's columns to a tree dump (DumpTree).
  virtual void Dump(std::string* /*out*/) const {}

  std::uint16_t kind() const { return kind_; }
  // The next entry of the list, or null.
  DataItem* next() const { return next_; }

 private:
  friend class EntryList;
  std::uint16_t kind_;
  DataItem* next_ = nullptr;
};

// The values of one side of a message, or a key an action builds. Its
// fields point into the message or the caller's values (null: none), so a
// probe costs nothing to make; it must not outlive them.
class Probe final : public DataItem {
 public:
  enum class Side {
    kTo,     // to, INTL destination, to name, flags, subject
    kFrom,   // from, INTL origin, from name, flags, subject
    kRoute,  // route to (twice), to name, flags at read, subject
  };
  Probe() : DataItem(0) {}
  Probe(Message& message, Side side);
  static Probe To(Message& message) { return Probe(message, Side::kTo); }
  static Probe From(Message& message) { return Probe(message, Side::kFrom); }
  static Probe Route(Message& message) { return Probe(message, Side::kRoute); }

  const FidoAddress* Address() const override { return address; }
  const FidoAddress* TargetAddress() const override { return target_address; }
  const std::string* Name() const override { return name; }
  const FlagSet* AttributeSet() const override { return attributes; }
  const std::string* Text() const override { return text; }
  Message* GetMessage() const override { return message; }
  bool Match(const DataItem& /*probe*/, MatchOption /*option*/) override { return true; }

  const FidoAddress* address = nullptr;
  const FidoAddress* target_address = nullptr;
  const std::string* name = nullptr;
  const FlagSet* attributes = nullptr;
  const std::string* text = nullptr;
  Message* message = nullptr;
};

// The interface every data list offers: lists of entries, REFERDATA,
// block parameters and groups. Its statement code is the list's kind (1000
// to 1037) for lists of entries, else REFERDATA, ANDGROUP or ORGROUP (or the
// declared kind of a parameter).
class DataList : public Command {
 public:
  using Command::Command;
  // The first entry, in list order, that accepts the probe; null when none.
  virtual DataItem* Match(const DataItem& probe, MatchOption option) = 0;
  // The same search starting at `from` (an entry of this list, or null for
  // none): for callers that want every matching entry.
  //   for (DataItem* e = list.Match(p, o); e; e = list.MatchNext(p, e->next(), o))
  virtual DataItem* MatchNext(const DataItem& probe, DataItem* from, MatchOption option) = 0;
  // The first entry (walk on with next()); null for an empty list and groups.
  virtual DataItem* First() = 0;
};

// A list of entries: what DATA builds, and the nameless one-entry lists of
// inline data. Its code is its kind.
class EntryList : public DataList {
 public:
  using DataList::DataList;
  DataItem* Match(const DataItem& probe, MatchOption option) override;
  DataItem* MatchNext(const DataItem& probe, DataItem* from, MatchOption option) override;
  DataItem* First() override;
  // SYSTEM lists: the first entry whose zones contain `zone`.
  const DataItem* LookupSystem(std::uint16_t zone) override;
  void Append(std::unique_ptr<DataItem> entry);
  size_t size() const { return entries_.size(); }
  void DumpParameters(std::string* out) const override;

 private:
  std::vector<std::unique_ptr<DataItem>> entries_;
};

// The data list a command object is (a data list, REFERDATA, a group or a
// data parameter), or null for any other statement.
DataList* AsDataList(Command* object);

// The own address of an area's SYSTEM list for a zone (a data list or
// anything forwarding to one): the entry's address and its domain word.
// False when `list` has no entry for the zone.
bool OwnAddressFromSystemList(Command& list, std::uint16_t zone, OwnAddress* entry);

// The value of the macro `name` (compared ignoring case) in a MACRO list:
// the text expansion looks macros up in program.first_macro_list. Null when
// the list has no such macro.
const std::string* MacroValue(DataList& list, std::string_view name);

// Reads one entry of `kind` for `list` from the current reader, starting at
// the line position: DATA calls it once per line, inline data once. Kinds of
// two lines move on to their second line themselves (only when `one_line` is
// false; in a text of its own such an entry cannot be read). Names the entry
// refers to are looked up from `list`. Null when the entry could not be
// read (what was wrong has been reported, or the reader will report the
// rest of the line) or the kind is not known here.
std::unique_ptr<DataItem> ReadEntry(Program& program, Command& list, std::uint16_t kind,
                                    bool one_line);

// A nameless list of one entry of `kind` read from the current reader
// (`one_line` as for ReadEntry); null when the entry could not be read.
std::unique_ptr<EntryList> NewInlineList(Program& program, std::uint16_t kind, Command* previous,
                                         bool one_line);

// REFERDATA: a second name for a data list; it forwards every data-list
// operation (and the system lookup) to the list it stands for, its bound
// object. A data parameter of a block is one, bound while the block runs.
class ReferData : public DataList {
 public:
  using DataList::DataList;
  void SetBound(Command* object) override;
  const DataItem* LookupSystem(std::uint16_t zone) override;
  DataItem* Match(const DataItem& probe, MatchOption option) override;
  DataItem* MatchNext(const DataItem& probe, DataItem* from, MatchOption option) override;
  DataItem* First() override;
  void DumpParameters(std::string* out) const override;

 private:
  DataList* target_ = nullptr;
};

// Makes and names the data parameter of a block for a declared kind (a
// data-list kind, or REFERDATA for any data list); *parameter points into
// the object made. Null (reported by the factory) when there is no name.
std::unique_ptr<Command> NewDataParameter(Program& program, std::uint16_t kind, Command* previous,
                                          Parameter** parameter);

// DATA (kind, name, entry lines), REFERDATA, and the inline constructor
// every data-list kind has in the statement table (a nameless list of one
// entry read from the rest of the line).
std::unique_ptr<Command> NewData(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewReferData(Program& program, std::uint16_t code, Command* previous);
std::unique_ptr<Command> NewInlineData(Program& program, std::uint16_t code, Command* previous);

}  // namespace pelmar
