#include "app/stop_signals.h"

#include <csignal>

namespace QV {

static volatile std::sig_atomic_t receivedSignal = 0;
static struct sigaction previousInt, previousTerm;
static bool installed = false;

// Records the first signal; the next one takes the default action.
static void onStopSignal(int sig) {
  receivedSignal = sig;
  std::signal(sig, SIG_DFL);
}

// Installs the handlers for SIGINT and SIGTERM. A system call that the signal interrupts
// (a write of the model or to a full pipe) is restarted, not failed with EINTR: the signal
// only asks the run to stop, it never costs it a line.
void installStopSignals() {
  receivedSignal = 0;
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previousInt);
  sigaction(SIGTERM, &action, &previousTerm);
  installed = true;
}

// Puts back the earlier handlers.
void restoreStopSignals() {
  if (!installed) return;
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  installed = false;
}

// The signal that asked the run to stop, 0 when none came.
int stopSignal() { return receivedSignal; }

}  // namespace QV
