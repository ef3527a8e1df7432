/*
 * Answers what message records ask of the run: own addresses, Via heads, MSGID serials and
 * reporting. Unset pointers have fallbacks: the main address, the clock's serials, or silence.
 * SetMainAddress stores address, domain and Via head together, so they stay in step.
 */
#include "message/message_context.h"

#include "platform/env.h"
#include "services/services.h"

namespace pelmar {

std::uint32_t ClockSerialSource::Following(std::uint32_t last, std::int64_t now) {
  // Clamped first, since a plain cast would turn a negative time into a huge serial.
  std::uint32_t clock =
      now <= 0 ? 0u : (now >= 0xffffffffLL ? 0xffffffffu : static_cast<std::uint32_t>(now));
  // After 100, a clock of 250 gives 250, but 100 or 90 gives 101. At 0xffffffff, adding one would
  // wrap to 0, so the clock is used.
  if (clock > last || last == 0xffffffffu) return clock;
  return last + 1;
}

std::uint32_t ClockSerialSource::NextSerial() {
  last_ = Following(last_, env_.UnixNow());
  return last_;
}

void MessageContext::SetMainAddress(const FidoAddress& address, std::string_view domain,
                                    std::uint16_t new_pointnet) {
  main_address = address;
  main_domain = std::string(domain);
  own_via_head = ViaHead(address, domain).substr(0, 80);
  if (new_pointnet != 0) pointnet = new_pointnet;
}

OwnAddress MessageContext::OwnAddressFor(const Area* area, std::uint16_t zone) const {
  OwnAddress entry;
  if (system_lists != nullptr && system_lists->EntryForZone(area, zone, &entry)) return entry;
  return {main_address, main_domain};
}

std::uint32_t MessageContext::NextMsgidSerial() {
  return serials != nullptr ? serials->NextSerial() : clock_serials.NextSerial();
}

void MessageContext::ReportError(int code, std::string_view detail) const {
  if (reporter != nullptr) reporter->ReportError(code, detail);
}

void MessageContext::WriteLog(std::string_view text, char level) const {
  if (reporter != nullptr) reporter->WriteLog(text, level);
}

void ServicesReporter::ReportError(int code, std::string_view detail) {
  services_.ReportError(code, detail);
}

void ServicesReporter::WriteLog(std::string_view text, char level) {
  services_.WriteLog(text, level);
}

// No blank or line end follows the head, because the reader matches it as a prefix and checks the
// next character itself.
std::string ViaHead(const FidoAddress& address, std::string_view domain) {
  std::string head = "\x01Via " + FormatAddress(address);
  if (!domain.empty()) {
    head += '@';
    head += domain;
  }
  return head;
}

}  // namespace pelmar
