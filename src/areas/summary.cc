/*
 * Corrects the addresses passed in with what the kludges of the text say, then formats both
 * parties. The addresses are copies, so the caller's stay unchanged, and as the scan runs to the
 * end of the text, a later kludge overrides an earlier one.
 */
#include "areas/summary.h"

#include "base/ascii.h"
#include "message/message.h"

namespace pelmar {

MessageSummary SummarizeMessage(std::int32_t number, const std::string& from_name, FidoAddress from,
                                const std::string& to_name, FidoAddress to,
                                const std::string& subject, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // This also passes over the empty line found between a CR and its LF.
    if (line.size() < 6 || line[0] != kKludgeChar) continue;
    const std::string_view keyword = line.substr(1, 5);
    size_t at = 6;
    FidoAddress a;
    if (EqualsIgnoreCase(keyword, "INTL ")) {
      // The destination comes first: "INTL 2:5020/1 1:234/5" sets to.zone to 2 and from.zone to 1.
      if (ParseAddress(line, &at, &a)) {
        to.zone = a.zone;
        if (ParseAddress(line, &at, &a)) from.zone = a.zone;
      }
    } else if (EqualsIgnoreCase(keyword, "FMPT ") || EqualsIgnoreCase(keyword, "TOPT ")) {
      if (auto point = ParseDecimal(TrimBlanks(line.substr(6))))
        (AsciiUpper(keyword[0]) == 'F' ? from : to).point = static_cast<std::uint16_t>(*point);
    }
  }
  auto party = [](const std::string& who, const FidoAddress& address) {
    return (who.empty() ? std::string("Unknown") : who) + " (" + FormatAddress(address) + ")";
  };
  return MessageSummary{number, party(from_name, from), party(to_name, to), subject};
}

}  // namespace pelmar
