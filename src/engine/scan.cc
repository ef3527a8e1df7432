#include "engine/scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "config/reader.h"
#include "engine/area.h"
#include "engine/explainer.h"
#include "engine/program.h"
#include "engine/write_barrier.h"
#include "message/address.h"
#include "message/message.h"
#include "platform/path.h"
#include "services/services.h"

namespace pelmar {
namespace {

constexpr int kMostPasses = 3;
// Waiting for the file system's clock to move on: 1 ms a try; its tick is
// a few milliseconds.
constexpr int kMostClockPolls = 1000;
// Walks of what came meanwhile before the stamp is set anyway (a rule that
// writes into its own area makes new messages with every walk).
constexpr int kMostSettlingWalks = 8;

}  // namespace

namespace {

std::string Description(const std::string& from_name, const FidoAddress& from,
                        const std::string& to_name, const FidoAddress& to) {
  auto name = [](const std::string& n) { return n.empty() ? std::string("Unknown") : n; };
  return name(from_name) + " (" + FormatAddress(from) + ") To " + name(to_name) + " (" +
         FormatAddress(to) + ")";
}

}  // namespace

std::string MessageDescription(const Message& message) {
  return Description(message.FromName(), message.from, message.ToName(), message.to);
}

std::string Scan::PassContext::ContextLine() const {
  return Decimal(number) + (repeat ? " repeat " : " ") + Description(from_name, from, to_name, to);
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
  program().services().console().Counter(RightAligned(number, 8));
}

bool Scan::RunPasses(Message& message, std::int32_t number) {
  Program& p = program();
  Log& log = p.services().log();
  bool ok = true;
  int pass = 0;
  do {
    // What the message is at the start of the pass, made into text only if
    // a line is logged about it.
    context_.number = number;
    context_.repeat = pass > 0;
    context_.from_name = message.FromName();
    context_.to_name = message.ToName();
    context_.from = message.from;
    context_.to = message.to;
    log.SetContextSource(&context_);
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

namespace {

// The time of the file system now, as it stamps a file written now: a
// temporary file is made in `directory` and its time read back. Then the
// clock of the file system is waited for until it has moved on (at most a
// tick of it), so that whatever is written from now on carries a later
// time. False when no file could be made there (reported).
bool FileSystemNow(Services& services, std::string_view directory, std::int64_t* now) {
  Env& env = services.env();
  FileServices& files = services.files();
  std::unique_ptr<File> probe;
  std::string name;
  if (!files.CreateTempFile(&probe, directory, OpenMode::kWriteExclusive, &name)) return false;
  const std::string path = WithTrailingSeparator(directory) + name;
  FileInfo info;
  bool known = probe->OpenedAs(&info) || env.Stat(path, &info).ok();
  *now = info.LatestChangeNs();
  for (int tries = 0; known && tries < kMostClockPolls; ++tries) {
    // A write moves the file's time to the file system's clock.
    if (!probe->Write("x", 1).ok() || !env.Stat(path, &info).ok()) break;
    if (info.LatestChangeNs() > *now) break;
    env.SleepMs(1);
  }
  (void)probe->Close();
  (void)files.DeleteFile(path);
  if (!known) services.ReportError(kErrReadFault, path);
  return known;
}

}  // namespace

void Scan::Walk(Area& area, const ScanWindow& window, Message& message, bool more,
                std::vector<std::int32_t>* seen) {
  Program& p = program();
  WriteBarrier& barrier = p.barrier();
  Log& log = p.services().log();
  for (;;) {
    const std::int32_t number = area.GetCurrentNumber();
    const bool passed = seen != nullptr && std::binary_search(seen->begin(), seen->end(), number);
    if (!passed) {
      ShowCounter(number);
      {
        // The message's log lines are one write when it is done.
        Log::Held held(log);
        if (area.ReadMessage(message, /*with_text=*/true)) {
          Explainer* const explainer = p.explainer();
          if (explainer != nullptr) explainer->MessageRead(area, number, message);
          Explainer::Outcome outcome = Explainer::Outcome::kFailed;
          if (RunPasses(message, number)) {
            if (message.kill) {
              if (area.KillMessage()) outcome = Explainer::Outcome::kKilled;
            } else if (message.HasFlag(Flag::kChanged)) {
              if (area.Rewrite(message)) outcome = Explainer::Outcome::kRewritten;
            } else {
              outcome = Explainer::Outcome::kLeft;
            }
          }
          if (explainer != nullptr) explainer->MessageDone(message, outcome);
        }
      }
      message.Clear();
      if (seen != nullptr)
        seen->insert(std::upper_bound(seen->begin(), seen->end(), number), number);
      barrier.CommitIfFull();
    }
    if (p.halted()) {
      log.ClearContextLine();
      return;
    }
    if (area.NextMessage(window)) continue;
    // The end of the walk: the batch is settled, then what arrived
    // meanwhile is looked at too.
    log.ClearContextLine();
    barrier.Commit();
    if (!more) return;
    area.MoreMessages(window);
    if (!area.NextMessage(window)) return;
  }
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
  ScanWindow window;
  const std::string stamp = stamped ? TimestampFile() : std::string();
  if (stamped) {
    // What came after the end of the previous walk, by the stamp's own time
    // as the file system wrote it.
    FileInfo info;
    if (env.Stat(stamp, &info).ok()) window.after = info.mtime * 1'000'000'000 + info.mtime_ns;
  }
  const std::string& name = area_.name();
  Area* const area = area_.get();
  WriteBarrier& barrier = p.barrier();
  // What an earlier statement wrote into this area, or left to be removed
  // from it, is settled before the area is read again.
  if (area != nullptr) barrier.CommitIfTouches(area);
  if (area == nullptr) {
    services.ReportError(kOutOfMemory, "SCAN " + name);
    return true;
  }
  // Another run working on the area keeps it; this run leaves it (said in
  // the log by the locks) and goes on.
  if (!p.area_locks().Acquire(*area)) return true;
  if (!area->BeginScan()) {
    p.area_locks().Release(*area);
    services.ReportError(kOutOfMemory, "SCAN " + name);
    return true;
  }
  console.Write("\nScanning " + name + (console.is_terminal() ? " :         " : " :"));
  services.WriteLog("Scanning " + name, '@');

  if (!area->FirstMessage(window)) {
    console.Write(console.is_terminal() ? "\b\b\bNothing to Do " : " Nothing to Do ");
  } else if (!stamped) {
    Walk(*area, window, message, /*more=*/true, nullptr);
  } else {
    // The numbers looked at, so that the walks of what came meanwhile pass
    // over them.
    std::vector<std::int32_t> seen;
    Walk(*area, window, message, /*more=*/false, &seen);
    // Until nothing new turns up: the file system's time T is taken and
    // every message that changed before it and was not looked at yet is;
    // T is then the new stamp. A message written during the walks is so
    // seen by this scan or, carrying a later time than T, by the next one,
    // never by neither and never by both; this scan's own rewrites are done
    // before T is taken.
    std::int64_t settled = 0;
    const std::string directory(DirectoryPart(stamp));
    for (int round = 0; round < kMostSettlingWalks && !p.halted(); ++round) {
      std::int64_t now = 0;
      if (!FileSystemNow(services, directory, &now)) break;
      const size_t before = seen.size();
      const ScanWindow until_now{window.after, now};
      if (area->FirstMessage(until_now)) Walk(*area, until_now, message, /*more=*/false, &seen);
      settled = now;
      if (seen.size() == before) break;
    }
    // A halted run has not looked at everything: the stamp stays.
    if (settled != 0 && !p.halted()) {
      FileServices& files = services.files();
      if (files.TouchFile(stamp)) {
        OsResult r = env.SetModTimeNs(stamp, settled / 1'000'000'000,
                                      static_cast<std::uint32_t>(settled % 1'000'000'000));
        if (!r.ok()) services.ReportError(r.code, stamp);
      }
    }
  }

  area->EndScan();
  p.area_locks().Release(*area);
  console.DropCounter();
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
