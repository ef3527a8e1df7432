#include "areas/message_base.h"

#include "areas/jam/jam_base.h"
#include "areas/squish/squish_base.h"

namespace pelmar {

std::unique_ptr<MessageBase> NewMessageBase(char type, Services& services) {
  switch (type) {
    case 'J':
      return std::make_unique<JamBase>(services);
    case 'S':
      return std::make_unique<SquishBase>(services);
    default:
      return nullptr;
  }
}

}  // namespace pelmar
