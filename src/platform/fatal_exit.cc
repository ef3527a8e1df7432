/*
 * Prepares in static storage what a fatal signal handler needs, so that OnFatalSignal can report,
 * clean up and exit without allocating. ArmFatalExit installs the handler, SetFatalExitLog fills
 * the log fields of the shared state, and the hold and drop functions maintain a table of paths to
 * unlink. Data for the handler is written first, then a signal fence, then the flag that the
 * handler tests. The fences order writes against a handler on the same thread and there are no
 * locks, so callers must not run these functions concurrently.
 */
#include "platform/fatal_exit.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelmar {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Room for the names of the busy flags a run holds at once: a run that
// routes to many nodes holds a flag for each until it ends.
constexpr size_t kFlagSlots = 8192;
// A name takes its length plus a NUL, so all 8192 slots fit at once if the names average 128 bytes
// with the NUL.
constexpr size_t kArenaSize = 1 << 20;
constexpr size_t kPathMax = 4096;
constexpr size_t kTextMax = 512;

// What the handler reads. Written only outside the handler, each text before
// the flag or count that makes it visible.
struct Text {
  char bytes[kTextMax];
  size_t size = 0;
  void Set(std::string_view text) {
    // Longer text is cut to 512 bytes without notice. Empty text skips the copy, since its data
    // pointer may be null.
    size = text.size() < kTextMax ? text.size() : kTextMax;
    if (size > 0) std::memcpy(bytes, text.data(), size);
  }
};

struct State {
  Text report;
  volatile sig_atomic_t exit_code = 6;
  volatile sig_atomic_t log_fd = -1;
  char level = '!';
  bool day_and_month = false;
  Text tag;
  Text line_end;
  long utc_offset = 0;  // seconds east of UTC when the log was set
  // Both pointers refer to the caller's memory, so the handler sees the lines held at the moment
  // of the fault, not when the log was set.
  const char* held = nullptr;
  const volatile sig_atomic_t* held_size = nullptr;
  bool armed = false;
  struct sigaction previous[kSignalCount];
  stack_t previous_stack;
};

State g;
// After a stack overflow the normal stack has no room left for a handler frame.
alignas(16) char g_alternate_stack[64 * 1024];

// The held flags' names, NUL-terminated, in one of two arenas: when the one
// in use is full, the live names are copied into the other, which then
// becomes the one the handler reads, so it never sees a half-moved table.
struct FlagTable {
  char arena[kArenaSize];
  std::uint32_t offset[kFlagSlots];
  volatile sig_atomic_t used[kFlagSlots];
  // Grows with each name added; dropping a flag gives no bytes back until the next compaction.
  size_t filled = 0;
};
FlagTable g_flags[2];
volatile sig_atomic_t g_active_flags = 0;

// A small buffer that never allocates.
struct Line {
  char bytes[2 * kTextMax];
  size_t size = 0;
  void Add(const char* p, size_t n) {
    for (size_t i = 0; i < n && size < sizeof bytes; ++i) bytes[size++] = p[i];
  }
  void Add(const Text& t) { Add(t.bytes, t.size); }
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void Add(char c) { Add(&c, 1); }
  void Two(long v) {
    Add(static_cast<char>('0' + (v / 10) % 10));
    Add(static_cast<char>('0' + v % 10));
  }
  // Collects digits lowest first and emits them reversed: 35 is stored as 5, 3 and printed as 35.
  // The do loop makes 0 print one digit; v must not be negative.
  void Number(long v) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0 && n < sizeof digits);
    while (n > 0) Add(digits[--n]);
  }
};

const char* SignalName(int signo) {
  switch (signo) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGFPE:
      return "Floating point exception";
    case SIGILL:
      return "Illegal instruction";
  }
  return "unknown";
}

void WriteAll(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A short write continues where it stopped: if 60 of 100 bytes went out, the next call starts
    // at byte 60. An error ends the loop, as the handler must still go on to exit.
    ssize_t n = write(fd, bytes + done, size - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void WriteAll(int fd, const Line& line) { WriteAll(fd, line.bytes, line.size); }

// The local time of the clock as the log shows it, by arithmetic alone.
void AddTime(Line* line) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long local = static_cast<long long>(now.tv_sec) + g.utc_offset;
  long long days = local / 86400;
  long long seconds = local % 86400;
  // Division truncates toward zero, so a time before 1970 needs a borrow: -3600 gives day 0 and
  // -3600 seconds, corrected to day -1 and 82800, which is 23:00.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  if (g.day_and_month) {
    // Civil date from a day count (days since 1970-01-01).
    const long long z = days + 719468;
    // Days now count from 1 March of year 0, in eras of 400 years or 146097 days. Starting the
    // year in March puts the leap day last, so it does not shift the other months.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // For 1970-01-01 doy is 306, so mp is 10, the day is 306 - 306 + 1 = 1 and the month is 10 - 9
    // = 1.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    line->Two(static_cast<long>(day));
    line->Add(' ');
    line->Add(kMonths[month - 1]);
    line->Add(' ');
  }
  line->Two(static_cast<long>(seconds / 3600));
  line->Add(':');
  line->Two(static_cast<long>(seconds / 60 % 60));
  line->Add(':');
  line->Two(static_cast<long>(seconds % 60));
}

void OnFatalSignal(int signo) {
  Line console;
  console.Add('\n');
  console.Add(g.report);
  console.Number(signo);
  console.Add(" at signal ");
  console.Add(SignalName(signo));
  console.Add('\n');
  WriteAll(STDERR_FILENO, console);

  if (g.log_fd >= 0) {
    if (g.held != nullptr && g.held_size != nullptr && *g.held_size > 0)
      WriteAll(g.log_fd, g.held, static_cast<size_t>(*g.held_size));
    Line log;
    log.Add(g.level);
    log.Add(' ');
    AddTime(&log);
    if (g.day_and_month) {
      log.Add(' ');
      log.Add(g.tag);
      log.Add(' ');
    } else {
      log.Add("  ");
    }
    log.Add(g.report);
    log.Number(signo);
    log.Add(" at signal ");
    log.Add(SignalName(signo));
    log.Add(g.line_end);
    WriteAll(g.log_fd, log);
  }

  const FlagTable& flags = g_flags[g_active_flags];
  for (size_t i = 0; i < kFlagSlots; ++i)
    if (flags.used[i]) unlink(flags.arena + flags.offset[i]);
  _exit(g.exit_code);
}

}  // namespace

void ArmFatalExit(std::string_view report, int exit_code) {
  g.report.Set(report);
  g.exit_code = exit_code;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Arming again must stop here, or g.previous would record OnFatalSignal itself and disarming
  // would restore that.
  if (g.armed) return;
  stack_t ss{};
  ss.ss_sp = g_alternate_stack;
  ss.ss_size = sizeof g_alternate_stack;
  // An alternate stack belongs to the calling thread, so arm from the thread whose stack overflow
  // is to be reported.
  sigaltstack(&ss, &g.previous_stack);
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  // Blocks all four signals while the handler runs, so a second fault cannot enter it again.
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_ONSTACK;
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g.previous[i]);
  g.armed = true;
}

void DisarmFatalExit() {
  if (!g.armed) return;
  // The handlers go before the alternate stack, since they run on it. The log and both flag tables
  // are cleared as well, so a later arming starts empty.
  for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g.previous[i], nullptr);
  sigaltstack(&g.previous_stack, nullptr);
  g.armed = false;
  g.log_fd = -1;
  for (FlagTable& t : g_flags) {
    for (size_t i = 0; i < kFlagSlots; ++i) t.used[i] = 0;
    t.filled = 0;
  }
}

void SetFatalExitLog(int fd, const FatalLogLayout& layout) {
  // With -1 in place the handler skips the log while its fields are half written; the descriptor
  // is stored last.
  g.log_fd = -1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g.level = layout.level;
  g.day_and_month = layout.day_and_month;
  g.tag.Set(layout.tag);
  g.line_end.Set(layout.line_end);
  g.held = layout.held;
  g.held_size = layout.held_size;
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // Taken once, so a daylight saving change later in the run does not show in the report's time.
  g.utc_offset = local.tm_gmtoff;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g.log_fd = fd;
}

bool HoldFlagOnFatalExit(std::string_view path) {
  if (path.empty() || path.size() >= kPathMax) return false;
  FlagTable* t = &g_flags[g_active_flags];
  size_t slot = kFlagSlots;
  for (size_t i = 0; i < kFlagSlots && slot == kFlagSlots; ++i)
    if (!t->used[i]) slot = i;
  if (slot == kFlagSlots) return false;
  // With 1048570 bytes filled, a 10-byte path needs 11 more and passes 1048576, which triggers
  // compaction. Live names keep their slot numbers, so the free slot found above is free in the
  // other table too.
  if (t->filled + path.size() + 1 > kArenaSize) {
    // Compact into the other table, then make it the one in use.
    FlagTable* other = &g_flags[1 - g_active_flags];
    other->filled = 0;
    for (size_t i = 0; i < kFlagSlots; ++i) {
      other->used[i] = 0;
      if (!t->used[i]) continue;
      const char* name = t->arena + t->offset[i];
      const size_t n = std::strlen(name) + 1;
      std::memcpy(other->arena + other->filled, name, n);
      other->offset[i] = static_cast<std::uint32_t>(other->filled);
      other->filled += n;
      other->used[i] = 1;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_active_flags = 1 - g_active_flags;
    t = other;
    // The live names alone may leave too little room. The new path is then refused, but the names
    // already held stay valid in the new table.
    if (t->filled + path.size() + 1 > kArenaSize) return false;
  }
  std::memcpy(t->arena + t->filled, path.data(), path.size());
  t->arena[t->filled + path.size()] = '\0';
  t->offset[slot] = static_cast<std::uint32_t>(t->filled);
  t->filled += path.size() + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Set last, so the handler never unlinks a name that is still being copied.
  t->used[slot] = 1;
  return true;
}

// Frees the first slot whose name matches byte for byte, so a path held twice must be dropped
// twice. An unknown path changes nothing.
void DropFlagOnFatalExit(std::string_view path) {
  FlagTable& t = g_flags[g_active_flags];
  for (size_t i = 0; i < kFlagSlots; ++i) {
    if (t.used[i] && std::string_view(t.arena + t.offset[i]) == path) {
      t.used[i] = 0;
      return;
    }
  }
}

}  // namespace pelmar
