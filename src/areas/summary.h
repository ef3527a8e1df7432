// The line a dry run's report gives a message of an area's file: its
// number, sender and recipient ("name (address)") and subject. A stored
// header gives net and node; the zones and points are taken from the
// kludges of the text (INTL, FMPT, TOPT) as reading the message takes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/area.h"
#include "message/address.h"

namespace pelmar {

MessageSummary SummarizeMessage(std::int32_t number, const std::string& from_name, FidoAddress from,
                                const std::string& to_name, FidoAddress to,
                                const std::string& subject, std::string_view text);

}  // namespace pelmar
