/*
 * Installs one handler for the signals in kSignals, runs the body, and jumps out of the handler
 * back to the sigsetjmp point when one of them arrives. OnFault and RunGuarded share the three
 * globals, which hold the state of one guarded call. The earlier handlers and alternate stack are
 * put back on both ways out.
 */
#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <cstdlib>
#include <vector>

namespace pelmar {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

sigjmp_buf g_recover;
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_armed = 0;

void OnFault(int signo) {
  // With nothing armed, g_recover may describe a frame that is gone, so the default action is
  // restored and the signal raised again.
  if (!g_armed) {
    signal(signo, SIG_DFL);
    raise(signo);
    return;
  }
  g_armed = 0;
  g_signal = signo;
  siglongjmp(g_recover, 1);
}

}  // namespace

FaultGuardResult RunGuarded(const std::function<void()>& body) {
  // An alternate stack, so that a stack overflow can still be caught.
  static std::vector<char> alternate(static_cast<size_t>(SIGSTKSZ) * 4);
  stack_t ss{};
  ss.ss_sp = alternate.data();
  ss.ss_size = alternate.size();
  stack_t old_ss{};
  sigaltstack(&ss, &old_ss);

  struct sigaction action {};
  action.sa_handler = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    sigaction(kSignals[i], &action, &previous[i]);

  FaultGuardResult result;
  g_signal = 0;
  if (sigsetjmp(g_recover, 1) == 0) {
    g_armed = 1;
    body();
    g_armed = 0;
  } else {
    result.signal = g_signal;
    const char* name = strsignal(g_signal);
    result.description = name != nullptr ? name : "unknown";
  }

  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  sigaltstack(&old_ss, nullptr);
  return result;
}

}  // namespace pelmar
