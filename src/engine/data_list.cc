/*
 * Finds which entry of a list accepts a message or a key by walking the entries in the order they
 * were appended. A Probe gathers pointers to one side of a message, and the walk hands it to each
 * entry's own Match until one accepts. The vector owns the entries while their next_ links carry
 * the walk, so the two must change together.
 */
#include "engine/data_list.h"

#include "config/statement_codes.h"
#include "message/message.h"
#include "message/message_context.h"

namespace pelmar {

DataItem::~DataItem() = default;

Probe::Probe(Message& m, Side side) : DataItem(0), text(&m.Subject()), message(&m) {
  switch (side) {
    case Side::kTo:
      address = &m.to;
      target_address = &m.intl_destination;
      name = &m.ToName();
      attributes = &m.flags;
      break;
    case Side::kFrom:
      address = &m.from;
      target_address = &m.intl_origin;
      name = &m.FromName();
      attributes = &m.flags;
      break;
    case Side::kRoute:
      // Both address columns point at the one routing address, and attribute tests on this side
      // see flags_at_read, not m.flags.
      address = &m.route_to;
      target_address = &m.route_to;
      name = &m.ToName();
      attributes = &m.flags_at_read;
      break;
  }
}

DataItem* EntryList::Match(const DataItem& probe, MatchOption option) {
  return MatchNext(probe, First(), option);
}

DataItem* EntryList::MatchNext(const DataItem& probe, DataItem* from, MatchOption option) {
  for (DataItem* e = from; e != nullptr; e = e->next())
    if (e->Match(probe, option)) return e;
  return nullptr;
}

DataItem* EntryList::First() { return entries_.empty() ? nullptr : entries_.front().get(); }

const DataItem* EntryList::LookupSystem(std::uint16_t zone) {
  if (code() != kCodeSystem) return nullptr;
  for (DataItem* e = First(); e != nullptr; e = e->next())
    if (e->ServesZone(zone)) return e;
  return nullptr;
}

void EntryList::Append(std::unique_ptr<DataItem> entry) {
  // The link must be set before the push, while back() is still the old last entry and `entry`
  // still holds its pointer.
  if (!entries_.empty()) entries_.back()->next_ = entry.get();
  entries_.push_back(std::move(entry));
}

void EntryList::DumpParameters(std::string* out) const {
  for (const auto& entry : entries_) {
    *out += " [";
    entry->Dump(out);
    *out += " ]";
  }
}

DataList* AsDataList(Command* object) { return dynamic_cast<DataList*>(object); }

const std::string* MacroValue(DataList& list, std::string_view name) {
  // The probe keeps only a pointer, so this copy has to live until Match returns.
  std::string key(name);
  Probe probe;
  probe.name = &key;
  DataItem* entry = list.Match(probe, 0);
  return entry != nullptr ? entry->Text() : nullptr;
}

bool OwnAddressFromSystemList(Command& list, std::uint16_t zone, OwnAddress* entry) {
  const DataItem* item = list.LookupSystem(zone);
  if (item == nullptr || item->Address() == nullptr) return false;
  entry->address = *item->Address();
  // An entry without a domain word clears whatever domain the caller had there.
  entry->domain = item->Text() != nullptr ? *item->Text() : std::string();
  return true;
}

}  // namespace pelmar
