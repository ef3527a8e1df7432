#include "engine/scan.h"

#include <string>

#include "base/ascii.h"
#include "config/reader.h"
#include "engine/area.h"
#include "engine/program.h"
#include "message/address.h"
#include "message/message.h"
#include "platform/packed_time.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr int kMostPasses = 3;
constexpr std::uint32_t kClockPollMs = 200;

}  // namespace

std::string MessageDescription(const Message& message) {
  auto name = [](const std::string& n) { return n.empty() ? std::string("Unknown") : n; };
  return name(message.FromName()) + " (" + FormatAddress(message.from) + ") To " +
         name(message.ToName()) + " (" + FormatAddress(message.to) + ")";
}

bool Scan::Build() {
  Program& p = program();
  if (!ReadAreaReference(*this, ScanAreaCodes(), &area_)) return false;
  std::string stamp;
  if (p.input().ReadUpper(&stamp, 8)) {
    timestamp_name_ = stamp;
    if (!IsPlainFileName(stamp)) {
      p.services().ReportError(kInvalidFileName, stamp);
      return true;  // kept; the run failed flag stops the building
    }
  }
  p.input().NextLine();
  return true;
}

std::string Scan::TimestampFile() const {
  return program().paths.timestamps + AsciiToLower(timestamp_name_) + ".tim";
}

void Scan::ShowCounter(std::int32_t number) {
  Console& console = program().services().console();
  // On a terminal the counter overwrites itself; elsewhere each message
  // gets a line of its own.
  console.Write((console.is_terminal() ? std::string(8, '\b') : std::string("\n")) +
                RightAligned(number, 8));
}

bool Scan::RunPasses(Message& message, std::int32_t number) {
  Program& p = program();
  Log& log = p.services().log();
  bool ok = true;
  int pass = 0;
  do {
    log.SetContextLine(Decimal(number) + (pass == 0 ? " " : " repeat ") +
                       MessageDescription(message));
    ok = true;
    if (message.HasFlag(Flag::kRepeatScan) && p.reloader() != nullptr) {
      p.barrier().CommitIfTouches(message.area);
      ok = p.reloader()->Reload(message, KeywordOf(code()));
    }
    message.ClearFlag(Flag::kRepeatScan);
    if (ok) ok = ExecuteChildren(*this, message);
    ++pass;
  } while (message.HasFlag(Flag::kRepeatScan) && !message.kill && ok && pass < kMostPasses);
  return ok;
}

bool Scan::Execute(Message&) {
  Program& p = program();
  Services& services = p.services();
  Log& log = services.log();
  Console& console = services.console();
  Env& env = services.env();
  const std::string saved_context = log.context_line();
  Message message(p.messages());

  const bool stamped = !timestamp_name_.empty();
  std::uint32_t t0 = 0;
  last_scan_ = 0;
  if (stamped) {
    last_scan_ = services.files().FileTime(TimestampFile());
    t0 = PackDosTime(env.Now());
  }
  const std::string& name = area_.name();
  Area* const area = area_.get();
  WriteBarrier& barrier = p.barrier();
  // What an earlier statement wrote into this area, or left to be removed
  // from it, is settled before the area is read again.
  if (area != nullptr) barrier.CommitIfTouches(area);
  if (area == nullptr || !area->BeginScan()) {
    services.ReportError(kOutOfMemory, "SCAN " + name);
    return true;
  }
  console.Write("\nScanning " + name + (console.is_terminal() ? " :         " : " :"));
  services.WriteLog("Scanning " + name, '@');

  if (!area->FirstMessage(last_scan_)) {
    console.Write(console.is_terminal() ? "\b\b\bNothing to Do " : " Nothing to Do ");
  } else {
    for (;;) {
      const std::int32_t number = area->GetCurrentNumber();
      ShowCounter(number);
      if (area->ReadMessage(message, /*with_text=*/true) && RunPasses(message, number)) {
        if (message.kill) {
          area->KillMessage();
        } else if (message.HasFlag(Flag::kChanged)) {
          area->Rewrite(message);
        }
      }
      message.Clear();
      barrier.CommitIfFull();
      if (area->NextMessage(last_scan_)) continue;
      // The end of the walk: what arrived meanwhile is looked at too.
      log.ClearContextLine();
      barrier.Commit();
      if (stamped) {
        services.files().TouchFile(TimestampFile());
        t0 = PackDosTime(env.Now());
      }
      area->MoreMessages(last_scan_);
      if (!area->NextMessage(last_scan_)) break;
    }
    // Whatever is written from now on must be newer than the time stamp,
    // whose packed time has a resolution of two seconds.
    if (stamped)
      while (PackDosTime(env.Now()) == t0) env.SleepMs(kClockPollMs);
  }

  area->EndScan();
  if (saved_context.empty()) {
    log.ClearContextLine();
  } else {
    log.SetContextLine(saved_context);
  }
  console.Line("");
  return true;
}

std::unique_ptr<Command> NewScan(Program& program, std::uint16_t code, Command* previous) {
  auto scan = std::make_unique<Scan>(program, code, previous);
  if (!scan->Build()) return nullptr;
  return scan;
}

}  // namespace pelmar
