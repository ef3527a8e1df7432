/*
 * Makes a fresh message base object of the format a type letter names, handing it the caller's
 * services; the match is exact, so a lowercase 'j' yields null like an unknown letter.
 */
#include "areas/message_base.h"

#include "areas/ezycom/ezycom_base.h"
#include "areas/hudson/hudson_base.h"
#include "areas/jam/jam_base.h"
#include "areas/squish/squish_base.h"

namespace pelmar {

std::unique_ptr<MessageBase> NewMessageBase(char type, Services& services) {
  switch (type) {
    case 'J':
      return std::make_unique<JamBase>(services);
    case 'S':
      return std::make_unique<SquishBase>(services);
    case 'H':
      return std::make_unique<HudsonBase>(services);
    case 'E':
      return std::make_unique<EzycomBase>(services);
    default:
      return nullptr;
  }
}

}  // namespace pelmar
