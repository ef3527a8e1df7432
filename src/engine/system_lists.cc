/*
 * Finds an area's own address for a zone through the area's SYSTEM list, and answers false without
 * touching the entry when there is no area or no list.
 */
#include "engine/system_lists.h"

#include "engine/area.h"
#include "engine/data_list.h"

namespace pelmar {
namespace {

class AreaSystemListLookup final : public SystemListLookup {
 public:
  bool EntryForZone(const Area* area, std::uint16_t zone, OwnAddress* entry) const override {
    if (area == nullptr) return false;
    // Asking the list changes nothing in the area.
    Command* list = const_cast<Area*>(area)->GetSystemList();
    return list != nullptr && OwnAddressFromSystemList(*list, zone, entry);
  }
};

}  // namespace

const SystemListLookup& AreaSystemLists() {
  static const AreaSystemListLookup lookup;
  return lookup;
}

}  // namespace pelmar
