// The data list an action names: one data reference (a list's name, or "@"
// with a kind and one inline entry), restricted to the kinds the action can
// use. A REFERDATA of the configuration counts as the kind of the list it
// stands for; a block parameter as its declared kind. The "~" marker sets the
// match option handed to the list, as in conditions; the other markers mean
// nothing here.
//
//   ListReference list;
//   if (!ReadListReference(*this, CodeSet{kCodeRouting}, true, &list)) return false;
//   ...
//   DataItem* item = list.Match(Probe::To(message));
#pragma once

#include <cstdint>
#include <string>

#include "config/keywords.h"
#include "engine/data_list.h"

namespace pelmar {

class Command;

struct ListReference {
  DataList* list = nullptr;  // null: none was written (optional references)
  MatchOption option = 0;

  explicit operator bool() const { return list != nullptr; }
  DataItem* Match(const DataItem& probe) const { return list->Match(probe, option); }
  DataItem* MatchNext(const DataItem& probe, DataItem* from) const {
    return list->MatchNext(probe, from, option);
  }
  // " ~<code>:'<name>'" for a tree dump.
  void Dump(std::string* out) const;
};

// The kinds whose entries are keyed by an address (and give one): ADDRESS,
// ADDRESSNAME, SYSTEM, POINT, PASSWORDADDRESS, LENGTHADDRESS, READDRESSNAME,
// RENAME, ROUTING, DATEADDRESS, SUBJECTADDRESS, ADDRESSATTR.
const CodeSet& AddressListKinds();

// Reads the next word of the statement's line as a reference to a list of
// one of `kinds`. A word that names no such list (or inline data that cannot
// be made) is error 346 with the word; no word at all is error 346 with the
// statement's keyword when `required`, else an empty reference. False when
// reported.
bool ReadListReference(Command& statement, const CodeSet& kinds, bool required,
                       ListReference* reference);

}  // namespace pelmar
