// The program-wide state the message model reads: the main address and
// domain, the own Via head, the pointnet, the time zone, where MSGID serials
// come from, how an area's SYSTEM list is asked, where errors and log lines
// go, and the read and write counters of the run statistics. The frame owns
// one MessageContext per run; the global settings (MAINADDRESS, TIMEZONE, the
// TZ and POINTNET variables) set it, and every message record points to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/date_time.h"

namespace pelmar {

class Area;  // src/areas/; the message model only keeps links to areas
class Env;
class Services;

// An own address of this system with its domain ("" = none): the main
// address, or an entry of an area's SYSTEM list.
struct OwnAddress {
  FidoAddress address;
  std::string domain;
};

// Answers the entry of an area's SYSTEM list for a zone; the areas layer
// implements it (the message model cannot see what an Area is).
class SystemListLookup {
 public:
  virtual ~SystemListLookup() = default;
  // False when the area has no SYSTEM list or the list has no entry for `zone`.
  virtual bool EntryForZone(const Area* area, std::uint16_t zone, OwnAddress* entry) const = 0;
};

// Where the message model reports: the frame connects it to the run's
// services (ReportError sets the run failed flag; WriteLog with a level).
class MessageReporter {
 public:
  virtual ~MessageReporter() = default;
  virtual void ReportError(int code, std::string_view detail) = 0;
  virtual void WriteLog(std::string_view text, char level) = 0;
};

// The run's services as the reporter.
class ServicesReporter : public MessageReporter {
 public:
  explicit ServicesReporter(Services& services) : services_(services) {}
  void ReportError(int code, std::string_view detail) override;
  void WriteLog(std::string_view text, char level) override;

 private:
  Services& services_;
};

// Hands out MSGID serials: unique and increasing.
class SerialSource {
 public:
  virtual ~SerialSource() = default;
  virtual std::uint32_t NextSerial() = 0;
};

// The serial of the clock (seconds since 1970, which fit eight hex digits
// until 2106), never below the last serial handed out plus one. Unique within
// one run; FileSerialSource (msgid_serial.h) makes it unique across runs.
class ClockSerialSource : public SerialSource {
 public:
  explicit ClockSerialSource(Env& env) : env_(env) {}
  std::uint32_t NextSerial() override;
  // The serial that follows `last` at Unix time `now`.
  static std::uint32_t Following(std::uint32_t last, std::int64_t now);

 private:
  Env& env_;
  std::uint32_t last_ = 0;
};

struct MessageContext {
  explicit MessageContext(Env& run_env) : env(&run_env), clock_serials(run_env) {}
  MessageContext(const MessageContext&) = delete;
  MessageContext& operator=(const MessageContext&) = delete;

  // The clock, the environment and the free-memory figures.
  Env* env;
  // Errors (1000 for memory) and log lines ("   Deleteline : "); none: silent.
  MessageReporter* reporter = nullptr;

  // MAINADDRESS: the main address (zone 0 until one is set), its domain
  // ("" = none) and the program's own Via head: ^A "Via " address
  // ["@" domain], cut to 80 characters (SetMainAddress builds it).
  FidoAddress main_address;
  std::string main_domain;
  std::string own_via_head;
  // The net under which this system's points appear in two-dimensional form:
  // 65535 unless POINTNET or MAINADDRESS set it.
  std::uint16_t pointnet = 65535;

  // TZ at start (ReadTimeZone), then TIMEZONE statements (ApplyTimezone).
  TimeZone time_zone;

  // MSGID serials; none: clock_serials (unique within this run only).
  SerialSource* serials = nullptr;
  ClockSerialSource clock_serials;

  // How the own address for a zone is found in a message's area; none: every
  // message uses the main address.
  const SystemListLookup* system_lists = nullptr;

  // The memory guard's estimate of free memory, lowered by every line read.
  std::uint64_t memory_estimate = 0;

  // Run statistics.
  std::uint32_t messages_read = 0;
  std::uint32_t messages_written = 0;

  // What MAINADDRESS does when it runs: main address, domain and Via head;
  // a pointnet of 0 leaves the pointnet as it is.
  void SetMainAddress(const FidoAddress& address, std::string_view domain,
                      std::uint16_t new_pointnet);
  // The own address for a zone in `area`: its SYSTEM list entry, else the
  // main address and domain.
  OwnAddress OwnAddressFor(const Area* area, std::uint16_t zone) const;
  std::uint32_t NextMsgidSerial();

  void ReportError(int code, std::string_view detail) const;
  void WriteLog(std::string_view text, char level) const;
};

// ^A "Via " address ["@" domain], cut to 80 characters.
std::string ViaHead(const FidoAddress& address, std::string_view domain);

}  // namespace pelmar
