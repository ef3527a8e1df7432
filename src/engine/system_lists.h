// The areas' SYSTEM lists as the message model asks them: the own address
// for a zone is the entry of the message's area's list that serves the zone
// (its address and domain word), else the main address. Every run's program
// installs it in its message context.
#pragma once

#include "message/message_context.h"

namespace pelmar {

const SystemListLookup& AreaSystemLists();

}  // namespace pelmar
